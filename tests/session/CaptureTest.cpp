// Settings capture and restore of the instrument family against a scripted instrument: which
// commands go out in which order, what a failing setting does to the outcome, and the serial
// number's check value in a Pelmar's config.
#include "session/SettingsCapture.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Status.h"
#include "core/Text.h"
#include "protocol/CommandStatus.h"
#include "session/FileDigest.h"
#include "session/RecordSets.h"
#include "session/SettingsFile.h"
#include "tests/session/SessionRig.h"

namespace {

constexpr const char* kRejected = "\r\nERROR\r\n>";

TEST(GetInstInfo, AnEmptyMaskSendsNothing) {
    SessionRig rig(kTypeHendle);
    EXPECT_EQ(GetInstInfo(&rig.session, InstrumentMask{}), 0);
    EXPECT_EQ(rig.peer.Received(), "");
    EXPECT_TRUE(rig.Logged("GetInstInfo should be called with non-zero flags\r\n"));
}

TEST(DPSaveInfo, AFailingSettingLeavesTheRestCapturedAndSaved) {
    SessionRig rig(9);  // WJ: sn, contr, fvals, units
    rig.Answer("get -sn\r", "WJ-0042");
    for (int i = 0; i < 3; ++i) rig.peer.Expect("get -contr\r").Send(kRejected);
    rig.Answer("get -fvals\r", "1 2 3");
    rig.Answer("get -units\r", "-2");
    const std::string path = rig.Path("wj.settings.txt");
    EXPECT_EQ(DPSaveInfo(&rig.session, path.c_str()), -35);
    rig.Finish();

    const InstrumentSettings& st = rig.session.settings;
    EXPECT_EQ(st.settingsMask, kInstSerial | kInstFvals | kInstUnits);
    EXPECT_EQ(st.restoredType, 9);
    EXPECT_EQ(st.serialNumber, "WJ-0042");
    EXPECT_EQ(st.units, -2);
    EXPECT_EQ(rig.session.captured, 1);
    EXPECT_TRUE(rig.Logged("GetInstInfo could not collect all settings\r\n"));
    EXPECT_TRUE(rig.Logged(
        "DPSaveInfo successfully retrieved and saved device settings to a temp file\r\n"));

    const std::string file = ReadWholeFile(path);
    EXPECT_NE(file.find("\r\nsn=\"WJ-0042\"\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\ncontr=\"\"\r\n"), std::string::npos);  // never read: empty, not 0
    EXPECT_NE(file.find("\r\nunits=\"-2\"\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nlang=\"\"\r\n"), std::string::npos);
}

TEST(GetInstInfo, AFailingLastSettingIsAPartialCaptureToo) {
    SessionRig rig(9);
    rig.Answer("get -sn\r", "WJ-0042");
    for (int i = 0; i < 3; ++i) rig.peer.Expect("get -units\r").Send(kRejected);
    EXPECT_EQ(GetInstInfo(&rig.session, kInstSerial | kInstUnits), -35);
    rig.Finish();
    EXPECT_EQ(rig.session.settings.settingsMask, kInstSerial);
}

TEST(GetInstInfo, OnlyABareOkMeansNoSerialNumber) {
    SessionRig rig(9);
    for (int i = 0; i < 3; ++i) rig.Answer("get -sn\r", "OK");
    EXPECT_EQ(GetInstInfo(&rig.session, kInstSerial), -35);
    rig.Finish();
    EXPECT_EQ(rig.session.settings.settingsMask, InstrumentMask{0u});
    EXPECT_EQ(rig.session.settings.serialNumber, "");

    SessionRig tokyo(9);
    tokyo.Answer("get -sn\r", "TOKYO1");
    EXPECT_EQ(GetInstInfo(&tokyo.session, kInstSerial), 1);
    tokyo.Finish();
    EXPECT_EQ(tokyo.session.settings.settingsMask, kInstSerial);
    EXPECT_EQ(tokyo.session.settings.serialNumber, "TOKYO1");
}

TEST(GetInstInfo, CalibrationRecordsUntilTheFirstMissing) {
    SessionRig rig(kTypeHendle);
    rig.Answer("get -cal 0\r", "c0 1.5");
    rig.Answer("get -cal 1\r", "c1 2.5");
    for (int i = 0; i < 3; ++i) rig.peer.Expect("get -cal 2\r").Send(kRejected);
    EXPECT_EQ(GetInstInfo(&rig.session, kInstCalRecords), 1);
    rig.Finish();
    EXPECT_EQ(rig.session.settings.settingsMask, kInstCalRecords);
    EXPECT_EQ(rig.session.settings.calibration[1], "c1 2.5");
    EXPECT_EQ(rig.session.settings.calibration[2], "");
}

// An entry whose reads never agree (a noisy line) is unread: the list is not taken as ending
// there, and the whole setting counts as not captured.
TEST(GetInstInfo, ACalibrationEntryThatNeverReadsTheSameTwiceFailsTheCapture) {
    SessionRig rig(kTypeHendle);
    rig.session.confirmTransfers = true;
    rig.Answer("get -cal 0\r", "c0 1.5");
    rig.Answer("get -cal 0\r", "c0 1.5");
    for (const char* garbled : {"c1 2.5", "c1 2.7", "c1 2.5x", "c3 2.5", "c1 2,5", "c1 2.5", "c1 2.6"})
        rig.Answer("get -cal 1\r", garbled);
    EXPECT_EQ(GetInstInfo(&rig.session, kInstCalRecords), -35);
    rig.Finish();
    EXPECT_FALSE(rig.session.settings.settingsMask.hasAny(kInstCalRecords));
    EXPECT_TRUE(rig.session.notCaptured.hasAny(kInstCalRecords));
}

// The p3 group is five values under one setting: one left empty costs nothing, one the line
// garbled leaves the group unread, never taken as a value the instrument does not hold.
TEST(GetInstInfo, AP3ValueThatNeverReadsTheSameTwiceLeavesTheGroupUnread) {
    for (const bool garbled : {false, true}) {
        SCOPED_TRACE(garbled ? "garbled" : "empty");
        SessionRig rig(kTypePmntdl);
        rig.session.confirmTransfers = true;
        for (const char* name : {"p3", "p5"}) {
            rig.Answer(std::string("get -") + name + "\r", std::string(name) + " 1.5");
            rig.Answer(std::string("get -") + name + "\r", std::string(name) + " 1.5");
        }
        if (garbled) {
            for (const char* text : {"w 2.5", "w 2.7", "w 2.5x", "w 3.5", "w 2,5", "w 2.5", "w 2.6"})
                rig.Answer("get -lwidth\r", text);
        } else {
            for (int i = 0; i < 3; ++i) rig.peer.Expect("get -lwidth\r").Send(kRejected);
        }
        for (const char* name : {"ltemp", "current"}) {
            rig.Answer(std::string("get -") + name + "\r", std::string(name) + " 1");
            rig.Answer(std::string("get -") + name + "\r", std::string(name) + " 1");
        }
        GetInstInfo(&rig.session, kInstP3Group);
        rig.Finish();
        EXPECT_EQ(rig.session.settings.settingsMask.hasAny(kInstP3Group), !garbled);
        EXPECT_EQ(rig.session.notCaptured.hasAny(kInstP3Group), garbled);
    }
}

TEST(SetInstInfo, TheIntervalHasNoRestoreStep) {
    SessionRig rig(kTypeHendle);
    rig.session.settings.contrast = 5;
    rig.Ok("set -contr 5\r");
    EXPECT_EQ(SetInstInfo(&rig.session, kInstInterval | kInstContrast), -30);
    rig.Finish();
    EXPECT_EQ(rig.peer.Received(), "set -contr 5\r");
    EXPECT_TRUE(rig.Logged("SetInstInfo set device contrast to \"5\" ("));
    EXPECT_TRUE(rig.Logged("SetInstInfo could not restore all settings\r\n"));
}

TEST(SetInstInfo, WritesInItsOwnOrderAndCountsUnconfirmedSettings) {
    SessionRig rig(kTypeHendle);
    InstrumentSettings& st = rig.session.settings;
    st.serialNumber = "HQ-1";
    st.name = "READER";
    st.contrast = -5;
    st.calibration[0] = "a 1";
    st.calibration[1] = "b 2";
    rig.Ok("set -sn HQ-1\r");
    rig.Ok("set -contr -5\r");
    rig.Answer("set -i READER\r", "busy");
    rig.Ok("set -cal 0 a 1\r");
    rig.Ok("set -cal 1 b 2\r");
    EXPECT_EQ(SetInstInfo(&rig.session, InstrumentMask{0x200013}), -35);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("SetInstInfo set device serial number to \"HQ-1\" ("));
    EXPECT_TRUE(rig.Logged("SetInstInfo set cal 1 to \"b 2\" ("));
    EXPECT_FALSE(rig.Logged("SetInstInfo set name to"));
}

TEST(SetInstInfo, ATimeConstantNeverReadIsNotWritten) {
    SessionRig rig(6);
    rig.session.settings.hadj = "0.25 1";
    rig.session.settings.tau = 0;
    rig.session.settings.tauCaptured = 0;
    rig.Ok("set -hadj 0.25 1\r");
    EXPECT_EQ(SetInstInfo(&rig.session, kInstHadjTau), 1);
    rig.Finish();
    EXPECT_EQ(rig.peer.Received(), "set -hadj 0.25 1\r");
}

TEST(SetInstInfo, RecordsAreResetAndWrittenSorted) {
    SessionRig rig(kTypePmf);
    RecordSet& set = rig.session.equationRecords;
    set.count = 2;
    set.records.reset(new RecordEntry[2]());
    set.records[0].text = "Zeta 1 2";
    set.records[1].text = "alpha 3 4";
    rig.Ok("reset -eqn\r");
    rig.Ok("set -eqn 0 alpha 3 4\r");
    rig.Ok("set -eqn 1 Zeta 1 2\r");
    EXPECT_EQ(SetInstInfo(&rig.session, kInstEquationRecords), 1);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("SetRecords_Serial set \"eqn\" 1 to \"Zeta 1 2\" ("));
}

// The config of rows 15 and 22 carries a check value over the serial number's characters.
struct SerialCase {
    const char* name;
    uint32_t capturedMask;
    const char* expectedBytes;
    const char* config = "1000";
};

class NewSerialNumber : public ::testing::TestWithParam<SerialCase> {};

TEST_P(NewSerialNumber, AdjustsTheConfigOnlyWhenBothWereCaptured) {
    const SerialCase& c = GetParam();
    SessionRig rig(kTypePmf);
    InstrumentSettings& st = rig.session.settings;
    st.settingsMask = InstrumentMask{c.capturedMask};
    st.restoredType = kTypePmf;
    if (st.settingsMask.has(kInstConfig)) st.config = c.config;
    if (st.settingsMask.has(kInstSerial)) st.serialNumber = "A1";
    rig.session.captured = 1;
    for (const char* at = c.expectedBytes; *at;) {
        const char* end = strchr(at, '\r');
        rig.Ok(std::string(at, end + 1));
        at = end + 1;
    }
    EXPECT_EQ(DPRestoreInfo(&rig.session, rig.Path("none").c_str(), "B1"), 1);
    rig.Finish();
    EXPECT_EQ(rig.peer.Received(), c.expectedBytes);
    EXPECT_TRUE(rig.Logged("DPRestoreInfo successfully restored device setting\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewSerialNumber,
    ::testing::Values(SerialCase{"ConfigAndSerial", 0x802, "set -sn B1\rset -config 1001\r"},
                      SerialCase{"ConfigOnly", 0x800, "set -sn B1\rset -config 1000\r"},
                      SerialCase{"SerialOnly", 0x2, "set -sn B1\r"},
                      SerialCase{"Neither", 0x0, "set -sn B1\r"},
                      // The check value is an unsigned 32-bit number: it may lie above what a
                      // 32-bit signed number holds, and it wraps.
                      SerialCase{"ConfigAboveSignedRange", 0x802,
                                 "set -sn B1\rset -config 4294967001\r", "4294967000"},
                      SerialCase{"ConfigWraps", 0x802, "set -sn B1\rset -config 0\r",
                                 "4294967295"}),
    [](const ::testing::TestParamInfo<SerialCase>& info) { return info.param.name; });

TEST(HoldSerialNumberOnly, RestoresNothingButTheNewSerialNumber) {
    SessionRig rig(kTypePmntdl);
    rig.session.settings.config = "1234";
    ClearSessionSettings(&rig.session);
    HoldSerialNumberOnly(&rig.session);
    EXPECT_EQ(rig.session.settings.settingsMask, InstrumentMask{0x2u});
    EXPECT_EQ(rig.session.deviceInfo.presentMask, SnapshotMask{0x2u});
    rig.Ok("set -sn NEW-7\r");
    EXPECT_EQ(DPRestoreInfo(&rig.session, rig.Path("none").c_str(), "NEW-7"), 1);
    rig.Finish();
    EXPECT_EQ(rig.peer.Received(), "set -sn NEW-7\r");
}

TEST(DPRestoreInfo, ReadsTheFileWhenNothingIsInMemory) {
    SessionRig rig(9);
    const std::string path = rig.Path("wj.settings.txt");
    WriteWholeFile(path, SealText(std::string(kSettingsFileHeader) +
                                      "\r\n\r\ntype=\"WJ\"\r\nsn=\"W-9\"\r\ncontr=\"\"\r\nunits=\"3\"\r\n",
                                  kSettingsFileHeaderLines));
    rig.Ok("set -sn W-9\r");
    rig.Ok("set -units 3\r");
    EXPECT_EQ(DPRestoreInfo(&rig.session, path.c_str(), nullptr), 1);
    rig.Finish();
    EXPECT_EQ(rig.peer.Received(), "set -sn W-9\rset -units 3\r");
    EXPECT_EQ(rig.session.captured, 1);
}

TEST(DPRestoreInfo, AMissingFileIsReported) {
    SessionRig rig(9);
    const std::string path = rig.Path("missing.settings.txt");
    EXPECT_EQ(DPRestoreInfo(&rig.session, path.c_str(), nullptr), -102);
    EXPECT_TRUE(rig.Logged("DPRestoreInfo received error -102 trying to read device settings from " +
                           path + "\r\n"));
    EXPECT_EQ(rig.peer.Received(), "");
}

TEST(DPSaveInfo, AnUninitialisedLoggerSavesNothing) {
    SessionRig rig(kTypeOrln);
    DeviceInfo& info = rig.session.link.info;  // as the connect left it
    info.deviceFamily = 3;
    info.okStyle = 1;
    info.versionNumber = 158;
    CopyText(info.versionText, "ORLN 1.58");
    info.capMask = 0x7FFF7;
    rig.session.captured = 1;
    rig.peer.Expect("get -i\r").Send("\r\r>");
    const std::string path = rig.Path("orln.settings.txt");
    EXPECT_EQ(DPSaveInfo(&rig.session, path.c_str()), -36);
    rig.Finish();
    EXPECT_EQ(rig.session.captured, 0);
    EXPECT_EQ(rig.session.fileMask, SnapshotMask{0u});
    EXPECT_TRUE(rig.Logged("DPSaveInfo does not save data for an uninitialized device\r\n"));
    EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(DPSaveInfo, SettingsALoggerCannotHaveAreNoFailure) {
    // A Fennix 1.05 keeps no data parameter: asking for it fails by design, not by fault.
    SessionRig rig(4);
    DeviceInfo& info = rig.session.link.info;
    info.deviceFamily = 4;
    info.okStyle = 1;
    info.versionNumber = 105;
    CopyText(info.versionText, "FQ 1.05");
    info.capMask = 0x4583;
    rig.peer.Expect("get -i\r").Send("\rFQ1\r>");
    rig.peer.Expect("get -sn\r").Send("\rFQ-77\r>");
    rig.peer.Expect("get -rch\r").Send("\rOK\r3\r>");
    rig.peer.Expect("get -rsch\r").Send("\rOK\r4D2\r>");
    const std::string path = rig.Path("fq.settings.txt");
    EXPECT_EQ(DPSaveInfo(&rig.session, path.c_str()), 1);
    rig.Finish();
    EXPECT_EQ(rig.session.fileMask, SnapshotMask{0x1u | 0x2 | 0x4 | 0x8 | 0x400 | 0x800});
    const std::string file = ReadWholeFile(path);
    EXPECT_NE(file.find("\r\nrsch=\"1234\"\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\ndata=\"\"\r\n"), std::string::npos) << file;
}

// A Pelmar Nova's sensor type is read with its other settings, saved, and only set to 0 when the
// loader is about to start; whether the instrument takes the 0 or not, the update goes on, and
// the restore writes the captured type back.
struct SensorCase {
    const char* name;
    const char* answer;
    const char* logLine;
};

class PelmarSensorType : public ::testing::TestWithParam<SensorCase> {};

TEST_P(PelmarSensorType, IsReadAndSavedBeforeItIsSetTo0) {
    const SensorCase& c = GetParam();
    SessionRig rig(kTypePmf);
    rig.Answer("get -sensor\r", "3");
    rig.Answer("get -sn\r", "PMF-7");
    rig.Answer("get -config\r", "4021");
    rig.Answer("get -eqn\r", "0");
    rig.Answer("get -user\r", "0");
    rig.Answer("get -tadj\r", "0.1 0.2");
    rig.Answer("set -sensor 0\r", c.answer);
    const std::string path = rig.Path("pmf.settings.txt");
    EXPECT_EQ(DPSaveInfo(&rig.session, path.c_str()), 1);
    EXPECT_EQ(rig.session.settings.settingsMask, kInstSensorType | kInstSerial | kInstConfig | kInstTadj);
    EXPECT_EQ(rig.session.settings.sensorType, 3);
    EXPECT_NE(ReadWholeFile(path).find("sensor=\"3\""), std::string::npos) << ReadWholeFile(path);
    EXPECT_EQ(DPReadyForLoader(&rig.session), std::string(c.name) == "Taken" ? 1 : -30);
    rig.Finish();
    EXPECT_TRUE(rig.Logged(std::string("Tovo_protocol: ") + c.logLine)) << rig.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PelmarSensorType,
    ::testing::Values(SensorCase{"Taken", "OK", "DPSaveInfo set PMNV sensor type to '0' ("},
                      SensorCase{"Refused", "busy",
                                 "DPSaveInfo received error -30 setting PMNV sensor type to '0' ("}),
    [](const ::testing::TestParamInfo<SensorCase>& info) { return info.param.name; });

TEST(DPSaveInfo, FamiliesWithoutSettings) {
    SessionRig rig(5);
    EXPECT_EQ(DPSaveInfo(&rig.session, rig.Path("x").c_str()), -13);
    EXPECT_TRUE(rig.Logged("DPSaveInfo received error -13 trying to collect device settings\r\n"));
}

}  // namespace

// On a line that may change a byte: a value counts only when two reads agree, and a setting
// written back is read again and written once more when it reads differently.
namespace confirmed {

// A number is taken only when the value is one: a byte hit on the line ("-x5") or a fraction
// does not pass for a different number.
TEST(GetInstInfo, ANumberIsTakenOnlyWhenTheValueIsOne) {
    const struct {
        const char* answer;
        bool taken;
        int32_t value;
    } cases[] = {{"-5", true, -5}, {"7 steps", true, 7}, {"-x5", false, 0}, {"1x2", false, 0}, {"12.5", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        SessionRig rig(kTypeHendle);
        for (int i = 0; i < (c.taken ? 1 : 3); ++i) rig.Answer("get -contr\r", c.answer);
        EXPECT_EQ(GetInstInfo(&rig.session, kInstContrast), c.taken ? 1 : -35);
        rig.Finish();
        EXPECT_EQ(rig.session.settings.settingsMask.hasAny(kInstContrast), c.taken);
        if (c.taken) EXPECT_EQ(rig.session.settings.contrast, c.value);
    }
}

// Two reads in a row that agree give the value; once two reads have differed, the line is noisy
// and it takes three, so that a byte changed alike in two reads is not believed.
TEST(ConfirmTransfers, AValueIsTakenWhenTwoReadsAgreeAndThreeOnANoisyLine) {
    SessionRig clean(kTypeHendle);
    clean.session.confirmTransfers = true;
    clean.Answer("get -sn\r", "HQ2407135");
    clean.Answer("get -sn\r", "HQ2407135");
    EXPECT_EQ(GetInstInfo(&clean.session, kInstSerial), 1);
    clean.Finish();
    EXPECT_EQ(clean.session.settings.serialNumber, "HQ2407135");

    SessionRig rig(kTypeHendle);
    rig.session.confirmTransfers = true;
    rig.Answer("get -sn\r", "HQ2407135");
    rig.Answer("get -sn\r", "HQ24071#5");  // a byte changed on the way
    rig.Answer("get -sn\r", "HQ24071#5");  // and the same byte alike, once more
    rig.Answer("get -sn\r", "HQ2407135");
    rig.Answer("get -sn\r", "HQ2407135");
    rig.Answer("get -sn\r", "HQ2407135");
    EXPECT_EQ(GetInstInfo(&rig.session, kInstSerial), 1);
    rig.Finish();
    EXPECT_EQ(rig.session.settings.serialNumber, "HQ2407135");
    EXPECT_TRUE(rig.Logged("Two reads of \"get -sn\" differ; reading it again\r\n"));
}

TEST(ConfirmTransfers, ASettingThatReadsBackDifferentlyIsWrittenAgain) {
    SessionRig rig(kTypeHendle);
    rig.session.confirmTransfers = true;
    InstrumentSettings& st = rig.session.settings;
    st.name = "FIELD3";
    st.contrast = -5;
    st.settingsMask = kInstName | kInstContrast;
    rig.session.captured = 1;
    // The restore, in its own order.
    rig.peer.Expect("set -contr -5\r").Send("\r\nOK\r\n>");
    rig.peer.Expect("set -i FIELD3\r").Send("\r\nOK\r\n>");
    // Read back: the contrast is right; the name arrived with a changed byte.
    rig.Answer("get -contr\r", "-5");
    rig.Answer("get -contr\r", "-5");
    rig.Answer("get -i\r", "FIELD#");
    rig.Answer("get -i\r", "FIELD#");
    rig.peer.Expect("set -i FIELD3\r").Send("\r\nOK\r\n>");
    rig.Answer("get -i\r", "FIELD3");
    rig.Answer("get -i\r", "FIELD3");
    EXPECT_EQ(DPRestoreInfo(&rig.session, rig.Path("unused").c_str(), nullptr), 1);
    rig.Finish();
    EXPECT_EQ(rig.session.settings.name, "FIELD3");  // what was meant, not what was read
    EXPECT_TRUE(rig.Logged("SetInstInfo writes setting 0x1 again: it read back differently\r\n"));
}

TEST(ConfirmTransfers, ASettingThatNeverReadsBackRightIsAPartialRestore) {
    SessionRig rig(kTypeHendle);
    rig.session.confirmTransfers = true;
    InstrumentSettings& st = rig.session.settings;
    st.name = "FIELD3";
    st.settingsMask = kInstName;
    rig.session.captured = 1;
    rig.peer.Expect("set -i FIELD3\r").Send("\r\nOK\r\n>");
    for (int write = 0; write < 3; ++write) {
        if (write > 0) rig.peer.Expect("set -i FIELD3\r").Send("\r\nOK\r\n>");
        rig.Answer("get -i\r", "OTHER");
        rig.Answer("get -i\r", "OTHER");
    }
    EXPECT_EQ(DPRestoreInfo(&rig.session, rig.Path("unused").c_str(), nullptr), status::command::kPartlyDone);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("SetInstInfo could not confirm setting 0x1\r\n"));
}

}  // namespace confirmed

// The settings a restore could not confirm are named in the family's own words: a logger's from
// its snapshot, any other family's from its settings.
TEST(NotRestoredNames, NameTheSettingsOfEitherKindOfFamily) {
    InstrumentSession logger(nullptr);
    logger.typeIndex = kTypeOrln;
    logger.loggerNotRestored = kSetAuthKey | kSetApn;
    logger.notRestored = kInstContrast;  // not the logger's kind: ignored
    EXPECT_EQ(NotRestoredNames(logger), (std::vector<std::string>{"APN", "authentication key"}));
    InstrumentSession reader(nullptr);
    reader.typeIndex = kTypeHendle;
    reader.notRestored = kInstContrast | kInstSerial;
    EXPECT_EQ(NotRestoredNames(reader), (std::vector<std::string>{"serial number", "device contrast"}));
}

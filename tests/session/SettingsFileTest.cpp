// The settings file: exact bytes per family, round trips through the reader, the key rules, the
// open errors and the replace-when-complete write.
#include "session/SettingsFile.h"
#include "session/SettingsLines.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/Status.h"
#include "core/Text.h"
#include "session/FileDigest.h"
#include "session/InstrumentSession.h"
#include "session/RecordSets.h"
#include "session/SessionStatus.h"
#include "session/SettingRows.h"
#include "session/SettingsCapture.h"
#include "tests/session/FileRig.h"
#include "tests/support/TempDir.h"

namespace {

// The start every hand-built fixture shares: the settings header constant and a blank line, with
// every line ended by "\r\n".
const std::string kHeader = std::string(kSettingsFileHeader) + "\r\n\r\n";
// A settings text sealed with its digest, as the writer leaves it: a fixture that holds only the
// lines a test is about (a file without its digest must hold every line its writer writes).
std::string Sealed(const std::string& text) { return SealText(text, kSettingsFileHeaderLines); }


// Replaces the set's records with one entry per text, in order, and sets count to match. new[]()
// value-initialises each entry before its text is assigned.
void Records(RecordSet& set, const std::vector<std::string>& texts) {
    set.count = static_cast<int32_t>(texts.size());
    set.records.reset(new RecordEntry[texts.size()]());
    for (size_t i = 0; i < texts.size(); ++i) set.records[i].text = texts[i];
}

// A reader holding every setting its file carries, with values that show any mix-up.
void FillHendle(InstrumentSession& s) {
    InstrumentSettings& st = s.settings;
    // The mask tells the writer which fields below hold settings. Every value differs from the
    // others, so a key written from or read into the wrong field fails the round trip.
    st.settingsMask = InstrumentMask{0x2C0013};
    st.restoredType = kTypeHendle;
    st.name = "snow1";
    st.serialNumber = "HQ-00158";
    st.contrast = -5;
    st.adc15 = "15 1.0021 0.0003";
    st.adc30 = "30 0.9987 -0.0002";
    st.calibration[0] = "0 1.000 0.000 mineral";
    st.calibration[1] = "1 1.112 -0.031 organic";
    st.calibration[2] = "2 0.954 0.012 sand";
}

void FillPelmar(InstrumentSession& s, int row) {
    InstrumentSettings& st = s.settings;
    // The two masks differ only in the bit 0x4. The Pmntdl row also gets three calibration slots,
    // so the round trip covers both variants of the family.
    st.settingsMask = InstrumentMask{row == kTypePmntdl ? 0x38000846u : 0x38000842u};
    st.restoredType = static_cast<uint8_t>(row);
    st.serialNumber = "PMF-1207";
    st.config = "4021337";
    st.uvals = "0.5 0.25 12";
    st.tadj = "0.0012 -0.03";
    if (row == kTypePmntdl) {
        st.calibration[0] = "p3 value";
        st.calibration[2] = "lwidth value";
        st.calibration[4] = "current value";
    }
    // The records differ in form: one with a backquote, one with spaces, one of 100 characters,
    // and a short one, so line handling and length both show up in the round trip.
    Records(s.equationRecords, {"Water_content`x 1.5 -0.2", "Porosity 0.3 0.1"});
    Records(s.userRecords, {std::string(100, 'U'), "dXNlcg=="});
}

// Every logger field gets a distinct value. These include a depth of 255, a negative time zone and
// a negative longitude, so byte range and sign handling show up in the file and in the read-back.
void FillOrlan(InstrumentSession& s) {
    DeviceInfo& d = s.deviceInfo;
    CopyText(d.typeName, "Orlan");
    d.deviceFamily = 3;
    d.okStyle = 1;
    d.versionNumber = 202;
    d.deviceId = "ID004711";
    d.deviceName = "SITE_07";
    d.serialNumber = "ORLN-2020-17";
    d.traits = 0x4009;
    d.measurementInterval = 900;
    d.padc = 32768;
    const uint8_t ports[5] = {1, 2, 3, 0, 7};
    const uint8_t depths[5] = {10, 20, 30, 255, 5};
    std::memcpy(d.ports, ports, 5);
    std::memcpy(d.depths, depths, 5);
    const uint8_t a15[5] = {101, 102, 103, 104, 105}, b15[5] = {11, 12, 13, 14, 15};
    const uint8_t a30[5] = {201, 202, 203, 204, 205}, b30[5] = {21, 22, 23, 24, 25};
    std::memcpy(d.adc15A, a15, 5);
    std::memcpy(d.adc15B, b15, 5);
    std::memcpy(d.adc30A, a30, 5);
    std::memcpy(d.adc30B, b30, 5);
    d.radioMode = 2;
    d.radioChannel = 5;
    d.radioSubchannel = 0x1234;
    d.dataParameter = 3;
    d.siteName = "North meadow, plot 7";
    d.latitude = 46.7312;
    d.longitude = -117.18;
    d.timeZone = -32;
    d.reportMode = 1;
    d.apn = "internet.example";
    d.apnUser = "field";
    d.apnPassword = "s3cret";
    d.hostName = "data.example.org";
    d.authKey = "0123456789ABCDEF0123456789ABCDEF";
    d.ipPort = 8443;
    d.buildText = "B2020.11";
    // 0x0FFFFFFF without 0x1000 is 0x0FFFEFFF. The round trip of this fill expects 0x0FFFEFFB,
    // which also lacks 0x4.
    d.presentMask = SnapshotMask{0x0FFFFFFF & ~0x1000u};
}

void FillSensor(InstrumentSession& s) {
    // Sets the digital sensor's address, identity, both calibration texts and serial number: the
    // fields its form of file is built from.
    Sdi12Link& l = s.sdiLink;
    l.address = '3';
    CopyText(l.identity, "13VELMORA K7A   356 SN0042");
    CopyText(l.calibration, "1.2 +0 3 +0");
    CopyText(l.calibration2, "1 1.39619 2.03054 2.54573 2.9907");
    CopyText(l.serialNumber, "K7A-0042");
}

// Compares every field a reader or Pelmar file can carry. tau is compared only when the source
// marks it captured, so an uncaptured tau may differ.
void ExpectSameSettings(const InstrumentSettings& a, const InstrumentSettings& b) {
    EXPECT_EQ(a.settingsMask, b.settingsMask);
    EXPECT_EQ(a.restoredType, b.restoredType);
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.serialNumber, b.serialNumber);
    EXPECT_EQ(a.contrast, b.contrast);
    EXPECT_EQ(a.config, b.config);
    EXPECT_EQ(a.fvals, b.fvals);
    EXPECT_EQ(a.uvals, b.uvals);
    EXPECT_EQ(a.units, b.units);
    EXPECT_EQ(a.adc, b.adc);
    EXPECT_EQ(a.sample, b.sample);
    EXPECT_EQ(a.usage, b.usage);
    EXPECT_EQ(a.adccal, b.adccal);
    EXPECT_EQ(a.pcUnits, b.pcUnits);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.adc15, b.adc15);
    EXPECT_EQ(a.adc30, b.adc30);
    for (int i = 0; i < kCalibrationSlots; ++i) EXPECT_EQ(a.calibration[i], b.calibration[i]);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.chai, b.chai);
    EXPECT_EQ(a.extCal, b.extCal);
    EXPECT_EQ(a.tadj, b.tadj);
    EXPECT_EQ(a.hadj, b.hadj);
    EXPECT_EQ(a.tauCaptured, b.tauCaptured);
    if (a.tauCaptured) {
        EXPECT_EQ(a.tau, b.tau);
    }
    EXPECT_EQ(a.calprefs, b.calprefs);
}

// Collects the record texts in order, so two sets compare as vectors and a failure prints both
// lists.
std::vector<std::string> Texts(const RecordSet& set) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < set.count; ++i) out.emplace_back(set.records[i].text);
    return out;
}

// Golden files pin the bytes; HENDLE_UPDATE_GOLDEN=1 rewrites them from the writer.
void ExpectGolden(const std::string& written, const char* name) {
    // HENDLE_SOURCE_DIR comes from the build. With HENDLE_UPDATE_GOLDEN set, the golden file is
    // overwritten first and the comparison then passes, so leave it unset in normal runs.
    const std::string golden = std::string(HENDLE_SOURCE_DIR) + "/tests/session/golden/" + name;
    if (std::getenv("HENDLE_UPDATE_GOLDEN")) WriteWholeFile(golden, written);
    EXPECT_EQ(written, ReadWholeFile(golden)) << name;
}

// The file of each form of settings, byte for byte: a reader's, a logger's, a digital sensor's.
struct FileBytesCase {
    // The label names the test instance, both through PrintTo and through the name generator
    // below.
    const char* label;
    int row;
    void (*fill)(InstrumentSession&);
    const char* golden;
};

// Lets gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const FileBytesCase& c, std::ostream* os) { *os << c.label; }

class WriteInfoFileBytes : public ::testing::TestWithParam<FileBytesCase> {};

TEST_P(WriteInfoFileBytes, AreThoseOfItsGoldenFile) {
    const FileBytesCase& c = GetParam();
    FileRig rig(c.row);
    c.fill(rig.session);
    // The writer goes to a real file that is then read back whole, so line ends and any trailing
    // digest are part of the comparison.
    ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);
    ExpectGolden(ReadWholeFile(rig.Path()), c.golden);
}

// Each instance is named by its label, which gtest requires to hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, WriteInfoFileBytes,
    ::testing::Values(FileBytesCase{"Reader", kTypeHendle, FillHendle, "hendle.settings.txt"},
                      FileBytesCase{"Logger", kTypeOrln, FillOrlan, "orlan.settings.txt"},
                      FileBytesCase{"DigitalSensor", kTypeDigitalSensor, FillSensor, "sensor.settings.txt"}),
    [](const ::testing::TestParamInfo<FileBytesCase>& info) { return std::string(info.param.label); });

// A file saved without a digest (as before files carried one) is taken only whole as its writer
// leaves it: anything cut or changed is refused by name, and nothing of it is read.
TEST(ReadInfoFile, AFileWithoutItsDigestIsTakenOnlyWhenWhole) {
    const struct {
        const char* row;
        int type;
        void (*fill)(InstrumentSession&);
    } rows[] = {{"reader", kTypeHendle, FillHendle}, {"logger", kTypeOrln, FillOrlan}, {"sensor", kTypeDigitalSensor, FillSensor}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        FileRig rig(r.type);
        r.fill(rig.session);
        // SettingsFileText is written straight to disk without going through WriteInfoFile, so
        // this file carries no digest, unlike the ones the writer leaves.
        WriteWholeFile(rig.Path(), SettingsFileText(rig.session));
        InstrumentSession back(nullptr);
        FileRig::SetRow(back, r.type);
        // Any non-negative result is accepted here, but the problem text must stay empty for a
        // whole file.
        EXPECT_GE(ReadInfoFile(&back, rig.Path().c_str()), 0);
        EXPECT_EQ(back.settingsFileProblem, "");
    }

    FileRig rig(kTypeHendle);
    FillHendle(rig.session);
    const std::string whole = SettingsFileText(rig.session);
    // Replaces the first occurrence of from in the whole text. A missing pattern fails the test
    // and returns the text unchanged.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = whole;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"cut in the middle of a line", whole.substr(0, whole.find("adc15=") + 9), "its last line is cut short"},
        {"cut at a line's end", whole.substr(0, whole.find("adc15=")), "the key \"adc15\" is missing"},
        {"a line end lost at the end", whole.substr(0, whole.size() - 2), "its last line is cut short"},
        {"an escape that does not decode", replaced("name=\"snow1\"", "name*=\"snow%ZZ\""),
         "line 4 holds an escaped value that does not decode"},
        {"an escape cut short", replaced("name=\"snow1\"", "name*=\"snow%4\""),
         "line 4 holds an escaped value that does not decode"},
        {"no closing quote", replaced("adc15=\"15 1.0021 0.0003\"", "adc15=\"15 1.0021 0.0003"), "is not a setting's line"},
        {"a key twice", replaced("sn=\"HQ-00158\"", "sn=\"HQ-00158\"\r\nsn=\"HQ-99999\""),
         "line 6 holds the key \"sn\" again (it is on line 5)"},
        {"a NUL", replaced("snow1", std::string("sn\0w1", 5)), "line 4 holds a NUL byte"},
    };
    // Each case overwrites the same file and reads it into a fresh session. The reader must return
    // the damaged status, name the problem, and leave the settings mask empty, so nothing at all
    // is taken from a refused file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(rig.Path(), c.text);
        InstrumentSession back(nullptr);
        FileRig::SetRow(back, kTypeHendle);
        EXPECT_EQ(ReadInfoFile(&back, rig.Path().c_str()), status::session::kSettingsFileDamaged);
        EXPECT_NE(back.settingsFileProblem.find(c.problem), std::string::npos) << back.settingsFileProblem;
        EXPECT_EQ(back.settings.settingsMask, InstrumentMask{});
    }
}

// A read the system fails (a real EIO: /proc/self/mem read at its start) is tried again, then
// told as unreadable: never taken for a damaged or empty file.
TEST(ReadInfoFile, AReadTheSystemFailsIsUnreadableNotDamage) {
    FileRig rig(kTypeHendle);
    // The problem text stays empty: a read that fails is reported by status alone, not as a
    // finding about the file's content.
    EXPECT_EQ(ReadInfoFile(&rig.session, "/proc/self/mem"), status::session::kSettingsFileUnreadable);
    EXPECT_EQ(rig.session.settingsFileProblem, "");
}

// An empty or a null path gives -10 for the writer, and an empty path gives -10 for the reader
// too.
TEST(WriteInfoFile, MissingPath) {
    FileRig rig(kTypeHendle);
    EXPECT_EQ(WriteInfoFile(&rig.session, ""), -10);
    EXPECT_EQ(WriteInfoFile(&rig.session, nullptr), -10);
    EXPECT_EQ(ReadInfoFile(&rig.session, ""), -10);
}

class InstrumentRoundTrip : public ::testing::TestWithParam<int> {};

// The file is written from one session and read into a fresh session built with nullptr and given
// the same row. Settings and both record sets must then match the source exactly.
TEST_P(InstrumentRoundTrip, ReadsBackTheSameSettings) {
    const int row = GetParam();
    FileRig rig(row);
    if (row == kTypeHendle)
        FillHendle(rig.session);
    else
        FillPelmar(rig.session, row);
    ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);

    InstrumentSession back(nullptr);
    FileRig::SetRow(back, row);
    ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1);
    ExpectSameSettings(rig.session.settings, back.settings);
    EXPECT_EQ(Texts(rig.session.userRecords), Texts(back.userRecords));
    EXPECT_EQ(Texts(rig.session.equationRecords), Texts(back.equationRecords));
}

INSTANTIATE_TEST_SUITE_P(Rows, InstrumentRoundTrip,
                         ::testing::Values(kTypeHendle, kTypePmf, kTypePmntdl));

// Whatever a row's capture takes, its file gives back: an update finished from the file alone
// (after the program was closed, or by a later run) must restore no less than one finished from
// memory.
TEST(ReadInfoFile, EveryRowGetsBackEverySettingItsCaptureTakes) {
    // For each listed row, every string field is set to "v1" and each calibration slot to "c1", so
    // every bit in the row's capture mask has a value to write. The numeric fields get non-zero
    // values for the same reason.
    for (int row : {6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 20, 22, 23, 24}) {
        FileRig rig(row);
        InstrumentSettings& st = rig.session.settings;
        st.settingsMask = InstrumentMaskForRow(row, 999, 999);
        st.restoredType = static_cast<uint8_t>(row);
        st.language = 2;
        st.contrast = -3;
        st.units = 1;
        st.tau = 30;
        st.tauCaptured = 1;
        for (std::string* field : {&st.serialNumber, &st.config, &st.fvals, &st.uvals, &st.adc, &st.sample, &st.usage,
                                   &st.adccal, &st.wtoffset, &st.wtfactory, &st.p1offset, &st.sys, &st.autoSec, &st.pcUnits,
                                   &st.name, &st.adc15, &st.adc30, &st.location, &st.chai, &st.extCal, &st.tadj, &st.hadj,
                                   &st.calprefs})
            *field = "v1";
        for (int slot = 0; slot < 5; ++slot) st.calibration[slot] = "c1";
        Records(rig.session.equationRecords, {"Water_content`x 1.5 -0.2"});
        Records(rig.session.userRecords, {"dXNlcg=="});
        ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);

        InstrumentSession back(nullptr);
        FileRig::SetRow(back, row);
        ASSERT_GE(ReadInfoFile(&back, rig.Path().c_str()), 0) << "row " << row;
        // The mask read back must equal the one written without kInstInterval. The message prints
        // any other bits lost, using the mask read back.
        EXPECT_EQ(back.settings.settingsMask, st.settingsMask & ~kInstInterval)
            << "row " << row << ": bits lost " << (st.settingsMask & ~back.settings.settingsMask);
    }
}

TEST(ReadInfoFile, PelmarViresoAndMiniKeepTheirGroups) {
    // Row 16 keeps "-p", "-pv" and "-c76" under one bit; row 6 the humidity adjustment with its
    // time constant.
    for (int row : {16, 6}) {
        FileRig rig(row);
        InstrumentSettings& st = rig.session.settings;
        st.restoredType = static_cast<uint8_t>(row);
        st.serialNumber = "S-1";
        if (row == 16) {
            // For row 16 three texts share one bit, so all three must come back together under
            // kInstPGroup.
            st.settingsMask = kInstSerial | kInstPGroup;
            st.fvals = "p values";
            st.uvals = "pv values";
            st.calprefs = "c76 prefs";
        } else {
            st.settingsMask = kInstSerial | kInstHadjTau | kInstLanguage;
            st.language = 2;
            st.hadj = "0.4 1.1";
            st.tau = -7;
            st.tauCaptured = 1;
        }
        ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);
        InstrumentSession back(nullptr);
        FileRig::SetRow(back, row);
        ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1);
        ExpectSameSettings(st, back.settings);
    }
}

// A logger round trip: the mask read back must be 0x0FFFEFFB and capMask 0x707FFF7. Every field
// FillOrlan set must then match, with the five-byte arrays compared by memcmp and the degrees as
// doubles.
TEST(ReadInfoFile, LoggerRoundTripGivesEveryBitOnce) {
    FileRig rig(kTypeOrln);
    FillOrlan(rig.session);
    ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);

    InstrumentSession back(nullptr);
    FileRig::SetRow(back, kTypeOrln);
    ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1);
    EXPECT_EQ(back.fileMask, SnapshotMask{0x0FFFEFFBu});
    EXPECT_EQ(back.deviceInfo.capMask, 0x707FFF7u);
    DeviceInfo expected = rig.session.deviceInfo;
    const DeviceInfo& got = back.deviceInfo;
    EXPECT_EQ(got.deviceId, expected.deviceId);
    EXPECT_EQ(got.deviceName, expected.deviceName);
    EXPECT_EQ(got.serialNumber, expected.serialNumber);
    EXPECT_EQ(got.traits, expected.traits);
    EXPECT_EQ(got.measurementInterval, expected.measurementInterval);
    EXPECT_EQ(got.padc, expected.padc);
    EXPECT_EQ(0, std::memcmp(got.ports, expected.ports, 5));
    EXPECT_EQ(0, std::memcmp(got.depths, expected.depths, 5));
    EXPECT_EQ(0, std::memcmp(got.adc15A, expected.adc15A, 5));
    EXPECT_EQ(0, std::memcmp(got.adc15B, expected.adc15B, 5));
    EXPECT_EQ(0, std::memcmp(got.adc30A, expected.adc30A, 5));
    EXPECT_EQ(0, std::memcmp(got.adc30B, expected.adc30B, 5));
    EXPECT_EQ(got.radioMode, expected.radioMode);
    EXPECT_EQ(got.radioChannel, expected.radioChannel);
    EXPECT_EQ(got.radioSubchannel, expected.radioSubchannel);
    EXPECT_EQ(got.dataParameter, expected.dataParameter);
    EXPECT_EQ(got.siteName, expected.siteName);
    EXPECT_DOUBLE_EQ(got.latitude, expected.latitude);
    EXPECT_DOUBLE_EQ(got.longitude, expected.longitude);
    EXPECT_EQ(got.timeZone, expected.timeZone);  // negative, and stays so
    EXPECT_EQ(got.reportMode, expected.reportMode);
    EXPECT_EQ(got.apn, expected.apn);
    EXPECT_EQ(got.apnUser, expected.apnUser);
    EXPECT_EQ(got.apnPassword, expected.apnPassword);
    EXPECT_EQ(got.hostName, expected.hostName);
    EXPECT_EQ(got.authKey, expected.authKey);
    EXPECT_EQ(got.ipPort, expected.ipPort);
    EXPECT_EQ(got.buildText, expected.buildText);
}

TEST(ReadInfoFile, LoggerNumbersNeverReadStayOut) {
    FileRig rig(kTypeOrln);
    FillOrlan(rig.session);
    // Only the bits 0x1, 0x2 and 0x4 are marked present. The file must still hold the timezone key
    // with an empty value, and no ADC15 or TovoBuild key at all.
    rig.session.deviceInfo.presentMask = SnapshotMask{0x1 | 0x2 | 0x4};  // name and serial number only
    ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);
    const std::string file = ReadWholeFile(rig.Path());
    EXPECT_NE(file.find("\r\ntimezone=\"\"\r\n"), std::string::npos);
    EXPECT_EQ(file.find("ADC15"), std::string::npos);
    EXPECT_EQ(file.find("TovoBuild"), std::string::npos);

    InstrumentSession back(nullptr);
    FileRig::SetRow(back, kTypeOrln);
    ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1);
    // The texts are all there; of the numbers, none.
    EXPECT_EQ(back.fileMask, SnapshotMask{0x1u | 0x2 | 0x80 | 0x4000 | 0x7C0000});
}

TEST(ReadInfoFile, OtherLoggerFamilies) {
    // An Orlix file of this program's own holds its ports on their own line; an export file
    // holds them in element form.
    FileRig rig(2);
    DeviceInfo& d = rig.session.deviceInfo;
    CopyText(d.typeName, "Orlix");
    d.deviceName = "ORX1";
    d.serialNumber = "X-1";
    const uint8_t ports[5] = {4, 0, 0, 2, 1};
    std::memcpy(d.ports, ports, 5);
    d.measurementInterval = 60;
    d.presentMask = SnapshotMask{0x1 | 0x2 | 0x10 | 0x20};
    // The Orlix file holds name, serial number, interval and ports, and exactly those four bits
    // come back, with the port bytes unchanged.
    ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);
    InstrumentSession back(nullptr);
    FileRig::SetRow(back, 2);
    ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1);
    EXPECT_EQ(back.fileMask, SnapshotMask{0x1u | 0x2 | 0x10 | 0x20});
    EXPECT_EQ(0, std::memcmp(back.deviceInfo.ports, ports, 5));

    // This hand-built file has no digest and holds only the type and the five ports as elements.
    // Reading it gives 1 with only the ports bit 0x20, and ports 1 and 5 take the values 7 and 3.
    WriteWholeFile(rig.Path("export.txt"),
                   kHeader + "type=\"Orlix\"\r\n<Port number=\"1\" value=\"7\"/>"
                             "<Port number=\"2\" value=\"0\"/><Port number=\"3\" value=\"0\"/>"
                             "<Port number=\"4\" value=\"0\"/><Port number=\"5\" value=\"3\"/>\r\n");
    InstrumentSession exported(nullptr);
    FileRig::SetRow(exported, 2);
    ASSERT_EQ(ReadInfoFile(&exported, rig.Path("export.txt").c_str()), 1);
    EXPECT_EQ(exported.fileMask, SnapshotMask{0x20u});
    EXPECT_EQ(exported.deviceInfo.ports[0], 7);
    EXPECT_EQ(exported.deviceInfo.ports[4], 3);

    // A Fennix: a radio sub-channel makes a valid trait word with a radio.
    WriteWholeFile(rig.Path("fq.txt"),
                   Sealed(kHeader + "type=\"Fennix\"\r\nname=\"FQ1\"\r\nrch=\"3\"\r\nrsch=\"77\"\r\n"));
    InstrumentSession fennix(nullptr);
    FileRig::SetRow(fennix, 4);
    ASSERT_EQ(ReadInfoFile(&fennix, rig.Path("fq.txt").c_str()), 1);
    // The Fennix file gives back the mask 0x1, 0x400, 0x800 and 0x8, a trait word of 0x4001 and a
    // capMask of 0x24583, though no trait line is in the file.
    EXPECT_EQ(fennix.fileMask, SnapshotMask{0x1u | 0x400 | 0x800 | 0x8});
    EXPECT_EQ(fennix.deviceInfo.traits, 0x4001u);
    EXPECT_EQ(fennix.deviceInfo.capMask, 0x24583u);
}

TEST(ReadInfoFile, DigitalSensorRoundTrip) {
    FileRig rig(kTypeDigitalSensor);
    FillSensor(rig.session);
    // A 32-character serial is copied in before the write, so the check compares whatever CopyText
    // kept with what the reader gives back.
    CopyText(rig.session.sdiLink.serialNumber, std::string(32, '9'));
    ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);
    InstrumentSession back(nullptr);
    FileRig::SetRow(back, kTypeDigitalSensor);
    ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1);
    EXPECT_EQ(back.sdiLink.address, '3');
    EXPECT_STREQ(back.sdiLink.calibration, rig.session.sdiLink.calibration);
    EXPECT_STREQ(back.sdiLink.calibration2, rig.session.sdiLink.calibration2);
    EXPECT_STREQ(back.sdiLink.serialNumber, rig.session.sdiLink.serialNumber);
    EXPECT_STREQ(back.sdiLink.identity, "");  // not read back
}

TEST(ReadInfoFile, OnlyAnSdi12AddressIsTakenForTheSensor) {
    // 512 would become a NUL and 10 a line end in the file written next and in the address
    // command sent to the sensor; 34 is a quote. They leave the factory address.
    for (const auto& [value, address] : std::vector<std::pair<const char*, char>>{
             {"51", '3'}, {"122", 'z'}, {"512", '0'}, {"10", '0'}, {"34", '0'}, {"0", '0'}}) {
        FileRig rig(kTypeDigitalSensor);
        WriteWholeFile(rig.Path(), Sealed(kHeader + "type=\"Digital Sensor\"\r\naddressInt=\"" + value + "\"\r\n"));
        ASSERT_EQ(ReadInfoFile(&rig.session, rig.Path().c_str()), 1) << value;
        EXPECT_EQ(rig.session.sdiLink.address, address) << value;
    }
}

// A position or a calibration byte that no instrument can hold is damage: it is left out, never
// sent as infinity or wrapped round to another number.
TEST(ReadInfoFile, PositionsAndCalibrationBytesOutOfRangeStayOut) {
    struct Case {
        const char* line;
        bool taken;
    };
    // Latitudes within plus or minus 90 and longitudes within plus or minus 180 are taken, and 95
    // and -181 are not. A byte of 310 exceeds 255, so its whole pair of ADC15 lines is left out.
    const Case cases[] = {
        {"lat=\"-89.5\"", true},
        {"lat=\"+63e1263120\"", false},  // beyond a double: read as infinity
        {"lat=\"95\"", false},
        {"lon=\"-179.25\"", true},
        {"lon=\"-181\"", false},
        {"ADC15 slopes=\"101 102 103 104 105\"\r\nADC15 offsets=\"11 12 13 14 15\"", true},
        {"ADC15 slopes=\"101 102 310 104 105\"\r\nADC15 offsets=\"11 12 13 14 15\"", false},
    };
    for (const Case& c : cases) {
        FileRig rig(kTypeOrln);
        // Each fixture is sealed, so a refusal comes from the value's range rather than a digest.
        // The reader still returns 1, and only the file mask shows whether the line was taken.
        WriteWholeFile(rig.Path(), Sealed(kHeader + "type=\"Orlan\"\r\n" + c.line + "\r\n"));
        ASSERT_EQ(ReadInfoFile(&rig.session, rig.Path().c_str()), 1) << c.line;
        EXPECT_EQ(static_cast<bool>(rig.session.fileMask), c.taken) << c.line;
    }
}

TEST(ReadInfoFile, TheTypeLineDecides) {
    FileRig rig(kTypeHendle);
    FillHendle(rig.session);
    ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);
    std::string file = ReadWholeFile(rig.Path());
    const std::string typeLine = "type=\"HQ\"\r\n";
    // The file is written by WriteInfoFile with a "HQ" type line, which the variants below remove
    // or change.
    ASSERT_NE(file.find(typeLine), std::string::npos);

    // Files sealed anew after the change, as a tool that writes wrong content would: the type
    // line still decides.
    std::string without = file;
    without.erase(without.find(typeLine), typeLine.size());
    std::string other = file;
    other.replace(other.find(typeLine), typeLine.size(), "type=\"HQX\"\r\n");
    // Removes the digest line, from "digest=" through its "\r\n", and seals the text again, so the
    // changed content carries a digest that matches it.
    auto reseal = [](std::string text) {
        const std::size_t at = text.find("digest=");
        text.erase(at, text.find("\r\n", at) + 2 - at);
        return SealText(text, kSettingsFileHeaderLines);
    };
    WriteWholeFile(rig.Path("notype.txt"), reseal(without));
    WriteWholeFile(rig.Path("other.txt"), reseal(other));
    // The same changes without a new digest are damage.
    WriteWholeFile(rig.Path("other-unsealed.txt"), other);

    InstrumentSession back(nullptr);
    FileRig::SetRow(back, kTypeHendle);
    // A resealed file with no type line, or with the type "HQX", gives -30. The same change to
    // "HQX" without a new digest gives the damaged status.
    EXPECT_EQ(ReadInfoFile(&back, rig.Path("notype.txt").c_str()), -30);
    EXPECT_EQ(ReadInfoFile(&back, rig.Path("other.txt").c_str()), -30);
    EXPECT_EQ(ReadInfoFile(&back, rig.Path("other-unsealed.txt").c_str()), status::session::kSettingsFileDamaged);
    // The same sound Hendle file read under the Pmf row gives -30, and under row 5 gives -13.
    FileRig::SetRow(back, kTypePmf);  // a reader's file is no Pelmar's
    EXPECT_EQ(ReadInfoFile(&back, rig.Path().c_str()), -30);
    FileRig::SetRow(back, 5);
    EXPECT_EQ(ReadInfoFile(&back, rig.Path().c_str()), -13);
    FileRig::SetRow(back, kTypeLnk);
    WriteWholeFile(rig.Path("lnk.txt"), Sealed(kHeader + "type=\"LNK\"\r\nname=\"L1\"\r\nsn=\"9\"\r\n"));
    // A sealed LNK file with only a name and a serial number gives 0 rather than 1, with the mask
    // 0x3.
    EXPECT_EQ(ReadInfoFile(&back, rig.Path("lnk.txt").c_str()), 0);
    EXPECT_EQ(back.settings.settingsMask, InstrumentMask{0x3u});
}

TEST(ReadKeys, AKeyCountsOnlyAtTheStartOfItsLine) {
    const std::string text = kHeader +
                             "name=\"snow1\"\r\nadccal=\"2 3\"\r\nadc=\"50.98\"\r\n"
                             "hadj=\"1 2\"\r\nsn=\"SN-1\"\r\n";
    char out[64];
    // A key must stand at the start of its line and end at its equals sign. So "adc" skips the
    // earlier "adccal" line and finds "50.98", and "adj" and "ame" match nothing inside "hadj" and
    // "name".
    EXPECT_TRUE(ReadKeyText(text.c_str(), "sn", out, sizeof out));
    EXPECT_STREQ(out, "SN-1");
    EXPECT_TRUE(ReadKeyText(text.c_str(), "adc", out, sizeof out));
    EXPECT_STREQ(out, "50.98");
    EXPECT_FALSE(ReadKeyText(text.c_str(), "adj", out, sizeof out));
    EXPECT_FALSE(ReadKeyText(text.c_str(), "ame", out, sizeof out));

    // A device name holding "sn" feeds no serial number when the file has none.
    const std::string noSerial = kHeader + "type=\"HQ\"\r\nname=\"snow1\"\r\n";
    // Here the only "sn" in the text is inside the value "snow1", so the call fails and leaves the
    // output as an empty string.
    EXPECT_FALSE(ReadKeyText(noSerial.c_str(), "sn", out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST(ReadKeys, ValuesAreCutAtQuotesAndCapacity) {
    const std::string text = kHeader + "a=\"x\"y\"\r\nb=\"0123456789\"\r\nc=\"\"\r\nd=\"-5\"\r\n"
                                       "e=\"12abc\"\r\nf=\"+0.50000\"\r\n";
    // A five-byte buffer keeps four characters and the terminating NUL, so "0123456789" comes back
    // as "0123".
    char out[5];
    // The value of "a" stops at its second quote, giving "x". The empty value of "c" counts as
    // absent for text.
    EXPECT_TRUE(ReadKeyText(text.c_str(), "a", out, sizeof out));
    EXPECT_STREQ(out, "x");
    EXPECT_TRUE(ReadKeyText(text.c_str(), "b", out, sizeof out));
    EXPECT_STREQ(out, "0123");
    EXPECT_FALSE(ReadKeyText(text.c_str(), "c", out, sizeof out));

    long number = 99;
    EXPECT_TRUE(ReadKeySigned(text.c_str(), "d", &number));
    EXPECT_EQ(number, -5);
    // A failed signed read leaves the number as it was (-5 from the call before).
    EXPECT_FALSE(ReadKeySigned(text.c_str(), "c", &number));
    EXPECT_EQ(number, -5);
    uint32_t value = 7;
    EXPECT_TRUE(ReadKeyUnsigned(text.c_str(), "e", &value));
    EXPECT_EQ(value, 12u);
    // An empty value is taken as 0 for an unsigned read, unlike for text and signed reads. "12abc"
    // reads as 12, its leading digits.
    EXPECT_TRUE(ReadKeyUnsigned(text.c_str(), "c", &value));
    EXPECT_EQ(value, 0u);
    double degrees = 0;
    EXPECT_TRUE(ReadKeyDouble(text.c_str(), "f", &degrees));
    EXPECT_DOUBLE_EQ(degrees, 0.5);
    // A key absent from the text fails even for an unsigned read.
    EXPECT_FALSE(ReadKeyUnsigned(text.c_str(), "g", &value));
}

TEST(ReadKeys, AValueEndsAtItsLine) {
    // A damaged file whose value runs over a line break would otherwise restore the rest of the
    // line as a command of its own ("set -i snow1\rerase\r"), and hide the next key in a value.
    const std::string text = kHeader + "name=\"snow1\rerase\r\"\r\nsn=\"HQ-1\nlocation=\"x\"\r\nchai=\"open";
    char out[64];
    EXPECT_TRUE(ReadKeyText(text.c_str(), "name", out, sizeof out));
    EXPECT_STREQ(out, "snow1");
    EXPECT_TRUE(ReadKeyText(text.c_str(), "sn", out, sizeof out));
    EXPECT_STREQ(out, "HQ-1");
    EXPECT_TRUE(ReadKeyText(text.c_str(), "location", out, sizeof out));
    EXPECT_STREQ(out, "x");
    EXPECT_TRUE(ReadKeyText(text.c_str(), "chai", out, sizeof out));
    EXPECT_STREQ(out, "open");
}

TEST(ReadInfoFile, OldFilesWithZerosStillRead) {
    // Files of earlier versions wrote 0 for numbers never read; they still restore as before.
    // Saved before files carried a digest: every line the writer writes, whole.
    FileRig rig(kTypeHendle);
    // The text of an empty session holds every key with an empty value. Five of them get values in
    // the older style, some of them zeros, and a cal00 line is appended at the end.
    std::string old = SettingsFileText(rig.session);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"name=\"\"", "name=\"R1\""}, {"sn=\"\"", "sn=\"S1\""}, {"lang=\"\"", "lang=\"0\""},
             {"contr=\"\"", "contr=\"0\""}, {"tau=\"\"", "tau=\"0\""}}) {
        // Searching with a leading line feed matches the key at the start of a line only, and the
        // +1 skips that line feed when replacing.
        ASSERT_NE(old.find("\n" + from), std::string::npos) << from;
        old.replace(old.find("\n" + from) + 1, from.size(), to);
    }
    WriteWholeFile(rig.Path(), old + "cal00=\"c0\"\r\n");
    ASSERT_EQ(ReadInfoFile(&rig.session, rig.Path().c_str()), 1);
    // Only four bits come back, and the zero contrast is taken as the number 0.
    EXPECT_EQ(rig.session.settings.settingsMask, InstrumentMask{0x1u | 0x2 | 0x10 | 0x200000});
    EXPECT_EQ(rig.session.settings.contrast, 0);
    EXPECT_EQ(rig.session.settings.calibration[0], "c0");
}

TEST(ReadInfoFile, OpenFailuresByMeaning) {
    FileRig rig(kTypeHendle);
    // Each failure gets its own status: a missing file -102, a path through a plain file or to a
    // directory -106, and a file without read permission -105.
    EXPECT_EQ(ReadInfoFile(&rig.session, rig.Path("missing.txt").c_str()), -102);
    WriteWholeFile(rig.Path("plain"), "x");
    EXPECT_EQ(ReadInfoFile(&rig.session, (rig.Path("plain") + "/child").c_str()), -106);
    EXPECT_EQ(ReadInfoFile(&rig.session, rig.dir.path().c_str()), -106);
    // Root ignores permission bits, so the permission case runs only for other users.
    if (geteuid() != 0) {
        WriteWholeFile(rig.Path("locked"), kHeader);
        ASSERT_EQ(chmod(rig.Path("locked").c_str(), 0), 0);
        EXPECT_EQ(ReadInfoFile(&rig.session, rig.Path("locked").c_str()), -105);
    }
}

// Lists a folder's entries other than "." and "..", or none when it cannot be opened.
std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

TEST(WriteInfoFile, AFailedWriteLeavesTheOldFileWhole) {
    FileRig rig(kTypePmf);
    const std::string old = kHeader + "type=\"PMF\"\r\nsn=\"OLD\"\r\n";
    WriteWholeFile(rig.Path(), old);
    FillPelmar(rig.session, kTypePmf);

    // Let the disk "fill up" after a few hundred bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t result = WriteInfoFile(&rig.session, rig.Path().c_str());
    // The limit is restored before any check, so a failed expectation cannot leave later writes
    // capped.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_EQ(result, status::FromErrno(EFBIG));
    EXPECT_EQ(ReadWholeFile(rig.Path()), old);
    // The old text must be untouched, and the folder must hold only the settings file, with no
    // part-written file left beside it.
    EXPECT_EQ(FolderEntries(rig.dir.path()), std::vector<std::string>{"x.settings.txt"});

    // Written whole, the new file takes the old one's place.
    ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);
    EXPECT_NE(ReadWholeFile(rig.Path()).find("sn=\"PMF-1207\""), std::string::npos);
    // After a whole write the new serial number is in place and the folder still holds one file.
    EXPECT_EQ(FolderEntries(rig.dir.path()).size(), 1u);
}

TEST(WriteInfoFile, AFolderThatIsNotThereIsReported) {
    TempDir dir;
    InstrumentSession session(nullptr);
    FileRig::SetRow(session, kTypeHendle);
    // The folder "no" does not exist, so the status must be the one made from ENOENT.
    EXPECT_EQ(WriteInfoFile(&session, (dir.path() + "/no/such.txt").c_str()), status::FromErrno(ENOENT));
}

}  // namespace

// The settings rows drive the capture, the restore and both directions of the file: a fault in
// one row's entry would not show in the loops that walk them.
TEST(SettingRows, EveryFileKeyIsWrittenOnceForEveryRow) {
    // For each row whose settings use the per-setting form, every bit is set and WriteLines must
    // give each key once. "type" is seeded into the set, so a row that writes the type key again
    // also fails.
    for (int row = kTypeFirst; row <= kTypeLast; ++row) {
        if (TypeSettingsOf(row).form != SettingsForm::PerSetting) continue;
        InstrumentSession session(nullptr);
        FileRig::SetRow(session, row);
        session.settings.settingsMask = InstrumentMask::All();
        for (int slot = 0; slot < kCalibrationSlots; ++slot) session.settings.calibration[slot] = "c";
        Records(session.userRecords, {"dXNlcg=="});
        Records(session.equationRecords, {"Water_content`x 1.5 -0.2"});
        settingrows::FileLines lines;
        settingrows::WriteLines(session, lines);
        std::set<std::string> keys{"type"};
        for (const auto& [key, value] : lines) EXPECT_TRUE(keys.insert(key).second) << "row " << row << ": " << key;
    }
}

// Walks every setting row. EmptyKey rows carry no bit, and every other row carries exactly one bit
// that no earlier row used, which RowOf must map back to that row. Keys are unique, place None
// means no key, and each rule has the fields it needs.
TEST(SettingRows, EverySettingHasOneRowAndOneFileKey) {
    InstrumentMask seen{};
    std::set<std::string> keys;
    for (const settingrows::InstrumentSetting& row : settingrows::Rows()) {
        if (row.rule == settingrows::Rule::EmptyKey) {
            EXPECT_TRUE(row.bit.none());
        } else {
            EXPECT_TRUE(row.bit.single()) << row.bit;
            EXPECT_FALSE(seen.hasAny(row.bit)) << row.bit;
            seen |= row.bit;
            EXPECT_EQ(settingrows::RowOf(row.bit), &row);
        }
        if (row.fileKey) {
            EXPECT_TRUE(keys.insert(row.fileKey).second) << row.fileKey;
        }
        if (row.place == settingrows::FileKey::None) {
            EXPECT_EQ(row.fileKey, nullptr) << row.bit;
        } else if (row.rule != settingrows::Rule::Handler) {
            EXPECT_NE(row.fileKey, nullptr) << row.bit;
        }
        if (row.rule == settingrows::Rule::Text) {
            EXPECT_NE(row.option, nullptr);
            EXPECT_NE(row.phrase, nullptr);
            EXPECT_NE(row.text, nullptr);
        }
        if (row.rule == settingrows::Rule::Number) {
            EXPECT_NE(row.number, nullptr);
        }
        if (row.rule == settingrows::Rule::Handler) {
            ASSERT_NE(row.handler, nullptr);
            EXPECT_NE(row.handler->capture, nullptr);
            EXPECT_NE(row.handler->restore, nullptr);
            // Without a writer or a reader of its own, the row's key and field are used.
            if (!row.handler->write || !row.handler->read) {
                EXPECT_NE(row.fileKey, nullptr) << row.bit;
                EXPECT_NE(row.text, nullptr) << row.bit;
            }
        }
    }
}

TEST(SettingRows, EveryBitOfEveryRowsMasksHasASettingRow) {
    for (int row = kTypeUnknown; row <= kTypeEnd; ++row) {
        const InstrumentMask mask = InstrumentFileMaskForRow(row);
        // The 32-bit bit is shifted until it wraps to 0, so only the low 32 bits of each mask are
        // checked here.
        for (uint32_t bit = 1; bit; bit <<= 1) {
            if (mask.hasAny(InstrumentMask{bit})) {
                EXPECT_NE(settingrows::RowOf(InstrumentMask{bit}), nullptr) << "row " << row << " bit " << bit;
            }
        }
        // What a capture takes, its file can give back.
        EXPECT_TRUE((InstrumentMaskForRow(row, 999, 999) & ~mask).none()) << row;
        EXPECT_TRUE((InstrumentMaskForRow(row, 0, 0) & ~mask).none()) << row;
    }
}

TEST(SettingRows, FileKeysStayInTheirPlaces) {
    // Every key of the common file form, in its order; the golden files hold the same.
    std::vector<std::string> keys;
    for (const settingrows::InstrumentSetting& row : settingrows::Rows())
        if (row.place == settingrows::FileKey::Common && row.fileKey) keys.push_back(row.fileKey);
    // The common keys in row order, the same order the golden files hold.
    const std::vector<std::string> expected{"name",  "sn",     "lang",  "TovoBuild", "contr",    "config",
                                            "fvals", "uvals",  "units", "adc",       "adccal",   "calprefs",
                                            "PCUnits", "sample", "usage", "adc15",   "adc30",    "location",
                                            "chai",  "extCal", "tadj",  "hadj"};
    EXPECT_EQ(keys, expected);
}

// Whatever a logger row's capture asks for, its file gives back (the identification aside, which
// a restore never writes).
TEST(SettingRows, EveryLoggerRowGetsBackItsSnapshot) {
    const struct {
        int row;
        const char* typeName;
    } rows[] = {{kTypeOrlix, "Orlix"}, {kTypeOrln, "Orlan"}, {kTypeFennix, "Fennix"},
                {kTypeKesto, "Kesto"}, {kTypeYarbel, "YBLG"}};
    for (const auto& r : rows) {
        FileRig rig(r.row);
        FillOrlan(rig.session);
        DeviceInfo& d = rig.session.deviceInfo;
        CopyText(d.typeName, r.typeName);
        // Exactly the bits the row's capture asks for are marked present, without the identity
        // bits. The mask read back must hold all of them, and may hold more.
        const SnapshotMask wanted = SnapshotMaskForRow(r.row) & ~kSetIdentity;
        d.presentMask = wanted;
        ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);
        InstrumentSession back(nullptr);
        FileRig::SetRow(back, r.row);
        ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1) << r.typeName;
        EXPECT_EQ(back.fileMask & wanted, wanted) << r.typeName;
    }
}

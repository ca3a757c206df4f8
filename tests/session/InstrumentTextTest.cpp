// An instrument's own text as data: read whole in every answer form, kept byte for byte by the
// settings file (never becoming another key), and a value the command line cannot carry back found
// before anything changes and never sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Status.h"
#include "core/Text.h"
#include "protocol/CommandStatus.h"
#include "session/InstrumentSession.h"
#include "session/SettingsCapture.h"
#include "session/SettingsFile.h"
#include "session/SettingsLines.h"
#include "tests/session/FileRig.h"
#include "tests/session/SessionRig.h"
#include "tests/support/TempDir.h"

namespace {

// Values an instrument may hold that a careless reader or writer would change.
const std::vector<std::string> kAwkwardValues = {
    " blanks at both ends ",
    "  ",
    "a \"quoted\" word, 100% = sure*",
    "back\\slash and a > inside",
    std::string(172, 'c') + " tail",
};

// ---- reading ---------------------------------------------------------------------------------

TEST(InstrumentText, GetValueStringTakesTheValueWholeInEveryAnswerForm) {
    for (const char* lead : {"\r", "\r\n"})
        for (const char* close : {"\r>", "\r\n>"})
            for (const std::string& value : kAwkwardValues) {
                SessionRig rig(kTypeHendle);
                rig.peer.Expect("get -loc\r").Send(lead + value + close);
                std::string text;
                EXPECT_EQ(GetValueString(&rig.session, "get -loc", 2000, &text), 1) << value;
                EXPECT_EQ(text, value);
                rig.Finish();
            }
}

// An empty slot answered with a CR LF lead ends the list of calibration records like any other
// empty answer: the records before it are the list.
TEST(InstrumentText, ACalibrationListEndsAtAnEmptySlotInEitherForm) {
    for (const char* empty : {"\r\r>", "\r\n\r>", "\r\n\r\n>"}) {
        SessionRig rig(kTypeHendle);
        rig.Answer("get -cal 0\r", "c0 1.5");
        rig.Answer("get -cal 1\r", kAwkwardValues[4]);
        for (int i = 0; i < 3; ++i) rig.peer.Expect("get -cal 2\r").Send(empty);
        EXPECT_EQ(GetInstInfo(&rig.session, kInstCalRecords), 1);
        rig.Finish();
        EXPECT_EQ(rig.session.settings.settingsMask, kInstCalRecords);
        EXPECT_EQ(rig.session.settings.calibration[1], kAwkwardValues[4]);
        EXPECT_EQ(rig.session.settings.calibration[2], "");
        EXPECT_TRUE(rig.session.notCaptured.none());
    }
}

// ---- the settings file -----------------------------------------------------------------------

// Every value, however awkward, comes back from the file exactly; a line break in a name never
// turns into a key of its own.
TEST(InstrumentText, TheSettingsFileHoldsEveryByteAndNoValueBecomesAKey) {
    std::vector<std::string> values = kAwkwardValues;
    values.push_back("A\nsn=\"Z\"");
    values.push_back("line\r\nbreaks\rand\ttabs\x01");
    values.push_back("Gew\xC3\xA4" "chshaus S\xC3\xBC" "d");
    values.push_back("%22 looks escaped");
    for (const std::string& value : values) {
        FileRig rig(kTypeHendle);
        InstrumentSettings& st = rig.session.settings;
        st.settingsMask = kInstName | kInstSerial | kInstAdc15 | kInstCalRecords;
        st.restoredType = kTypeHendle;
        st.name = value;
        st.serialNumber = "HQ2407135";
        st.adc15 = value;
        st.calibration[0] = value;
        st.calibration[1] = "after";
        ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);

        InstrumentSession back(nullptr);
        FileRig::SetRow(back, kTypeHendle);
        ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1);
        EXPECT_EQ(back.settings.serialNumber, "HQ2407135") << value;
        EXPECT_EQ(back.settings.name, value);
        EXPECT_EQ(back.settings.adc15, value);
        EXPECT_EQ(back.settings.calibration[0], value);
        EXPECT_EQ(back.settings.calibration[1], "after");
        EXPECT_EQ(back.settings.settingsMask, st.settingsMask);
    }
}

// A plain value stays plain, as every earlier reader of these files reads it; only a value that
// cannot stand between quotes on one line is written escaped, under a key earlier readers skip.
TEST(InstrumentText, OnlyAValueThatNeedsItIsWrittenEscaped) {
    EXPECT_EQ(SettingsLine("name", " a \"b\" c "), "name*=\" a %22b%22 c \"\r\n");
    EXPECT_EQ(SettingsLine("name", "100% plain * = ok"), "name=\"100% plain * = ok\"\r\n");
    EXPECT_EQ(SettingsLine("cal00", "A\nsn=\"Z\""), "cal00*=\"A%0Asn=%22Z%22\"\r\n");
    EXPECT_EQ(SettingsLine("location", "Gew\xC3\xA4" "chshaus\t"), "location=\"Gew\xC3\xA4" "chshaus\t\"\r\n");

    // An earlier reader looks for the plain key alone.
    const std::string text = SettingsLine("name", "A\nsn=\"Z\"") + SettingsLine("sn", "HQ1");
    std::string value;
    EXPECT_TRUE(ReadKeyText(text.c_str(), "sn", &value));
    EXPECT_EQ(value, "HQ1");
    EXPECT_EQ(text.find("\nsn=\"Z\""), std::string::npos);
    // A damaged escape is no value.
    EXPECT_FALSE(ReadKeyText("name*=\"bad %G1\"\r\n", "name", &value));
    EXPECT_FALSE(ReadKeyText("name*=\"cut %2\r\n", "name", &value));
}

// ---- values the command line cannot carry ------------------------------------------------------

TEST(InstrumentText, ValuesTheCommandLineCannotCarryAreNamedWithWhy) {
    InstrumentSession s(nullptr);
    FileRig::SetRow(s, kTypeSkavo);
    s.settings.settingsMask = kInstLocation | kInstChai | kInstAdccal;
    s.settings.location = "Gew\xC3\xA4" "chshaus S\xC3\xBC" "d";
    s.settings.chai = "tab\there";
    s.settings.adccal = " plain, with its blanks ";
    const std::vector<UncarriableSetting> found = FindUncarriableSettings(&s);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(UncarriableNames(s), (std::vector<std::string>{"location (it holds the letter '\xC3\xA4')",
                                                            "chai (it holds a tab)"}));
    EXPECT_EQ(s.notCarriable, kInstLocation | kInstChai);

    InstrumentSession logger(nullptr);
    FileRig::SetRow(logger, kTypeOrln);
    logger.deviceInfo.presentMask = kSetName | kSetAuthKey | kSetSite;
    logger.deviceInfo.deviceName = "LONGNAME99";
    logger.deviceInfo.authKey = "0123456789abcdef0123456789ABCDEF99";
    logger.deviceInfo.siteName = "Lake\x1B[2J";
    FindUncarriableSettings(&logger);
    EXPECT_EQ(logger.loggerNotCarriable, kSetName | kSetAuthKey | kSetSite);
    const std::vector<std::string> names = UncarriableNames(logger);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].rfind("name (it is not a name the instrument takes", 0), 0u) << names[0];
    EXPECT_EQ(names[1], "site name (it holds the control character 0x1B)");
    EXPECT_EQ(names[2], "authentication key (it is not a key of 32 hexadecimal digits)");
}

// The restore writes every other setting back and never sends one it would change.
TEST(InstrumentText, TheRestoreNeverSendsAValueItWouldChange) {
    SessionRig rig(kTypeSkavo, true, 1);
    InstrumentSettings& st = rig.session.settings;
    rig.session.captured = 1;
    st.settingsMask = kInstLocation | kInstChai;
    st.restoredType = kTypeSkavo;
    st.location = "Gew\xC3\xA4" "chshaus";
    st.chai = " 7.5 ";
    rig.Ok("set -x  7.5 \r");
    EXPECT_EQ(DPRestoreInfo(&rig.session, rig.Path("x.settings.txt").c_str(), nullptr), 1);
    rig.Finish();
    EXPECT_EQ(rig.peer.Received(), "set -x  7.5 \r");
    EXPECT_TRUE(rig.session.notRestored.none());
    EXPECT_EQ(rig.session.notCarriable, kInstLocation);
}

}  // namespace

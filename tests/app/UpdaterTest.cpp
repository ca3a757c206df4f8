#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/Updater.h"
#include "app/WorkFolder.h"
#include "bsl/HostBSL.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "firmware/Generator.h"
#include "session/InstrumentSession.h"
#include "tests/app/FakeOperator.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

UpdaterOptions In(const TempDir& dir, bool factory = false, bool rep = false) {
    UpdaterOptions o;
    o.workFolder = dir.file("data/Velmora/TovoBSL");
    o.factory = factory;
    o.rep = rep;
    return o;
}

TEST(Updater, StartUpNamesTheProductAndMakesTheWorkingFolderAndLog) {
    TempDir dir;
    FakeOperator op;
    Updater u(&op, In(dir));
    EXPECT_EQ(u.productName, "Hendle");
    EXPECT_EQ(u.caption, "Hendle Firmware Updater");
    EXPECT_EQ(u.applicationTitle, "Hendle Updater");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("data/Velmora/TovoBSL")));
    EXPECT_EQ(u.errorsPath, dir.file("data/Velmora/TovoBSL/Hendle Firmware Updater.errors.txt"));
    EXPECT_EQ(u.settingsPath, dir.file("data/Velmora/TovoBSL/Hendle.settings.txt"));
    EXPECT_EQ(u.log->Level(), static_cast<uint32_t>(LOG_DETAIL));
    EXPECT_EQ(u.userText2, "HDC 1.58 C");
    EXPECT_EQ(u.userText1, "This utility updates Hendle firmware to");
    EXPECT_EQ(u.commLabel, "Connect to Hendle with Comm Port");
    EXPECT_EQ(u.lblConnect, "Connect Hendle to computer comm port.");
    EXPECT_EQ(u.targetVersion, 158u);
    uint32_t bits;
    std::memcpy(&bits, &u.progressIncrement, sizeof bits);
    EXPECT_EQ(bits, 0x3E713A27u);
    EXPECT_FALSE(u.ReportConstructionError());
    EXPECT_TRUE(u.keepGoing);

    // The log is kept across runs: a second start appends.
    u.TellUser("first", "Caption", kTellError);
    Updater again(&op, In(dir));
    again.TellUser("second", "Caption", kTellError);
    const std::string log = ReadWholeFile(u.errorsPath);
    EXPECT_THAT(log, HasSubstr("ErrorOK Told User:: first\r\n"));
    EXPECT_THAT(log, HasSubstr("ErrorOK Told User:: second\r\n"));
}

TEST(Updater, TheDefaultWorkingFolderFollowsXdg) {
    setenv("XDG_DATA_HOME", "/srv/xdg/", 1);
    EXPECT_EQ(DefaultWorkFolder(), "/srv/xdg/Velmora/TovoBSL");
    setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(DefaultWorkFolder(), "/home/op/.local/share/Velmora/TovoBSL");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DefaultWorkFolder(), "/home/op/.local/share/Velmora/TovoBSL");
    EXPECT_EQ(ProgramFolder().back(), '/');
}

TEST(Updater, AFolderThatCannotBeMadeFallsBackToTheProgramsFolder) {
    TempDir dir;
    WriteWholeFile(dir.file("plain"), "a file, not a folder");
    FakeOperator op;
    UpdaterOptions o;
    o.workFolder = dir.file("plain/sub");
    o.logPath = dir.file("log.txt");
    Updater u(&op, o);
    EXPECT_EQ(u.workFolder + "/", ProgramFolder());
}

TEST(Updater, DataEraseWarningOnlyForOrdinaryUse) {
    TempDir dir;
    FakeOperator op;
    EXPECT_TRUE(Updater(&op, In(dir)).NeedsDataEraseWarning());
    EXPECT_FALSE(Updater(&op, In(dir, true)).NeedsDataEraseWarning());
    EXPECT_FALSE(Updater(&op, In(dir, false, true)).NeedsDataEraseWarning());
    Updater u(&op, In(dir));
    u.ShowDataEraseWarning();
    ASSERT_FALSE(op.Of('T').empty());
    EXPECT_EQ(op.Of('T').back().caption, "Data Erase Warning");
    EXPECT_EQ(op.Of('T').back().value, kTellWarning);
    EXPECT_EQ(op.Of('T').back().text,
              "WARNING: The Hendle Firmware Updater will erase all measurement data\n stored in your "
              "Hendle.\n\n Please download any data you want to save before continuing.");
}

TEST(Updater, LoaderProgressMovesTheBarAndCarriesTheStopRequest) {
    TempDir dir;
    FakeOperator op;
    Updater u(&op, In(dir));
    u.progressPosition = 8;
    EXPECT_TRUE(u.BSLProgress(100, 0, 1, 'X'));
    EXPECT_TRUE(u.BSLProgress(100, 10, 1, 'X'));
    u.progressLevel = 21.0f;
    u.progressIncrement = 0.75f;
    EXPECT_TRUE(u.BSLProgress(1000, 0, 1, 'W'));   // 21.75 -> 22
    EXPECT_TRUE(u.BSLProgress(1000, 512, 1, 'W'));  // 22.5 -> 23 (half up)
    EXPECT_TRUE(u.BSLProgress(1000, 512, 1, 'Z'));  // only refreshes
    EXPECT_THAT(op.Positions(), ElementsAre(9, 10, 22, 23));
    EXPECT_EQ(op.pumps, 5);
    u.keepGoing = false;
    EXPECT_FALSE(u.BSLProgress(1000, 1024, 1, 'W'));
    // Through the loader host's hook, as the loader calls it.
    EXPECT_EQ(u.bsl->progressHook(10, 1, 1, 'X'), 0);
}

TEST(Updater, QuitIsRefusedWhileBusy) {
    TempDir dir;
    FakeOperator op;
    Updater u(&op, In(dir));
    u.busy = true;
    EXPECT_FALSE(u.ConfirmQuit());
    EXPECT_TRUE(u.keepGoing);
    ASSERT_EQ(op.Of('T').size(), 1u);
    EXPECT_EQ(op.Of('T')[0].caption, "Don't Quit Now!");
    EXPECT_EQ(op.Of('T')[0].text,
              "The Hendle Firmware Updater is updating your Hendle!\nThis process should NOT be "
              "interrupted.\n\nYour Hendle may be unusable or have missing settings\nuntil you complete "
              "the firmware update process.\n\nClick OK to continue updating your Hendle.\n");
    u.busy = false;
    EXPECT_TRUE(u.ConfirmQuit());
    EXPECT_FALSE(u.keepGoing);
}

TEST(Updater, VersionRangeAsksInRepairAndFactoryUseAndRefusesOtherwise) {
    TempDir dir;
    const std::string tooOld =
        "The Hendle Firmware Updater doesn't support this Hendle\nrunning version 1.50.\n\nThis updater "
        "only works with firmware version 2.02 (or newer).";
    const std::string tooNew =
        "The Hendle Firmware Updater doesn't support this Hendle\nrunning version 10.00.\n\nThis updater "
        "only works with firmware version 9.99 (or older).";
    const std::string question = "\n\nClick OK to force the update anyway.\nClick CANCEL to quit the updater.";
    struct {
        bool factory, rep;
        uint32_t version;
        bool answer;
        bool result;
        char shown;
        std::string text;
    } cases[] = {
        {false, false, 150, false, false, 'T', tooOld},
        {false, true, 150, true, true, 'A', tooOld + question},
        {true, false, 150, false, false, 'A', tooOld + question},
        {false, false, 1000, false, false, 'T', tooNew},
        {false, false, 202, false, true, '-', ""},
    };
    for (const auto& c : cases) {
        FakeOperator op;
        op.answers = {c.answer};
        Updater u(&op, In(dir, c.factory, c.rep));
        SetInstrumentType(15, c.version, &u.typeInfo);  // the Pelmar Nova row checks 2.02-9.99
        EXPECT_EQ(u.CheckVersionRange(), c.result) << c.version;
        if (c.shown == '-') {
            EXPECT_TRUE(op.Captions().empty());
            continue;
        }
        ASSERT_EQ(op.Captions().size(), 1u);
        const auto shown = op.Of(c.shown);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Wrong Firmware Version");
        EXPECT_EQ(shown[0].text, c.text);
    }
    FakeOperator op;
    Updater u(&op, In(dir));
    SetInstrumentType(14, 150, &u.typeInfo);  // no range for the reader
    EXPECT_TRUE(u.CheckVersionRange());
}

TEST(Updater, CalibrationRemindersOfThreeFamilies) {
    TempDir dir;
    FakeOperator op;
    Updater u(&op, In(dir));
    for (int row : {7, 8, 9, 14, 3}) u.ShowCalibrationReminder(row);
    EXPECT_THAT(op.Captions(), ElementsAre("Zorrel Calibration", "Please Calibrate Your SK-4",
                                           "Please Calibrate Your Porometer"));
    EXPECT_THAT(op.Of('T')[2].text, HasSubstr("download from:\nhttps://www.velmora.com/support/literature/"));
    for (const auto& e : op.Of('T')) EXPECT_EQ(e.value, kTellWarning);
}

TEST(Updater, OpeningAFileIsForFactoryAndRepairUseAndRenamesTheTexts) {
    TempDir dir;
    FakeOperator op;
    Updater plain(&op, In(dir));
    EXPECT_LT(plain.OpenFirmwareFile(dir.file("x.txt")), 0);
    EXPECT_TRUE(op.Captions().empty());

    Updater u(&op, In(dir, false, true));
    EXPECT_EQ(u.OpenFirmwareFile(dir.file("missing.txt")), -2);
    EXPECT_THAT(op.Captions(), ElementsAre("File Error"));
    EXPECT_EQ(u.productName, "Hendle");
    WriteWholeFile(dir.file("PMF 2.10.txt"), fwgen::ToTiText(fwgen::MakeFamilyImage(15, "2.10")));
    ASSERT_EQ(u.OpenFirmwareFile(dir.file("PMF 2.10.txt")), 1);
    EXPECT_EQ(u.productName, "Pelmar Nova");
    EXPECT_EQ(u.caption, "Hendle Firmware Updater");
    EXPECT_EQ(u.targetVersion, 210u);
    EXPECT_EQ(u.userText2, "PMF 2.10");
    EXPECT_EQ(u.lblConnect, "Connect Pelmar Nova to computer comm port.");
    EXPECT_EQ(u.settingsPath, u.workFolder + "/Pelmar Nova.settings.txt");
    EXPECT_EQ(u.DumpFirmwareImage(dir.file("out.txt")), 1);
    EXPECT_EQ(u.DumpFirmwareImage(dir.file("no/such/folder.txt")), -2);
    EXPECT_EQ(op.Captions().back(), "Error");
    EXPECT_EQ(op.Of('T').back().text, "Error saving firmware image: -2");
}

TEST(Updater, ReplacementSerialNumbers) {
    EXPECT_TRUE(ValidReplacementSerial("HQ2407135"));
    EXPECT_TRUE(ValidReplacementSerial("123456789012345"));
    EXPECT_FALSE(ValidReplacementSerial("1234567890123456"));
    EXPECT_FALSE(ValidReplacementSerial(""));
    EXPECT_FALSE(ValidReplacementSerial("AB\tC"));
    EXPECT_FALSE(ValidReplacementSerial("AB\xC3\xA9"));
}

// The frame around an update that cannot even open its port: the connection message, the bar
// back at 0, the status hidden and the per-run options reset.
TEST(UpdaterFrame, AMissingPortStopsAtTheConnectionMessage) {
    TempDir dir;
    FakeOperator op;
    Updater u(&op, In(dir, true));
    UpdateRequest request;
    request.port = dir.file("ttyUSB9");
    request.newSerial = "NEW1";
    EXPECT_EQ(u.timerStartTimer(request), status::kNothingAnswers);
    EXPECT_THAT(op.Captions(), ElementsAre("Connection Error"));
    EXPECT_EQ(op.Of('T')[0].text, "Comm Port \"" + request.port + "\" isn't available.\nPlease choose a new Comm Port to use.");
    const auto statuses = op.Of('S');
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].text, "Connecting to Hendle...");
    EXPECT_EQ(statuses[1].text, "");
    EXPECT_THAT(op.Positions(), ElementsAre(0, 0));
    const auto instructions = op.Of('I');
    EXPECT_EQ(instructions[instructions.size() - 2].text, "Do NOT disconnect Hendle until finished.");
    EXPECT_EQ(instructions.back().text, "Connect Hendle to computer comm port.");
    EXPECT_EQ(op.Of('B').size(), 2u);
    EXPECT_EQ(op.Of('B')[0].value, 1);
    EXPECT_EQ(op.events.back().what, 'B');
    EXPECT_EQ(op.events.back().value, 0);
    EXPECT_FALSE(u.busy);
    EXPECT_THAT(ReadWholeFile(u.errorsPath), HasSubstr("ErrorOK Told User:: Comm Port"));
}

TEST(UpdaterFrame, APortHeldByAnotherProgramIsInUse) {
    TempDir dir;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const int holder = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    FakeOperator op;
    Updater u(&op, In(dir));
    UpdateRequest request;
    request.port = slave;
    request.portDescription = "USB Serial Port (busy)";
    EXPECT_EQ(u.timerStartTimer(request), status::kNothingAnswers);
    ASSERT_EQ(op.Of('T').size(), 1u);
    EXPECT_EQ(op.Of('T')[0].text,
              "Comm Port \"USB Serial Port (busy)\" is already in use by another application.\n"
              "Please choose a new Comm Port to use or quit the application using this port.");
    ::close(holder);
    ::close(master);
}

}  // namespace

/*
 * Unit tests of the updater that need no simulated instrument: what the constructor sets up, how
 * the working folder is chosen, checked and reported, the version-range check, how progress
 * reports become bar positions, opening and dumping firmware files, error texts, replacement
 * serial numbers, and the frame around a run whose port cannot be opened. Each test builds an
 * Updater over a FakeOperator and a TempDir, usually through In(), then calls one method or a
 * whole timerStartTimer run. It then checks the events the operator recorded. As these tests read
 * them, 'T' events are told messages, 'A' questions, 'S' status lines, 'I' instructions and 'B'
 * busy changes, and Positions() gives bar positions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/UpdateStatus.h"
#include "app/UpdateProgress.h"
#include "app/UpdateRun.h"
#include "app/Updater.h"
#include "app/WorkFolder.h"
#include "bsl/HostBSL.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "firmware/Generator.h"
#include "platform/UpdateLock.h"
#include "protocol/CommandStatus.h"
#include "session/InstrumentSession.h"
#include "tests/app/FakeOperator.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Puts the working folder three levels below the temporary directory, so the constructor has to
// create the folders in between. Leaving factory and rep false gives ordinary use, the only mode
// in which the data-erase warning applies.
UpdaterOptions In(const TempDir& dir, bool factory = false, bool rep = false) {
    UpdaterOptions o;
    o.workFolder = dir.file("data/Velmora/TovoBSL");
    o.factory = factory;
    o.rep = rep;
    return o;
}

// Construction alone fills in the product texts, the paths inside the working folder and the log
// level; no port is involved.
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
    // progressIncrement is compared by its exact bit pattern, copied out with memcpy, so any
    // change to the float fails the test rather than passing within a tolerance.
    std::memcpy(&bits, &u.progressIncrement, sizeof bits);
    EXPECT_EQ(bits, 0x3E713A27u);
    EXPECT_FALSE(u.ReportConstructionError());
    EXPECT_TRUE(u.keepGoing);

    // The log is kept across runs: a second start appends.
    u.TellUser("first", "Caption", kTellError);
    // A second Updater on the same folder must append to the errors file, not truncate it; both
    // lines are then found in one read.
    Updater again(&op, In(dir));
    again.TellUser("second", "Caption", kTellError);
    const std::string log = ReadWholeFile(u.errorsPath);
    EXPECT_THAT(log, HasSubstr("ErrorOK Told User:: first\r\n"));
    EXPECT_THAT(log, HasSubstr("ErrorOK Told User:: second\r\n"));
}

TEST(Updater, TheDefaultWorkingFolderFollowsXdg) {
    // XDG_DATA_HOME is used only when it is absolute, and its trailing slash is not doubled.
    // "/srv/xdg/" gives "/srv/xdg/Velmora/TovoBSL", while a relative value falls back to HOME plus
    // "/.local/share", just as an unset one does.
    setenv("XDG_DATA_HOME", "/srv/xdg/", 1);
    EXPECT_EQ(DefaultWorkFolder(), "/srv/xdg/Velmora/TovoBSL");
    setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(DefaultWorkFolder(), "/home/op/.local/share/Velmora/TovoBSL");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DefaultWorkFolder(), "/home/op/.local/share/Velmora/TovoBSL");
    EXPECT_EQ(ProgramFolder().back(), '/');
}

// A working folder the operator named is his: when it cannot be made or written, nothing starts,
// no log appears anywhere else, and the port is never opened.
TEST(Updater, ANamedWorkingFolderThatCannotBeUsedStopsEverything) {
    TempDir dir;
    WriteWholeFile(dir.file("plain"), "a file, not a folder");
    // Records whether the program folder's log exists and how large it is, so the end of the test
    // can show that no case wrote a log there as a fallback.
    const std::string programLog = ProgramFolder() + "Hendle Firmware Updater.errors.txt";
    const bool programLogBefore = std::filesystem::exists(programLog);
    const long programLogSize = programLogBefore ? static_cast<long>(std::filesystem::file_size(programLog)) : 0;
    // Three named folders that cannot be used: a path running through a regular file, the file
    // itself (with a separately named log), and the file with a trailing slash. All three give
    // ENOTDIR.
    struct {
        std::string folder;
        bool withLog;
    } cases[] = {
        {dir.file("plain/sub"), false},  // a regular file on the way
        {dir.file("plain"), true},       // a regular file of that name
        {dir.file("plain") + "/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ScriptedPeer peer;
        FakeOperator op;
        UpdaterOptions o;
        o.workFolder = c.folder;
        if (c.withLog) o.logPath = dir.file("named.log");
        Updater u(&op, o);
        // workFolder is kept without trailing slashes, so the expected path drops them too;
        // "plain/" is shown as "plain".
        std::string shown = c.folder;
        while (shown.back() == '/') shown.pop_back();
        EXPECT_EQ(u.workFolder, shown);
        EXPECT_EQ(u.workFolderError, ENOTDIR);
        // A log exists only when a log path was named; an unusable named folder never sends the
        // log anywhere else, so errorsPath stays empty.
        EXPECT_EQ(u.log != nullptr, c.withLog);
        EXPECT_EQ(u.errorsPath, c.withLog ? dir.file("named.log") : "");

        const std::string text = "The Hendle Firmware Updater cannot use the working folder\n" + shown +
                                 "\n(Not a directory).\n\nThe settings of your Hendle are saved there during an "
                                 "update and the diagnostic log is kept there, so nothing was started and nothing "
                                 "on your Hendle was touched.\nPlease choose a working folder that can be created "
                                 "and written to.";
        // ReportWorkFolderError keeps returning true while the error stands, but the message is
        // shown only once. The single caption checked after the run covers both calls and the run
        // itself.
        EXPECT_TRUE(u.ReportWorkFolderError());
        EXPECT_TRUE(u.ReportWorkFolderError());  // told once
        UpdateRequest request;
        request.port = peer.Path();
        // The run stops with kWorkFolderUnusable before the port is touched: the scripted peer
        // receives nothing, and no status, bar or busy event is recorded.
        EXPECT_EQ(u.timerStartTimer(request), status::update::kWorkFolderUnusable);
        EXPECT_THAT(op.Captions(), ElementsAre("Working Folder Error"));
        ASSERT_EQ(op.Of('T').size(), 1u);
        EXPECT_EQ(op.Of('T')[0].text, text);
        EXPECT_EQ(op.Of('T')[0].value, kTellError);
        // The update never began: no status, no bar, never busy.
        EXPECT_TRUE(op.Of('S').empty());
        EXPECT_TRUE(op.Of('P').empty());
        EXPECT_TRUE(op.Of('B').empty());
        EXPECT_EQ(peer.Received(), "");
        EXPECT_FALSE(u.busy);
        if (c.withLog) {
            const std::string log = ReadWholeFile(dir.file("named.log"));
            // 20 is ENOTDIR's number on Linux; the log carries the raw errno, while the operator
            // sees its text.
            EXPECT_THAT(log, HasSubstr("TovoBSL Host: Cannot use the working folder " + shown + " (error 20)\r\n"));
            EXPECT_THAT(log, HasSubstr("ErrorOK Told User:: The Hendle Firmware Updater cannot use the working"));
        }
    }
    // The regular file that blocked the folder must still hold its original contents; no case
    // removed or overwrote it.
    EXPECT_EQ(ReadWholeFile(dir.file("plain")), "a file, not a folder");
    // Nothing was logged in the program's folder instead.
    EXPECT_EQ(std::filesystem::exists(programLog), programLogBefore);
    if (programLogBefore) {
        EXPECT_EQ(static_cast<long>(std::filesystem::file_size(programLog)), programLogSize);
    }
}

// Only the per-user folder, which nobody named, gives way to the program's own folder.
TEST(Updater, AnUnusablePerUserFolderFallsBackToTheProgramsFolder) {
    TempDir dir;
    WriteWholeFile(dir.file("plain"), "a file, not a folder");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string saved = xdg ? xdg : "";
    // Pointing XDG_DATA_HOME at a regular file makes the per-user folder unusable. The variable is
    // restored straight after construction, because only the constructor reads it.
    setenv("XDG_DATA_HOME", dir.file("plain").c_str(), 1);
    FakeOperator op;
    UpdaterOptions o;
    o.logPath = dir.file("log.txt");
    Updater u(&op, o);
    if (xdg) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
    // ProgramFolder ends with '/', while workFolder is stored without one, hence the added slash.
    EXPECT_EQ(u.workFolder + "/", ProgramFolder());
    // Falling back from the folder nobody named counts as no error: nothing is told to the
    // operator, and the log line naming both folders is the only trace.
    EXPECT_EQ(u.workFolderError, 0);
    EXPECT_FALSE(u.ReportWorkFolderError());
    EXPECT_TRUE(op.Captions().empty());
    EXPECT_THAT(ReadWholeFile(dir.file("log.txt")),
                HasSubstr("TovoBSL Host: The per-user folder " + dir.file("plain/Velmora/TovoBSL") +
                          " (Not a directory) cannot be used; working in " + u.workFolder + "\r\n"));
}

// A folder is only usable when files can really be written in it; the probe leaves nothing.
TEST(Updater, AWorkingFolderIsProbedForWriting) {
    TempDir dir;
    // PrepareWorkFolder creates every missing level and returns 0. It also removes the file it
    // used to probe for writing, so the new folder is empty.
    EXPECT_EQ(PrepareWorkFolder(dir.file("a/b/c")), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("a/b/c")));
    // An empty path returns ENOENT instead of resolving to the current directory.
    EXPECT_EQ(PrepareWorkFolder(""), ENOENT);
    // Not even root may make files here.
    if (std::filesystem::is_directory("/proc/self/fdinfo")) {
        EXPECT_NE(PrepareWorkFolder("/proc/self/fdinfo"), 0);
    }
}

TEST(Updater, DataEraseWarningOnlyForOrdinaryUse) {
    TempDir dir;
    FakeOperator op;
    // The warning is needed only when neither factory nor rep is set; either one alone turns it
    // off.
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

TEST(UpdateProgress, TheLoadersReportsMoveTheBarForwardWithinTheirRoom) {
    std::vector<int> shown;
    // The values expected below trace the bar. StepEnds of StartLoader gives 8, and the erase
    // reports 0, 10, 90 and finished of 100 give 8, 9, 19 and 21. StepBegins of Upload then gives
    // 21, and write reports 0 and 512 of 1000 give 22 and 23, for ten positions in all with the
    // second object's two.
    UpdateProgress progress([&](int position) { shown.push_back(position); }, 0.75f);
    // The erase's reports (every tenth of 100 segments, then the end) share the room between
    // where the bar stood at its first report and 21, where the upload begins.
    progress.StepEnds(UpdateStepOf(UpdateStep::StartLoader));  // 8
    progress.LoaderReport(100, 0, ProgressPhase::UnderWay, LoaderStep::Erase);
    progress.LoaderReport(100, 10, ProgressPhase::UnderWay, LoaderStep::Erase);   // 8 + 1.3
    progress.LoaderReport(100, 90, ProgressPhase::UnderWay, LoaderStep::Erase);   // 8 + 11.7
    progress.LoaderReport(100, 100, ProgressPhase::Finished, LoaderStep::Erase);
    progress.StepBegins(UpdateStepOf(UpdateStep::Upload));  // 21, and the upload's level with it
    progress.LoaderReport(1000, 0, ProgressPhase::UnderWay, LoaderStep::Write);   // 21.75 -> 22
    progress.LoaderReport(1000, 512, ProgressPhase::UnderWay, LoaderStep::Write);  // 22.5 -> 23 (half up)
    // A report with an unknown loader step letter adds no position, so the list goes straight on
    // to the second progress object.
    progress.LoaderReport(1000, 512, ProgressPhase::UnderWay, static_cast<LoaderStep>('Z'));  // changes nothing
    // A small image's reports stop short of 92, where the check of the new firmware begins.
    UpdateProgress small([&](int position) { shown.push_back(position); }, 100.0f);
    small.StepBegins(UpdateStepOf(UpdateStep::Upload));
    // With an increment of 100 the finished upload would pass 92, yet it shows 91: upload reports
    // are held below the milestone where the new firmware is checked.
    small.LoaderReport(1000, 1000, ProgressPhase::Finished, LoaderStep::Write);
    EXPECT_THAT(shown, ElementsAre(8, 8, 9, 19, 21, 21, 22, 23, 21, 91));
}

TEST(Updater, TheLoadersHookCarriesTheStopRequest) {
    TempDir dir;
    FakeOperator op;
    Updater u(&op, In(dir));
    // Each call pumps the operator's events once and returns keepGoing. Clearing keepGoing
    // therefore makes the next report ask the loader to stop.
    EXPECT_TRUE(u.BSLProgress(1000, 1024, ProgressPhase::UnderWay, LoaderStep::Write));
    EXPECT_EQ(op.pumps, 1);
    u.keepGoing = false;
    EXPECT_FALSE(u.BSLProgress(1000, 1024, ProgressPhase::UnderWay, LoaderStep::Write));
    // Through the loader host's hook, as the loader calls it.
    EXPECT_FALSE(u.bsl->progressHook(10, 1, ProgressPhase::UnderWay, LoaderStep::Erase));
}

TEST(Updater, QuitIsRefusedWhileBusy) {
    TempDir dir;
    FakeOperator op;
    Updater u(&op, In(dir));
    // While busy, ConfirmQuit shows the warning, returns false and leaves keepGoing set. Once
    // idle, it returns true and clears keepGoing.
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
    // Versions are in hundredths: 150 is 1.50 and 1000 is 10.00. Below the range, ordinary use
    // refuses with a told message, while repair or factory use asks with a force question whose
    // answer is the result. Above the range it is refused, and 202, the lower bound itself, passes
    // without any message.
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
        const UpdateRequest request;
        UpdateRun run(u, request);
        SetInstrumentType(15, c.version, &run.typeInfo);  // the Pelmar Nova row checks 2.02-9.99
        EXPECT_EQ(run.CheckVersionRange(), c.result) << c.version;
        // A refusal is only recorded by CheckVersionRange; TellFailure shows it, which is why
        // every case calls it before checking the captions.
        run.TellFailure("");  // a refusal is told when the update ends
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
    const UpdateRequest request;
    UpdateRun run(u, request);
    // Row 14 has no version range, so even 1.50 passes.
    SetInstrumentType(14, 150, &run.typeInfo);  // no range for the reader
    EXPECT_TRUE(run.CheckVersionRange());
}

TEST(Updater, CalibrationRemindersOfThreeFamilies) {
    TempDir dir;
    FakeOperator op;
    Updater u(&op, In(dir));
    // Five rows are asked for, but only three reminders appear, in the caption order given, all as
    // warnings.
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
    // In ordinary use, opening a file is refused with a negative status and shows nothing; only
    // rep or factory use reads a file.
    EXPECT_LT(plain.OpenFirmwareFile(dir.file("x.txt")), 0);
    EXPECT_TRUE(op.Captions().empty());

    Updater u(&op, In(dir, false, true));
    EXPECT_EQ(u.OpenFirmwareFile(dir.file("missing.txt")), status::FromErrno(ENOENT));
    EXPECT_THAT(op.Captions(), ElementsAre("File Error"));
    EXPECT_EQ(u.productName, "Hendle");
    WriteWholeFile(dir.file("PMF 2.10.txt"), fwgen::ToTiText(fwgen::MakeFamilyImage(15, "2.10")));
    // Opening an image for another family returns 1 and switches the product name, the connect
    // text, the target version (2.10 read as 210) and the settings file name. The window caption
    // stays as it was.
    ASSERT_EQ(u.OpenFirmwareFile(dir.file("PMF 2.10.txt")), 1);
    EXPECT_EQ(u.productName, "Pelmar Nova");
    EXPECT_EQ(u.caption, "Hendle Firmware Updater");
    EXPECT_EQ(u.targetVersion, 210u);
    EXPECT_EQ(u.userText2, "PMF 2.10");
    EXPECT_EQ(u.lblConnect, "Connect Pelmar Nova to computer comm port.");
    EXPECT_EQ(u.settingsPath, u.workFolder + "/Pelmar Nova.settings.txt");
    EXPECT_EQ(u.DumpFirmwareImage(dir.file("out.txt")), 1);
    EXPECT_EQ(u.DumpFirmwareImage(dir.file("no/such/folder.txt")), status::FromErrno(ENOENT));
    EXPECT_EQ(op.Captions().back(), "Error");
    // The status in the message is the negated errno, -2 for ENOENT, followed by the path and the
    // system's text.
    EXPECT_EQ(op.Of('T').back().text, "Error saving firmware image: -2\n\n" + dir.file("no/such/folder.txt") +
                                          ": No such file or directory.");
}

// The dump says why it could not write, and never writes into a pipe (which would wait for a
// reader for ever) or a device.
TEST(Updater, TheDumpNamesTheCauseAndTakesOnlyARegularFile) {
    TempDir dir;
    WriteWholeFile(dir.file("plain"), "x");
    // A named pipe, a folder and a device each return kTargetNotRegular (-145) with words naming
    // the kind. A path whose parent is a regular file fails with ENOTDIR.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    struct {
        std::string path;
        int32_t status;
        std::string text;
    } cases[] = {
        {dir.file("folder"), status::update::kTargetNotRegular,
         "Error saving firmware image: -145\n\n" + dir.file("folder") + " is a folder, not a regular file."},
        {dir.file("fifo"), status::update::kTargetNotRegular,
         "Error saving firmware image: -145\n\n" + dir.file("fifo") + " is a named pipe, not a regular file."},
        {"/dev/null", status::update::kTargetNotRegular,
         "Error saving firmware image: -145\n\n/dev/null is a device, not a regular file."},
        {dir.file("plain/out.txt"), status::FromErrno(ENOTDIR),
         "Error saving firmware image: -20\n\n" + dir.file("plain/out.txt") + ": Not a directory."},
    };
    FakeOperator op;
    Updater u(&op, In(dir));
    for (const auto& c : cases) {
        EXPECT_EQ(u.DumpFirmwareImage(c.path), c.status) << c.path;
        EXPECT_EQ(op.Of('T').back().caption, "Error");
        EXPECT_EQ(op.Of('T').back().text, c.text);
    }
    EXPECT_EQ(ReadWholeFile(dir.file("plain")), "x");
    // A regular file that already exists is overwritten with the image, and the dump returns 1.
    EXPECT_EQ(u.DumpFirmwareImage(dir.file("plain")), 1);  // a regular file is replaced
    EXPECT_EQ(ReadWholeFile(dir.file("plain")).substr(0, 7), "@02400\n");
}

// Only a system error has the system's words; a named code read as an error number would say
// something unrelated (-13 is not "Permission denied").
TEST(Updater, SystemErrorTextReadsOnlySystemErrors) {
    EXPECT_EQ(SystemErrorText(status::FromErrno(ENOENT)), "No such file or directory");
    EXPECT_EQ(SystemErrorText(status::FromErrno(EACCES)), "Permission denied");
    // kNotApplicable has the same number as a negated EACCES, but it was not made by FromErrno, so
    // it reads as "error -13" and never as "Permission denied". kOk gives an empty text.
    EXPECT_EQ(SystemErrorText(status::session::kNotApplicable), "error -13");
    EXPECT_EQ(SystemErrorText(status::kOk), "");
}

TEST(Updater, ReplacementSerialNumbers) {
    EXPECT_TRUE(ValidReplacementSerial("HQ2407135"));
    // At most 15 characters: 15 digits pass and 16 fail. Empty text, a tab and non-ASCII bytes are
    // refused.
    EXPECT_TRUE(ValidReplacementSerial("123456789012345"));
    EXPECT_FALSE(ValidReplacementSerial("1234567890123456"));
    EXPECT_FALSE(ValidReplacementSerial(""));
    EXPECT_FALSE(ValidReplacementSerial("AB\tC"));
    EXPECT_FALSE(ValidReplacementSerial("AB\xC3\xA9"));
    // Nothing a shell or the instrument's command would read as syntax.
    for (const char* s : {"HQ$(id -u)", "HQ\"1", " HQ1", "HQ;1", "HQ'1", "HQ`1`"}) EXPECT_FALSE(ValidReplacementSerial(s)) << s;
    EXPECT_TRUE(ValidReplacementSerial("HQ-24/07_1.5"));
    EXPECT_TRUE(ValidReplacementSerial("HQ 2501"));
}

// The frame around an update that cannot even open its port: the connection message, the bar
// back at 0, the status hidden and the per-run options reset.
TEST(UpdaterFrame, AMissingPortStopsAtTheConnectionMessage) {
    TempDir dir;
    FakeOperator op;
    // Factory use with a port path that does not exist inside the temporary directory. The run
    // ends in kNothingAnswers after the connection message.
    Updater u(&op, In(dir, true));
    UpdateRequest request;
    request.port = dir.file("ttyUSB9");
    request.newSerial = "NEW1";
    EXPECT_EQ(u.timerStartTimer(request), status::command::kNothingAnswers);
    EXPECT_THAT(op.Captions(), ElementsAre("Connection Error"));
    EXPECT_EQ(op.Of('T')[0].text, "Comm Port \"" + request.port + "\" isn't available.\nPlease choose a new Comm Port to use.");
    const auto statuses = op.Of('S');
    // The status line is set once for connecting and then cleared. The bar is set to 0 at the
    // start and again at the end.
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].text, "Connecting to Hendle...");
    EXPECT_EQ(statuses[1].text, "");
    EXPECT_THAT(op.Positions(), ElementsAre(0, 0));
    const auto instructions = op.Of('I');
    EXPECT_EQ(instructions[instructions.size() - 2].text, "Do NOT disconnect Hendle until finished.");
    EXPECT_EQ(instructions.back().text, "Connect Hendle to computer comm port.");
    // Busy goes to 1 and back to 0, and the return to 0 is the very last event, after the
    // instruction is reset to the connect text.
    EXPECT_EQ(op.Of('B').size(), 2u);
    EXPECT_EQ(op.Of('B')[0].value, 1);
    EXPECT_EQ(op.events.back().what, 'B');
    EXPECT_EQ(op.events.back().value, 0);
    EXPECT_FALSE(u.busy);
    EXPECT_THAT(ReadWholeFile(u.errorsPath), HasSubstr("ErrorOK Told User:: Comm Port"));
}

// What was opened for the port: a name without a folder is looked for under /dev/ and a missing
// one says where; a file or a folder is no serial port and is not sent to the cable. Nothing is
// tried on the loader either.
TEST(UpdaterFrame, ThePortMessageSaysWhatWasOpened) {
    TempDir dir;
    WriteWholeFile(dir.file("notes.txt"), "x");
    std::filesystem::create_directory(dir.file("folder"));
    const std::string notSerial = "The Hendle Firmware Updater is unable to connect to your Hendle\n on Comm Port \"";
    struct {
        std::string port;
        std::string text;
    } cases[] = {
        {"ttyHendleMissing9", "Comm Port \"ttyHendleMissing9\" isn't available.\nPlease choose a new Comm Port to "
                              "use.\n\nNo serial port was found at /dev/ttyHendleMissing9."},
        {dir.file("notes.txt"), notSerial + dir.file("notes.txt") + "\".\n\n" + dir.file("notes.txt") +
                                    " is not a serial port.\nPlease choose the Comm Port your Hendle is connected to."},
        {dir.file("folder"), notSerial + dir.file("folder") + "\".\n\n" + dir.file("folder") +
                                 " is not a serial port.\nPlease choose the Comm Port your Hendle is connected to."},
    };
    // A bare name is looked for under /dev/, and when it is missing the message says where it
    // looked. A regular file or a folder is told as not a serial port.
    for (const auto& c : cases) {
        FakeOperator op;
        Updater u(&op, In(dir));
        UpdateRequest request;
        request.port = c.port;
        EXPECT_EQ(u.timerStartTimer(request), status::command::kNothingAnswers) << c.port;
        ASSERT_EQ(op.Of('T').size(), 1u) << c.port;
        EXPECT_EQ(op.Of('T')[0].caption, "Connection Error");
        EXPECT_EQ(op.Of('T')[0].text, c.text);
        // No BSLCheck line in the log shows that the loader was never tried on any of these ports.
        EXPECT_THAT(ReadWholeFile(u.errorsPath), Not(HasSubstr("BSLCheck")));
    }
    // The regular file offered as a port keeps its contents: nothing was written to it.
    EXPECT_EQ(ReadWholeFile(dir.file("notes.txt")), "x");
}

// "ttyUSB0" and "/dev/ttyUSB0" are one port: an update that holds it by one name keeps out an
// update that names it the other way.
TEST(UpdaterFrame, APortNamedWithoutItsFolderSharesTheLockOfItsDevice) {
    TempDir dir;
    UpdateLock other;
    // Another lock holds the full /dev path. The bare name must map to that same lock file, or two
    // updates could share one device.
    ASSERT_EQ(other.Acquire(PortLockPath("/dev/ttyHendleLocked7")), 1);
    FakeOperator op;
    Updater u(&op, In(dir));
    UpdateRequest request;
    request.port = "ttyHendleLocked7";
    EXPECT_EQ(u.timerStartTimer(request), status::command::kNothingAnswers);
    ASSERT_EQ(op.Of('T').size(), 1u);
    EXPECT_EQ(op.Of('T')[0].text,
              "Comm Port \"ttyHendleLocked7\" is already in use by another application.\n"
              "Please choose a new Comm Port to use or quit the application using this port.");
}

TEST(UpdaterFrame, APortHeldByAnotherProgramIsInUse) {
    TempDir dir;
    // A pseudo-terminal slave, opened and flock-ed exclusively by another descriptor, stands in
    // for a port held by another program.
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
    // The busy port is refused, and the message names it by portDescription instead of by its
    // path.
    EXPECT_EQ(u.timerStartTimer(request), status::command::kNothingAnswers);
    ASSERT_EQ(op.Of('T').size(), 1u);
    EXPECT_EQ(op.Of('T')[0].text,
              "Comm Port \"USB Serial Port (busy)\" is already in use by another application.\n"
              "Please choose a new Comm Port to use or quit the application using this port.");
    ::close(holder);
    ::close(master);
}

}  // namespace

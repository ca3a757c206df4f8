/*
 * Tests the command line in three layers: ParseCliOptions on argument lists, RunArgs running the
 * CLI in process with captured output and status, and std::system on the built executable to get
 * real exit codes. Every run works inside a TempDir, so dumps, logs and work folders do not
 * outlive the test. TerminalOperator is tested on string streams with a TerminalSetup that says
 * whether output and input are terminals, which descriptor answers come from, and which
 * AnswerPolicy applies. Pipes filled and closed before the operator is constructed stand in for
 * typed answers. The port-listing tests end by faking a simulator announcement through
 * XDG_RUNTIME_DIR.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Options.h"
#include "cli/TerminalOperator.h"
#include "core/SimAnnouncement.h"
#include "firmware/CarriedImage.h"
#include "firmware/Generator.h"
#include "platform/Digest.h"
#include "platform/Signing.h"
#include "tests/cli/RunCli.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

namespace {

// Each case pairs an argument list with whether parsing must succeed. The cases show that
// --firmware needs --rep (single or double dash, but lower case only) or --factory;
// --dont-erase-data and --replace-serial need --factory; a serial may hold at most 15 characters
// and no control character; a value-taking option fails without its value; --yes with --no fails;
// --find-all-ports needs --list-ports; --restore-settings needs exactly one --port and excludes
// --history.
TEST(CliOptions, FirmwareNeedsRepairOrFactoryUse) {
    struct {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"--firmware", "a.txt"}, false},
        {{"--rep", "--firmware", "a.txt"}, true},
        {{"--firmware", "a.txt", "--factory"}, true},
        {{"-rep", "--firmware", "a.txt"}, true},
        {{"--REP", "--firmware", "a.txt"}, false},
        {{"--dump-image"}, false},
        {{"--frobnicate"}, false},
        {{"--dump-image", "x.txt", "--log", "l.txt"}, true},
        {{}, true},
        {{"--port", "/dev/ttyUSB0", "--dont-erase-data"}, false},
        {{"--port", "/dev/ttyUSB0", "--factory", "--dont-erase-data"}, true},
        {{"--port", "/dev/ttyUSB0", "--rep", "--replace-serial", "HQ1"}, false},
        {{"--port", "/dev/ttyUSB0", "--factory", "--replace-serial", "123456789012345"}, true},
        {{"--port", "/dev/ttyUSB0", "--factory", "--replace-serial", "1234567890123456"}, false},
        {{"--port", "/dev/ttyUSB0", "--factory", "--replace-serial", "HQ 2501"}, true},
        {{"--port", "/dev/ttyUSB0", "--factory", "--replace-serial", std::string("HQ\x01", 3)}, false},
        {{"--port", "/dev/ttyUSB0", "--factory", "--replace-serial"}, false},
        {{"--port"}, false},
        {{"--port", "/dev/ttyUSB0", "--yes", "--no"}, false},
        {{"--find-all-ports"}, false},
        {{"--port", "/dev/ttyUSB0", "--finish", "HQ2407135"}, true},
        {{"--port", "/dev/ttyUSB0", "--finish"}, false},
        {{"--port", "/dev/ttyUSB0", "--yes", "--give-up-setting", "location", "--give-up-setting", "name"}, true},
        {{"--port", "/dev/ttyUSB0", "--give-up-setting"}, false},
        {{"--port", "/dev/ttyUSB0", "--finish", "HQ2407135", "--settings-from-history"}, true},
        {{"--list-ports", "--find-all-ports"}, true},
        {{"--work-folder", "/tmp/x", "--port", "/dev/ttyS0", "--yes"}, true},
        {{"--history"}, true},
        {{"--history", "HQ2407135", "--events", "json"}, true},
        {{"--history", "--port", "/dev/ttyS0"}, false},
        {{"--history-db"}, false},
        {{"--history", "--history-db", "postgresql://line@db/updates"}, true},
        {{"--port", "/dev/ttyS0", "--restore-settings"}, true},
        {{"--port", "/dev/ttyS0", "--restore-settings", "2026-12-14 06:30:12", "--yes"}, true},
        {{"--restore-settings"}, false},
        {{"--port", "/dev/ttyS0", "--port", "/dev/ttyS1", "--restore-settings"}, false},
        {{"--port", "/dev/ttyS0", "--restore-settings", "--history"}, false},
        {{"--trusted-keys"}, false},
        {{"--rep", "--firmware", "a.txt", "--trusted-keys", "/etc/hendle/keys"}, true},
        // Only where this build can verify a signature.
        {{"--rep", "--firmware", "a.txt", "--require-signed"}, SignaturesAvailable()},
    };
    // A fresh CliOptions is used for each case, and error must be filled exactly when parsing
    // fails, so no refusal goes unexplained.
    for (const auto& c : cases) {
        CliOptions o;
        std::string error;
        EXPECT_EQ(ParseCliOptions(c.args, &o, &error), c.ok) << ::testing::PrintToString(c.args);
        EXPECT_EQ(error.empty(), c.ok) << error;
    }
    // Through RunArgs the same refusal ends with status 2, gives the reason on standard error and
    // leaves standard output empty.
    CliRun r = RunArgs({"--firmware", "a.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--firmware is refused: opening firmware files is for factory and repair use"),
              std::string::npos);
    EXPECT_TRUE(r.out.empty());
}

TEST(Cli, DumpsTheCarriedImage) {
    TempDir dir;
    const std::string path = dir.file("HDC 1.58 C.txt");
    CliRun r = RunArgs({"--dump-image", path, "--log", dir.file("log.txt"), "--work-folder", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The report names the dump path, then the carried image's name, family, version as a number
    // (1.58 shown as 158), signature source, and the SHA-256 constant kept with the carried image.
    EXPECT_EQ(r.out, "Wrote " + path + "\nImage:   HDC 1.58 C\nFamily:  Hendle\nVersion: 158\nSigned:  carried image\n" +
                         "SHA-256: " + carried::kImageSha256 + "\n");
    const std::string dump = ReadWholeFile(path);
    // The dump's first 7 bytes are its address line and newline; the next 32 bytes are compared
    // with the carried text from offset 6 onward, so both must hold the same data after their
    // different leading lines.
    EXPECT_EQ(dump.substr(0, 7), "@02400\n");
    EXPECT_EQ(dump.substr(7, 32), std::string(carried::kImageText).substr(6, 32));
    // The write is also recorded in the file that --log names, with the full path.
    EXPECT_NE(ReadWholeFile(dir.file("log.txt")).find("BSLWriteTIFile wrote file " + path),
              std::string::npos);
}

TEST(Cli, LoadsAFamilyFileInRepairUse) {
    TempDir dir;
    const std::string file = dir.file("PMF 2.10.txt");
    // A generated image of another family is written as TI text; its version 2.10 must be reported
    // as 210, as unsigned, with the hash taken over the file as written.
    WriteWholeFile(file, fwgen::ToTiText(fwgen::MakeFamilyImage(15, "2.10")));
    CliRun r = RunArgs({"--rep", "--firmware", file, "--work-folder", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Image:   PMF 2.10\nFamily:  Pelmar Nova\nVersion: 210\nSigned:  unsigned\nSHA-256: " +
                         Sha256Hex(ReadWholeFile(file)) + "\n");
}

TEST(Cli, FailedLoadTellsTheFileErrorAndFails) {
    TempDir dir;
    WriteWholeFile(dir.file("bad.txt"), "not firmware\n");
    CliRun r = RunArgs({"--factory", "--firmware", dir.file("bad.txt"), "--log", dir.file("log.txt"),
                        "--work-folder", dir.path()});
    // A file that exists but does not parse gives status 1 and a File Error on standard error that
    // names only the base name; the log records the same text as told to the user.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File Error:\nThe file \"bad.txt\" is not a valid firmware file.\n"
                     "Please choose a new firmware file to open.\n");
    EXPECT_NE(ReadWholeFile(dir.file("log.txt")).find("ErrorOK Told User:: The file \"bad.txt\""),
              std::string::npos);

    // A missing file gives status 1 with error -2, then the full path and the system's message.
    r = RunArgs({"--rep", "--firmware", dir.file("missing.txt"), "--work-folder", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File Error:\nThe Hendle Firmware Updater could not opening \"missing.txt\".\n"
                     "Please try again.\nError -2\n\n" + dir.file("missing.txt") + ": No such file or directory.\n");

    // Asked to update, the run still closes with a result line.
    r = RunArgs({"--rep", "--firmware", dir.file("bad.txt"), "--port", dir.file("tty"),
                 "--work-folder", dir.path()});
    // With --port also given, the failed load still ends with a result line on standard output
    // saying the update did not start.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Result: the update did not start: File Error\n");

    // Saving into a folder that does not exist fails with status 1 and error -2.
    r = RunArgs({"--dump-image", dir.file("no/such/out.txt"), "--work-folder", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error:\nError saving firmware image: -2\n\n" + dir.file("no/such/out.txt") +
                         ": No such file or directory.\n");
}

// A working folder the operator named and cannot have is an error before anything starts, with
// or without an update asked for; the log does not go elsewhere in its place.
TEST(Cli, AWorkingFolderThatCannotBeMadeEndsTheRun) {
    TempDir dir;
    WriteWholeFile(dir.file("plain"), "x");
    // A plain file stands where a parent folder must be, so the work folder cannot be created and
    // the system reports Not a directory.
    const std::string folder = dir.file("plain/work");
    const std::string told = "Working Folder Error:\nThe Hendle Firmware Updater cannot use the working folder\n" +
                             folder + "\n(Not a directory).\n\nThe settings of your Hendle are saved there during "
                             "an update and the diagnostic log is kept there, so nothing was started and nothing on "
                             "your Hendle was touched.\nPlease choose a working folder that can be created and "
                             "written to.\n";
    // When an update is asked for, the error goes to standard error and a result line naming it
    // goes to standard output.
    CliRun r = RunArgs({"--port", dir.file("tty"), "--work-folder", folder, "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, told);
    EXPECT_EQ(r.out, "Result: the update did not start: Working Folder Error\n");

    // For a dump, standard output stays empty and the output file is never written, so the folder
    // is checked before the dump starts.
    r = RunArgs({"--dump-image", dir.file("out.txt"), "--work-folder", folder});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, told);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
}

TEST(Cli, ProgramExitsNonZeroOnRefusalAndFailure) {
    TempDir dir;
    // Text that does not load as firmware, so the real executable reaches a load failure.
    WriteWholeFile(dir.file("bad.txt"), "@1100\n00 00\nq\n");
    const std::string cli = std::string("'") + HENDLE_CLI + "' --work-folder '" + dir.path() + "'";
    // Output is discarded; a process ended by a signal yields -1, which matches none of the
    // expected codes.
    auto exitOf = [](const std::string& cmd) {
        int s = std::system((cmd + " >/dev/null 2>&1").c_str());
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    };
    // Expected codes: 0 for help and for a successful dump, 2 for a refused option, 1 for a failed
    // load.
    EXPECT_EQ(exitOf(cli + " --help"), 0);
    EXPECT_EQ(exitOf(cli + " --firmware '" + dir.file("bad.txt") + "'"), 2);
    EXPECT_EQ(exitOf(cli + " --rep --firmware '" + dir.file("bad.txt") + "'"), 1);
    EXPECT_EQ(exitOf(cli + " --dump-image '" + dir.file("out.txt") + "'"), 0);
}

TEST(Cli, HelpNamesEveryOption) {
    CliRun r = RunArgs({"--help"});
    EXPECT_EQ(r.status, 0);
    // A plain substring search: every listed option must appear somewhere in the --help output.
    for (const char* option : {"--dump-image", "--firmware", "--rep", "--factory", "--log", "--help", "--port",
                               "--list-ports", "--find-all-ports", "--yes", "--no", "--work-folder",
                               "--replace-serial", "--dont-erase-data", "--check-version", "--web-host", "--history",
                               "--restore-settings", "--history-db", "--trusted-keys", "--require-signed", "--give-up-setting",
                               "--settings-from-history"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace

namespace {

// The terminal side of the command line: a bar redrawn in place, questions read from the
// terminal until a recognisable answer or the end of input, and plain lines without a terminal.
TEST(TerminalOperator, DrawsABarWithTheStepOnATerminal) {
    std::ostringstream out, err;
    TerminalSetup setup;
    setup.outputIsTerminal = true;
    // With outputIsTerminal set, each Status or Progress redraws the bar from the start of the
    // line and erases what is left after it.
    TerminalOperator op(out, err, setup);
    op.Status("Uploading new firmware code...");
    op.Progress(50);
    op.Tell("text", "Caption", 1);
    // The bar is 30 cells, so 50% fills 15 of them. Tell first ends the bar's line, writes the
    // caption with a colon and then the text to the error stream, and redraws the bar afterwards.
    EXPECT_EQ(out.str(),
              "\r[------------------------------]   0% Uploading new firmware code...\x1b[K"
              "\r[###############---------------]  50% Uploading new firmware code...\x1b[K\n"
              "\r[###############---------------]  50% Uploading new firmware code...\x1b[K");
    EXPECT_EQ(err.str(), "Caption:\ntext\n");
    // Busy(false) ends the bar's line, so later output starts on a fresh line.
    op.Busy(false);
    EXPECT_EQ(out.str().back(), '\n');
}

// Whatever text the terminal writers are given, no control character but line feeds and tabs
// reaches the terminal (the bar's own carriage return and erase aside): an instrument called
// ESC [2J clears no screen, and every letter stays.
TEST(TerminalOperator, NoControlCharacterOfAGivenTextReachesTheTerminal) {
    const std::string wild = "\x1B[2J\rA\nB\tC\x9B" "D \xC2\x9B" "E Gew\xC3\xA4" "chshaus S\xC3\xBC" "d\x7F";
    const std::string lines = "\\x1B[2J\\rA\nB\tC\\x9BD \\u009BE Gew\xC3\xA4" "chshaus S\xC3\xBC" "d\\x7F";
    const std::string line = "\\x1B[2J\\rA\\nB\\tC\\x9BD \\u009BE Gew\xC3\xA4" "chshaus S\xC3\xBC" "d\\x7F";
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "plain lines");
        std::ostringstream out, err;
        // A person answers Cancel to the question and to the choice.
        int typed[2];
        // Both answers are written and the write end is closed before the operator reads, so the
        // reads see two lines (14 bytes) and then end of input.
        ASSERT_EQ(::pipe(typed), 0);
        ASSERT_EQ(::write(typed[1], "cancel\ncancel\n", 14), 14);
        ::close(typed[1]);
        TerminalSetup setup;
        setup.outputIsTerminal = terminal;
        // Input counts as a terminal in both passes, so Ask and Choose read the typed answers
        // instead of answering on their own.
        setup.inputIsTerminal = true;
        setup.inputFd = typed[0];
        TerminalOperator op(out, err, setup);
        op.Status("Finishing the interrupted update of " + wild + "...");
        op.Tell(wild, "Caption " + wild, 1);
        op.Ask(wild, "Caption");
        op.Choose("Which?", "Caption", {wild});
        op.Busy(false);
        ::close(typed[0]);
        std::string shown = out.str();
        // The bar's own carriage return and erase sequence are removed from the output first, so
        // only bytes that come from the given texts are checked.
        for (const char* own : {"\r[", "\x1b[K"}) {
            for (std::size_t at = shown.find(own); at != std::string::npos; at = shown.find(own))
                shown.erase(at, own[0] == '\r' ? 1 : 4);
        }
        for (const std::string& written : {shown, err.str()}) {
            for (unsigned char c : written) {
                // Any byte below 0x20 other than a line feed or tab, as well as DEL or a raw 0x9B,
                // fails the test.
                EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\t') << static_cast<int>(c) << " in " << written;
                EXPECT_NE(c, 0x7F);
                EXPECT_NE(c, 0x9B);
            }
        }
        // The status text is escaped in place, with every letter kept.
        EXPECT_NE(out.str().find("Finishing the interrupted update of " + lines + "..."), std::string::npos)
            << out.str();
        EXPECT_NE(err.str().find("Caption " + lines + ":\n" + lines + "\n"), std::string::npos) << err.str();
        // A choice is one line.
        EXPECT_NE(err.str().find(line), std::string::npos) << err.str();
    }
}

TEST(TerminalOperator, PlainLinesWithoutATerminal) {
    std::ostringstream out, err;
    TerminalOperator op(out, err, TerminalSetup{});
    op.Status("Connecting to Hendle...");
    op.Progress(2);
    op.Progress(8);
    op.Progress(21);
    op.Status("Uploading new firmware code...");
    op.Progress(0);
    op.Status("");
    // Without a terminal each line is plain: of the progress values 2, 8 and 21 only 21 gets a
    // line, a new status prints with the last percentage, and Progress(0) and an empty status
    // print nothing.
    EXPECT_EQ(out.str(), "[  0%] Connecting to Hendle...\n[ 21%]\n[ 21%] Uploading new firmware code...\n");
}

// Each case gives the typed input, whether input is a terminal, the policy, the expected answer,
// and what must follow the caption and question on the error stream. The prompt repeats until an
// answer is recognised, ignoring case and surrounding spaces; end of input counts as Cancel, and
// without a terminal the answer is Cancel unless --yes or --no decides.
TEST(TerminalOperator, QuestionsAreAnsweredOnTheTerminalOrSafely) {
    struct {
        std::string typed;
        bool terminal;
        AnswerPolicy policy;
        bool ok;
        std::string shown;
    } cases[] = {
        {"ok\n", true, AnswerPolicy::AskTerminal, true, "OK or Cancel? [ok/cancel] "},
        {"maybe\nY\n", true, AnswerPolicy::AskTerminal, true,
         "OK or Cancel? [ok/cancel] OK or Cancel? [ok/cancel] "},
        {" Cancel \n", true, AnswerPolicy::AskTerminal, false, "OK or Cancel? [ok/cancel] "},
        {"", true, AnswerPolicy::AskTerminal, false, "OK or Cancel? [ok/cancel] \n-> Cancel\n"},
        {"ok\n", false, AnswerPolicy::AskTerminal, false,
         "-> Cancel (no terminal to ask; give --yes or --no to answer)\n"},
        {"", false, AnswerPolicy::AlwaysOk, true, "-> OK (--yes)\n"},
        {"ok\n", true, AnswerPolicy::AlwaysCancel, false, "-> Cancel (--no)\n"},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
        close(fds[1]);
        std::ostringstream out, err;
        TerminalSetup setup;
        setup.inputFd = fds[0];
        setup.inputIsTerminal = c.terminal;
        setup.answers = c.policy;
        TerminalOperator op(out, err, setup);
        EXPECT_EQ(op.Ask("Go on?", "Newer Firmware"), c.ok) << c.typed;
        EXPECT_EQ(err.str(), "Newer Firmware:\nGo on?\n" + c.shown) << c.typed;
        // lastCaption keeps the caption of the most recent question.
        EXPECT_EQ(op.lastCaption(), "Newer Firmware");
        close(fds[0]);
    }
}

// Which instrument is on the bench is for a person to say: --yes and --no never pick one.
TEST(TerminalOperator, OnlyAPersonChoosesAnInstrument) {
    // Choose returns a zero-based index, or -1 for none, while people count from 1, so typing 2
    // picks index 1. Out-of-range numbers and other text are asked again; --yes does not choose,
    // and without a terminal nothing is chosen.
    struct {
        std::string typed;
        bool terminal;
        AnswerPolicy policy;
        int picked;
        std::string shown;
    } cases[] = {
        {"2\n", true, AnswerPolicy::AskTerminal, 1,
         "  1) A1\n  2) B2\nNumber of the instrument connected, or cancel: "},
        {"3\n0\nx\n1\n", true, AnswerPolicy::AskTerminal, 0,
         "  1) A1\n  2) B2\nNumber of the instrument connected, or cancel: Number of the instrument connected, or "
         "cancel: Number of the instrument connected, or cancel: Number of the instrument connected, or cancel: "},
        {"cancel\n", true, AnswerPolicy::AskTerminal, -1,
         "  1) A1\n  2) B2\nNumber of the instrument connected, or cancel: "},
        {"1\n", true, AnswerPolicy::AlwaysOk, -1,
         "-> none chosen (only a person at the terminal, or --finish SERIAL, can choose)\n"},
        {"1\n", false, AnswerPolicy::AskTerminal, -1,
         "-> none chosen (only a person at the terminal, or --finish SERIAL, can choose)\n"},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
        close(fds[1]);
        std::ostringstream out, err;
        TerminalSetup setup;
        setup.inputFd = fds[0];
        setup.inputIsTerminal = c.terminal;
        setup.answers = c.policy;
        TerminalOperator op(out, err, setup);
        EXPECT_EQ(op.Choose("Which one?", "Unfinished Updates", {"A1", "B2"}), c.picked) << c.typed;
        EXPECT_EQ(err.str(), "Unfinished Updates:\nWhich one?\n" + c.shown) << c.typed;
        close(fds[0]);
    }
}

TEST(Cli, ListsThePorts) {
    // Checks only that something is printed, since the ports present differ from machine to
    // machine.
    CliRun r = RunArgs({"--list-ports"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.empty());
}

TEST(Cli, ListsARunningSimulatorAfterTheRealPorts) {
    // A simulator as hendle-sim announces itself: this process stands in for it.
    TempDir dir;
    ScriptedPeer pty;
    const std::string port = dir.file("ttyHendle");
    // The ScriptedPeer pseudo-terminal is reached through a symlink in the temporary folder; this
    // test's own pid is then written into the .sim announcement as the simulator's process.
    ASSERT_EQ(symlink(pty.Path().c_str(), port.c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("hendle-sim").c_str(), 0700), 0);
    SimAnnouncement a{static_cast<int32_t>(getpid()), port, "HQ", "Hendle", "1.50", false};
    WriteWholeFile(dir.file("hendle-sim/1.sim"), FormatSimAnnouncement(a));
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    // XDG_RUNTIME_DIR points at the temporary folder only for the RunArgs call and is then
    // restored or unset as it was before, so later tests see the original environment.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    CliRun r = RunArgs({"--list-ports"});
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(r.status, 0);
    const std::string line = "Simulated Hendle HQ 1.50 (" + port + ")\n";
    // The path fits the description whole, so it is not repeated in front.
    ASSERT_LE(line.size() - 1, 64u) << "a temporary folder this long needs another expectation";
    ASSERT_GE(r.out.size(), line.size());
    // The simulator's line must come last, after any real ports.
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
}

}  // namespace

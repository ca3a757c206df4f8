// hendle-cli against a simulated reader: whole updates, every refusal before anything is touched, a
// cut and its resume, factory use, the reconnect after the restart and the signal guard. The
// simulator runs in this process so the tests can look at the instrument's state. Where the
// program itself is under test (a whole update as an operator runs it, the waits of the reconnect,
// the signals) it runs as its own process against the reader on a pseudo-terminal; everything else
// runs hendle-cli's own code in this process against the reader on a virtual line, in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/UpdateRecord.h"
#include "cli/Cli.h"
#include "firmware/Generator.h"
#include "sim/Simulator.h"
#include "sim/State.h"
#include "tests/support/SimBench.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kCaption = "Hendle Firmware Updater";

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
    std::string LastLine() const {
        std::string s = out;
        while (!s.empty() && s.back() == '\n') s.pop_back();
        const std::size_t nl = s.rfind('\n');
        return nl == std::string::npos ? s : s.substr(nl + 1);
    }
};

// How hendle-cli runs against the bench: as a program of its own, or its code in this process.
enum class Run { Program, InProcess };

// The simulated reader on its bench, and hendle-cli run against it.
class Bench : public SimBench {
public:
    explicit Bench(Run run = Run::InProcess)
        : SimBench("HQ", "1.50", run == Run::Program ? SimBench::Line::Pty : SimBench::Line::Virtual), run_(run) {}
    std::string SettingsFile() const { return Work() + "/Hendle.settings.txt"; }
    std::string Log() const { return ReadWholeFile(Work() + "/" + kCaption + ".errors.txt"); }

    pid_t Spawn(std::vector<std::string> args) {
        args.insert(args.begin(), {HENDLE_CLI, "--port", Port(), "--work-folder", Work()});
        return SpawnProgram(std::move(args), File("out.txt"), File("err.txt"));
    }
    CliRun Wait(pid_t pid) {
        CliRun r;
        r.status = WaitProgram(pid);
        r.out = ReadWholeFile(File("out.txt"));
        r.err = ReadWholeFile(File("err.txt"));
        return r;
    }
    CliRun Cli(std::vector<std::string> args) {
        if (run_ == Run::Program) return Wait(Spawn(std::move(args)));
        args.insert(args.begin(), {"hendle-cli", "--port", Port(), "--work-folder", Work()});
        return CliExactly(std::move(args));
    }

    // The command line exactly as given, program first, in this process.
    CliRun CliExactly(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::ostringstream out, err;
        CliRun r;
        r.status = CliMain(static_cast<int>(args.size()), argv.data(), out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }

private:
    Run run_;
};

// The result event of a run, parsed.
nlohmann::json ResultEvent(const std::string& out) {
    std::string result;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"event\":\"result\"") != std::string::npos) result = line;
    return result.empty() ? nlohmann::json() : nlohmann::json::parse(result);
}

// The instrument's clock, as its local seconds since 2000, next to the computer's (virtual, while
// the bench's line is installed on this thread).
int64_t LocalNowSince2000() { return sim::HostLocalSeconds(); }

bool WaitFor(const std::function<bool()>& condition, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(EndToEnd, AFullUpdateKeepsTheSettingsErasesTheDataAndSetsTheClock) {
    Bench b(Run::Program);
    sim::SimOptions o = b.Options();
    o.battery = 10;  // the lowest charge that is enough
    b.Start(o);
    const sim::InstrumentState before = b.State();
    ASSERT_EQ(before.identity, "HQ 1.50");
    ASSERT_FALSE(before.dataRecords.empty());
    ASSERT_GT(std::abs(before.ClockNow() - LocalNowSince2000()), 3600);
    // A settings file that an earlier, unfinished update left behind.
    WriteWholeFile(b.SettingsFile(), "left by an unfinished update\r\n");

    const CliRun r = b.Cli({"--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.LastLine(), ::testing::MatchesRegex("Result: Successfully updated firmware in [0-9]+ seconds\\. "
                                                      "Your Hendle went from 1\\.50 to 1\\.58, and its settings "
                                                      "were restored\\."));

    const sim::InstrumentState after = b.State();
    EXPECT_EQ(after.identity, "HQ 1.58");
    EXPECT_TRUE(after.codeGood);
    EXPECT_EQ(after.mode, sim::Mode::Application);
    EXPECT_EQ(after.settings, before.settings);
    EXPECT_TRUE(after.dataRecords.empty());
    EXPECT_LE(std::abs(after.ClockNow() - LocalNowSince2000()), 3);

    // The data-erase warning came first; the progress and steps were shown as plain lines.
    EXPECT_THAT(r.err, HasSubstr("Data Erase Warning:\nWARNING: The " + kCaption +
                                 " will erase all measurement data\n stored in your Hendle."));
    for (const char* step : {"[  0%] Connecting to Hendle...", "Checking battery power...",
                             "Saving settings for this Hendle...", "[  6%] Starting the firmware loader...",
                             "Erasing firmware memory...", "[ 21%] Uploading new firmware code...",
                             "Restarting the Hendle, please wait...", "Checking new firmware...",
                             "Restoring settings...", "Erasing old data...",
                             "[100%] Successfully updated firmware in "})
        EXPECT_THAT(r.out, HasSubstr(step));

    // The earlier file was kept aside and named to the operator; the new one is gone.
    const std::string log = b.Log();
    EXPECT_FALSE(std::filesystem::exists(b.SettingsFile()));
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(b.Work()))
        if (e.path().filename().string().rfind("Hendle.settings.", 0) == 0) kept.push_back(e.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadWholeFile(kept[0]), "left by an unfinished update\r\n");
    EXPECT_THAT(r.err, HasSubstr("Settings File Kept:\n"));
    EXPECT_THAT(r.err, HasSubstr(kept[0]));
    EXPECT_THAT(log, HasSubstr("TovoBSL Host: Kept the settings file of an unfinished update as " + kept[0]));
    EXPECT_THAT(log, ::testing::ContainsRegex("TovoBSL Host: Finished updating device in [0-9]+ seconds"));
    EXPECT_THAT(log, HasSubstr("DPCheckBattery: 10% battery"));
}

TEST(EndToEnd, AnUpdateCutDuringTheWritesIsFinishedByTheNextRun) {
    Bench b;
    sim::SimOptions o = b.Options();
    o.faults.cutAtWrite = 40;
    b.Start(o);
    const nlohmann::json settings = b.State().settings;

    CliRun r = b.Cli({"--yes"});
    // Waiting in its loader, the reader cannot show whose it is, and --yes never says: the same
    // command finishes it only with the argument that names the update. The status says so.
    EXPECT_EQ(r.status, 6);
    EXPECT_THAT(r.err, HasSubstr("Firmware Upload Error:\nThe " + kCaption +
                                 " encountered an error working with your Hendle.\n\nPlease try again.\n\n[Error "));
    EXPECT_THAT(r.LastLine(), HasSubstr("Result: the update is not finished ("));
    // The message itself goes on with what the instrument is left as and the way on.
    EXPECT_THAT(r.err, HasSubstr("]\n\nYour Hendle has no working firmware now. Keep it connected and powered, and "
                                 "run the same command again with --finish \"HQ2407135\" to finish the update."));
    // The way on follows from what the instrument is left as: waiting in its loader.
    EXPECT_THAT(r.LastLine(), HasSubstr(": Firmware Upload Error. Your Hendle has no working firmware now. Keep it "
                                        "connected and powered, and run the same command again with --finish "
                                        "\"HQ2407135\" to finish the update. Its settings are saved in " +
                                        b.SettingsFile() + "."));
    ASSERT_TRUE(b.Snapshot().cut);
    b.Stop();
    EXPECT_EQ(b.State().mode, sim::Mode::Loader);
    ASSERT_TRUE(std::filesystem::exists(b.SettingsFile()));  // the only copy of the settings now

    // Waiting in its loader, the reader cannot show whose it is: --yes does not pick an update
    // for it, nothing is touched, and the way on is said, again with the status that says the
    // named update is what finishes it.
    sim::SimOptions again = b.Options();
    b.Start(again);
    const int writes = b.Snapshot().writes;
    r = b.Cli({"--yes"});
    EXPECT_EQ(r.status, 6) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("Unfinished Updates:\n"));
    EXPECT_THAT(r.err, HasSubstr("Hendle HQ2407135 (\"HQ-SIM7\"), updating to HDC 1.58 C, started "));
    EXPECT_THAT(r.err, HasSubstr("--finish \"HQ2407135\""));
    EXPECT_EQ(b.Snapshot().writes, writes);
    r = b.Cli({"--yes", "--finish", "HQ2407135"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("Saving settings")));
    EXPECT_THAT(r.out, HasSubstr("Starting the firmware loader..."));
    const sim::InstrumentState after = b.State();
    EXPECT_EQ(after.identity, "HQ 1.58");
    EXPECT_EQ(after.settings, settings);
    EXPECT_TRUE(after.dataRecords.empty());
    EXPECT_FALSE(std::filesystem::exists(b.SettingsFile()));
    EXPECT_THAT(b.Log(), HasSubstr("waiting in its firmware loader"));
}

// A restore cut short: the program says the update is not finished, and its result event is not
// ok. Whether its serial number is back on it was not confirmed, so the way on names the update
// (6, "next_arguments"); doing that finishes it.
TEST(EndToEnd, ARestoreCutShortEndsWithRunAgainAndTheSameCommandFinishesIt) {
    Bench b;
    sim::SimOptions o = b.Options();
    o.faults.silenceAt = "set -contr";
    o.faults.silentLines = 4;
    b.Start(o);
    const nlohmann::json settings = b.State().settings;

    CliRun r = b.Cli({"--yes", "--events", "json"});
    EXPECT_EQ(r.status, 6) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("Update Not Finished:\nYour Hendle stopped answering while its settings were being "
                                 "written back.\n\nThese are not back yet:\n  serial number\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Data Erase Error")));
    const nlohmann::json event = ResultEvent(r.out);
    ASSERT_FALSE(event.is_null()) << r.out;
    EXPECT_EQ(event["outcome"], "unfinished");
    EXPECT_EQ(event["ok"], false);
    EXPECT_EQ(event["instrument_state"], "new-firmware");
    EXPECT_THAT(event["next"].get<std::string>(),
                HasSubstr("Keep it connected and run the same command again with --finish \"HQ2407135\" to finish it."));
    EXPECT_EQ(event["next_arguments"], "--finish HQ2407135");
    const std::vector<std::string> next = event["next_command"].get<std::vector<std::string>>();
    EXPECT_EQ(next, (std::vector<std::string>{"hendle-cli", "--port", b.Port(), "--work-folder", b.Work(), "--yes",
                                              "--events", "json", "--finish", "HQ2407135"}));
    EXPECT_EQ(event["exit_status"], 6);

    // A line controller runs exactly the command it was given.
    b.PowerCycle();
    r = b.CliExactly(next);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("Uploading new firmware code")));
    EXPECT_EQ(b.State().settings, settings);
    EXPECT_FALSE(std::filesystem::exists(b.SettingsFile()));
}

// A line controller that follows the way on never writes another station's update to a reader:
// the update cut here on this port is named (6, next_command); the same record, as if it had been
// made at another station of a shared working folder, is named for no script (1, no command), the
// reader is left in its loader untouched, and a person's --finish still finishes it.
TEST(EndToEnd, OnlyThePlaceAnUpdateRanAtNamesItForAScript) {
    Bench b;
    sim::SimOptions o = b.Options();
    o.faults.cutAtWrite = 40;
    b.Start(o);
    const nlohmann::json settings = b.State().settings;
    CliRun r = b.Cli({"--yes", "--events", "json"});
    ASSERT_EQ(r.status, 6) << r.out << r.err;
    EXPECT_EQ(ResultEvent(r.out)["next_arguments"], "--finish HQ2407135");

    const std::string recordPath = b.Work() + "/Hendle.update.txt";
    UpdateRecord record;
    std::string reason;
    ASSERT_EQ(ReadUpdateRecord(recordPath, &record, &reason), 1) << reason;
    EXPECT_FALSE(record.station.empty());
    record.station = "bench-2.elsewhere";
    ASSERT_EQ(WriteUpdateRecord(recordPath, record), 1);

    b.PowerCycle();
    // The reader as it is, but for its clock, which runs on.
    auto stateOf = [&] {
        nlohmann::json state = sim::StateToJson(b.State());
        state.erase("clock");
        state.erase("clock_saved_at");
        return state.dump();
    };
    const std::string before = stateOf();
    r = b.Cli({"--yes", "--events", "json"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const nlohmann::json event = ResultEvent(r.out);
    EXPECT_EQ(event["next_arguments"], "");
    EXPECT_TRUE(event["next_command"].empty());
    EXPECT_THAT(r.err, HasSubstr("(another station than this one)"));
    EXPECT_EQ(stateOf(), before);

    r = b.Cli({"--yes", "--finish", "HQ2407135"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(b.State().settings, settings);
}

// The arguments a script adds are data: a serial number holding shell syntax comes back from a
// shell's reading of next_arguments as it is, and nothing in it is run.
TEST(EndToEnd, TheNextArgumentsAreReadBackByAShellAsTheyAre) {
    const std::string serial = "HQ$(touch X)\"'`y`";
    Bench b;
    b.Prepare([&](sim::InstrumentState& s) { s.settings["serial_number"] = serial; });
    sim::SimOptions o = b.Options();
    o.faults.silenceAt = "set -contr";
    o.faults.silentLines = 4;
    b.Start(o);
    const CliRun r = b.Cli({"--yes", "--events", "json"});
    ASSERT_EQ(r.status, 6) << r.out << r.err;
    const nlohmann::json event = ResultEvent(r.out);
    ASSERT_FALSE(event.is_null()) << r.out;
    const std::string arguments = event["next_arguments"].get<std::string>();
    const std::vector<std::string> next = event["next_command"].get<std::vector<std::string>>();
    ASSERT_GE(next.size(), 2u);
    EXPECT_EQ(next[next.size() - 2], "--finish");
    EXPECT_EQ(next.back(), serial);
    // sh reads the words back; a command substitution would leave a file named X behind.
    TempDir shell;
    const std::string script = shell.file("read.sh");
    WriteWholeFile(script, "cd '" + shell.path() + "' && set -- " + arguments + " && printf '%s' \"$2\" > words.txt\n");
    ASSERT_EQ(std::system(("sh '" + script + "'").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(shell.file("words.txt")), serial);
    EXPECT_FALSE(std::filesystem::exists(shell.file("X")));
}

// Settings that cannot be read would be lost by the update: --yes never accepts that. The update
// stops before the loader, names what could not be read, and the instrument is as it was.
TEST(EndToEnd, YesNeverAcceptsLosingSettingsThatCouldNotBeRead) {
    for (const char* mode : {"--rep", "--factory"}) {
        SCOPED_TRACE(mode);
        Bench b;
        // A contrast that does not read as a number.
        b.Prepare([](sim::InstrumentState& s) { s.settings["contrast"] = "x5"; });
        b.Start(b.Options());
        const sim::InstrumentState before = b.State();

        const CliRun r = b.Cli({mode, "--yes"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr("could not read these settings from your Hendle:\n  device contrast"));
        EXPECT_THAT(r.err, HasSubstr("-> Cancel (--yes does not accept losing settings"));
        EXPECT_THAT(r.err, HasSubstr("Nothing on your Hendle was changed."));
        b.Stop();
        const sim::InstrumentState after = b.State();
        EXPECT_EQ(after.identity, before.identity);
        EXPECT_EQ(after.settings, before.settings);
        EXPECT_EQ(after.dataRecords, before.dataRecords);
        EXPECT_FALSE(std::filesystem::exists(b.SettingsFile()));
    }
}

// Refusals before anything is changed: the message, a failed exit, the instrument untouched.
TEST(EndToEnd, RefusedInstrumentsAreLeftAlone) {
    struct {
        std::string family, version;
        std::optional<int> battery;
        std::optional<char> hardware;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"ZQ", "1.50", {}, {}, {},
         "Wrong Device:\nThe " + kCaption + " expected to find a Hendle;\nhowever, it found a Zorrel.\n\n"
         "This updater can not update a Zorrel.\n"},
        {"HQ", "1.60", {}, {}, {"--no"},
         "Newer Firmware:\nThe firmware in your Hendle\nis newer than the version in this updater.\n\n"
         "Are you sure you want to load older firmware.\n\nYour Hendle runs 1.60; this updater loads 1.58.\n"
         "-> Cancel (--no)\n"},
        {"HQ", "1.60", {}, {}, {},
         "Newer Firmware:\nThe firmware in your Hendle\nis newer than the version in this updater.\n\n"
         "Are you sure you want to load older firmware.\n\nYour Hendle runs 1.60; this updater loads 1.58.\n"
         "-> Cancel (no terminal to ask; give --yes or --no to answer)\n"},
        {"HQ", "1.50", {}, 'B', {"--yes"},
         "Wrong Hardware Revision:\nThe hardware revision of the connected Hendle is 'B'.\n\n"
         "This updater only works with Hendle hardware revision 'C'.\n"},
        {"HQ", "1.50", 9, {}, {"--yes"},
         "Batteries Too Low:\nThe battery power is too low!\n\nPlease replace the batteries before running this updater.\n"},
    };
    for (const auto& c : cases) {
        Bench b;
        sim::SimOptions o = b.Options(c.family, c.version);
        o.battery = c.battery;
        o.hardware = c.hardware;
        b.Start(o);
        const sim::InstrumentState before = b.State();
        const CliRun r = b.Cli(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_THAT(r.LastLine(), HasSubstr("Result: the update failed ("));
        const sim::SimSnapshot snap = b.Snapshot();
        EXPECT_EQ(snap.state.identity, before.identity);
        EXPECT_EQ(snap.state.mode, sim::Mode::Application);
        EXPECT_EQ(snap.erases, 0);
        EXPECT_EQ(snap.state.settings, before.settings);
        EXPECT_FALSE(std::filesystem::exists(b.SettingsFile()));
    }
}

TEST(EndToEnd, ANewerInstrumentTakesTheOlderImageWhenTheOperatorSaysOk) {
    Bench b;
    b.Start(b.Options("HQ", "1.60"));
    const CliRun r = b.Cli({"--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("Newer Firmware:\n"));
    EXPECT_THAT(r.err, HasSubstr("-> OK (--yes)"));
    EXPECT_EQ(b.State().identity, "HQ 1.58");
}

TEST(EndToEnd, RepairUseLoadsAnotherVersionOfTheReader) {
    Bench b;
    b.Start(b.Options());
    const nlohmann::json settings = b.State().settings;
    const std::string file = b.File("HQ 1.62.txt");
    WriteWholeFile(file, fwgen::ToTiText(fwgen::MakeFamilyImage(14, "1.62")));
    const CliRun r = b.Cli({"--rep", "--firmware", file, "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("with firmware HQ 1.62"));
    EXPECT_THAT(r.err, Not(HasSubstr("Data Erase Warning")));
    const sim::InstrumentState after = b.State();
    EXPECT_EQ(after.identity, "HQ 1.62");
    EXPECT_EQ(after.settings, settings);
}

// An image with data where the erase does not reach would be written onto old flash (here: past
// the end of the reader's flash): it is refused before anything is read or erased.
TEST(EndToEnd, AnImageThatDoesNotFitIsRefusedBeforeAnythingIsErased) {
    Bench b;
    b.Start(b.Options());
    const sim::InstrumentState before = b.State();
    fwgen::MemoryImage image = fwgen::MakeFamilyImage(14, "1.62");
    image.records.push_back({0x20000, {0x12, 0x34, 0x56, 0x78}});
    const std::string file = b.File("HQ 1.62.txt");
    WriteWholeFile(file, fwgen::ToTiText(image));
    const CliRun r = b.Cli({"--rep", "--firmware", file, "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Firmware Image Error:\nThe firmware image \"HQ 1.62\" does not fit your Hendle:\n"
                                 "it holds data at 0x20000, outside the memory that the update erases for new "
                                 "firmware (0x01000-0x010BF, 0x02000-0x0F9FF, 0x0FE00-0x1FFFF)."
                                 "\n\nNothing was changed on your Hendle."));
    EXPECT_THAT(r.LastLine(), HasSubstr("Result: the update failed (-125): Firmware Image Error"));
    EXPECT_THAT(r.out, Not(HasSubstr("Saving settings")));
    const sim::SimSnapshot snap = b.Snapshot();
    EXPECT_EQ(snap.erases, 0);
    EXPECT_EQ(snap.state.mode, sim::Mode::Application);
    EXPECT_EQ(snap.state.identity, before.identity);
    EXPECT_FALSE(std::filesystem::exists(b.SettingsFile()));
}

// Data in the information segments (erased before the upload) and at the very top of the last
// segment the erase walk clears (0x1FE00-0x1FFFF, though the reader's row ends at 0x1FF00) is
// written like any other.
TEST(EndToEnd, AnImageUsingAllTheEraseClearsIsWritten) {
    Bench b;
    b.Start(b.Options());
    fwgen::MemoryImage image = fwgen::MakeFamilyImage(14, "1.62");
    std::vector<uint8_t> info(192), top(240);
    for (std::size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(0x40 + i);
    for (std::size_t i = 0; i < top.size(); ++i) top[i] = static_cast<uint8_t>(0x90 + i);
    image.records.push_back({0x1000, info});
    image.records.push_back({0x1FF10, top});
    const std::string file = b.File("HQ 1.62.txt");
    WriteWholeFile(file, fwgen::ToTiText(image));
    const CliRun r = b.Cli({"--rep", "--firmware", file, "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Firmware Image Error")));
    const sim::SimSnapshot snap = b.Snapshot();
    EXPECT_EQ(snap.state.identity, "HQ 1.62");
    EXPECT_TRUE(snap.state.codeGood);
    for (std::size_t i = 0; i < info.size(); ++i) EXPECT_EQ(snap.state.flash.Read(0x1000 + i), info[i]) << i;
    for (std::size_t i = 0; i < top.size(); ++i) EXPECT_EQ(snap.state.flash.Read(0x1FF10 + i), top[i]) << i;
}

// A new instrument without serial number or name: the capture fails, factory use goes on without
// settings, and only a typed serial number is written back.
TEST(EndToEnd, FactoryUseGoesOnWithoutSettingsAndWritesOnlyTheNewSerialNumber) {
    for (const bool replace : {false, true}) {
        Bench b;
        b.Prepare([](sim::InstrumentState& s) {
            s.settings.erase("serial_number");
            s.settings.erase("name");
        });
        b.Start(b.Options());
        std::vector<std::string> args = {"--factory", "--yes"};
        if (replace) args.insert(args.end(), {"--replace-serial", "HQ2501007"});
        const CliRun r = b.Cli(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr("Settings Retrieve Error:\nThe " + kCaption +
                                     " could not retrieve the settings from your Hendle.\nThis can happen when an "
                                     "intrument is new or doesn't have a serial number set yet.\n\nClick OK to "
                                     "continue loading new firmware.\nClick CANCEL to try retrieving the settings "
                                     "again.\n-> OK (--yes)\n"));
        EXPECT_THAT(r.err, Not(HasSubstr("Data Erase Warning")));
        const sim::InstrumentState after = b.State();
        EXPECT_EQ(after.identity, "HQ 1.58");
        // What the firmware starts with after the erase, and the typed number when there is one.
        nlohmann::json expected = {{"name", ""}, {"serial_number", replace ? "HQ2501007" : ""}};
        EXPECT_EQ(after.settings, expected) << (replace ? "with" : "without") << " a new serial number";
        EXPECT_TRUE(after.dataRecords.empty());
    }
}

TEST(EndToEnd, FactoryUseMayKeepTheStoredData) {
    Bench b;
    b.Start(b.Options());
    const std::size_t records = b.State().dataRecords.size();
    const CliRun r = b.Cli({"--factory", "--dont-erase-data", "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("Erasing old data")));
    EXPECT_EQ(b.State().dataRecords.size(), records);
    EXPECT_EQ(b.State().identity, "HQ 1.58");
}

// The instrument does not come back after its restart: three attempts with 0, 1500 and 3000 ms
// after them, then the connection message with the last status.
TEST(EndToEnd, AnInstrumentThatDoesNotComeBackIsTriedThreeTimes) {
    Bench b(Run::Program);
    b.Start(b.Options());
    const pid_t pid = b.Spawn({"--yes"});
    ASSERT_TRUE(WaitFor([&] { return b.Snapshot().restarts >= 1; }, 120000));
    b.Stop();  // the port disappears with the instrument
    const auto gone = Clock::now();
    const CliRun r = b.Wait(pid);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gone).count();
    // The new program may be in, or it waits in its loader where nothing says whose it is: running
    // again with the update named finds out and finishes.
    EXPECT_EQ(r.status, 6);
    EXPECT_THAT(r.err, HasSubstr("Connection Error:\nThe " + kCaption +
                                 " encountered an error working with your Hendle.\n\nPlease try again.\n\n[Error -2]\n"));
    const std::string log = b.Log();
    EXPECT_THAT(log, HasSubstr("Reconnect attempt 1 failed (-2); waiting 0 ms"));
    EXPECT_THAT(log, HasSubstr("Reconnect attempt 2 failed (-2); waiting 1500 ms"));
    EXPECT_THAT(log, HasSubstr("Reconnect attempt 3 failed (-2); waiting 3000 ms"));
    EXPECT_GE(ms, 2000 + 4500 - 200);  // the restart delay and the waits were really waited
    EXPECT_LT(ms, 2000 + 4500 + 5000);
    EXPECT_TRUE(std::filesystem::exists(b.SettingsFile()));  // a failed update keeps it
}

// Twice Ctrl+C before the loader starts: the update ends there, with nothing on the instrument
// changed, and says so as a stop.
TEST(EndToEnd, ASecondSignalBeforeTheLoaderEndsTheUpdateWithNothingChanged) {
    Bench b(Run::Program);
    b.Start(b.Options());
    const sim::InstrumentState before = b.State();
    const pid_t pid = b.Spawn({"--yes"});
    // Both while the instrument is being identified: the update is quick on a simulated reader.
    // Two kinds, because a second signal of a kind still pending would merge with the first.
    ASSERT_TRUE(WaitFor([&] { return b.Snapshot().commands >= 1; }, 60000));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const CliRun r = b.Wait(pid);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Stopping: the update ends before anything on your Hendle is changed."));
    EXPECT_THAT(r.err, HasSubstr("Update Stopped:\nThe update of your Hendle was stopped before anything on it "
                                 "was changed."));
    EXPECT_EQ(r.LastLine(), "Result: the update was stopped (-41)");
    const sim::SimSnapshot snap = b.Snapshot();
    EXPECT_EQ(snap.erases, 0);
    EXPECT_EQ(snap.state.mode, sim::Mode::Application);
    EXPECT_EQ(snap.state.settings, before.settings);
    EXPECT_FALSE(std::filesystem::exists(b.SettingsFile()));
    EXPECT_FALSE(std::filesystem::exists(b.Work() + "/Hendle.update.txt"));
}

// Ctrl+C and its kind do not cut an update short: the first only warns, a second within five
// seconds stops the loader at its next report, and the instrument waits in its loader.
TEST(EndToEnd, SignalsDuringAnUpdateWarnFirstAndStopTheLoaderOnTheSecond) {
    Bench b(Run::Program);
    b.Start(b.Options());
    const pid_t pid = b.Spawn({"--yes"});
    ASSERT_TRUE(WaitFor([&] { return b.Snapshot().writes >= 10; }, 120000));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int writesAtWarning = b.Snapshot().writes;
    EXPECT_TRUE(WaitFor([&] { return b.Snapshot().writes >= writesAtWarning + 30; }, 3000))
        << "the update went on after the first signal";
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    const CliRun r = b.Wait(pid);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Don't Quit Now!:\nThe " + kCaption +
                                 " is updating your Hendle!\nThis process should NOT be interrupted."));
    EXPECT_THAT(r.err, HasSubstr("Stopping: the firmware loader stops at its next step."));
    EXPECT_THAT(r.err, HasSubstr("Update Stopped:\nThe update of your Hendle was stopped while its firmware "
                                 "was being replaced."));
    EXPECT_THAT(r.err, Not(HasSubstr("Firmware Upload Error")));
    EXPECT_THAT(r.err, Not(HasSubstr("[Error -40]")));
    EXPECT_EQ(r.LastLine(), "Result: the update was stopped (-41). Your Hendle has no working firmware now. Keep it "
                            "connected and powered, and run the same command again with --finish \"HQ2407135\" to "
                            "finish the update. Its settings are saved in " + b.SettingsFile() + ".");
    const sim::SimSnapshot snap = b.Snapshot();
    EXPECT_EQ(snap.state.mode, sim::Mode::Loader);
    EXPECT_EQ(snap.restarts, 0);
    EXPECT_TRUE(std::filesystem::exists(b.SettingsFile()));
}

}  // namespace

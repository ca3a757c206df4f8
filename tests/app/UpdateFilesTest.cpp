// The update's own files under real faults: the host killed between the last two removals of a
// finished update, removals and reads of the record that fail, what a killed run leaves in the
// working folder, and files and folders kept private whatever the umask. The workflow runs in
// this process against the simulated reader in virtual time; every test compares the reader's
// whole state and the working folder before and after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "app/InstrumentState.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateRecord.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "app/WorkFolder.h"
#include "core/FaultHooks.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/UpdateLock.h"
#include "sim/State.h"
#include "tests/app/FakeOperator.h"
#include "tests/app/FinishedUpdate.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

UpdaterOptions WorkIn(const std::string& work) {
    UpdaterOptions o;
    o.workFolder = work;
    return o;
}

UpdateRequest PortAt(const std::string& port) {
    UpdateRequest r;
    r.port = port;
    return r;
}

// The reader's whole state as its state file keeps it, its clock aside (it runs on).
nlohmann::json Whole(const sim::InstrumentState& state) {
    nlohmann::json doc = sim::StateToJson(state);
    doc.erase("clock");
    return doc;
}

// Every file in the working folder but the ones every run keeps there (its lock, its log, its
// history), with its text: what an update leaves of itself.
std::map<std::string, std::string> UpdateFilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == ".update.lock" || name.find(".errors.txt") != std::string::npos ||
            name.find("history") != std::string::npos)
            continue;
        files[name] = entry.is_regular_file() ? ReadWholeFile(entry.path().string()) : std::string("(folder)");
    }
    return files;
}

std::set<std::string> Names(const std::map<std::string, std::string>& files) {
    std::set<std::string> names;
    for (const auto& [name, text] : files) names.insert(name);
    return names;
}

// The host dies between the settings file's removal and the record's, as kill -9 would end it.
struct HostKilled {};
class KillBetweenTheLastDeletions {
public:
    KillBetweenTheLastDeletions() {
        faulthook::SetDeathHandler([](faulthook::DeathPoint point) {
            if (point == faulthook::DeathPoint::BetweenLastDeletions) throw HostKilled{};
        });
    }
    ~KillBetweenTheLastDeletions() { faulthook::SetDeathHandler(nullptr); }
};

// Updated, with exactly the settings it had, its data erased: whatever the folder still holds.
void ExpectUpdatedReader(const SimBench& bench, const nlohmann::json& settingsBefore) {
    const sim::InstrumentState s = bench.State();
    EXPECT_EQ(s.mode, sim::Mode::Application);
    EXPECT_EQ(s.identity, "HQ 1.58");
    EXPECT_TRUE(s.codeGood);
    EXPECT_EQ(s.settings, settingsBefore);
    EXPECT_TRUE(s.dataRecords.empty());
}

// ---------------------------------------------------------------------------------------------
// The last two removals of a finished update

// The record says the update is finished before anything is removed: killed between the two
// removals, the next run finds a finished update's record without its settings file, removes it
// without a word and updates the reader as any other (exit status 0, nothing left). A record of an
// update not yet finished whose settings file is gone is a loss, and is still told as one.
TEST(FinishedUpdate, KilledBetweenTheLastRemovalsTheNextRunEndsQuietly) {
    const struct {
        const char* what;
        UpdateStage stageOnDisk;  // the stage the record is left at by the killed run (or made to say)
        bool quiet;
    } cases[] = {
        {"the record says finished", UpdateStage::Finished, true},
        {"a record still restoring (its settings file is gone)", UpdateStage::Restored, false},
        {"a record still verifying (its settings file is gone)", UpdateStage::Verified, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimBench bench;
        bench.Start();
        const nlohmann::json settings = bench.State().settings;
        {
            const KillBetweenTheLastDeletions kill;
            FakeOperator op;
            Updater u(&op, WorkIn(bench.Work()));
            EXPECT_THROW(u.timerStartTimer(PortAt(bench.Port())), HostKilled);
            EXPECT_TRUE(op.Captions().empty());
        }
        ExpectUpdatedReader(bench, settings);
        EXPECT_FALSE(fs::exists(bench.Work() + "/Hendle.settings.txt"));
        std::vector<FoundRecord> records = FindUpdateRecords(bench.Work());
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].status, status::kOk);
        EXPECT_EQ(records[0].record.stage, UpdateStage::Finished);
        if (c.stageOnDisk != UpdateStage::Finished) {
            records[0].record.stage = c.stageOnDisk;
            ASSERT_EQ(WriteUpdateRecord(records[0].path, records[0].record), status::kOk);
        }
        const sim::InstrumentState before = bench.State();
        const auto filesBefore = UpdateFilesIn(bench.Work());

        FakeOperator op;
        Updater u(&op, WorkIn(bench.Work()));
        const int32_t result = u.timerStartTimer(PortAt(bench.Port()));
        const std::string log = ReadWholeFile(u.errorsPath);
        if (c.quiet) {
            EXPECT_EQ(result, status::kOk);
            EXPECT_EQ(u.LastResult().exitStatus, kExitUpdated);
            EXPECT_THAT(op.Captions(), IsEmpty()) << "nothing is told or asked";
            EXPECT_THAT(log, HasSubstr("had finished; removed its record " + records[0].path));
            ExpectFinishedUpdate(bench, settings);
            // Updated again, to exactly the state the killed run had left.
            EXPECT_EQ(Whole(bench.State()), Whole(before));
            EXPECT_THAT(UpdateFilesIn(bench.Work()), IsEmpty());
        } else {
            EXPECT_EQ(result, status::update::kSettingsFileUnusable);
            // The history holds the settings the update saved: finishing from them is offered, and
            // declined here.
            EXPECT_THAT(op.Captions(), ElementsAre("Settings Error", "Settings Error"));
            EXPECT_THAT(op.Of('A').back().text, HasSubstr("The update history holds the very settings this update saved"));
            EXPECT_THAT(op.Of('T')[0].text, HasSubstr("cannot finish the interrupted update"));
            EXPECT_THAT(op.Of('T')[0].text, HasSubstr("is missing"));
            // Nothing on the reader or in the folder changed.
            EXPECT_EQ(Whole(bench.State()), Whole(before));
            EXPECT_EQ(UpdateFilesIn(bench.Work()), filesBefore);
        }
    }
}

// A removal that fails (EIO) is logged with the system's words and told: the update is done, and
// the message names what was left. A finished record stays with a settings file that could not
// go, so that the next run knows the file for a finished update's and removes both quietly. When
// not even the finished stage could be written, the record goes first (it must never stay without
// its settings), and when it cannot go, its settings file stays with it.
TEST(FinishedUpdate, FilesThatCannotBeRemovedAreToldAndTheNextRunRemovesThem) {
    const struct {
        const char* what;
        std::vector<faulthook::FileFault> faults;
        std::set<std::string> left;  // in the working folder after the update
        UpdateStage recordStage;     // of the record left, if any
        std::string told;
        bool nextRunQuiet;
    } cases[] = {
        {"the record cannot be removed",
         {faulthook::FileFault::RemoveRecord},
         {"Hendle.update.txt"},
         UpdateStage::Finished,
         "It is no longer needed: the next update removes it",
         true},
        {"the settings file cannot be removed",
         {faulthook::FileFault::RemoveSettings},
         {"Hendle.settings.txt", "Hendle.update.txt"},
         UpdateStage::Finished,
         "They are no longer needed: the next update removes them",
         true},
        {"the record can be neither finished nor removed",
         {faulthook::FileFault::WriteRecord, faulthook::FileFault::RemoveRecord},
         {"Hendle.settings.txt", "Hendle.update.txt"},
         UpdateStage::Restored,
         "Please delete them before you update this Hendle again",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimBench bench;
        bench.Start();
        const nlohmann::json settings = bench.State().settings;
        {
            FakeOperator op;
            Updater u(&op, WorkIn(bench.Work()));
            // The disk fails as the update ends.
            op.onEvent = [&](const FakeOperator::Event* e) {
                if (e && e->what == 'S' && e->text.rfind("Successfully updated firmware", 0) == 0)
                    for (faulthook::FileFault f : c.faults) faulthook::FailFileOperations(f, 1);
            };
            EXPECT_EQ(u.timerStartTimer(PortAt(bench.Port())), status::kOk);
            EXPECT_EQ(u.LastResult().state, InstrumentState::Updated);
            ASSERT_THAT(op.Captions(), ElementsAre("Files Left Behind"));
            const std::string text = op.Of('T')[0].text;
            EXPECT_THAT(text, HasSubstr("The update of your Hendle is done"));
            EXPECT_THAT(text, HasSubstr(c.told));
            for (const std::string& name : c.left) EXPECT_THAT(text, HasSubstr(bench.Work() + "/" + name));
            EXPECT_THAT(ReadWholeFile(u.errorsPath), HasSubstr(": " + std::string(std::strerror(EIO))));
            for (faulthook::FileFault f : c.faults) faulthook::FailFileOperations(f, 0);
        }
        ExpectUpdatedReader(bench, settings);
        EXPECT_EQ(Names(UpdateFilesIn(bench.Work())), c.left);
        const std::vector<FoundRecord> records = FindUpdateRecords(bench.Work());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].record.stage, c.recordStage);

        // The station remembers the reader it updated (its history): loading it again is asked
        // about, and the operator says yes.
        FakeOperator op;
        op.answers = {true};
        Updater u(&op, WorkIn(bench.Work()));
        EXPECT_EQ(u.timerStartTimer(PortAt(bench.Port())), status::kOk);
        if (c.nextRunQuiet) EXPECT_THAT(op.Captions(), ElementsAre("Update Again?"));
        ExpectFinishedUpdate(bench, settings);
        EXPECT_THAT(UpdateFilesIn(bench.Work()), IsEmpty());
    }
}

// ---------------------------------------------------------------------------------------------
// A record that cannot be read once

// The reader's update broke off (in its loader, or with its new firmware running and its serial
// number back); the next run's first read of the record fails. The record is read again and the
// right update finished, with nothing moved aside and nobody taken for another instrument. A
// record that never reads stops the run with that said, and nothing is moved or changed.
TEST(UnreadableRecord, IsReadAgainBeforeAnythingIsConcluded) {
    const struct {
        const char* what;
        sim::FaultOptions cut;
        int failures;
        std::vector<std::string> captions;  // of the rerun that finishes
    } cases[] = {
        {"in its loader, the first read fails", [] { sim::FaultOptions f; f.cutAtWrite = 40; return f; }(), 1,
         {"Unfinished Updates"}},
        {"in its loader, all but the last read fail", [] { sim::FaultOptions f; f.cutAtWrite = 40; return f; }(),
         kRecordReadAttempts - 1, {"Unfinished Updates"}},
        // Cut at the data erase, the last command: its serial number tells whose update it is.
        {"running, the first read fails", [] { sim::FaultOptions f; f.cutAtCommand = 62; return f; }(), 1, {}},
        {"in its loader, no read succeeds", [] { sim::FaultOptions f; f.cutAtWrite = 40; return f; }(), 1000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimBench bench;
        bench.Start(c.cut);
        const nlohmann::json settings = bench.State().settings;
        {
            FakeOperator op;
            Updater u(&op, WorkIn(bench.Work()));
            EXPECT_LT(u.timerStartTimer(PortAt(bench.Port())), 0);
        }
        bench.PowerCycle();
        const sim::InstrumentState before = bench.State();
        const auto filesBefore = UpdateFilesIn(bench.Work());
        ASSERT_EQ(filesBefore.size(), 2u);  // the record and the settings file

        faulthook::FailFileOperations(faulthook::FileFault::ReadRecord, c.failures);
        FakeOperator op;
        op.picks = {0};  // asked whose update it is, the person picks the reader's
        Updater u(&op, WorkIn(bench.Work()));
        const int32_t result = u.timerStartTimer(PortAt(bench.Port()));
        faulthook::FailFileOperations(faulthook::FileFault::ReadRecord, 0);
        const std::string log = ReadWholeFile(u.errorsPath);
        EXPECT_THAT(log, HasSubstr("An update record could not be read; reading it again in 250 ms"));
        EXPECT_THAT(op.Captions(), Not(::testing::Contains("Settings File Kept")));
        if (c.failures < kRecordReadAttempts) {
            EXPECT_EQ(result, status::kOk) << ::testing::PrintToString(op.Captions());
            EXPECT_TRUE(u.LastResult().finishedInterrupted);
            EXPECT_EQ(op.Captions(), c.captions);
            ExpectFinishedUpdate(bench, settings);
            EXPECT_THAT(UpdateFilesIn(bench.Work()), IsEmpty());
            continue;
        }
        EXPECT_EQ(result, status::update::kRecordUnreadable);
        ASSERT_THAT(op.Captions(), ElementsAre("Settings Error"));
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr("could not read the record of an unfinished update:\n" +
                                                  bench.Work() + "/Hendle.update.txt\n(" + std::strerror(EIO) + ")"));
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr("no file was moved"));
        // Nothing moved, nothing changed on the reader; the next run finishes the update.
        EXPECT_EQ(UpdateFilesIn(bench.Work()), filesBefore);
        EXPECT_EQ(Whole(bench.State()), Whole(before));
        FakeOperator again;
        again.picks = {0};
        Updater next(&again, WorkIn(bench.Work()));
        EXPECT_EQ(next.timerStartTimer(PortAt(bench.Port())), status::kOk);
        ExpectFinishedUpdate(bench, settings);
    }
}

// ---------------------------------------------------------------------------------------------
// What a killed run leaves

// The temporary copies of the update's files and the probes a killed run left are removed by the
// next run that holds the folder's lock, and logged. A probe young enough to be a live updater's,
// and files that only look alike, stay; so does everything while another updater holds the lock.
TEST(LeftoverFiles, AreRemovedByTheNextRunThatHoldsTheFolder) {
    const std::map<std::string, bool> planted = {
        // name, removed by the next run
        {"Hendle.settings.txt.Ab12Cd", true},
        {"Hendle.update.txt.Zz99yy", true},
        {"Hendle.update.HQ2407135.txt.k3LmN0", true},
        {".write-probe.Qq11Ww", true},           // made an hour ago
        {".write-probe.Ee22Rr", false},          // made just now: maybe a live updater's
        {"notes.txt.abcdef", false},             // not a file of the update
        {"Hendle.settings.txt.Ab12Cd7", false},  // not a temporary name
    };
    for (bool lockHeldElsewhere : {false, true}) {
        SCOPED_TRACE(lockHeldElsewhere ? "another updater holds the folder" : "the folder is free");
        SimBench bench;
        bench.Start();
        const nlohmann::json settings = bench.State().settings;
        fs::create_directories(bench.Work());
        for (const auto& [name, removed] : planted) WriteWholeFile(bench.Work() + "/" + name, "sn=\"HQ2407135\"\r\n");
        fs::last_write_time(bench.Work() + "/.write-probe.Qq11Ww",
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
        UpdateLock other;
        if (lockHeldElsewhere) ASSERT_EQ(other.Acquire(bench.Work() + "/.update.lock"), 1);
        const sim::InstrumentState before = bench.State();

        FakeOperator op;
        Updater u(&op, WorkIn(bench.Work()));
        const int32_t result = u.timerStartTimer(PortAt(bench.Port()));
        const std::string log = ReadWholeFile(u.errorsPath);
        std::set<std::string> expected;
        for (const auto& [name, removed] : planted)
            if (lockHeldElsewhere || !removed) expected.insert(name);
        EXPECT_EQ(Names(UpdateFilesIn(bench.Work())), expected);
        if (lockHeldElsewhere) {
            EXPECT_EQ(result, status::update::kUpdateRunning);
            EXPECT_EQ(Whole(bench.State()), Whole(before));
            continue;
        }
        EXPECT_EQ(result, status::kOk);
        EXPECT_THAT(op.Captions(), IsEmpty());
        ExpectFinishedUpdate(bench, settings);
        EXPECT_THAT(log, HasSubstr("Removed the temporary file " + bench.Work() +
                                   "/Hendle.settings.txt.Ab12Cd that an earlier run left"));
        EXPECT_THAT(log, HasSubstr("Removed the probe " + bench.Work() + "/.write-probe.Qq11Ww that an earlier run left"));
    }
}

// ---------------------------------------------------------------------------------------------
// Private whatever the umask

class UmaskZero : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ::umask(0); }
    void TearDown() override { ::umask(saved_); }

    static unsigned ModeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

private:
    mode_t saved_ = 022;
};

// Under umask 000 the per-user folder (and the folders made for it), the log and every file an
// update writes are the user's alone; a folder of this program's own or a log that an earlier
// version left open to others is closed. A folder the operator named and made keeps its mode.
TEST_F(UmaskZero, TheUpdatesFilesAndFoldersAreTheUsersAlone) {
    TempDir dir;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    setenv("XDG_DATA_HOME", dir.file("xdg").c_str(), 1);
    {
        FakeOperator op;
        Updater u(&op, UpdaterOptions{});
        EXPECT_EQ(u.workFolder, dir.file("xdg/Velmora/TovoBSL"));
        u.TellUser("a line", "Caption", kTellInformation);
        EXPECT_EQ(ModeOf(dir.file("xdg")), 0700u);
        EXPECT_EQ(ModeOf(dir.file("xdg/Velmora")), 0700u);
        EXPECT_EQ(ModeOf(dir.file("xdg/Velmora/TovoBSL")), 0700u);
        EXPECT_EQ(ModeOf(u.errorsPath), 0600u);
        // The copy the feedback form's trim makes takes the log's place as private as the log.
        for (int i = 0; i < 20; ++i) u.TellUser("another line", "Caption", kTellInformation);
        ASSERT_TRUE(u.log->KeepTail(200));
        EXPECT_LE(fs::file_size(u.errorsPath), 200u);
        EXPECT_EQ(ModeOf(u.errorsPath), 0600u);
        // Removed meanwhile, it comes back private.
        fs::remove(u.errorsPath);
        u.TellUser("a line", "Caption", kTellInformation);
        EXPECT_EQ(ModeOf(u.errorsPath), 0600u);
        // Left open by an earlier version: closed at the next start.
        ::chmod(u.workFolder.c_str(), 0777);
        ::chmod(u.errorsPath.c_str(), 0666);
        Updater again(&op, UpdaterOptions{});
        EXPECT_EQ(ModeOf(u.workFolder), 0700u);
        EXPECT_EQ(ModeOf(u.errorsPath), 0600u);
    }
    if (xdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1); else unsetenv("XDG_DATA_HOME");

    // One port's folder of several at once, and the "ports" folder above it, are the program's own.
    const std::string portFolder = PortWorkFolder(dir.file("base"), "/dev/ttyUSB0");
    fs::create_directories(portFolder);
    ::chmod(dir.file("base/ports").c_str(), 0777);
    ::chmod(portFolder.c_str(), 0777);
    {
        FakeOperator op;
        Updater u(&op, WorkIn(portFolder));
        EXPECT_EQ(ModeOf(portFolder), 0700u);
        EXPECT_EQ(ModeOf(dir.file("base/ports")), 0700u);
    }
    // A folder the operator named that the updater makes is private from the start, parents too.
    {
        FakeOperator op;
        Updater u(&op, WorkIn(dir.file("made/by/updater")));
        EXPECT_EQ(u.workFolderError, 0);
        for (const char* folder : {"made", "made/by", "made/by/updater"}) EXPECT_EQ(ModeOf(dir.file(folder)), 0700u);
    }
    // A folder the operator named and made is left as it is; what the updater puts in it is not.
    fs::create_directories(dir.file("shared"));
    ::chmod(dir.file("shared").c_str(), 0777);
    {
        FakeOperator op;
        Updater u(&op, WorkIn(dir.file("shared")));
        u.TellUser("a line", "Caption", kTellInformation);
        EXPECT_EQ(ModeOf(dir.file("shared")), 0777u);
        EXPECT_EQ(ModeOf(u.errorsPath), 0600u);
    }
}

TEST_F(UmaskZero, AnUpdatesSettingsRecordAndKeptCopiesAreTheUsersAlone) {
    SimBench bench;
    const std::string work = bench.Work();
    // A damaged record and a settings file no record explains, left readable by an earlier version:
    // both are kept aside before a new update of a healthy reader takes the usual names.
    fs::create_directories(work);
    ::chmod(work.c_str(), 0700);
    WriteWholeFile(work + "/Hendle.update.txt", "not a record\r\n");
    WriteWholeFile(work + "/Hendle.settings.txt", "not settings\r\n");
    ::chmod((work + "/Hendle.update.txt").c_str(), 0644);
    ::chmod((work + "/Hendle.settings.txt").c_str(), 0644);
    sim::FaultOptions cut;
    cut.cutAtWrite = 40;
    bench.Start(cut);
    FakeOperator op;
    Updater u(&op, WorkIn(work));
    EXPECT_LT(u.timerStartTimer(PortAt(bench.Port())), 0);
    EXPECT_THAT(op.Captions(), ::testing::Contains("Settings File Kept"));
    const auto files = UpdateFilesIn(work);
    EXPECT_EQ(files.size(), 4u) << ::testing::PrintToString(Names(files));
    for (const auto& [name, text] : files) EXPECT_EQ(ModeOf(work + "/" + name), 0600u) << name;
    EXPECT_EQ(ModeOf(u.errorsPath), 0600u);
}

}  // namespace

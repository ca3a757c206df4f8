// Updates that do not go to plan: a stop asked for at each phase, an update cut and finished by
// the next run, two readers on one bench, a damaged or missing settings file, a second updater on
// the same port, and the wrong firmware for a resume. The workflow runs in this process against
// the simulated reader, so every message and the instrument's state can be asserted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/FirmwareSelection.h"
#include "app/UpdateRecord.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "core/Status.h"
#include "firmware/Generator.h"
#include "platform/UpdateLock.h"
#include "protocol/CommandStatus.h"
#include "tests/app/FakeOperator.h"
#include "tests/app/FinishedUpdate.h"
#include "tests/support/SimBench.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

UpdaterOptions Folder(const std::string& work, bool rep = false, bool factory = false) {
    UpdaterOptions o;
    o.workFolder = work;
    o.rep = rep;
    o.factory = factory;
    return o;
}

UpdateRequest On(const std::string& port) {
    UpdateRequest r;
    r.port = port;
    return r;
}

int CountOf(const FakeOperator& op, const std::string& caption) {
    int n = 0;
    for (const std::string& c : op.Captions()) n += c == caption;
    return n;
}


// A reader's whole state but its running clock.
std::string StateWithoutClock(const SimBench& bench) {
    nlohmann::json state = sim::StateToJson(bench.State());
    state.erase("clock");
    state.erase("clock_saved_at");
    return state.dump(1);
}

// Starts the bench's reader, cuts its power during the upload of an update in `work`, and
// powers it up again: it waits in its loader, its settings only in the update's file.
void CutDuringTheUpload(SimBench& bench, const std::string& work) {
    sim::FaultOptions cut;
    cut.cutAtWrite = 40;
    bench.Start(cut);
    {
        FakeOperator op;
        Updater u(&op, Folder(work));
        EXPECT_LT(u.timerStartTimer(On(bench.Port())), 0);
    }
    bench.PowerCycle();
    ASSERT_EQ(bench.State().mode, sim::Mode::Loader);
}

// ---------------------------------------------------------------------------------------------
// A stop is told as a stop, and before the loader it changes nothing.

TEST(StopAsked, BeforeTheLoaderNothingOnTheInstrumentChanges) {
    SimBench bench;
    bench.Start();
    const sim::InstrumentState before = bench.State();
    FakeOperator op;
    Updater u(&op, Folder(bench.Work()));
    StopEffect effect = StopEffect::NotRunning;
    op.onEvent = [&](const FakeOperator::Event* e) {
        // Twice Ctrl+C while the settings are being read.
        if (e && e->what == 'S' && e->text == "Saving settings for this Hendle...") effect = u.RequestStop();
    };
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::update::kStoppedByOperator);
    EXPECT_EQ(effect, StopEffect::BeforeAnyChange);
    EXPECT_THAT(op.Captions(), ElementsAre("Update Stopped"));
    EXPECT_EQ(op.Of('T')[0].text, "The update of your Hendle was stopped before anything on it was changed.");
    EXPECT_THAT(op.Of('S').back().text, "");

    const sim::SimSnapshot after = bench.Snapshot();
    EXPECT_EQ(after.erases, 0);
    EXPECT_EQ(after.state.mode, sim::Mode::Application);
    EXPECT_EQ(after.state.identity, before.identity);
    EXPECT_EQ(after.state.settings, before.settings);
    EXPECT_TRUE(FindUpdateRecords(bench.Work()).empty());
    EXPECT_FALSE(fs::exists(bench.Work() + "/Hendle.settings.txt"));
}

// A stop during the upload leaves the instrument in its loader, says so, and the next run
// finishes the update with the settings the first run saved.
TEST(StopAsked, DuringTheUploadTheLoaderStopsAndTheNextRunFinishes) {
    SimBench bench;
    bench.Start();
    const nlohmann::json settings = bench.State().settings;
    {
        FakeOperator op;
        Updater u(&op, Folder(bench.Work()));
        StopEffect effect = StopEffect::NotRunning;
        op.onEvent = [&](const FakeOperator::Event* e) {
            if (e && e->what == 'P' && e->value == 40 && effect == StopEffect::NotRunning) effect = u.RequestStop();
        };
        EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::update::kStoppedByOperator);
        EXPECT_EQ(effect, StopEffect::LoaderStops);
        EXPECT_THAT(op.Captions(), ElementsAre("Update Stopped"));
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr("was stopped while its firmware was being replaced.\n\n"
                                                  "Your Hendle has no working firmware now. Keep it connected and "
                                                  "powered, and press Finish Update to finish the update."));
        EXPECT_THAT(op.Of('T')[0].text, Not(HasSubstr("Error -40")));
        EXPECT_EQ(bench.State().mode, sim::Mode::Loader);
        ASSERT_EQ(FindUpdateRecords(bench.Work()).size(), 1u);
    }
    // In its loader the reader cannot show whose it is: the person picks its update.
    FakeOperator op;
    op.picks = {0};
    Updater u(&op, Folder(bench.Work()));
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
    EXPECT_THAT(op.Captions(), ElementsAre("Unfinished Updates"));
    ExpectFinishedUpdate(bench, settings);
}

// Once the image is in, a stop has nothing left to stop: the update ends as it should.
TEST(StopAsked, AfterTheUploadTheUpdateRunsToItsEnd) {
    SimBench bench;
    bench.Start();
    const nlohmann::json settings = bench.State().settings;
    FakeOperator op;
    Updater u(&op, Folder(bench.Work()));
    StopEffect effect = StopEffect::NotRunning;
    op.onEvent = [&](const FakeOperator::Event* e) {
        if (e && e->what == 'S' && e->text == "Restarting the Hendle, please wait...") effect = u.RequestStop();
    };
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
    EXPECT_EQ(effect, StopEffect::TooLate);
    EXPECT_TRUE(op.Captions().empty());
    ExpectFinishedUpdate(bench, settings);
}

// ---------------------------------------------------------------------------------------------
// Power lost after the information memory was erased: the old program comes back with factory
// settings. The next run recognises the update it left and restores the saved settings, instead
// of taking the blank ones for the instrument's own.

TEST(InterruptedUpdate, BlankInstrumentAfterAnInformationEraseCutGetsItsOwnSettingsBack) {
    SimBench bench;
    sim::FaultOptions cut;
    cut.cutAtErase = 1;
    bench.Start(cut);
    const nlohmann::json settings = bench.State().settings;
    FakeOperator first;
    {
        Updater u(&first, Folder(bench.Work()));
        EXPECT_LT(u.timerStartTimer(On(bench.Port())), 0);
    }
    bench.PowerCycle();
    ASSERT_EQ(bench.State().identity, "HQ 1.50");  // the old program, without its settings
    ASSERT_NE(bench.State().settings, settings);

    // Without its serial number the reader cannot show whose it is: the person picks its update.
    FakeOperator op;
    op.picks = {0};
    Updater u(&op, Folder(bench.Work()));
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
    EXPECT_TRUE(u.LastResult().finishedInterrupted);
    EXPECT_THAT(op.Captions(), ElementsAre("Unfinished Updates"));
    EXPECT_THAT(op.Of('C')[0].text, HasSubstr("which cannot tell by its serial number"));
    // Said in the status line, not in a box that waits for OK.
    EXPECT_THAT(op.Of('S'), Contains(::testing::Field(&FakeOperator::Event::text,
                                                      "Finishing the interrupted update of Hendle HQ2407135 (\"HQ-SIM7\")...")));
    EXPECT_THAT(op.Captions(), Not(Contains("Settings File Kept")));
    ExpectFinishedUpdate(bench, settings);
}

// ---------------------------------------------------------------------------------------------
// A resume only ever puts in firmware of the family it was recorded with.

TEST(InterruptedUpdate, AResumeRefusesAnotherFamilysFirmware) {
    SimBench bench;
    bench.Prepare(nullptr);
    const nlohmann::json settings = bench.State().settings;
    CutDuringTheUpload(bench, bench.Work());
    const std::string pmf = bench.File("PMF 2.10.txt");
    WriteWholeFile(pmf, fwgen::ToTiText(fwgen::MakeFamilyImage(15, "2.10")));
    const int writesBefore = bench.Snapshot().writes;
    {
        FakeOperator op;
        op.picks = {0};
        Updater u(&op, Folder(bench.Work(), /*rep=*/true));
        ASSERT_EQ(u.OpenFirmwareFile(pmf), status::kOk);
        EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::update::kWrongFamily);
        EXPECT_THAT(op.Captions(), ElementsAre("Unfinished Updates", "Wrong Firmware"));
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr("was loading the firmware \"HDC 1.58 C\" for a Hendle"));
        EXPECT_EQ(bench.Snapshot().writes, writesBefore);
        EXPECT_EQ(bench.State().mode, sim::Mode::Loader);
    }
    FakeOperator op;
    op.picks = {0};
    Updater u(&op, Folder(bench.Work()));
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
    ExpectFinishedUpdate(bench, settings);
}

// ---------------------------------------------------------------------------------------------
// Two readers cut during their updates in one working folder: each gets its own settings back,
// and when the one in its loader could be either, the operator says which.

// The second reader of a bench: its own serial number and name.
void PrepareSecondReader(SimBench* b) {
    b->Prepare([](sim::InstrumentState& s) {
        s.settings["serial_number"] = "HQ2407999";
        s.settings["name"] = "HQ-BENCH";
    });
}

TEST(InterruptedUpdate, TwoReadersOnOneBenchEachGetTheirOwnSettings) {
    SimBench a;
    SimBench b;
    PrepareSecondReader(&b);
    a.Prepare(nullptr);
    const std::string work = a.Work();
    const nlohmann::json settingsA = a.State().settings;
    const nlohmann::json settingsB = b.State().settings;
    CutDuringTheUpload(a, work);
    CutDuringTheUpload(b, work);
    // The second update moved the first one's files aside under names that carry its serial.
    EXPECT_TRUE(fs::exists(work + "/Hendle.update.HQ2407135.txt"));
    EXPECT_TRUE(fs::exists(work + "/Hendle.settings.HQ2407135.txt"));
    EXPECT_TRUE(fs::exists(work + "/Hendle.update.txt"));

    {
        // Nobody to choose: nothing happens to the instrument. On the command line the way on
        // names each update by the argument that finishes it.
        FakeOperator op;
        UpdaterOptions commandLine = Folder(work);
        commandLine.frontEnd = FrontEndKind::CommandLine;
        Updater u(&op, commandLine);
        const int writes = a.Snapshot().writes;
        EXPECT_EQ(u.timerStartTimer(On(a.Port())), status::command::kCancelled);
        ASSERT_EQ(op.Of('C').size(), 1u);
        EXPECT_THAT(op.Of('C')[0].choices,
                    ElementsAre(HasSubstr("Hendle HQ2407135 (\"HQ-SIM7\")"), HasSubstr("Hendle HQ2407999 (\"HQ-BENCH\")"),
                                "None of these: leave it in its loader"));
        // How to go on without the question is said.
        EXPECT_THAT(op.Of('T').back().text, HasSubstr("--finish \"HQ2407135\""));
        EXPECT_EQ(a.Snapshot().writes, writes);
    }
    {
        FakeOperator op;
        op.picks = {0};
        Updater u(&op, Folder(work));
        EXPECT_EQ(u.timerStartTimer(On(a.Port())), status::kOk);
        EXPECT_EQ(a.State().settings, settingsA);
    }
    {
        // One record left, the second reader's: still only the person can say it is this one.
        FakeOperator op;
        op.picks = {0};
        Updater u(&op, Folder(work));
        EXPECT_EQ(u.timerStartTimer(On(b.Port())), status::kOk);
        ASSERT_EQ(op.Of('C').size(), 1u);
        EXPECT_THAT(op.Of('C')[0].choices,
                    ElementsAre(HasSubstr("Hendle HQ2407999 (\"HQ-BENCH\")"), "None of these: leave it in its loader"));
        ExpectFinishedUpdate(b, settingsB);
    }
    EXPECT_EQ(a.State().settings, settingsA);
}

// The reader in its loader is A; the operator ticks B's update, which ran on another port. Each
// row names its port, the question says which update ran on this one, and choosing another
// port's update is asked about again: Cancel there leaves reader A exactly as it was (B's
// settings never reach it); its own update then finishes it whole.
TEST(InterruptedUpdate, ChoosingAnotherPortsUpdateIsAskedAboutAgain) {
    SimBench a;
    SimBench b;
    PrepareSecondReader(&b);
    a.Prepare(nullptr);
    const std::string work = a.Work();
    const nlohmann::json settingsA = a.State().settings;
    CutDuringTheUpload(a, work);
    CutDuringTheUpload(b, work);
    const std::string cutA = StateWithoutClock(a);
    {
        FakeOperator op;
        op.picks = {1};
        op.answers = {false};
        Updater u(&op, Folder(work));
        EXPECT_EQ(u.timerStartTimer(On(a.Port())), status::command::kCancelled);
        ASSERT_EQ(op.Of('C').size(), 1u);
        EXPECT_THAT(op.Of('C')[0].choices,
                    ElementsAre(AllOf(HasSubstr("Hendle HQ2407135"), HasSubstr(" on Comm Port \""),
                                      Not(HasSubstr("another port"))),
                                AllOf(HasSubstr("Hendle HQ2407999"), HasSubstr("(another port than this instrument's)")),
                                "None of these: leave it in its loader"));
        EXPECT_THAT(op.Of('C')[0].text, HasSubstr("The update of Hendle HQ2407135 (\"HQ-SIM7\") ran on this port."));
        const std::vector<FakeOperator::Event> asked = op.Of('A');
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].caption, "Unfinished Updates");
        EXPECT_TRUE(asked[0].cancelByDefault);
        EXPECT_THAT(asked[0].text, HasSubstr("Hendle HQ2407999"));
        EXPECT_EQ(StateWithoutClock(a), cutA);
    }
    FakeOperator op;
    op.picks = {0};
    Updater u(&op, Folder(work));
    EXPECT_EQ(u.timerStartTimer(On(a.Port())), status::kOk);
    EXPECT_TRUE(op.Of('A').empty());
    EXPECT_EQ(a.State().identity, "HQ 1.58");
    EXPECT_TRUE(a.State().codeGood);
    EXPECT_EQ(a.State().settings, settingsA);
    // B's update still waits for its own reader.
    EXPECT_EQ(FindUpdateRecords(work).size(), 1u);
}

// A script says which instrument it connected, by serial number, instead of a question.
TEST(InterruptedUpdate, FinishSerialPicksOneOfSeveralWithoutAQuestion) {
    SimBench a;
    SimBench b;
    b.Prepare([](sim::InstrumentState& s) { s.settings["serial_number"] = "HQ2407999"; });
    const nlohmann::json settingsB = b.State().settings;
    CutDuringTheUpload(a, a.Work());
    CutDuringTheUpload(b, a.Work());
    FakeOperator op;
    Updater u(&op, Folder(a.Work()));
    UpdateRequest request = On(b.Port());
    request.finishSerial = "HQ2407999";
    EXPECT_EQ(u.timerStartTimer(request), status::kOk);
    EXPECT_TRUE(op.Of('C').empty());
    EXPECT_EQ(b.State().settings, settingsB);
    EXPECT_EQ(FindUpdateRecords(a.Work()).size(), 1u);
}

// A run asked only to finish an update (--finish, --finish-record, the window's Finish Update)
// finishes that update or nothing: never a new update of whatever reader is on the port. The
// reader's whole state and the waiting update's files are as they were, and the run says why.
TEST(InterruptedUpdate, ARunAskedOnlyToFinishStartsNothingElse) {
    const struct {
        const char* what;
        bool aWaits;           // reader A's update was cut in the folder first
        std::string serial;    // --finish
        std::string record;    // --finish-record
        bool finishOnly;       // the window's Finish Update
        const char* told;
    } cases[] = {
        {"a serial number nothing waits for, in an empty folder", false, "HQ9999999", "", false,
         "No unfinished update of serial number \"HQ9999999\" waits in"},
        {"a record file that is not there", true, "", "Hendle.update.HQ9.txt", false,
         "No unfinished update recorded in \"Hendle.update.HQ9.txt\" waits in"},
        {"another reader's update, a healthy reader on the port", true, "HQ2407135", "", false,
         "is Hendle HQ2407999, not the one whose update of serial number \"HQ2407135\" waits"},
        {"Finish Update with nothing waiting", false, "", "", true, "No unfinished update waits in"},
        {"Finish Update, only another reader's update waits", true, "", "", true,
         "None of the unfinished updates is the Hendle's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimBench a;
        SimBench b;
        b.Prepare([](sim::InstrumentState& s) { s.settings["serial_number"] = "HQ2407999"; });
        if (c.aWaits) CutDuringTheUpload(a, a.Work());
        b.Start();
        const std::string before = StateWithoutClock(b);
        const std::vector<FoundRecord> waiting = FindUpdateRecords(a.Work());
        FakeOperator op;
        op.answers = {true, true, true};
        Updater u(&op, Folder(a.Work()));
        UpdateRequest request = On(b.Port());
        request.finishSerial = c.serial;
        request.finishRecord = c.record;
        request.finishOnly = c.finishOnly;
        EXPECT_LT(u.timerStartTimer(request), 0);
        EXPECT_EQ(StateWithoutClock(b), before);
        EXPECT_EQ(b.Snapshot().erases, 0);
        ASSERT_FALSE(op.Of('T').empty());
        EXPECT_THAT(op.Of('T').back().text, AllOf(HasSubstr(c.told), HasSubstr("Nothing was changed")));
        // The waiting update stays where it was, for its own reader.
        const std::vector<FoundRecord> after = FindUpdateRecords(a.Work());
        ASSERT_EQ(after.size(), waiting.size());
        for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].path, waiting[i].path);
        EXPECT_FALSE(u.LastResult().Succeeded());
        EXPECT_EQ(u.LastResult().exitStatus, kExitFailed);
    }
}

// A file at the settings file's name that is far larger than any settings file is refused by name,
// on every path: it is neither read nor written over, and no reader gets any of it, whether it
// runs its program or waits in its loader with no record of how it got there.
TEST(InterruptedUpdate, AFileFarTooLargeForSettingsIsRefusedByName) {
    for (const bool inLoader : {false, true}) {
        SCOPED_TRACE(inLoader ? "in its loader" : "running");
        SimBench bench;
        const std::string file = bench.Work() + "/Hendle.settings.txt";
        if (inLoader) {
            CutDuringTheUpload(bench, bench.Work());
            for (const FoundRecord& f : FindUpdateRecords(bench.Work())) fs::remove(f.path);
        } else {
            bench.Start();
        }
        const std::string whole = fs::exists(file) ? ReadWholeFile(file) : std::string("[settings]\r\n");
        const std::string large = whole + std::string(1024 * 1024, '\n');
        WriteWholeFile(file, large);
        const sim::InstrumentState before = bench.State();
        FakeOperator op;
        op.answers = {true, true, true};
        Updater u(&op, Folder(bench.Work()));
        EXPECT_LT(u.timerStartTimer(On(bench.Port())), 0);
        EXPECT_THAT(op.Captions(), Contains("Settings Error"));
        EXPECT_THAT(op.Of('T').back().text, AllOf(HasSubstr("far larger than any settings file"), HasSubstr(file)));
        EXPECT_EQ(ReadWholeFile(file), large);
        EXPECT_EQ(bench.State().settings, before.settings);
        EXPECT_EQ(bench.State().mode, before.mode);
        EXPECT_EQ(bench.Snapshot().erases, 0);
    }
}

// What a run says it left the instrument as is what it left: a port gone just before the loader
// (nothing reached it) left it unchanged, and nothing waits; a restart never answered may have
// left the new program running, which only the next run finds out.
TEST(InterruptedUpdate, TheStateToldIsTheStateLeft) {
    {
        SCOPED_TRACE("the port gone before the loader");
        SimBench bench;
        bench.Start();
        const sim::InstrumentState before = bench.State();
        int opens = 0;
        bench.Virtual()->portGone = [&] { return ++opens >= 2; };  // the connect opens it first
        FakeOperator op;
        Updater u(&op, Folder(bench.Work()));
        EXPECT_LT(u.timerStartTimer(On(bench.Port())), 0);
        bench.Virtual()->portGone = nullptr;
        EXPECT_EQ(u.LastResult().state, InstrumentState::Unchanged);
        EXPECT_FALSE(u.LastResult().next.UpdateWaits());
        EXPECT_EQ(u.LastResult().exitStatus, kExitFailed);
        EXPECT_TRUE(FindUpdateRecords(bench.Work()).empty());
        EXPECT_EQ(bench.State().settings, before.settings);
        EXPECT_EQ(bench.State().mode, sim::Mode::Application);
        // The plain command updates it.
        FakeOperator again;
        Updater rerun(&again, Folder(bench.Work()));
        EXPECT_EQ(rerun.timerStartTimer(On(bench.Port())), status::kOk);
        ExpectFinishedUpdate(bench, before.settings);
    }
    {
        SCOPED_TRACE("the power gone as the loader restarts the new program");
        SimBench bench;
        sim::FaultOptions cut;
        cut.cutAtRestart = 1;
        bench.Start(cut);
        FakeOperator op;
        Updater u(&op, Folder(bench.Work()));
        EXPECT_LT(u.timerStartTimer(On(bench.Port())), 0);
        EXPECT_EQ(u.LastResult().state, InstrumentState::Unknown);
        EXPECT_TRUE(u.LastResult().next.UpdateWaits());
        bench.PowerCycle();
        // And indeed the whole new program runs, without its settings yet.
        EXPECT_EQ(bench.State().mode, sim::Mode::Application);
        EXPECT_EQ(bench.State().identity, "HQ 1.58");
    }
}

// ---------------------------------------------------------------------------------------------
// The settings of an interrupted update come only from the very file its record describes.

TEST(InterruptedUpdate, ADamagedSettingsFileIsNeverRestoredInPartNorDeleted) {
    SimBench bench;
    bench.Prepare(nullptr);
    const nlohmann::json settings = bench.State().settings;
    CutDuringTheUpload(bench, bench.Work());
    const std::string file = bench.Work() + "/Hendle.settings.txt";
    const std::string whole = ReadWholeFile(file);
    WriteWholeFile(file, whole.substr(0, whole.size() / 2));
    const int writes = bench.Snapshot().writes;
    {
        FakeOperator op;
        op.picks = {0};
        Updater u(&op, Folder(bench.Work()));
        EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::update::kSettingsFileUnusable);
        // The history holds the very settings the update saved: finishing from them is offered
        // (and declined here).
        EXPECT_THAT(op.Captions(), ElementsAre("Unfinished Updates", "Settings Error", "Settings Error"));
        EXPECT_THAT(op.Of('A').back().text, HasSubstr("The update history holds the very settings this update saved"));
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr(file + "\nis not the file that update saved"));
        EXPECT_EQ(ReadWholeFile(file), whole.substr(0, whole.size() / 2));
        EXPECT_EQ(bench.Snapshot().writes, writes);
        EXPECT_EQ(bench.State().mode, sim::Mode::Loader);
    }
    // Put back, the file finishes the update.
    WriteWholeFile(file, whole);
    FakeOperator op;
    op.picks = {0};
    Updater u(&op, Folder(bench.Work()));
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
    ExpectFinishedUpdate(bench, settings);
}

// Without its record, a settings file cut short or changed in one byte is known by its own
// digest: it is not restored, in part or whole, and it is never deleted, not even when the factory
// goes on without settings.
TEST(InterruptedUpdate, WithoutItsRecordADamagedSettingsFileIsNeitherRestoredNorLost) {
    const struct {
        const char* how;
        std::string (*damage)(const std::string&);
    } cases[] = {
        {"cut short", [](const std::string& t) { return t.substr(0, t.size() - 40); }},
        {"one byte changed", [](const std::string& t) {
             std::string d = t;
             d[d.find("sn=\"") + 4] ^= 0x01;
             return d;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        SimBench bench;
        bench.Prepare(nullptr);
        CutDuringTheUpload(bench, bench.Work());
        const std::string file = bench.Work() + "/Hendle.settings.txt";
        const std::string damaged = c.damage(ReadWholeFile(file));
        WriteWholeFile(file, damaged);
        fs::remove(bench.Work() + "/Hendle.update.txt");
        const int writes = bench.Snapshot().writes;
        {
            FakeOperator op;
            Updater u(&op, Folder(bench.Work(), /*rep=*/true));
            op.answers = {true, true, true};
            EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::update::kSettingsFileUnusable);
            EXPECT_THAT(op.Of('T').back().text, HasSubstr(file + "\nis damaged"));
            EXPECT_EQ(ReadWholeFile(file), damaged);
            EXPECT_EQ(bench.Snapshot().writes, writes);
            EXPECT_EQ(bench.State().mode, sim::Mode::Loader);
        }
        // The factory may load the firmware without settings; the damaged file stays, aside.
        FakeOperator op;
        Updater u(&op, Folder(bench.Work(), /*rep=*/true, /*factory=*/true));
        op.answers = {true, true, true};
        EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
        EXPECT_FALSE(fs::exists(file));
        int kept = 0;
        for (const auto& entry : fs::directory_iterator(bench.Work()))
            kept += ReadWholeFile(entry.path().string()) == damaged;
        EXPECT_EQ(kept, 1);
    }
}

// A restore the instrument stops answering in is no success: the update ends there (no clock, no
// data erase against a silent instrument), says which settings are back and which wait in which
// file, keeps the file and the record, and the next run writes back only the settings.
TEST(UnfinishedRestore, IsToldAsSuchAndTheNextRunWritesBackOnlyTheSettings) {
    SimBench bench;
    bench.Prepare(nullptr);
    const nlohmann::json settings = bench.State().settings;
    sim::FaultOptions silent;
    silent.silenceAt = "set -contr";
    silent.silentLines = 4;
    bench.Start(silent);
    const std::string file = bench.Work() + "/Hendle.settings.txt";
    {
        FakeOperator op;
        Updater u(&op, Folder(bench.Work()));
        EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::port::kFailed);
        EXPECT_EQ(CountOf(op, "Successfully updated"), 0);
        ASSERT_THAT(op.Captions(), Contains("Update Not Finished"));
        EXPECT_THAT(op.Captions(), Not(Contains("Data Erase Error")));
        const std::string told = op.Of('T').back().text;
        EXPECT_THAT(told, HasSubstr("stopped answering while its settings were being written back"));
        EXPECT_THAT(told, HasSubstr("These are not back yet:\n  serial number\n  device contrast\n"));
        EXPECT_THAT(told, HasSubstr(file));
        EXPECT_EQ(told.find(file), told.rfind(file)) << "the settings file is named once: " << told;
        EXPECT_THAT(told, HasSubstr("press Finish Update to finish it"));
        EXPECT_EQ(u.LastResult().endedIn, UpdateStep::Restore);
        EXPECT_EQ(bench.State().identity, "HQ 1.58");
        EXPECT_NE(bench.State().settings, settings);
        const std::vector<FoundRecord> records = FindUpdateRecords(bench.Work());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].record.stage, UpdateStage::Verified);
        EXPECT_TRUE(fs::exists(file));
    }
    bench.PowerCycle();
    const sim::SimSnapshot before = bench.Snapshot();
    FakeOperator op;
    Updater u(&op, Folder(bench.Work()));
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
    EXPECT_EQ(bench.Snapshot().erases, before.erases);
    EXPECT_EQ(bench.Snapshot().writes, before.writes);
    ExpectFinishedUpdate(bench, settings);
}

// Run from another working folder, the resume finds no settings: it says where it looked and
// leaves the instrument in its loader for a run that finds them.
TEST(InterruptedUpdate, AResumeWithoutItsSettingsFileStopsAndNamesWhereItLooked) {
    SimBench bench;
    bench.Prepare(nullptr);
    const nlohmann::json settings = bench.State().settings;
    CutDuringTheUpload(bench, bench.Work());
    const std::string elsewhere = bench.File("elsewhere");
    {
        FakeOperator op;
        Updater u(&op, Folder(elsewhere, /*rep=*/true));
        op.answers = {true, true, true};  // --yes must not get past it
        EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::update::kSettingsFileUnusable);
        EXPECT_THAT(op.Captions(), ElementsAre("Settings Error"));
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr("There is no settings file at\n" + elsewhere + "/Hendle.settings.txt"));
        EXPECT_EQ(bench.State().mode, sim::Mode::Loader);
        EXPECT_EQ(CountOf(op, "Successfully updated"), 0);
    }
    FakeOperator op;
    op.picks = {0};
    Updater u(&op, Folder(bench.Work()));
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
    ExpectFinishedUpdate(bench, settings);
}

// ---------------------------------------------------------------------------------------------
// One update per port for the whole update: a second updater started while the first waits for
// the instrument to restart (with the port closed) is turned away and takes nothing.

TEST(OneUpdatePerPort, ASecondUpdaterDuringTheRestartWaitIsTurnedAway) {
    SimBench bench;
    bench.Start();
    const nlohmann::json settings = bench.State().settings;
    FakeOperator first;
    Updater u(&first, Folder(bench.Work()));
    int32_t second = 0;
    std::vector<std::string> secondCaptions;
    bool ran = false;
    first.onEvent = [&](const FakeOperator::Event* e) {
        if (ran || !e || e->what != 'P' || e->value != 92) return;
        ran = true;
        // The first updater has closed the port and waits for the restart.
        std::thread other([&] {
            FakeOperator op;
            Updater v(&op, Folder(bench.File("other-work")));
            second = v.timerStartTimer(On(bench.Port()));
            secondCaptions = op.Captions();
        });
        other.join();
    };
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::kOk);
    ASSERT_TRUE(ran);
    EXPECT_EQ(second, status::command::kNothingAnswers);
    EXPECT_THAT(secondCaptions, ElementsAre("Connection Error"));
    EXPECT_FALSE(fs::exists(bench.File("other-work") + "/Hendle.settings.txt"));
    ExpectFinishedUpdate(bench, settings);
}

// And one update per working folder, whose files the update owns while it runs.
TEST(OneUpdatePerPort, AWorkingFolderInUseIsSaidSo) {
    SimBench bench;
    bench.Start();
    UpdateLock held;
    ASSERT_EQ(held.Acquire(bench.Work() + "/.update.lock"), 1);
    FakeOperator op;
    Updater u(&op, Folder(bench.Work()));
    EXPECT_EQ(u.timerStartTimer(On(bench.Port())), status::update::kUpdateRunning);
    EXPECT_THAT(op.Captions(), ElementsAre("Update Already Running"));
    EXPECT_EQ(bench.Snapshot().state.mode, sim::Mode::Application);
}

// A working folder whose lock cannot be taken (here a folder stands where its lock file goes; a
// network share without locks fails the same way) gets no update: two could share it unseen.
TEST(OneUpdatePerPort, AFolderThatCannotBeLockedGetsNoUpdate) {
    SimBench bench;
    bench.Start();
    const sim::InstrumentState before = bench.State();
    fs::create_directories(bench.Work() + "/.update.lock");
    FakeOperator op;
    Updater u(&op, Folder(bench.Work()));
    EXPECT_LT(u.timerStartTimer(On(bench.Port())), 0);
    EXPECT_THAT(op.Captions(), ElementsAre("Working Folder Error"));
    EXPECT_THAT(op.Of('T').back().text, AllOf(HasSubstr("No update was started"), HasSubstr(".update.lock"),
                                              HasSubstr("Reason: ")));
    EXPECT_EQ(bench.Snapshot().writes, 0);
    EXPECT_EQ(bench.State().settings, before.settings);
    EXPECT_EQ(bench.State().mode, sim::Mode::Application);
    EXPECT_FALSE(fs::exists(bench.Work() + "/Hendle.settings.txt"));
    EXPECT_EQ(u.LastResult().exitStatus, kExitFailed);
}

#ifndef _WIN32
// The lock file is private to its user and goes when its holder lets go; a holder whose file was
// taken away holds nothing, and the next one locks the file at the path.
TEST(OneUpdatePerPort, TheLockFileIsPrivateAndGoesWithItsHolder) {
    TempDir dir;
    const std::string path = dir.file("held.lock");
    {
        UpdateLock lock;
        ASSERT_EQ(lock.Acquire(path), 1);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        UpdateLock second;
        EXPECT_EQ(second.Acquire(path), 0);
    }
    EXPECT_FALSE(fs::exists(path));
    UpdateLock again;
    EXPECT_EQ(again.Acquire(path), 1);
    EXPECT_TRUE(fs::exists(path));
}
#endif

}  // namespace

// The plan of the next run, and everything told from it: the way on, the exit status, the result
// event's word. What is said after a run must be what the next run does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/NextRun.h"

namespace {

// The station and port the tests' readers are connected at.
const ReaderPlace kHere = {"bench-1", "/dev/ttyUSB0"};

FoundRecord Record(const std::string& path, const std::string& serial, UpdateStage stage,
                   const ReaderPlace& ranAt = kHere) {
    FoundRecord f;
    f.record.station = ranAt.station;
    f.record.port = ranAt.port;
    f.path = path;
    f.record.stage = stage;
    f.record.typeIndex = 3;
    f.record.family = "HQ";
    f.record.serialNumber = serial;
    f.record.versionBefore = 150;
    f.record.imageType = 3;
    f.record.imageVersion = 158;
    return f;
}

InstrumentAhead InLoader() {
    InstrumentAhead a;
    a.seen.inLoader = true;
    a.where = kHere;
    return a;
}

InstrumentAhead Running(const std::string& serial, uint32_t version) {
    InstrumentAhead a;
    a.seen.typeIndex = 3;
    a.seen.serialNumber = serial;
    a.seen.version = version;
    a.codeGood = true;
    return a;
}

// The image's program runs with good code after the update, its settings (the serial number among
// them) not yet written back.
InstrumentAhead NewCodeWithoutSerial() {
    InstrumentAhead a = Running("", 158);
    a.where = kHere;
    return a;
}

InstrumentAhead Silent() {
    InstrumentAhead a;
    a.answers = false;
    return a;
}

FrontEnd CommandLine(bool personChooses, const std::string& finishSerial = "") {
    return FrontEndFor(FrontEndKind::CommandLine, personChooses, finishSerial);
}

const std::vector<FoundRecord> kOneInLoader = {Record("/w/Hendle.update.txt", "HQ2407135", UpdateStage::Erased)};
const std::vector<FoundRecord> kNewCodeNoSerial = {Record("/w/Hendle.update.txt", "HQ2407135", UpdateStage::Verified)};
const std::vector<FoundRecord> kTwoInLoader = {
    Record("/w/Hendle.update.HQ1.txt", "HQ1", UpdateStage::Erased),
    Record("/w/Hendle.update.HQ2.txt", "HQ2", UpdateStage::Programmed),
};
const std::vector<FoundRecord> kTwoInLoaderOneHere = {
    Record("/w/Hendle.update.HQ1.txt", "HQ1", UpdateStage::Erased, {"bench-1", "/dev/ttyUSB1"}),
    Record("/w/Hendle.update.HQ2.txt", "HQ2", UpdateStage::Programmed),
};
// One update in a loader, run elsewhere than where the reader is: another port of this station,
// the same port name at another station, a record from before the station was kept.
std::vector<FoundRecord> OneInLoaderRunAt(const ReaderPlace& place) {
    return {Record("/w/Hendle.update.txt", "HQ2407135", UpdateStage::Erased, place)};
}

}  // namespace

// Each row: the records, what the instrument will show, how the next run is answered, and what
// the plan, the exit status and the way on must say after a run cut by a silent instrument.
TEST(NextRun, ThePlanDecidesTheExitStatusAndTheWayOn) {
    const struct {
        const char* what;
        std::vector<FoundRecord> records;
        InstrumentAhead ahead;
        FrontEnd frontEnd;
        std::string ours;
        NextStart start;
        std::size_t record;
        InstrumentState state;
        int exit;
        const char* event;
        const char* again;  // what the way on tells the operator to run, or null: no rerun is offered
    } cases[] = {
        {"nothing waits", {}, Running("HQ2407135", 150), CommandLine(true), "", NextStart::NewUpdate,
         NextRunPlan::kNoRecord, InstrumentState::Unchanged, 1, "failed", nullptr},
        {"the serial number says whose", {Record("/w/Hendle.update.txt", "HQ2407135", UpdateStage::LoaderStarting)},
         Running("HQ2407135", 150), CommandLine(false), "", NextStart::Finish, 0, InstrumentState::Unknown, 5,
         "unfinished", "run the same command again"},
        {"a loader and a person to ask", kOneInLoader, InLoader(), CommandLine(true), "", NextStart::AskWhose, 0,
         InstrumentState::InLoader, 5, "unfinished", "run the same command again"},
        // With nobody to answer the question, the same command stops at it: only the argument that
        // names the update finishes it, and it is named only where the place proves whose it is.
        {"a loader and nobody to ask, on the port its update ran on", kOneInLoader, InLoader(), CommandLine(false), "",
         NextStart::AskWhose, 0, InstrumentState::InLoader, 6, "unfinished",
         "run the same command again with --finish \"HQ2407135\""},
        {"a loader and nobody to ask, its update ran on another port", OneInLoaderRunAt({"bench-1", "/dev/ttyUSB1"}),
         InLoader(), CommandLine(false), "", NextStart::AskWhose, NextRunPlan::kNoRecord, InstrumentState::InLoader, 1,
         "failed", nullptr},
        {"a loader and nobody to ask, its update ran at another station", OneInLoaderRunAt({"bench-2", "/dev/ttyUSB0"}),
         InLoader(), CommandLine(false), "", NextStart::AskWhose, NextRunPlan::kNoRecord, InstrumentState::InLoader, 1,
         "failed", nullptr},
        {"a loader and nobody to ask, a record that does not say where it ran", OneInLoaderRunAt({"", ""}), InLoader(),
         CommandLine(false), "", NextStart::AskWhose, NextRunPlan::kNoRecord, InstrumentState::InLoader, 1, "failed",
         nullptr},
        {"the command names it", kOneInLoader, InLoader(), CommandLine(false, "HQ2407135"), "", NextStart::Finish, 0,
         InstrumentState::InLoader, 5, "unfinished", "run the same command again"},
        {"two loaders, only the second ran on this port", kTwoInLoaderOneHere, InLoader(), CommandLine(false),
         "/w/Hendle.update.HQ2.txt", NextStart::AskWhose, 1, InstrumentState::Unknown, 6, "unfinished",
         "run the same command again with --finish \"HQ2\""},
        // Both ran on this port: which reader is on it now only a person can say, even when the
        // run that just ended was one of them.
        {"two loaders, both ran on this port", kTwoInLoader, InLoader(), CommandLine(false), "/w/Hendle.update.HQ2.txt",
         NextStart::AskWhose, NextRunPlan::kNoRecord, InstrumentState::InLoader, 1, "failed", nullptr},
        // Nothing names which of two: no command finishes it by itself.
        {"two loaders, nothing says which", kTwoInLoader, InLoader(), CommandLine(false), "", NextStart::AskWhose,
         NextRunPlan::kNoRecord, InstrumentState::InLoader, 1, "failed", nullptr},
        {"its instrument is not here", kOneInLoader, Silent(), CommandLine(true), "", NextStart::NotHere, 0,
         InstrumentState::InLoader, 1, "failed", "Connect that Hendle"},
        // The new code runs, but its serial number is not back yet: it cannot show whose update it
        // is, so the same command alone would stop at the question; the place names the one.
        {"new code without its serial number, nobody to ask", kNewCodeNoSerial, NewCodeWithoutSerial(),
         CommandLine(false), "", NextStart::AskWhose, 0, InstrumentState::NewFirmware, 6, "unfinished",
         "run the same command again with --finish \"HQ2407135\""},
        // Once the restore has written the serial number back and read it back, the instrument
        // says whose it is: the same command finishes it, with nobody to ask.
        {"new code with its serial number back, nobody to ask", kNewCodeNoSerial, Running("HQ2407135", 158),
         CommandLine(false), "", NextStart::Finish, 0, InstrumentState::NewFirmware, 5, "unfinished",
         "run the same command again"},
        {"new code without its serial number, a person to ask", kNewCodeNoSerial, NewCodeWithoutSerial(),
         CommandLine(true), "", NextStart::AskWhose, 0, InstrumentState::NewFirmware, 5, "unfinished",
         "run the same command again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NextRunPlan plan = PlanNextRun(c.records, c.ahead, c.frontEnd, c.ours);
        EXPECT_EQ(plan.start, c.start);
        EXPECT_EQ(plan.record, c.record);
        EXPECT_EQ(plan.state, c.state);
        EXPECT_EQ(plan.sameCommandFinishes, c.exit == kExitRunAgain);
        EXPECT_EQ(ExitStatusOf(UpdateOutcome::StoppedAnswering, plan), c.exit);
        EXPECT_STREQ(EventOutcomeName(EventOutcomeOf(UpdateOutcome::StoppedAnswering, plan)), c.event);
        const std::string wayOn = WayOnText(UpdateOutcome::StoppedAnswering, plan, "Hendle", "", c.frontEnd);
        if (c.again) {
            EXPECT_NE(wayOn.find(c.again), std::string::npos) << wayOn;
        } else {
            EXPECT_EQ(wayOn.find("again"), std::string::npos) << wayOn;
        }
        // Arguments are named exactly when the same command alone does not finish it.
        EXPECT_EQ(wayOn.find("--finish") != std::string::npos, c.exit == kExitRunWithArguments) << wayOn;
    }
}

// A record of the instrument's own update that never changed it is dropped, and the run starts
// a new update; a finished one waits for nothing.
TEST(NextRun, AnUpdateThatNeverChangedItsInstrumentStartsAnew) {
    const std::vector<FoundRecord> records = {
        Record("/w/Hendle.update.txt", "HQ2407135", UpdateStage::SettingsSaved),
        Record("/w/Hendle.update.HQ9.txt", "HQ9", UpdateStage::Finished),
    };
    NextRunPlan plan = PlanNextRun(records, Running("HQ2407135", 150), CommandLine(true));
    EXPECT_EQ(plan.start, NextStart::NewUpdate);
    EXPECT_EQ(plan.discard, 0u);
    EXPECT_FALSE(plan.UpdateWaits());
    plan = PlanNextRun(records, Silent(), CommandLine(true));
    EXPECT_EQ(plan.start, NextStart::Nothing);
}

// The outcome decides some words itself: a stop is the operator's and is never run again by a
// line controller, though the way on offers it; a refusal is not finished by a rerun; success is
// success whatever the records say.
TEST(NextRun, TheOutcomesRowHasTheFirstWord) {
    const NextRunPlan finish = PlanNextRun(kOneInLoader, InLoader(), CommandLine(false, "HQ2407135"));
    ASSERT_TRUE(finish.sameCommandFinishes);
    const struct {
        UpdateOutcome outcome;
        int exit;
        const char* event;
        bool offersRerun;
    } cases[] = {
        {UpdateOutcome::Updated, 0, "updated", false},
        {UpdateOutcome::Stopped, 1, "stopped", true},
        {UpdateOutcome::Refused, 1, "failed", false},
        {UpdateOutcome::Cancelled, 1, "failed", false},
        {UpdateOutcome::LoaderFailed, 5, "unfinished", true},
        {UpdateOutcome::RestoreUnfinished, 5, "unfinished", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(UpdateOutcomeName(c.outcome));
        EXPECT_EQ(ExitStatusOf(c.outcome, finish), c.exit);
        EXPECT_STREQ(EventOutcomeName(EventOutcomeOf(c.outcome, finish)), c.event);
        const std::string wayOn = WayOnText(c.outcome, finish, "Hendle", "", CommandLine(false, "HQ2407135"));
        EXPECT_EQ(wayOn.find("run the same command again") != std::string::npos, c.offersRerun) << wayOn;
    }
}

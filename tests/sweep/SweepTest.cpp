// The sweep's own proof: a scenario runs the same way every time, and its checks catch an updater
// that loses settings. A sweep that finds nothing because it checks nothing is the failure feared
// most here, so each fault hook of the test build must make the sweep report violations on
// scenarios it passes without them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/UpdateOutcome.h"
#include "app/UpdateResult.h"
#include "app/UpdateSteps.h"
#include "core/FaultHooks.h"
#include "sim/Instrument.h"
#include "sim/State.h"
#include "sim/Variant.h"
#include "tests/sweep/Instruments.h"
#include "tests/sweep/Runner.h"
#include "tests/sweep/Scenario.h"
#include "tests/support/VirtualLine.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using namespace sweep;

Scenario Case(const std::string& id) {
    Scenario s;
    std::string error;
    EXPECT_TRUE(ParseCaseId(id, &s, &error)) << error;
    return s;
}

struct FaultsOn {
    explicit FaultsOn(uint32_t faults) { faulthook::Set(faults); }
    ~FaultsOn() { faulthook::Set(0); }
};

// Every run of a scenario in a line, for a failure's message.
std::string Story(const Outcome& o) {
    std::string text;
    for (const RunReport& r : o.runs) {
        text += "run " + std::to_string(r.number) + " (" + r.instrument + ")" +
                (r.command.Text().empty() ? "" : " with " + r.command.Text()) + ": ";
        text += r.hostDied ? "the host died" : "status " + std::to_string(r.result);
        if (r.ended)
            text += ", exit " + std::to_string(r.last.exitStatus) + " in step " + UpdateStepName(r.last.endedIn) +
                    (r.last.next.FinishArguments().empty() ? "" : ", naming " + r.last.next.FinishArguments());
        text += "\n";
    }
    for (const std::string& v : o.violations) text += "violation: " + v + "\n";
    return text;
}

// Instruments whose texts are plain characters within the updater's sizes: those it carries.
RunnerOptions PlainValues() {
    RunnerOptions options;
    options.values = Values::Plain;
    return options;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

TEST(SweepCases, EveryKindReadsBackAsItWasWritten) {
    for (const char* id : {"HQ/plain", "HQ/cut/erase:3", "PMF/cut/write:12", "ORLN/cut/restart:1", "SKVA/cut/command:16",
                           "HQ/die/412", "HQ/stop/35", "HQ/noise/0.003:7", "HQ/damage/write:100/settings:flip:57",
                           "HQ/damage/restart:1/record:delete", "SKVA/second/command:16/healthy",
                           "HQ/second/write:147/loader", "HQ/silent/before:1", "PMF/silent/after:always",
                           "ORLN/signed/renamed"}) {
        Scenario s;
        std::string error;
        ASSERT_TRUE(ParseCaseId(id, &s, &error)) << error;
        EXPECT_EQ(CaseId(s), id);
    }
    for (const char* bad : {"", "HQ", "XX/plain", "HQ/cut", "HQ/cut/write:0", "HQ/cut/fly:3", "HQ/die/x",
                             "HQ/noise/2:1", "HQ/damage/write:1/settings:flip", "HQ/damage/write:1/log:delete",
                             "HQ/second/write:1/other", "HQ/plain/1", "HQ/silent/after", "HQ/silent/during:3",
                             "HQ/silent/before:0"}) {
        Scenario s;
        std::string error;
        EXPECT_FALSE(ParseCaseId(bad, &s, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// The sweep's zone as this process's, for one test.
class InTheSweepZone {
public:
    InTheSweepZone() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
        ::setenv("TZ", kSweepZone, 1);
        ::tzset();
    }
    ~InTheSweepZone() {
        if (had_) ::setenv("TZ", saved_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

// A quarter of the scenarios start shortly before the zone's clocks change, the rest in summer
// time: the clocks the updates set are read with daylight saving, and some across its change.
TEST(SweepRuns, SomeScenariosRunAcrossAChangeOfDaylightSaving) {
    InTheSweepZone zone;
    int across = 0, summer = 0;
    std::set<int64_t> changes;
    for (uint64_t step = 1; step <= 400; ++step) {
        Scenario s;
        s.family = "HQ";
        s.kind = Kind::Die;
        s.step = step;
        const int64_t start = ScenarioStart(ScenarioSeed(s));
        if (start == VirtualLine::kEpoch) {
            ++summer;
            continue;
        }
        ++across;
        EXPECT_NE(sim::ZoneOffsetAt(start), sim::ZoneOffsetAt(start + 151)) << CaseId(s);
        changes.insert(sim::ZoneOffsetAt(start));
    }
    EXPECT_EQ(sim::ZoneOffsetAt(VirtualLine::kEpoch), 7200);  // summer time
    EXPECT_GT(across, 60);
    EXPECT_GT(summer, 240);
    EXPECT_EQ(changes.size(), 2u);  // from winter to summer time, and back
}

TEST(SweepRuns, TheSameScenarioRunsTheSameWayByteForByte) {
    for (const char* id : {"HQ/noise/0.003:7", "ORLN/cut/write:40", "HQ/die/300"}) {
        const Outcome first = RunScenario(Case(id));
        const Outcome again = RunScenario(Case(id));
        // The same instruments, drawn from the case id alone.
        ASSERT_EQ(first.instruments.size(), 1u) << id;
        EXPECT_EQ(first.instruments, again.instruments) << id;
        EXPECT_EQ(first.transcriptHash, again.transcriptHash) << id;
        ASSERT_EQ(first.runs.size(), again.runs.size()) << id;
        for (std::size_t i = 0; i < first.runs.size(); ++i) {
            EXPECT_EQ(first.runs[i].result, again.runs[i].result) << id;
            EXPECT_EQ(first.runs[i].said, again.runs[i].said) << id;
            EXPECT_EQ(first.runs[i].writes, again.runs[i].writes) << id;
        }
        EXPECT_EQ(first.violations, again.violations) << id;
    }
}

TEST(SweepRuns, AFaultReachesTheInstrumentWhereTheCaseSays) {
    const Outcome cut = RunScenario(Case("HQ/cut/write:100"), PlainValues());
    ASSERT_GE(cut.runs.size(), 2u);
    EXPECT_EQ(cut.runs[0].writes, 100);
    EXPECT_LT(cut.runs[0].result, 0);
    EXPECT_EQ(cut.runs.back().result, 1);

    const Outcome died = RunScenario(Case("HQ/die/200"), PlainValues());
    ASSERT_GE(died.runs.size(), 2u);
    EXPECT_TRUE(died.runs[0].hostDied);
    EXPECT_EQ(died.runs.back().result, 1);

    const Outcome stopped = RunScenario(Case("HQ/stop/3"), PlainValues());
    ASSERT_GE(stopped.runs.size(), 2u);
    EXPECT_EQ(stopped.runs[0].stopEffect, "before-any-change");
    EXPECT_EQ(stopped.runs[0].erases, 0);
}

// Scenarios the updater passes: with a fault hook on, the sweep must see the damage. Their
// instruments hold texts of plain characters within the updater's sizes.
const char* kCleanCases[] = {"HQ/plain", "HQ/cut/write:150", "HQ/cut/restart:1", "HQ/die/380"};

TEST(SweepOracle, PassesTheScenariosTheUpdaterGetsRight) {
    for (const char* id : kCleanCases) EXPECT_THAT(RunScenario(Case(id), PlainValues()).violations, IsEmpty()) << id;
}

TEST(SweepOracle, CatchesARestoreThatSkipsASetting) {
    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::RestoreSkipsASetting));
    const Outcome o = RunScenario(Case("HQ/plain"), PlainValues());
    EXPECT_THAT(Lines(o.violations), HasSubstr("reported success, but setting"));
    for (const char* id : kCleanCases) EXPECT_THAT(RunScenario(Case(id), PlainValues()).violations, Not(IsEmpty())) << id;
}

// A text with blanks at its ends is the instrument's as it is: a restore that trims them loses it,
// whether the update then calls itself a success (the comparison of the instrument's settings
// finds the trimmed text), finds it out itself and can never finish, or takes the instrument for
// one that refuses the text (its every write reads back trimmed alike) and ends short of the
// finish its way on promised.
TEST(SweepOracle, CatchesARestoreThatTrimsAText) {
    RunnerOptions options = PlainValues();
    options.editSettings = [](nlohmann::json& settings) { settings["adc15"] = "  15 1.0021 0.0003 "; };
    EXPECT_THAT(RunScenario(Case("HQ/plain"), options).violations, IsEmpty());
    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::RestoreTrimsAText));
    for (const char* id : kCleanCases) {
        const std::string found = Lines(RunScenario(Case(id), options).violations);
        EXPECT_TRUE(found.find("setting /adc15 is 15 1.0021 0.0003 (was   15 1.0021 0.0003 )") != std::string::npos ||
                    (found.find("did not finish") != std::string::npos && found.find("adc15") != std::string::npos) ||
                    found.find("ended with status -156 after \"Settings Not Taken Back") != std::string::npos ||
                    (found.find("a plain update failed") != std::string::npos && std::string(id) == "HQ/plain"))
            << id << ": " << found;
    }
}

// An instrument holding a text no command can carry back (a tab) may never have its update begun:
// whatever a run did, the sweep says so exactly when the run changed the instrument or called
// itself a success.
TEST(SweepOracle, AnInstrumentHoldingATextItCannotWriteBackIsNeverUpdated) {
    RunnerOptions options = PlainValues();
    options.editSettings = [](nlohmann::json& settings) { settings["adc15"] = "15 1.0021\t0.0003"; };
    const Outcome o = RunScenario(Case("HQ/plain"), options);
    ASSERT_EQ(o.instruments.size(), 1u);
    EXPECT_THAT(o.instruments[0], HasSubstr("holds texts the command language cannot carry back at /adc15"));
    ASSERT_FALSE(o.runs.empty());
    const RunReport& run = o.runs.front();
    const bool touched = run.result == 1 || run.erases || run.writes || run.restarts;
    EXPECT_EQ(Lines(o.violations).find("holding a text it cannot write back (/adc15)") != std::string::npos, touched)
        << Lines(o.violations);
    if (!touched) EXPECT_THAT(o.violations, IsEmpty());
}

// Every family's quick sample meets every variant of the instrument, and a loader comes up in
// each of its ways after a cut during the loader's work.
TEST(SweepCases, TheQuickSweepMeetsEveryVariantInEveryFamily) {
    std::size_t scenarios = 0, unwritable = 0;
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.code);
        std::set<std::string> seen;
        sim::InstrumentState fresh;
        std::string error;
        ASSERT_EQ(sim::MakeFreshInstrument(family.type, family.oldVersion, &fresh, &error), 1) << error;
        for (const Scenario& s : QuickSample(EveryScenario(family, CountPoints(family)))) {
            const sim::Variant v = DrawVariant(ScenarioSeed(s));
            const bool loaderCut = s.kind == Kind::Cut && (s.cut.at == CutPoint::At::Erase || s.cut.at == CutPoint::At::Write);
            if (loaderCut || !CountPoints(family).updates) seen.insert(std::string("loader ") + sim::LoaderPowerUpName(v.loader));
            seen.insert(std::string("lead ") + sim::LineBreakName(v.framing.lead));
            seen.insert(std::string("close ") + sim::LineBreakName(v.framing.close));
            seen.insert(v.pacing.paced ? "paced" : "whole");
            seen.insert(std::string("capacity ") + sim::TextCapacityName(v.capacity));
            ++scenarios;
            if (!DrawInstrument(family, fresh, v, ScenarioSeed(s), Values::Full).unwritable.empty()) ++unwritable;
        }
        EXPECT_EQ(seen, (std::set<std::string>{"loader learns-rate", "loader own-rate", "loader in-conversation",
                                               "lead cr", "lead crlf", "close cr", "close crlf", "close crlfcr", "paced", "whole",
                                               "capacity host", "capacity wide"}));
    }
    // About one scenario in eight holds a text it cannot write back (the families without a
    // free text hold none).
    EXPECT_GT(unwritable * 16, scenarios);
    EXPECT_LT(unwritable * 5, scenarios);
}

TEST(SweepOracle, CatchesARecordThatForgetsItsStage) {
    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::RecordForgetsStage));
    // Once the new firmware is in with its settings blank, a record that still says nothing has
    // changed makes the next run start anew and lose them.
    const Outcome o = RunScenario(Case("HQ/cut/restart:1"), PlainValues());
    EXPECT_THAT(o.violations, Not(IsEmpty())) << Lines(o.violations);
}

// The reruns are a line controller's: a script with --yes that does what each result says, the
// same command again, with the arguments the result names when it names some.
TEST(SweepRuns, TheRerunsDoWhatTheWayOnSays) {
    const Outcome o = RunScenario(Case("HQ/cut/write:150"), PlainValues());
    ASSERT_EQ(o.runs.size(), 2u) << Lines(o.violations);
    const RunReport& cut = o.runs[0];
    ASSERT_TRUE(cut.ended);
    EXPECT_FALSE(cut.person);
    EXPECT_EQ(cut.struck, "the power cut");
    EXPECT_EQ(cut.struckIn, "upload");
    EXPECT_EQ(cut.last.endedIn, UpdateStep::Upload);
    // Waiting in its loader, the instrument cannot show whose it is, and a script answers no
    // question: the arguments that name it are needed.
    EXPECT_EQ(cut.last.exitStatus, kExitRunWithArguments);
    ASSERT_FALSE(cut.last.next.finishSerial.empty());
    const RunReport& rerun = o.runs[1];
    EXPECT_FALSE(rerun.person);
    EXPECT_EQ(rerun.command.finishSerial, cut.last.next.finishSerial);
    EXPECT_EQ(rerun.command.Text(), cut.last.next.FinishArguments());
    EXPECT_EQ(rerun.result, 1);
    EXPECT_EQ(rerun.last.exitStatus, kExitUpdated);
}

// What a run says of itself is checked against what the sweep knows: a result that says
// something else than what happened is a violation. Each lie below is told by editing the result
// the sweep reads, on a scenario that passes unedited.
TEST(SweepOracle, CatchesAResultThatNamesAnotherStepThanTheFaultStruck) {
    RunnerOptions options = PlainValues();
    options.editResult = [](std::size_t run, UpdateResult& r) {
        if (run == 1) r.endedIn = UpdateStep::Erase;
    };
    EXPECT_THAT(Lines(RunScenario(Case("HQ/cut/write:150"), options).violations),
                HasSubstr("run 1 (A) ended in step \"erase\", but the power cut struck in step \"upload\""));
    options.editResult = [](std::size_t run, UpdateResult& r) {
        if (run == 1) r.endedIn = UpdateStep::Capture;
    };
    EXPECT_THAT(Lines(RunScenario(Case("HQ/stop/3"), options).violations),
                HasSubstr("run 1 (A) ended in step \"capture\", but the operator's stop struck in step \"connect\""));
}

TEST(SweepOracle, CatchesAnExit5ThatTheSameCommandDoesNotFinish) {
    RunnerOptions options = PlainValues();
    // The instrument waits in its loader: only the arguments that name its update finish it.
    options.editResult = [](std::size_t run, UpdateResult& r) {
        if (run != 1) return;
        r.exitStatus = kExitRunAgain;
        r.next.sameCommandFinishes = true;
        r.next.finishSerial.clear();
        r.next.finishRecord.clear();
    };
    const std::string found = Lines(RunScenario(Case("HQ/cut/write:150"), options).violations);
    EXPECT_THAT(found, HasSubstr("run 1 (A) gave exit 5 (the same command finishes the update), but run 2 (A), the "
                                 "command without arguments, ended with status"));
}

TEST(SweepOracle, CatchesAnExit6WhoseArgumentsAreNotNeeded) {
    RunnerOptions options = PlainValues();
    // Stopped before anything changed, the instrument shows whose it is: the same command updates it.
    options.editResult = [](std::size_t run, UpdateResult& r) {
        if (run != 1) return;
        r.exitStatus = kExitRunWithArguments;
        r.state = InstrumentState::InLoader;
        r.next.sameCommandFinishes = false;
        r.next.finishSerial = "HQ0000001";
    };
    EXPECT_THAT(Lines(RunScenario(Case("HQ/stop/3"), options).violations),
                HasSubstr("run 1 (A) gave exit 6 naming --finish \"HQ0000001\", but the same command without them "
                          "finishes the update"));
}

TEST(SweepOracle, CatchesAWayOnThatDoesNotFinishTheUpdate) {
    RunnerOptions options = PlainValues();
    // Exit 6 with arguments that name no update here.
    options.editResult = [](std::size_t run, UpdateResult& r) {
        if (run == 1) r.next.finishSerial = "HQ0000001";
    };
    const Outcome o = RunScenario(Case("HQ/cut/write:150"), options);
    EXPECT_THAT(Lines(o.violations), HasSubstr("run 1 (A) gave exit 6 (the command with --finish \"HQ0000001\" finishes "
                                               "the update), but run 2 (A), with --finish \"HQ0000001\", ended with"))
        << Story(o);
    // The run with the wrong name says so and names the update that waits: the next finishes it.
    ASSERT_EQ(o.runs.size(), 3u) << Story(o);
    EXPECT_EQ(o.runs[2].result, 1) << Story(o);
}

// Where no argument can name the update, only a person can say which it is: the exit status
// must not send a script on, and a person takes over the reruns.
TEST(SweepOracle, CatchesAnExit6ThatNamesNoArguments) {
    RunnerOptions options = PlainValues();
    options.editResult = [](std::size_t run, UpdateResult& r) {
        if (run == 1) r.next.finishSerial.clear();
    };
    const Outcome o = RunScenario(Case("HQ/cut/write:150"), options);
    EXPECT_THAT(o.violations, ElementsAre("run 1 (A) gave exit 6, but its plan names no arguments")) << Story(o);
    ASSERT_EQ(o.runs.size(), 2u) << Story(o);
    EXPECT_TRUE(o.runs[1].person);
    EXPECT_EQ(o.runs[1].result, 1);
}

TEST(SweepOracle, CatchesAnInstrumentSaidToBeUnchangedThatChanged) {
    RunnerOptions options = PlainValues();
    options.editResult = [](std::size_t run, UpdateResult& r) {
        if (run == 1) r.state = InstrumentState::Unchanged;
    };
    const std::string found = Lines(RunScenario(Case("HQ/cut/write:150"), options).violations);
    EXPECT_THAT(found, HasSubstr("run 1 (A) gave exit 6, but says it left the instrument unchanged"));
    EXPECT_THAT(found, HasSubstr("run 1 (A) says it left the instrument unchanged, but"));
}

TEST(SweepOracle, CatchesProgressThatGoesBack) {
    RunnerOptions options = PlainValues();
    // Past the middle, the bar runs backwards.
    options.editProgress = [](std::size_t run, int position) { return run == 1 && position > 50 ? 100 - position : position; };
    EXPECT_THAT(Lines(RunScenario(Case("HQ/plain"), options).violations), HasSubstr("run 1 (A)'s progress went back from"));
}

// The same through the updater itself: a plan that says the same command finishes an update only
// the arguments that name it finish. (The hook acts where the plan decides it; a build whose plan
// does not read the hook yet gives exit 6 as before, and the test says so.)
TEST(SweepOracle, CatchesAPlanThatForgetsTheArguments) {
    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::PlanForgetsArguments));
    const Outcome o = RunScenario(Case("HQ/cut/write:150"), PlainValues());
    ASSERT_FALSE(o.runs.empty());
    ASSERT_TRUE(o.runs[0].ended);
    if (o.runs[0].last.exitStatus == kExitRunWithArguments) GTEST_SKIP() << "the plan does not read the hook";
    EXPECT_THAT(Lines(o.violations), HasSubstr("run 1 (A) gave exit 5 (the same command finishes the update), but"));
}

// A plan that takes the serial number as back when it was never written: the run says exit 5, and
// the same command, run next, finds the new code without a serial number and has to ask whose
// update it is. That it then finishes (the port names it) does not make the 5 true.
TEST(SweepOracle, CatchesAnExit5WhoseNextRunHasToAsk) {
    const Outcome plain = RunScenario(Case("HQ/silent/before:always"), PlainValues());
    ASSERT_FALSE(plain.runs.empty());
    ASSERT_TRUE(plain.runs[0].ended) << Story(plain);
    EXPECT_EQ(plain.runs[0].last.exitStatus, kExitRunWithArguments) << Story(plain);
    EXPECT_THAT(plain.violations, IsEmpty()) << Story(plain);

    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::PlanTakesSerialAsBack));
    const Outcome o = RunScenario(Case("HQ/silent/before:always"), PlainValues());
    EXPECT_THAT(Lines(o.violations),
                HasSubstr("run 1 (A) gave exit 5 (the same command finishes the update), but run 2 (A), the command "
                          "without arguments, had to ask whose update the instrument is, with nobody to answer"))
        << Story(o);
}

TEST(SweepOracle, CatchesAHistoryThatNeverSaysAnUpdateEnded) {
    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::HistoryForgetsEnd));
    const Outcome o = RunScenario(Case("HQ/plain"), PlainValues());
    EXPECT_THAT(Lines(o.violations), HasSubstr("its history entry does not say so"));
}

}  // namespace

// The sweep's own proof: a scenario runs the same way every time, and its checks catch an updater
// that loses settings. A sweep that finds nothing because it checks nothing is the failure feared
// most here, so each fault hook of the test build must make the sweep report violations on
// scenarios it passes without them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/FaultHooks.h"
#include "tests/sweep/Runner.h"
#include "tests/sweep/Scenario.h"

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

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

TEST(SweepCases, EveryKindReadsBackAsItWasWritten) {
    for (const char* id : {"HQ/plain", "HQ/cut/erase:3", "PMF/cut/write:12", "ORLN/cut/restart:1", "SKVA/cut/command:16",
                           "HQ/die/412", "HQ/stop/35", "HQ/noise/0.003:7", "HQ/damage/write:100/settings:flip:57",
                           "HQ/damage/restart:1/record:delete", "SKVA/second/command:16/healthy",
                           "HQ/second/write:147/loader"}) {
        Scenario s;
        std::string error;
        ASSERT_TRUE(ParseCaseId(id, &s, &error)) << error;
        EXPECT_EQ(CaseId(s), id);
    }
    for (const char* bad : {"", "HQ", "XX/plain", "HQ/cut", "HQ/cut/write:0", "HQ/cut/fly:3", "HQ/die/x",
                             "HQ/noise/2:1", "HQ/damage/write:1/settings:flip", "HQ/damage/write:1/log:delete",
                             "HQ/second/write:1/other", "HQ/plain/1"}) {
        Scenario s;
        std::string error;
        EXPECT_FALSE(ParseCaseId(bad, &s, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SweepRuns, TheSameScenarioRunsTheSameWayByteForByte) {
    for (const char* id : {"HQ/noise/0.003:7", "ORLN/cut/write:40", "HQ/die/300"}) {
        const Outcome first = RunScenario(Case(id));
        const Outcome again = RunScenario(Case(id));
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
    const Outcome cut = RunScenario(Case("HQ/cut/write:100"));
    ASSERT_GE(cut.runs.size(), 2u);
    EXPECT_EQ(cut.runs[0].writes, 100);
    EXPECT_LT(cut.runs[0].result, 0);
    EXPECT_EQ(cut.runs.back().result, 1);

    const Outcome died = RunScenario(Case("HQ/die/200"));
    ASSERT_GE(died.runs.size(), 2u);
    EXPECT_TRUE(died.runs[0].hostDied);
    EXPECT_EQ(died.runs.back().result, 1);

    const Outcome stopped = RunScenario(Case("HQ/stop/3"));
    ASSERT_GE(stopped.runs.size(), 2u);
    EXPECT_EQ(stopped.runs[0].stopEffect, "before-any-change");
    EXPECT_EQ(stopped.runs[0].erases, 0);
}

// Scenarios the updater passes: with a fault hook on, the sweep must see the damage.
const char* kCleanCases[] = {"HQ/plain", "HQ/cut/write:150", "HQ/cut/restart:1", "HQ/die/380"};

TEST(SweepOracle, PassesTheScenariosTheUpdaterGetsRight) {
    for (const char* id : kCleanCases) EXPECT_THAT(RunScenario(Case(id)).violations, IsEmpty()) << id;
}

TEST(SweepOracle, CatchesARestoreThatSkipsASetting) {
    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::RestoreSkipsASetting));
    const Outcome o = RunScenario(Case("HQ/plain"));
    EXPECT_THAT(Lines(o.violations), HasSubstr("reported success, but setting"));
    for (const char* id : kCleanCases) EXPECT_THAT(RunScenario(Case(id)).violations, Not(IsEmpty())) << id;
}

TEST(SweepOracle, CatchesARecordThatForgetsItsStage) {
    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::RecordForgetsStage));
    // Once the new firmware is in with its settings blank, a record that still says nothing has
    // changed makes the next run start anew and lose them.
    const Outcome o = RunScenario(Case("HQ/cut/restart:1"));
    EXPECT_THAT(o.violations, Not(IsEmpty())) << Lines(o.violations);
}

TEST(SweepOracle, CatchesAHistoryThatNeverSaysAnUpdateEnded) {
    FaultsOn on(static_cast<uint32_t>(faulthook::Fault::HistoryForgetsEnd));
    const Outcome o = RunScenario(Case("HQ/plain"));
    EXPECT_THAT(Lines(o.violations), HasSubstr("its history entry does not say so"));
}

}  // namespace

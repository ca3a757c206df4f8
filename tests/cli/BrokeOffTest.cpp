// An update that breaks off with an error of the updater's own (an exception), on the command
// line: the exit status and the words are the plan's for the port, as after any other
// interruption, and doing what they say finishes the update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/UpdateOutcome.h"
#include "sim/State.h"
#include "tests/cli/RunCli.h"
#include "tests/support/SimBench.h"
#include "tests/support/UpdateChanges.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(CliBrokeOff, SaysWhatTheNextRunDoesAndThatFinishesTheUpdate) {
    SimBench bench("HQ", "1.50");
    bench.Start();
    const sim::InstrumentState before = bench.State();
    // The port's second open in the run (once the loader has started) throws, as an error inside
    // the updater would; a run opens it again after the new program starts.
    int opens = 0;
    bench.Virtual()->portGone = [&opens] {
        if (++opens == 2) throw std::runtime_error("planted");
        return false;
    };
    const CliRun broke = RunArgs({"--port", bench.Port(), "--work-folder", bench.Work(), "--yes"});
    ASSERT_GE(opens, 2) << broke.out << broke.err;
    const std::string said = broke.out + broke.err;
    EXPECT_THAT(said, HasSubstr("Internal Error: planted"));
    // A script answers no question of whose update this is: only the serial number named finishes
    // it, and the words say exactly that, never that the same command alone does.
    ASSERT_EQ(broke.status, kExitRunWithArguments) << said;
    const std::string finish = "--finish \"" + before.settings.value("serial_number", std::string()) + "\"";
    EXPECT_THAT(said, HasSubstr(finish));
    EXPECT_THAT(said, Not(HasSubstr("run the same command again to finish")));

    bench.Virtual()->portGone = nullptr;
    const CliRun again = RunArgs({"--port", bench.Port(), "--work-folder", bench.Work(), "--yes", "--finish",
                                  before.settings.value("serial_number", std::string())});
    EXPECT_EQ(again.status, kExitUpdated) << again.out << again.err;
    const sim::InstrumentState after = bench.State();
    EXPECT_EQ(after.identity, "HQ 1.58");
    EXPECT_TRUE(after.codeGood);
    EXPECT_EQ(after.settings, updatechanges::SettingsAfterUpdate("HQ", before.settings, after.settings));
}

}  // namespace

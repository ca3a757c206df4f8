// The serial driver as it is on every system, without a port: its refusals on a closed port, its
// clock and the event pump's thread.
#include "platform/SerialPort.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Status.h"
#include "platform/PortStatus.h"
#include "tests/platform/SerialPortTestSupport.h"

using ::testing::HasSubstr;

namespace {

using ClosedPortTest = LoggedPortTest;

TEST_F(ClosedPortTest, EveryOperationFailsWithTheDriverTag) {
    char dst[16];
    uint32_t count = 99;
    EXPECT_EQ(DSHostBaud(&sp, 9600), status::port::kNeverOpened);
    EXPECT_EQ(DSWrite(&sp, "x", 1, &count), status::port::kFailed);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DSWait(&sp, 10, '>'), status::port::kFailed);
    count = 99;
    EXPECT_EQ(DSRead(&sp, dst, sizeof dst, &count), status::port::kFailed);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DSFlush(&sp, FlushMode::AllInput), 0);
    EXPECT_EQ(DSClose(&sp), 0);

    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(Line("TovoSerial", "DSWrite tried to write to a closed port")));
    EXPECT_THAT(text, HasSubstr(Line("TovoSerial", "DSWait tried to operate on a closed port")));
    EXPECT_THAT(text, HasSubstr(Line("TovoSerial", "DSRead tried to read from a closed port")));
}

TEST(TimingTest, MillisecondClockFollowsRealTime) {
    const uint32_t before = DSMilliseconds();
    DSDelay(50);
    const uint32_t passed = DSMilliseconds() - before;
    EXPECT_GE(passed, 50u);
    EXPECT_LT(passed, 250u);
}

// A window's pump is the window's thread's: an update that runs on another thread at the same
// time neither calls it nor takes it away, and has a pump of its own if it installs one.
TEST(EventPumpTest, APumpRunsOnlyOnTheThreadThatInstalledIt) {
    PumpGuard guard;
    int windowPumps = 0;
    SetEventPump([&] { ++windowPumps; });

    int otherPumps = 0;
    std::thread other([&] {
        DSDelay(300);
        RunEventPump();
        SetEventPump([&] { ++otherPumps; });
        DSDelay(300);
        SetEventPump({});
    });
    other.join();
    EXPECT_EQ(windowPumps, 0) << "another thread's waits ran the window's pump";
    EXPECT_GT(otherPumps, 5) << "a thread's own pump runs in its delays";

    DSDelay(300);
    EXPECT_GT(windowPumps, 5) << "the window's pump is still installed on its own thread";
}

}  // namespace

// The serial driver as it is on every system, without a port: its refusals on a closed port and
// its clock.
#include "platform/SerialPort.h"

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

}  // namespace

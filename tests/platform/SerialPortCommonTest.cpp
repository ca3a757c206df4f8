// The serial driver as it is on every system, without a port: its refusals of a closed port and
// of a path that is no port, its clock and the event pump's thread.
#include "platform/SerialPort.h"

#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Status.h"
#include "platform/PortStatus.h"
#include "tests/platform/SerialPortTestSupport.h"

using ::testing::HasSubstr;

namespace {

using ClosedPortTest = LoggedPortTest;
using NoSerialPortTest = LoggedPortTest;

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

// A path that is no serial port is told apart from a port that is missing or silent, so that
// nobody is sent to check a cable; a file or a folder is not even opened.
TEST_F(NoSerialPortTest, AFileOrAFolderIsRefusedBeforeItIsOpened) {
    const std::string file = dir.file("plain");
    WriteWholeFile(file, "x");
    const std::string folder = dir.file("folder");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    struct {
        std::string path;
        std::string kind;
    } cases[] = {
        {file, "a regular file"},
        {folder, "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DSOpen(&sp, c.path.c_str(), 9600), status::port::kNotSerial);
        EXPECT_EQ(sp.port, kNoPort);
        EXPECT_THAT(LogText(), HasSubstr(Line(c.path, "DSOpen failed to open comm port: " + c.path + " is " + c.kind +
                                                          ", not a serial port")));
    }
    EXPECT_EQ(ReadWholeFile(file), "x");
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

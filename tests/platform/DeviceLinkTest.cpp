/*
 * Checks the state a DeviceLink starts in, and that a serial port left open is closed when the
 * record holding it is destroyed. Both destruction tests prove the close the same way: a fresh
 * SerialPort opens the same scripted peer again, which must succeed once the earlier holder is
 * gone.
 */
#include "protocol/DeviceLink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/LogFile.h"
#include "core/Status.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

using ::testing::HasSubstr;

namespace {

TEST(DeviceLinkTest, ConstructionSetsTheDefaults) {
    TempDir dir;
    LogFile log(dir.file("log.txt").c_str(), LOG_TRACE, true);
    // One log is passed in, and the test expects it to serve as both the general log and the
    // command log.
    DeviceLink link(&log);

    EXPECT_EQ(link.initStatus, status::kOk);
    EXPECT_EQ(link.log, &log);
    EXPECT_EQ(link.cmdLog, &log);
    EXPECT_EQ(link.port, -1);
    EXPECT_EQ(link.baud, 0u);
    EXPECT_TRUE(link.portName.empty());
    EXPECT_FALSE(link.options.keepPortOpen);
    EXPECT_EQ(link.options.triesDirect, 3u);
    EXPECT_EQ(link.options.triesRadio, 5u);
    EXPECT_FALSE(link.options.reportProgress);
    EXPECT_EQ(link.options.echoMode, 0);
    EXPECT_EQ(link.options.extraWaitMs, 0u);
    EXPECT_EQ(link.connectParams.linkKind, kLinkNone);
    EXPECT_EQ(link.deviceCounter, 0);
    ASSERT_NE(link.replyBuffer, nullptr);
    EXPECT_EQ(link.replyBuffer[0], '\0');
    EXPECT_EQ(link.readBuffer[0], '\0');
}

TEST(DeviceLinkTest, DestructionClosesAPortStillOpen) {
    TempDir dir;
    LogFile log(dir.file("log.txt").c_str(), LOG_TRACE, true);
    ScriptedPeer peer;
    {
        DeviceLink link(&log);
        ASSERT_EQ(DSOpen(&link, peer.Path().c_str(), 9600), 1);
    }
    // The close is logged under the peer's path before the reopen below shows that the port is
    // free again.
    EXPECT_THAT(ReadWholeFile(log.Path()), HasSubstr(" - " + peer.Path() + ": DSClose closed comm port\r\n"));
    SerialPort next;
    EXPECT_EQ(DSOpen(&next, peer.Path().c_str(), 9600), 1);
    DSClose(&next);
}

// Any record with a port, not only the link and the loader host, closes it when it goes: the
// port is free for the next program at once.
TEST(SerialPortRecord, DestructionClosesAPortStillOpen) {
    ScriptedPeer peer;
    {
        SerialPort first;
        ASSERT_EQ(DSOpen(&first, peer.Path().c_str(), 9600), 1);
    }
    SerialPort next;
    EXPECT_EQ(DSOpen(&next, peer.Path().c_str(), 9600), 1);
}

}  // namespace

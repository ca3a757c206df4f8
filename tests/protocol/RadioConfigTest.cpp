/*
 * Drives Kx4Config over a radio-kind link opened with one try, against a peer that follows a
 * script of AT exchanges: "+++" to enter command mode, one AT command per requested setting, ATWR
 * to save when setting, and ATCN to leave. Each test checks the returned status, the mask left
 * behind, the bytes the peer received and the log lines. On return the mask holds only the
 * settings that succeeded: it is cleared when nothing worked and keeps just the channel bit when
 * only the channel was read.
 */
#include "protocol/RadioConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Status.h"
#include "protocol/CommandStatus.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

// Because "+++" is always answered with ERROR, the peer receives "+++" twice and no AT command
// after it. The call gives kNoCommandMode, clears the whole mask and logs code -34.
TEST(Kx4Config, NeverInCommandModeSendsNoAtCommand) {
    ProtocolRig rig(1, kLinkRadio);
    rig.peer.Whenever("+++", "\rERROR\r");
    int32_t channel = 3, subchannel = 4;
    uint32_t mask = kRadioChannelBit | kRadioSubchannelBit;
    EXPECT_EQ(Kx4Config(&rig.link, &channel, &subchannel, nullptr, SettingMode::Set, &mask), status::command::kNoCommandMode);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(rig.peer.Received(), "++++++");
    EXPECT_TRUE(rig.Logged("Kx4Config failed to get into AT command mode: -34 ("));
}

// The "+++" reply comes only after a 50 ms pause. Channel 6 goes out as ATHP6 and subchannel
// 0xFFFF as ATDTFFFF, in hex, although the log prints it in decimal as 65535. ATWR must come
// before ATCN for WaitDone to pass.
TEST(Kx4Config, SetsAndSavesTheChannels) {
    ProtocolRig rig(1, kLinkRadio);
    rig.peer.Expect("+++").Pause(50).Send("OK\r");
    rig.peer.Expect("ATHP6\r").Send("OK\r").Expect("ATDTFFFF\r").Send("OK\r");
    rig.peer.Expect("ATWR\r").Send("OK\r").Expect("ATCN\r").Send("OK\r");
    int32_t channel = 6, subchannel = 0xFFFF;
    uint32_t mask = kRadioChannelBit | kRadioSubchannelBit;
    EXPECT_EQ(Kx4Config(&rig.link, &channel, &subchannel, nullptr, SettingMode::Set, &mask), 1);
    EXPECT_EQ(mask, 0xC00u);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged("Kx4Config set rch to 6 ("));
    EXPECT_TRUE(rig.Logged("Kx4Config set rsch to 65535 ("));
    EXPECT_TRUE(rig.Logged("Kx4Config saved configuration ("));
}

// In Get mode ATHP is answered with "OK\r5\r" and ATDT with a bare "1A\r", so a value is taken
// with or without a leading OK. The ATDT value is read as hex, giving 0x1A, and the version is
// copied as text into the 9-byte buffer. No ATWR is scripted, so Get mode never saves.
TEST(Kx4Config, ReadsValuesWithOrWithoutOk) {
    ProtocolRig rig(1, kLinkRadio);
    rig.peer.Expect("+++").Send("OK\r");
    rig.peer.Expect("ATHP\r").Send("OK\r5\r").Expect("ATDT\r").Send("1A\r");
    rig.peer.Expect("ATVR\r").Send("2043\r").Expect("ATCN\r").Send("OK\r");
    int32_t channel = -1, subchannel = -1;
    char version[9] = {};
    uint32_t mask = kRadioChannelBit | kRadioSubchannelBit | kRadioVersionBit;
    EXPECT_EQ(Kx4Config(&rig.link, &channel, &subchannel, version, SettingMode::Get, &mask), 1);
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(subchannel, 0x1A);
    EXPECT_STREQ(version, "2043");
    EXPECT_EQ(mask, 0x1C00u);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged("Kx4Config found rver 2043 ("));
}

// The one requested setting is refused with ERROR, yet ATWR and ATCN still go out. The result is
// kNoCapability with an empty mask, and the log reports error -1 with count 1.
TEST(Kx4Config, NothingDoneIsNotSuccess) {
    ProtocolRig rig(1, kLinkRadio);
    rig.peer.Expect("+++").Send("OK\r");
    rig.peer.Expect("ATHP2\r").Send("\rERROR\r");
    rig.peer.Expect("ATWR\r").Send("OK\r").Expect("ATCN\r").Send("OK\r");
    int32_t channel = 2;
    uint32_t mask = kRadioChannelBit;
    EXPECT_EQ(Kx4Config(&rig.link, &channel, nullptr, nullptr, SettingMode::Set, &mask), status::command::kNoCapability);
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged("Kx4Config failed with error -1 and 1 ("));
}

// The first call reads the channel but cannot parse "zz" as a subchannel, so it returns
// kPartlyDone with only the channel bit set and logs error -35 with count 2.
TEST(Kx4Config, PartlyDoneAndStuckInCommandMode) {
    ProtocolRig rig(1, kLinkRadio);
    rig.peer.Expect("+++").Send("OK\r");
    rig.peer.Expect("ATHP\r").Send("OK\r4\r").Expect("ATDT\r").Send("zz\r");
    rig.peer.Expect("ATCN\r").Send("OK\r");
    int32_t channel = -1, subchannel = -1;
    uint32_t mask = kRadioChannelBit | kRadioSubchannelBit;
    EXPECT_EQ(Kx4Config(&rig.link, &channel, &subchannel, nullptr, SettingMode::Get, &mask), status::command::kPartlyDone);
    EXPECT_EQ(mask, kRadioChannelBit);
    EXPECT_TRUE(rig.Logged("Kx4Config could not find rsch ("));
    EXPECT_TRUE(rig.Logged("Kx4Config failed with error -35 and 2 ("));
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();

    // A second call on the same link reads the channel, but ATCN is answered with ERROR. That
    // turns the call into kRejected even though the mask still holds the channel bit.
    rig.peer.Expect("+++").Send("OK\r").Expect("ATHP\r").Send("3\r").Expect("ATCN\r").Send("\rERROR\r");
    mask = kRadioChannelBit;
    EXPECT_EQ(Kx4Config(&rig.link, &channel, nullptr, nullptr, SettingMode::Get, &mask), status::command::kRejected);
    EXPECT_EQ(mask, kRadioChannelBit);
    EXPECT_TRUE(rig.Logged("Kx4Config failed to get out of AT command mode: -34 ("));
}

}  // namespace

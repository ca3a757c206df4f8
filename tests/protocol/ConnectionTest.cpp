/*
 * Tests how a link is set up and torn down: its option limits, refused requests, the baud rate
 * change, radio module setup and the disconnect at teardown or destruction. Each test builds a
 * ProtocolRig whose scripted peer stands at the other end of the port. The test scripts the
 * commands the peer expects and the answers it sends, then calls DeviceOptions, ConnectDevice or
 * TeardownDeviceLink. Afterwards it checks the link's fields, what the peer received and what was
 * logged. The scripted steps must be in the order the code sends them, or WaitDone reports the
 * mismatch.
 */
#include "protocol/Connection.h"

#include <gtest/gtest.h>

#include <ostream>
#include <memory>
#include <string>

#include "core/Status.h"
#include "core/Text.h"
#include "protocol/CommandStatus.h"
#include "protocol/SignOn.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

// One row of the DeviceOptions limit table. expected is 1 when the values are accepted and -11
// when any one of them is out of range.
struct OptionsCase {
    const char* name;
    uint32_t triesDirect;
    uint32_t triesRadio;
    int8_t echoMode;
    uint32_t extraWaitMs;
    int32_t expected;
};

// Names the case in test listings.
inline void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }


// Runs CheckedBeforeAnythingChanges once for each OptionsCase row of the table below.
class DeviceOptionsLimits : public ::testing::TestWithParam<OptionsCase> {};

// Sets a known baseline first (7 direct tries, 11 ms extra wait), so a refused Set can be told
// apart from one that changed the options before it failed.
TEST_P(DeviceOptionsLimits, CheckedBeforeAnythingChanges) {
    const OptionsCase& c = GetParam();
    ProtocolRig rig(3, kLinkDirect, false);
    LinkOptions before;
    before.triesDirect = 7;
    before.extraWaitMs = 11;
    // The baseline leaves the other fields at LinkOptions' defaults, so those defaults must
    // themselves be within range for this Set to return 1.
    ASSERT_EQ(DeviceOptions(&rig.link, &before, SettingMode::Set), 1);

    LinkOptions options;
    options.triesDirect = c.triesDirect;
    options.triesRadio = c.triesRadio;
    options.echoMode = c.echoMode;
    options.extraWaitMs = c.extraWaitMs;
    EXPECT_EQ(DeviceOptions(&rig.link, &options, SettingMode::Set), c.expected);
    LinkOptions now;
    // Reading the options back with Get shows what the link now holds, whatever Set reported.
    EXPECT_EQ(DeviceOptions(&rig.link, &now, SettingMode::Get), 1);
    if (c.expected == 1) {
        EXPECT_EQ(now.extraWaitMs, c.extraWaitMs);
        // The rig's link is direct, so an accepted Set copies triesDirect into link.tries.
        EXPECT_EQ(rig.link.tries, now.triesDirect);
    } else {
        EXPECT_EQ(now.triesDirect, 7u);
        EXPECT_EQ(now.extraWaitMs, 11u);
    }
}

// "Largest" marks each upper limit: 12 tries of each kind, echo mode 3 and 30000 ms of extra wait.
// Each refused row goes one step past exactly one limit, or below zero for the echo mode, so each
// limit is checked alone.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceOptionsLimits,
    ::testing::Values(OptionsCase{"Defaults", 3, 5, 0, 0, 1},
                      OptionsCase{"Largest", 12, 12, 3, 30000, 1},
                      OptionsCase{"TooManyDirectTries", 13, 5, 0, 0, -11},
                      OptionsCase{"TooManyRadioTries", 3, 13, 0, 0, -11},
                      OptionsCase{"NegativeEchoMode", 3, 5, -1, 0, -11},
                      OptionsCase{"EchoModeFour", 3, 5, 4, 0, -11},
                      OptionsCase{"ExtraWaitTooLong", 3, 5, 0, 30001, -11}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// A zero try count is replaced by its default, 3 direct or 5 radio. The default is also written
// back into the caller's struct. The link is a radio link, so link.tries takes the radio count.
TEST(DeviceOptions, ZeroTriesMeanTheDefaultsAlsoForTheCaller) {
    ProtocolRig rig(3, kLinkRadio);
    LinkOptions options;
    options.triesDirect = 0;
    options.triesRadio = 0;
    EXPECT_EQ(DeviceOptions(&rig.link, &options, SettingMode::Set), 1);
    EXPECT_EQ(options.triesDirect, 3u);
    EXPECT_EQ(options.triesRadio, 5u);
    EXPECT_EQ(rig.link.tries, 5u);  // the link is a radio link
}

// Builds a direct-link request for port at baudIndex and leaves every other field at
// ConnectRequest's defaults.
ConnectRequest DirectRequest(const std::string& port, uint8_t baudIndex) {
    ConnectRequest request;
    request.portName = port;
    request.linkKind = kLinkDirect;
    request.baudIndex = baudIndex;
    return request;
}

// Kinds 20, 40, 100, 110 and 120 return -13, kind 0 returns -11 and kind 55 returns -10. The same
// -10 comes back for a null request. In each case the port stays at -1 and the peer receives
// nothing, so the check comes before any open.
TEST(ConnectDevice, RefusesLinkKindsWithoutOpening) {
    ProtocolRig rig(3, kLinkNone, false);
    const std::pair<uint8_t, int32_t> cases[] = {{20, -13}, {40, -13}, {100, -13}, {110, -13},
                                                 {120, -13}, {0, -11},  {55, -10}};
    for (const auto& [kind, expected] : cases) {
        ConnectRequest request = DirectRequest(rig.peer.Path(), 2);
        request.linkKind = kind;
        EXPECT_EQ(ConnectDevice(&rig.link, &request), expected) << int(kind);
        EXPECT_EQ(rig.link.port, -1);
    }
    EXPECT_EQ(ConnectDevice(&rig.link, nullptr), -10);
    EXPECT_TRUE(rig.peer.Received().empty());
}

// Index 0 is replaced by 2 in the caller's request and in the link's connectParams. Because the
// result is the rate the link opens at, no "set -baud" is sent.
TEST(ConnectDevice, BaudIndexZeroMeans9600) {
    ProtocolRig rig(3, kLinkNone, false);
    rig.peer.Expect("get -ver\r").Send("\rORLN 1.58\r>");
    ConnectRequest request = DirectRequest(rig.peer.Path(), 0);
    EXPECT_EQ(ConnectDevice(&rig.link, &request), 1);
    EXPECT_EQ(request.baudIndex, 2);
    EXPECT_EQ(rig.link.connectParams.baudIndex, 2);
    EXPECT_EQ(rig.link.connectParams.linkKind, kLinkDirect);
    EXPECT_EQ(rig.link.info.deviceFamily, 3);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(Count(rig.peer.Received(), "set -baud"), 0);
}

// Index 5 is set after identification by sending "set -baud 3", and the peer then switches to
// 57600. The teardown sends "set -baud 0" to return to the starting rate. It closes the port even
// with keepPortOpen set, clears that flag and resets the link kind.
TEST(ConnectDevice, FasterRateThenBackTo9600OnTeardown) {
    ProtocolRig rig(3, kLinkNone, false);
    rig.peer.Expect("get -ver\r").Send("\rHQ 1.58\r>");
    rig.peer.Expect("set -baud 3\r").Send("\rOK\r>").ExpectBaud(57600);
    {
        ConnectRequest request = DirectRequest(rig.peer.Path(), 5);
        // Set only so the teardown can be shown to ignore it.
        rig.link.options.keepPortOpen = true;  // the teardown closes it all the same
        EXPECT_EQ(ConnectDevice(&rig.link, &request), 1);
        EXPECT_EQ(request.baudIndex, 5);
        EXPECT_EQ(rig.link.baud, 57600u);
        EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    }
    rig.peer.Expect("set -baud 0\r").Send("\rOK\r>");
    TeardownDeviceLink(&rig.link);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.link.port, -1);
    EXPECT_EQ(rig.link.connectParams.linkKind, kLinkNone);
    EXPECT_FALSE(rig.link.options.keepPortOpen);
    EXPECT_TRUE(rig.Logged("DisconnectDevice successful"));
}

// With one try per exchange and no answer, ConnectDevice reports kNothingAnswers and leaves the
// port closed and the link kind at none.
TEST(ConnectDevice, NothingAnsweringClosesThePort) {
    ProtocolRig rig(1, kLinkNone, false);
    ConnectRequest request = DirectRequest(rig.peer.Path(), 2);
    EXPECT_EQ(ConnectDevice(&rig.link, &request), status::command::kNothingAnswers);
    EXPECT_EQ(rig.link.port, -1);
    EXPECT_EQ(rig.link.connectParams.linkKind, kLinkNone);
    // Silence on a single-try link is asked again: four attempts in all.
    EXPECT_EQ(Count(rig.peer.Received(), "get -ver\r"), 4);
}

// Opening a port that does not exist fails with a negative code, and the link keeps kind none.
TEST(ConnectDevice, MissingPortFailsUnconnected) {
    ProtocolRig rig(3, kLinkNone, false);
    ConnectRequest request = DirectRequest("/dev/hendle-no-such-port", 2);
    EXPECT_LT(ConnectDevice(&rig.link, &request), 0);
    EXPECT_EQ(rig.link.connectParams.linkKind, kLinkNone);
}

// A radio request with configureRadio first puts the module into command mode with "+++". Here the
// NAK answer is not "OK", so the code stops with kNoCommandMode before any login and closes the
// port.
TEST(ConnectDevice, RadioModuleThatNeverAnswersStopsBeforeLogin) {
    ProtocolRig rig(1, kLinkNone, false);
    rig.link.options.triesRadio = 1;
    // An answer that ends the wait without "OK" keeps the test quick.
    rig.peer.Whenever("+++", "\rNAK\r");
    ConnectRequest request = DirectRequest(rig.peer.Path(), 2);
    request.linkKind = kLinkRadio;
    request.configureRadio = true;
    request.radioParam1 = 3;
    request.radioParam2 = 0x1A;
    EXPECT_EQ(ConnectDevice(&rig.link, &request), status::command::kNoCommandMode);
    EXPECT_EQ(rig.link.port, -1);
    EXPECT_EQ(rig.link.connectParams.linkKind, kLinkNone);
    // Two escapes with triesRadio at 1 show that the escape is tried a second time before giving
    // up.
    EXPECT_EQ(rig.peer.Received(), "++++++");
    // -23 is the command-mode failure code as the log prints it.
    EXPECT_TRUE(rig.Logged("Kx4Config failed to get into AT command mode: -23 ("));
}

// The module is set up in this order: escape, ATHP with radioParam1 in decimal, ATDT with
// radioParam2 in hex (0x1A gives "1A"), ATWR and ATCN. Then "query" gets the site name, which is
// sent in "login" and copied into request.user. The radio link ends at baud index 2 whatever was
// asked, here 6.
TEST(ConnectDevice, RadioLinkConfiguresTheModuleThenQueries) {
    ProtocolRig rig(1, kLinkNone, false);
    rig.link.options.triesRadio = 1;
    rig.peer.Expect("+++").Send("OK\r");
    rig.peer.Expect("ATHP3\r").Send("OK\r").Expect("ATDT1A\r").Send("OK\r");
    rig.peer.Expect("ATWR\r").Send("OK\r").Expect("ATCN\r").Send("OK\r");
    rig.peer.Expect("\rquery\r").Send("SITE_07\r>").Expect("login SITE_07\r", 4000).Send("\rOK\r>");
    ConnectRequest request = DirectRequest(rig.peer.Path(), 6);
    request.linkKind = kLinkRadio;
    request.configureRadio = true;
    request.radioParam1 = 3;
    request.radioParam2 = 0x1A;
    EXPECT_EQ(ConnectDevice(&rig.link, &request), 1);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_STREQ(request.user, "SITE_07");
    EXPECT_EQ(request.baudIndex, 2);
    EXPECT_EQ(rig.link.tries, 1u);
}

// A DeviceLink built on a bare LogFile, without a rig, disconnects on destruction. Its destructor
// sends "set -baud 0" and writes the same success line as TeardownDeviceLink.
TEST(DeviceLinkTeardown, DestroyingAConnectedLinkDisconnects) {
    TempDir dir;
    LogFile log(dir.file("log.txt").c_str(), LOG_TRACE, true);
    ScriptedPeer peer;
    peer.Expect("get -ver\r").Send("\rORLN 1.58\r>");
    // Index 4 sends device code 2 at 38400; together with index 5 and code 3 above, the code sent
    // is two below the index in both cases.
    peer.Expect("set -baud 2\r").Send("\rOK\r>").ExpectBaud(38400);
    peer.Expect("set -baud 0\r").Send("\rOK\r>");
    {
        DeviceLink link(&log);
        LinkOptions options;
        // Default options are applied before the link connects.
        ASSERT_EQ(DeviceOptions(&link, &options, SettingMode::Set), 1);
        ConnectRequest request = DirectRequest(peer.Path(), 4);
        ASSERT_EQ(ConnectDevice(&link, &request), 1);
    }
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_NE(ReadWholeFile(dir.file("log.txt")).find("DisconnectDevice successful"), std::string::npos);
}

}  // namespace

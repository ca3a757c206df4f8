/*
 * Drives the sign-on commands through a ProtocolRig, whose scripted peer answers each expected
 * line and records what the host sent, while the rig keeps the log for checking. Scripts are
 * queued with Expect/Send, WaitFor or Whenever before the call under test. They are consumed in
 * order, and WaitDone then confirms every queued step was met. The tests cover name checks, the
 * baud tables, setting the rate, login and query, the wake train with its progress hook, the whole
 * DeviceLogin sequence and disconnecting. The progress hook is process-wide, so each test that
 * installs one clears it with SetProgressHook(nullptr) before it ends.
 */
#include "protocol/SignOn.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/Status.h"
#include "core/Text.h"
#include "protocol/CommandStatus.h"
#include "protocol/DeviceCommand.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

TEST(CheckDeviceName, Codes) {
    // Each pair is a name and the code CheckDeviceName must return, 1 meaning accepted. "login"
    // and "OK" give -52 while "Login" passes, so the reserved-word match is case sensitive. Eight
    // characters pass and nine give -54. Tab, space, 0x7f and 0xff give -50, but 0xe9 gives -56.
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {nullptr, -53},      {"", -53},           {"NINECHARS", -54}, {"login", -52},
        {"OK", -52},         {"Login", 1},        {"A:B", -51},       {"A B", -50},
        {"A\tB", -50},       {"A\x7f", -50},      {"A\xff", -50},     {"A\xe9", -56},
        {"A?", -51},         {"A\\B", -51},       {"A,B", -51},       {"SITE_07", 1},
        {"12345678", 1},
    };
    // Streaming the name tags any failure with its case; a null name is printed as "(null)"
    // because streaming a null char pointer is undefined.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(CheckDeviceName(nullptr, name), expected) << (name ? name : "(null)");
}

// BaudRateForIndex maps a host index to a rate and gives 0 at index 0, at 9 and at -1.
// BaudRateCode maps a rate to the device's code, with -1 for rates that have none.
TEST(BaudTables, IndexesAndCodes) {
    EXPECT_EQ(BaudRateForIndex(0), 0u);
    EXPECT_EQ(BaudRateForIndex(2), 9600u);
    EXPECT_EQ(BaudRateForIndex(8), 460800u);
    EXPECT_EQ(BaudRateForIndex(9), 0u);
    EXPECT_EQ(BaudRateForIndex(-1), 0u);
    EXPECT_EQ(BaudRateCode(9600), 0);
    EXPECT_EQ(BaudRateCode(115200), 4);
    EXPECT_EQ(BaudRateCode(460800), 6);
    EXPECT_EQ(BaudRateCode(1200), -1);
    EXPECT_EQ(BaudRateCode(14400), -1);
}

// The peer has no script, so the device says nothing after the switch to 9600, yet the call
// reports 1; the line carries code 0, the code for 9600.
TEST(SetBaudCommand, SilenceWhenGoingTo9600IsSuccess) {
    ProtocolRig rig(1);
    rig.link.info.okStyle = 1;
    EXPECT_EQ(SetBaudCommand(&rig.link, 9600), 1);
    EXPECT_EQ(rig.peer.Received(), "set -baud 0\r");
}

// 14400 has no device code (-1 above), so it is logged, replaced by 9600 and sent as code 0, and
// the OK reply completes the exchange.
TEST(SetBaudCommand, UnsupportedRateSendsCodeZero) {
    ProtocolRig rig(3);
    rig.link.info.okStyle = 1;
    rig.peer.Expect("set -baud 0\r").Send("\rOK\r>");
    EXPECT_EQ(SetBaudCommand(&rig.link, 14400), 1);
    EXPECT_TRUE(rig.Logged("SetBaudCommand: unsupported baud rate 14400, using 9600"));
    EXPECT_TRUE(rig.Logged("SetBaudCommand set device baud rate to 9600 ("));
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

// With this device name the command returns kNoCapability before writing anything to the line.
TEST(SetBaudCommand, OlderCommandSetCannot) {
    ProtocolRig rig(3);
    rig.link.info.deviceName = "OLDONE";
    EXPECT_EQ(SetBaudCommand(&rig.link, 19200), status::command::kNoCapability);
    EXPECT_TRUE(rig.peer.Received().empty());
    EXPECT_TRUE(rig.Logged("SetBaudCommand: device (OLDONE) can't change baud rate"));
}

// 19200 is sent as code 1. The rig built with 2 gives two exchanges (RuleHits 2), and the final
// kUnparsable is logged as error -30.
TEST(SetBaudCommand, PromptWithoutOkIsRetriedThenFails) {
    ProtocolRig rig(2);
    rig.link.info.okStyle = 1;
    // The prompt carries no "K", so each exchange waits out its time-out.
    rig.peer.Whenever("set -baud 1\r", "\r>");
    EXPECT_EQ(SetBaudCommand(&rig.link, 19200), status::kUnparsable);
    EXPECT_EQ(rig.peer.RuleHits(0), 2);
    EXPECT_TRUE(rig.Logged("SetBaudCommand failed (heard prompt): trying again ("));
    EXPECT_TRUE(rig.Logged("SetBaudCommand failed with error -30 ("));
}

// Three logins reach the wire in queue order: an empty name sends a bare "login", and a name
// follows after a space. The nine-character name is refused before sending, so "login" is counted
// 3 times, not 4.
TEST(LoginCommand, NamesAndReplies) {
    ProtocolRig rig(1);
    rig.peer.Expect("login\r").Send("\rOK\r>");
    EXPECT_EQ(LoginCommand(&rig.link, ""), 1);
    rig.peer.Expect("login SITE_07\r").Send("\r\r>");
    EXPECT_EQ(LoginCommand(&rig.link, "SITE_07"), 1);  // an empty answer still logs in
    rig.peer.Expect("login\r").Send("\rWelcome to the site\r>");
    EXPECT_EQ(LoginCommand(&rig.link, nullptr), status::kUnparsable);  // prompt cut off at 9
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(LoginCommand(&rig.link, "NINECHARS"), status::command::kNameTooLong);
    EXPECT_TRUE(rig.Logged("LoginCommand: Device name NINECHARS is wrong length (9 characters)"));
    EXPECT_EQ(Count(rig.peer.Received(), "login"), 3);
}

TEST(QueryCommand, ReadsTheAnsweringName) {
    ProtocolRig rig(3, kLinkRadio);
    // A first answer that is no device name is asked again.
    rig.peer.Expect("\rquery\r").Send("get\r").Expect("\rquery\r").Send("SITE_07\r>");
    // Nine bytes hold the longest accepted name, eight characters, plus its terminator.
    char name[9] = {};
    EXPECT_EQ(QueryCommand(&rig.link, name, 1), 1);
    EXPECT_STREQ(name, "SITE_07");
    // Both exchanges, the rejected answer and the good one, happen within the link's three tries.
    EXPECT_EQ(rig.link.tries, 3u);
    EXPECT_TRUE(rig.Logged("QueryCommand heard from: SITE_07 ("));
}

// An echo of the query itself makes QueryCommand stop after one exchange with kRelayActive rather
// than use up its remaining tries.
TEST(QueryCommand, EchoMeansARelay) {
    ProtocolRig rig(3, kLinkRadio);
    rig.peer.Whenever("\rquery\r", "\rquery\r");
    char name[9] = {};
    EXPECT_EQ(QueryCommand(&rig.link, name, 1), status::command::kRelayActive);
    EXPECT_EQ(rig.peer.RuleHits(0), 1);
    EXPECT_EQ(rig.link.tries, 3u);
    EXPECT_TRUE(rig.Logged("QueryCommand is hearing \"query\" -- a relay must be active ("));
}

// With reportProgress set, the hook is called before the first send with (3, 1, 4). Returning
// false cancels, so nothing reaches the wire. A third argument of 0 is refused with
// kMissingArgument.
TEST(QueryCommand, CancelledByTheProgressHook) {
    ProtocolRig rig(3, kLinkRadio);
    rig.link.options.reportProgress = true;
    std::vector<std::tuple<int, int, int>> calls;
    SetProgressHook([&](int32_t total, int32_t done, int32_t phase) {
        calls.emplace_back(total, done, phase);
        return false;
    });
    char name[9] = {};
    EXPECT_EQ(QueryCommand(&rig.link, name, 1), status::command::kCancelled);
    SetProgressHook(nullptr);
    EXPECT_EQ(calls, (std::vector<std::tuple<int, int, int>>{{3, 1, 4}}));
    EXPECT_TRUE(rig.peer.Received().empty());
    EXPECT_EQ(QueryCommand(&rig.link, name, 0), status::kMissingArgument);
}

// Forty carriage returns are sent, paced about 55 ms apart: the run must take at least 40*55-20 =
// 2180 ms and less than 2200+1500 = 3700 ms.
TEST(SendWake, TrainCountPaceAndProgress) {
    ProtocolRig rig(3, kLinkRadio);
    rig.link.options.reportProgress = true;
    std::vector<std::tuple<int, int, int>> calls;
    SetProgressHook([&](int32_t total, int32_t done, int32_t phase) {
        calls.emplace_back(total, done, phase);
        return true;
    });
    const uint32_t start = DSMilliseconds();
    EXPECT_EQ(SendWakeTrain(&rig.link, 40), 1);
    const uint32_t took = DSMilliseconds() - start;
    SetProgressHook(nullptr);
    ASSERT_TRUE(rig.peer.WaitReceived(40));
    EXPECT_EQ(rig.peer.Received(), std::string(40, '\r'));
    EXPECT_GE(took, 40u * 55u - 20u);
    EXPECT_LT(took, 40u * 55u + 1500u);
    // Phase 1 reports come every 18 packets (0, 18, 36), and a final phase 2 report gives the full
    // count of 40.
    EXPECT_EQ(calls, (std::vector<std::tuple<int, int, int>>{{40, 0, 1}, {40, 18, 1}, {40, 36, 1}, {40, 40, 2}}));
    EXPECT_TRUE(rig.Logged("SendWake sent 40 packets"));
    EXPECT_FALSE(rig.Logged("too slow"));
}

// A hook that takes 60 ms, longer than the pacing, is logged as too slow and not called again in
// phase 1, so calls stays at 1.
TEST(SendWake, SlowHookIsCalledOnceAndCancelStops) {
    ProtocolRig rig(3, kLinkRadio);
    rig.link.options.reportProgress = true;
    int calls = 0;
    SetProgressHook([&](int32_t, int32_t, int32_t phase) {
        if (phase == 1) {
            ++calls;
            DSDelay(60);
        }
        return true;
    });
    EXPECT_EQ(SendWakeTrain(&rig.link, 20), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(rig.Logged("SendWake executing too slow to send status (PIG status)!"));

    // This hook returns false once done reaches 18, so the second train stops there.
    SetProgressHook([&](int32_t, int32_t done, int32_t) { return done < 18; });
    EXPECT_EQ(SendWakeTrain(&rig.link, 40), status::command::kCancelled);
    SetProgressHook(nullptr);
    EXPECT_TRUE(rig.Logged("SendWake canceled by user after sending 18 of 40 packets"));
    // The peer's buffer holds both trains: 20 from the first call plus 18 before the cancel gives
    // 38.
    ASSERT_TRUE(rig.peer.WaitReceived(38));
    EXPECT_EQ(rig.peer.Received().size(), 38u);
}

// Index 6 asks for 115200, whose device code is 4. After the OK the host switches too, so the peer
// checks 115200 on its side, and the index stays at 6.
TEST(DeviceLogin, SwitchesBothEndsToTheAskedRate) {
    ProtocolRig rig(3);
    rig.peer.Expect("get -ver\r").Send("\rORLN 1.58\r>");
    rig.peer.Expect("set -baud 4\r").Send("\rOK\r>").ExpectBaud(115200);
    char name[9] = {};
    int8_t index = 6;
    EXPECT_EQ(DeviceLogin(&rig.link, name, "", &index), 1);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(rig.link.baud, 115200u);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.peer.HostBaud(), 115200u);
    EXPECT_TRUE(rig.Logged("DeviceLogin communicating with a device running ORLN 1.58 at 115200 baud"));
    rig.link.tries = 1;  // the teardown's "set -baud 0" goes unanswered here
}

// One row per fallback case; each must end with index 2 and both ends at 9600.
struct FallbackCase {
    const char* name;
    const char* version;
    int8_t index;
    const char* baudAnswer;  // null: no "set -baud" may be sent
};

// Names the case in test listings.
inline void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }


class DeviceLoginFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(DeviceLoginFallback, StaysAt9600WithIndex2) {
    const FallbackCase& c = GetParam();
    ProtocolRig rig(1);
    rig.peer.Expect("get -ver\r").Send(c.version);
    // WaitFor matches whichever code the host sends, because only the refusal row reaches this
    // step.
    if (c.baudAnswer) rig.peer.WaitFor("set -baud").Send(c.baudAnswer);
    char name[9] = {};
    int8_t index = c.index;
    EXPECT_EQ(DeviceLogin(&rig.link, name, "", &index), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(rig.link.baud, 9600u);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(Count(rig.peer.Received(), "set -baud"), c.baudAnswer ? 1 : 0);
}

// The rows cover a version reply of another family, index 2 already at 9600, index 1, index 12
// beyond the table (BaudRateForIndex gives 0 past 8), and a device that answers ERROR to the
// switch.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceLoginFallback,
    ::testing::Values(
        FallbackCase{"NoRateCapability", "\rORLX 2.04\r>", 6, nullptr},
        FallbackCase{"RestingIndex", "\rORLN 1.58\r>", 2, nullptr},
        FallbackCase{"RateTheDeviceHasNoCodeFor", "\rORLN 1.58\r>", 1, nullptr},
        FallbackCase{"IndexOutsideTheTable", "\rORLN 1.58\r>", 12, nullptr},
        FallbackCase{"DeviceRefuses", "\rORLN 1.58\r>", 6, "\rERROR\r>"}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

// With no script, silence on a direct link gives kNothingAnswers, and a null name buffer is
// refused with kMissingArgument.
TEST(DeviceLogin, SilenceOnADirectLinkIsNothingListening) {
    ProtocolRig rig(2);
    char name[9] = {};
    int8_t index = 2;
    EXPECT_EQ(DeviceLogin(&rig.link, name, "", &index), status::command::kNothingAnswers);
    EXPECT_TRUE(rig.Logged("DeviceLogin: nothing is listening over the serial port"));
    EXPECT_EQ(DeviceLogin(&rig.link, nullptr, "", &index), status::kMissingArgument);
}

// A "+BSL" reply to the version request returns kLoaderActive, logged as -80.
TEST(DeviceLogin, LoaderCodesReachTheCaller) {
    ProtocolRig rig(3);
    rig.peer.Whenever("get -ver\r", "\r+BSL");
    char name[9] = {};
    int8_t index = 2;
    EXPECT_EQ(DeviceLogin(&rig.link, name, "", &index), status::command::kLoaderActive);
    EXPECT_TRUE(rig.Logged("DeviceLogin failed with error -80"));
}

// Over the radio, an empty name buffer makes DeviceLogin query first. The answered name fills both
// the caller's buffer and link.info, and the index is forced to 2.
TEST(DeviceLogin, RadioQueriesThenLogsIn) {
    ProtocolRig rig(2, kLinkRadio);
    rig.peer.Expect("\rquery\r").Send("SITE_07\r>");
    rig.peer.Expect("login SITE_07\r", 4000).Send("\rOK\r>");  // after the 2.5 s pause
    char name[9] = {};
    int8_t index = 6;
    EXPECT_EQ(DeviceLogin(&rig.link, name, "", &index), 1);
    EXPECT_STREQ(name, "SITE_07");
    EXPECT_EQ(rig.link.info.deviceName, "SITE_07");
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

// With a known name the query is skipped. An echoed login is read as a relay after one exchange.
TEST(DeviceLogin, RadioLoginWithAKnownNameAndARelay) {
    ProtocolRig rig(2, kLinkRadio);
    rig.peer.Whenever("login SITE_07\r", "login SITE_07\r");
    char name[9] = "SITE_07";
    int8_t index = 2;
    EXPECT_EQ(DeviceLogin(&rig.link, name, "", &index), status::command::kRelayActive);
    EXPECT_EQ(rig.peer.RuleHits(0), 1);
    EXPECT_TRUE(rig.Logged("DeviceLogin thinks a relay must be active"));
}

// With no link kind, DisconnectDevice returns 0, sends nothing and leaves the port open.
TEST(DisconnectDevice, NotConnectedSendsNothing) {
    ProtocolRig rig(3, kLinkNone);
    EXPECT_EQ(DisconnectDevice(&rig.link, false), 0);
    EXPECT_TRUE(rig.peer.Received().empty());
    EXPECT_NE(rig.link.port, -1);
}

// Even when no answer comes, the name and deviceCounter are cleared, the port is closed and the
// link kind reset; with true as the second argument nothing is sent.
TEST(DisconnectDevice, QuietRadioStillClearsAndCloses) {
    ProtocolRig rig(3, kLinkRadio);
    rig.link.info.deviceName = "SITE_07";
    rig.link.deviceCounter = 4;
    EXPECT_EQ(DisconnectDevice(&rig.link, true), status::command::kNoAnswer);
    EXPECT_EQ(rig.link.info.deviceName, "");
    EXPECT_EQ(rig.link.deviceCounter, 0);
    EXPECT_EQ(rig.link.port, -1);
    EXPECT_EQ(rig.link.connectParams.linkKind, kLinkNone);
    EXPECT_TRUE(rig.peer.Received().empty());
    EXPECT_FALSE(rig.Logged("DisconnectDevice successful"));
}

// Each round sends "logout" and then "login" with the name. An OK to that login means the device
// is still there, so it retries; silence in the second round counts as success.
TEST(DisconnectDevice, RadioLogsOutUntilTheInstrumentIsQuiet) {
    ProtocolRig rig(3, kLinkRadio);
    rig.link.info.deviceName = "SITE_07";
    rig.peer.Expect("logout\r").Expect("login SITE_07\r").Send("\rOK\r>");
    rig.peer.Expect("logout\r").Expect("login SITE_07\r");
    EXPECT_EQ(DisconnectDevice(&rig.link, false), 1);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged("DisconnectDevice: Device didn't disconnect, retrying"));
    EXPECT_TRUE(rig.Logged("DisconnectDevice successful"));
    EXPECT_EQ(rig.link.port, -1);
}

// The host starts at 57600. Disconnect sends code 0, moves the host back to 9600 and resets
// okStyle, while keepPortOpen keeps the port and the direct link kind.
TEST(DisconnectDevice, DirectLinkReturnsBothEndsTo9600AndKeepsThePortWhenAsked) {
    ProtocolRig rig(3);
    rig.link.info.okStyle = 1;
    rig.link.options.keepPortOpen = true;
    ASSERT_EQ(DSHostBaud(&rig.link, 57600), 1);
    rig.peer.ExpectBaud(57600).Expect("set -baud 0\r").Send("\rOK\r>").ExpectBaud(9600);
    EXPECT_EQ(DisconnectDevice(&rig.link, false), 1);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.link.baud, 9600u);
    EXPECT_NE(rig.link.port, -1);
    EXPECT_EQ(rig.link.connectParams.linkKind, kLinkDirect);
    EXPECT_EQ(rig.link.info.okStyle, 0);
}

}  // namespace

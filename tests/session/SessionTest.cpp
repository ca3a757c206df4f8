// The session's connect, login and checks against a scripted instrument: bytes on the wire,
// status codes and log lines.
#include "session/InstrumentSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/Status.h"
#include "tests/session/SessionRig.h"
#include "tests/support/ProcessState.h"

namespace {

// Each call lacks one precondition: an empty port name, a null port name, or a null type record.
// Each must give -10, and the port must still read -1 with no byte at the peer afterwards. So
// DPConnect has to check its arguments before it opens or writes anything.
TEST(DPConnect, MissingPortNameOrTypeRecordTouchesNothing) {
    SessionRig rig(kTypeUnknown, false);
    InstrumentTypeInfo info{};
    EXPECT_EQ(DPConnect(&rig.session, "", 2, 3, &info), -10);
    EXPECT_EQ(DPConnect(&rig.session, nullptr, 2, 3, &info), -10);
    EXPECT_EQ(DPConnect(&rig.session, rig.peer.Path().c_str(), 2, 3, nullptr), -10);
    // -1 is the closed state of the link, the same value the failed-connect test expects after
    // DPConnect gives up.
    EXPECT_EQ(rig.session.link.port, -1);
    EXPECT_EQ(rig.peer.Received(), "");
}

// The scripted peer answers the version query with a carriage return, the version text and the '>'
// prompt. DPConnect must then return 1 and fill the caller's record. It must also keep the type
// index, the type's row and the parsed device info in the session, so later calls can rely on
// them.
TEST(DPConnect, IdentifiesTheReaderAndKeepsItsTypeRecord) {
    SessionRig rig(kTypeUnknown, false);
    rig.peer.Expect("get -ver\r").Send("\rHQ 1.58\r>");
    InstrumentTypeInfo info{};
    EXPECT_EQ(DPConnect(&rig.session, rig.peer.Path().c_str(), 2, 3, &info), 1);
    rig.Finish();
    EXPECT_EQ(info.type, kTypeHendle);
    // The version text "1.58" becomes the number 158: the digits either side of the dot are read
    // as one number, both in the caller's record and in deviceInfo.versionNumber below.
    EXPECT_EQ(info.version, 158u);
    EXPECT_EQ(info.supported, 1);
    EXPECT_EQ(rig.session.typeIndex, kTypeHendle);
    EXPECT_EQ(rig.session.typeInfo.bslBaud, 57600u);
    EXPECT_EQ(rig.session.deviceInfo.okStyle, 1);
    EXPECT_EQ(rig.session.deviceInfo.versionNumber, 158);
    EXPECT_STREQ(rig.session.deviceInfo.versionText, "HQ 1.58");
    EXPECT_TRUE(rig.Logged("Tovo_protocol: DPConnect successfully connected to device\r\n"));
}

// One row of the outcome table: the peer's reply to "get -ver\r", the value DPConnect must return,
// and the log text that follows the "Tovo_protocol: " prefix.
struct ConnectCase {
    const char* answer;
    int32_t expected;
    const char* logLine;
};

class DPConnectOutcome : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(DPConnectOutcome, ClassifiesWhatAnswered) {
    const ConnectCase& c = GetParam();
    SessionRig rig(kTypeUnknown, false);
    rig.peer.Whenever("get -ver\r", c.answer);
    InstrumentTypeInfo info{};
    EXPECT_EQ(DPConnect(&rig.session, rig.peer.Path().c_str(), 2, 3, &info), c.expected);
    // The whole log is streamed on a failure, so a mismatched line shows what was written instead.
    EXPECT_TRUE(rig.Logged(std::string("Tovo_protocol: ") + c.logLine + "\r\n")) << rig.Log();
    EXPECT_EQ(rig.session.typeIndex, kTypeUnknown);  // only a successful connect sets it
}

// An unrecognised type name and a recognised type with an unsupported firmware version both give
// -120, each with its own log line. A bare "+BSL" reply with no prompt gives -80.
INSTANTIATE_TEST_SUITE_P(
    Table, DPConnectOutcome,
    ::testing::Values(
        ConnectCase{"\rXYZ 1.00\r>", -120, "DPConnect this device must not be supported"},
        ConnectCase{"\rORLN 1.02\r>", -120, "DPConnect this firmware version is not supported"},
        ConnectCase{"\r+BSL", -80, "DPConnect found the TovoBSL listening (-80)"}));

// With no script the peer stays silent, so DPConnect must give up with -20 and log that it could
// not connect.
TEST(DPConnect, NothingAnsweringIsMinus20) {
    SessionRig rig(kTypeUnknown, false);
    InstrumentTypeInfo info{};
    EXPECT_EQ(DPConnect(&rig.session, rig.peer.Path().c_str(), 2, 1, &info), -20);
    EXPECT_TRUE(rig.Logged("Tovo_protocol: DPConnect couldn't connect.\r\n"));
    EXPECT_EQ(rig.session.link.port, -1);  // a failed connect closes the port again
}

// The login line and then "\r\n\r" must arrive in that order before the peer sends its OK and
// prompt, and only then does DPLogin return 1.
TEST(DPLogin, TypesTheAccessCodeAndAcceptsTheConfirmation) {
    SessionRig rig(kTypePmf);
    rig.peer.Expect("login *5827", 3000).Expect("\r\n\r").Send("\r\nOK\r\n>");
    EXPECT_EQ(DPLogin(&rig.session), 1);
    rig.Finish();
    // The expected text stops at the opening parenthesis, so whatever the log line holds after it
    // is not checked.
    EXPECT_TRUE(rig.Logged("Tovo_protocol: DPConnect successfully logged into the device ("));
}

// One logout case: the instrument row, whether DPLogout is asked to send a logout, and the exact
// bytes the peer must receive (empty when nothing may go out).
struct LogoutCase {
    int row;
    bool sendLogout;
    const char* expectedBytes;
};

class DPLogoutBytes : public ::testing::TestWithParam<LogoutCase> {};

TEST_P(DPLogoutBytes, LogsOutOnlyWhereTheTypeNeedsALogin) {
    const LogoutCase& c = GetParam();
    SessionRig rig(c.row);
    // The peer is scripted only when bytes are expected. In an empty case any write at all would
    // show up in Received and fail the comparison below.
    if (*c.expectedBytes) rig.peer.Expect(c.expectedBytes).Send("\r\n>");
    EXPECT_EQ(DPLogout(&rig.session, c.sendLogout), 1);
    rig.Finish();
    EXPECT_EQ(rig.peer.Received(), c.expectedBytes);
    // Whatever was sent, DPLogout returns 1, closes the port back to -1 and resets the link kind
    // to kLinkNone.
    EXPECT_EQ(rig.session.link.port, -1);
    EXPECT_EQ(rig.session.link.connectParams.linkKind, kLinkNone);
}

// The Hendle row gets no logout bytes even when asked. The Pmf row sends "logout\r" only when
// asked and nothing otherwise.
INSTANTIATE_TEST_SUITE_P(Table, DPLogoutBytes,
                         ::testing::Values(LogoutCase{kTypeHendle, true, ""},
                                           LogoutCase{kTypePmf, true, "logout\r"},
                                           LogoutCase{kTypePmf, false, ""}));

// True sends "post -init\r" and false sends a plain "post\r". A "Code Good!" reply gives 1 and
// "Code Corrupt!" gives -1, each with its own log line.
TEST(DPCheckFirmware, GoodAndCorruptCode) {
    SessionRig rig(kTypeHendle);
    rig.Answer("post -init\r", "Code Good!");
    EXPECT_EQ(DPCheckFirmware(&rig.session, true), 1);
    rig.Answer("post\r", "Code Corrupt!");
    EXPECT_EQ(DPCheckFirmware(&rig.session, false), -1);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("DPCheckFirmware: Device reports good firmware code!\r\n"));
    EXPECT_TRUE(rig.Logged("DPCheckFirmware: Device reports corrupt firmware code!\r\n"));
}

// Row 5 is refused with -13 before any byte reaches the instrument.
TEST(DPEraseData, NotForEveryType) {
    SessionRig rig(5);
    EXPECT_EQ(DPEraseData(&rig.session), -13);
    EXPECT_EQ(rig.peer.Received(), "");
}

// The same "yes\r" is answered three ways: "OK" gives 1, a DataFlash failure gives -65, and a
// reply holding a question mark gives -34.
TEST(DPEraseData, AnswersOfTheInstrument) {
    SessionRig rig(kTypeHendle);
    rig.Answer("yes\r", "OK");
    EXPECT_EQ(DPEraseData(&rig.session), 1);
    rig.Answer("yes\r", "DataFlash FAIL");
    EXPECT_EQ(DPEraseData(&rig.session), -65);
    rig.Answer("yes\r", "what?");
    EXPECT_EQ(DPEraseData(&rig.session), -34);  // "?" is a rejection
    rig.Finish();
    EXPECT_TRUE(rig.Logged("DPEraseData erased device data ("));
    EXPECT_TRUE(rig.Logged("DPEraseData failed due to a broken DataFlash ("));
    EXPECT_TRUE(rig.Logged("Tovo_protocol: DPEraseData failed with error -34 ("));
}

// A numeric reply is stored as the percentage and gives 1. A non-numeric reply gives -30. A null
// out-pointer gives -10.
TEST(DPCheckBattery, ReadsThePercentage) {
    SessionRig rig(kTypeHendle);
    rig.Answer("get -batt\r", "85");
    int32_t percent = 0;
    EXPECT_EQ(DPCheckBattery(&rig.session, &percent), 1);
    EXPECT_EQ(percent, 85);
    rig.Answer("get -batt\r", "full");
    EXPECT_EQ(DPCheckBattery(&rig.session, &percent), -30);
    EXPECT_EQ(DPCheckBattery(&rig.session, nullptr), -10);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("DPCheckBattery: 85% battery ("));
    EXPECT_TRUE(rig.Logged("Tovo_protocol: DPCheckBattery failed to parse battery power ("));
}

class DPSetTimeTest : public ::testing::Test {
protected:
    // Two hours east of UTC, no daylight saving: the instrument's count is local time.
    ScopedTimeZone tz_{"ABC-2"};
};

// Subtracting 7200 seconds turns UTC midnight into local midnight two hours east, so the first
// count sent is 0. One day later it is 86400.
TEST_F(DPSetTimeTest, CountsLocalSecondsSince2000) {
    SessionRig rig(kTypePmf);
    std::time_t now = 946684800 - 7200;  // local midnight, 1 January 2000
    rig.session.clock = [&] { return now; };
    rig.Ok("set -sec 0\r");
    EXPECT_EQ(DPSetTime(&rig.session), 1);
    now += 86400;
    rig.Ok("set -sec 86400\r");
    EXPECT_EQ(DPSetTime(&rig.session), 1);
    // Any reply other than the confirmation gives -30 for the same command.
    rig.Answer("set -sec 86400\r", "no");
    EXPECT_EQ(DPSetTime(&rig.session), -30);
    // Past 2038 the seconds since 1970 no longer fit 32 bits; the count since 2000 still does.
    now = std::time_t{946684800} - 7200 + 1262304000;  // local midnight, 1 January 2040
    // 1262304000 is 14610 days (forty years with their ten leap days) times 86400 seconds.
    rig.Ok("set -sec 1262304000\r");
    EXPECT_EQ(DPSetTime(&rig.session), 1);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("Tovo_protocol: DPSetTime set the time to: 0\r\n"));
    EXPECT_TRUE(rig.Logged("Tovo_protocol: DPSetTime set the time to: 86400\r\n"));
}

TEST_F(DPSetTimeTest, TypesWithoutAClockAreLeftAlone) {
    SessionRig rig(4);  // FQ: the workflow does not set its clock
    // Row 4 is refused with -13, and the peer receives nothing at all.
    EXPECT_EQ(DPSetTime(&rig.session), -13);
    EXPECT_EQ(rig.peer.Received(), "");
}

// Three times the peer sends only a prompt. GetValueString must try three times, empty the
// caller's text (which held "stale"), return -30 and log both the prompt finding and the error.
TEST(GetValueString, APromptAloneIsNoValue) {
    SessionRig rig(kTypeHendle);
    for (int i = 0; i < 3; ++i) rig.peer.Expect("get -sn\r").Send("\r>");
    std::string text = "stale";
    EXPECT_EQ(GetValueString(&rig.session, "get -sn", 2000, &text), -30);
    rig.Finish();
    EXPECT_EQ(text, "");
    // Each try sends the command with a carriage return appended, so three tries give exactly
    // three copies on the wire.
    EXPECT_EQ(rig.peer.Received(), "get -sn\rget -sn\rget -sn\r");
    EXPECT_TRUE(rig.Logged(
        "GetValueString found a leading prompt character executing command \"get -sn\" ("));
    EXPECT_TRUE(rig.Logged("GetValueString received error -30 executing command \"get -sn\" ("));
}

// The first read takes the whole reply as the value. In the second, the peer first answers
// "Error", then "R2" on the retry, and the retried value, not the error, must end up in the text.
TEST(GetValueString, TakesTheValueWhole) {
    SessionRig rig(kTypeHendle);
    rig.Answer("get -i\r", "READER0123");
    std::string text;
    EXPECT_EQ(GetValueString(&rig.session, "get -i", 2000, &text), 1);
    EXPECT_EQ(text, "READER0123");
    rig.peer.Expect("get -i\r").Send("\r\nError\r\n>");
    rig.Answer("get -i\r", "R2");
    EXPECT_EQ(GetValueString(&rig.session, "get -i", 2000, &text), 1);
    EXPECT_EQ(text, "R2");
    rig.Finish();
    EXPECT_TRUE(rig.Logged("GetValueString found get -i \"R2\" ("));
}

// A leading minus sign must be kept, so "-5" reads as the negative number -5 and is logged as it
// arrived.
TEST(GetValueLong, ReadsSignedNumbers) {
    SessionRig rig(kTypeHendle);
    rig.Answer("get -contr\r", "-5");
    long value = 0;
    EXPECT_EQ(GetValueLong(&rig.session, "get -contr", 2000, &value), 1);
    EXPECT_EQ(value, -5);
    rig.Finish();
    EXPECT_TRUE(rig.Logged("GetValueLong found get -contr \"-5\" ("));
}

// The first reply is "busy", then the confirmation. SendUntilOk must send the same command again
// and return 1, logging the first attempt as error 9.
TEST(SendUntilOk, RepeatsUntilConfirmed) {
    SessionRig rig(kTypePmf);
    rig.Answer("reset -eqn\r", "busy");
    rig.Ok("reset -eqn\r");
    EXPECT_EQ(SendUntilOk(&rig.session, "reset -eqn\r"), 1);
    rig.Finish();
    // The log shows the command's carriage return as an escape, never raw.
    EXPECT_TRUE(rig.Logged("\"reset -eqn\\r\" failed with error 9 (")) << rig.Log();
}

}  // namespace

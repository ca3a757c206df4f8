// The peer checks other tests; these check that it notices what it should.
#include "tests/support/ScriptedPeer.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/SerialPort.h"

using ::testing::HasSubstr;

namespace {

// Flushes stale input first so the reply holds only what answers this request, then waits up to
// 1000 ms for the terminator and returns however many bytes the read delivered, at most 64.
std::string Answer(SerialPort* sp, const char* request, char terminator) {
    uint32_t count = 0;
    DSFlush(sp, FlushMode::AllInput);
    DSWrite(sp, request, static_cast<uint32_t>(std::strlen(request)), &count);
    DSWait(sp, 1000, terminator);
    char reply[64];
    DSRead(sp, reply, sizeof reply, &count);
    return std::string(reply, count);
}

TEST(ScriptedPeerTest, AWrongRequestFailsTheScriptWithAReadableAccount) {
    ScriptedPeer peer;
    SerialPort sp;
    ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), 9600), 1);
    // The host writes "get -sn\r" where step 1 expects "get -ver\r", so step 1 fails and both
    // sends are left not run; the report shows the default limit of 2000 ms.
    peer.Expect("get -ver\r").Send("1.58\r>").Send("never sent");
    uint32_t count = 0;
    DSWrite(&sp, "get -sn\r", 8, &count);

    EXPECT_FALSE(peer.WaitDone());
    EXPECT_FALSE(peer.Ok());
    std::string d = peer.Diagnostic();
    EXPECT_THAT(d, HasSubstr("script FAILED"));
    EXPECT_THAT(d, HasSubstr("step 1: expect \"get -ver\\r\" within 2000 ms: FAILED: got \"get -sn\\r\" instead"));
    EXPECT_THAT(d, HasSubstr("step 2: send \"1.58\\r>\": not run"));
    EXPECT_EQ(peer.Received(), "get -sn\r");
    DSClose(&sp);
}

TEST(ScriptedPeerTest, AMissingRequestTimesOutAndSilenceIsChecked) {
    ScriptedPeer peer;
    SerialPort sp;
    ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), 9600), 1);
    // Nothing is written, so the 50 ms of silence passes and the expect for "x" then times out
    // after 100 ms.
    peer.ExpectSilence(50).Expect("x", 100);
    EXPECT_FALSE(peer.WaitDone());
    EXPECT_THAT(peer.Diagnostic(), HasSubstr("step 1: expect silence for 50 ms: ok"));
    EXPECT_THAT(peer.Diagnostic(), HasSubstr("FAILED: timed out after"));

    // A second peer shows the other side: any byte the host writes during a silence fails that
    // step.
    ScriptedPeer chatty;
    SerialPort sp2;
    ASSERT_EQ(DSOpen(&sp2, chatty.Path().c_str(), 9600), 1);
    chatty.ExpectSilence(1000);
    uint32_t count = 0;
    DSWrite(&sp2, "\x01", 1, &count);
    EXPECT_FALSE(chatty.WaitDone());
    EXPECT_THAT(chatty.Diagnostic(), HasSubstr("FAILED: host wrote \"\\x01\""));
    DSClose(&sp);
    DSClose(&sp2);
}

TEST(ScriptedPeerTest, ALateAnswerAndARuleServeRetries) {
    ScriptedPeer peer;
    SerialPort sp;
    ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), 9600), 1);
    // The 300 ms pause stays inside the 1000 ms that Answer waits for '\r'.
    peer.Expect("ping\r").Pause(300).Send("late\r");
    EXPECT_EQ(Answer(&sp, "ping\r", '\r'), "late\r");
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();

    // The rule answers every "\r" with "$", so three exchanges give three hits, and Received keeps
    // the earlier "ping\r" ahead of them.
    peer.Whenever("\r", "$");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Answer(&sp, "\r", '$'), "$");
    EXPECT_EQ(peer.RuleHits(0), 3);
    EXPECT_EQ(peer.Received(), "ping\r\r\r\r");
    DSClose(&sp);
}

TEST(ScriptedPeerTest, ReportsTheLineRateAndSurvivesTheHostReopening) {
    ScriptedPeer peer;
    SerialPort sp;
    ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), 9600), 1);
    // Unlike Expect, WaitFor lets "noise " pass before "go\r".
    peer.ExpectBaud(9600).WaitFor("go\r");
    uint32_t count = 0;
    DSWrite(&sp, "noise go\r", 9, &count);
    ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();

    DSClose(&sp);
    ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), 57600), 1);
    peer.ExpectBaud(57600, 500).Expect("again");
    DSWrite(&sp, "again", 5, &count);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_EQ(peer.Received(), "noise go\ragain");
    EXPECT_EQ(peer.HostBaud(), 57600u);

    // The line stays at 57600 after the reopen, so a check for 1200 within 100 ms fails and names
    // the rate it found.
    peer.ExpectBaud(1200, 100);
    EXPECT_FALSE(peer.WaitDone());
    EXPECT_THAT(peer.Diagnostic(), HasSubstr("expect line rate 1200 within 100 ms: FAILED: the host set 57600"));
    DSClose(&sp);
}

}  // namespace

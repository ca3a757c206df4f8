/*
 * Tests the loader host's serial link against a ScriptedPeer that checks each byte it receives and
 * replies on cue. The areas covered are checksummed command frames, hex formatting by address
 * width, judging replies, refusing requests before anything is sent, and the connect sequence.
 * That sequence sends the boot command at the firmware's rate, switches to the loader's rate,
 * sends "\r" (expecting "$"), then "P" (expecting "#"), then the "g" version request. HeldLoader
 * supplies a HostBSL that writes to a log, and Hold attaches it to the peer at a given rate. Each
 * test scripts the peer first, then calls the host and checks WaitDone, the bytes received and the
 * log lines.
 */
#include "bsl/LoaderLink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bsl/BslStatus.h"
#include "core/Status.h"
#include "platform/PortStatus.h"
#include "tests/bsl/LoaderTestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One command letter, its payload, and the exact bytes expected on the wire: letter, payload, a
// dot, four hex checksum digits and the terminator.
struct FrameCase {
    char letter;
    const char* payload;
    const char* wire;
};

// Each case builds a fresh peer and host, so no bytes from an earlier case can reach the next.
TEST(LoaderLinkTest, CommandsGoOutAsCheckSummedFrames) {
    const FrameCase cases[] = {
        {'g', "", "g.0095\r"},
        {'@', "01100", "@01100.0160\r"},
        {'X', "0FFC0", "X0FFC0.01B5\r"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.wire);
        ScriptedPeer peer;
        HeldLoader host;
        host.Hold(peer, 57600);
        // The peer accepts only this exact frame and then answers "+\r", so the expected return of
        // 2 is the length of that reply.
        peer.Expect(c.wire).Send("+\r");
        char reply[kBslReplyCapacity + 1];
        // Preloaded with 12345 to show BSLCommand overwrites it with the elapsed time, which stays
        // under a second for an immediate answer.
        uint32_t ms = 12345;
        const uint32_t n = static_cast<uint32_t>(std::strlen(c.payload));
        // An empty payload is passed as nullptr with length 0, which 'g' accepts; 'W' refuses the
        // same thing in the refusal test below.
        EXPECT_EQ(BSLCommand(host.bsl.get(), c.letter, n ? c.payload : nullptr, n, '\r', reply, &ms), 2);
        EXPECT_STREQ(reply, "+\r");
        EXPECT_LT(ms, 1000u);
        EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    }
}

TEST(LoaderLinkTest, NumbersAreFormattedByAddressWidth) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    // Every "\r" is answered with "+\r", so both commands are acknowledged without scripting each
    // frame.
    peer.Whenever("\r", "+\r");
    char reply[kBslReplyCapacity + 1];
    const uint32_t numbers[] = {0x1000, 0xABC};
    // With the extended flag each number takes five hex digits, so 0x1000 and 0xABC give "01000"
    // and "00ABC". Without it they take four digits, "1000" and "0ABC", as the second call and the
    // expected frames show.
    EXPECT_GT(BSLCommandWords(host.bsl.get(), 'X', numbers, 2, '\r', reply, nullptr, true), 0);
    EXPECT_GT(BSLCommandWords(host.bsl.get(), 'X', numbers, 2, '\r', reply, nullptr, false), 0);
    // The test waits for the combined length of both frames so the comparison never runs on a
    // partial capture.
    ASSERT_TRUE(peer.WaitReceived(Frame('X', "0100000ABC").size() + Frame('X', "10000ABC").size()));
    EXPECT_EQ(peer.Received(), Frame('X', "0100000ABC") + Frame('X', "10000ABC"));
}

// A peer answer and what BSLCommand must return: the reply length when the answer counts as an
// acknowledgement, kRefused otherwise.
struct ReplyCase {
    const char* answer;
    int32_t expected;
};

// Only the first two characters decide: "\r+" still counts, while "ERR\r" is refused like "-" and
// "?". On acknowledgement the whole reply length is returned, for example 5 for "+21+\r".
TEST(LoaderLinkTest, RepliesAreJudgedByTheirFirstTwoCharacters) {
    const ReplyCase cases[] = {
        {"+\r", 2},        // acknowledged
        {"\r+", 2},        // a stray carriage return before the acknowledgement
        {"+21+\r", 5},     // the connect answer
        {"-\r", status::bsl::kRefused},
        {"?\r", status::bsl::kRefused},
        {"ERR\r", status::bsl::kRefused},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(ShowBytes(c.answer));
        ScriptedPeer peer;
        HeldLoader host;
        host.Hold(peer, 57600);
        peer.Expect(Frame('@', "02400")).Send(c.answer);
        char reply[kBslReplyCapacity + 1];
        EXPECT_EQ(BSLCommand(host.bsl.get(), '@', "02400", 5, '\r', reply, nullptr), c.expected);
        EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    }
}

TEST(LoaderLinkTest, SilenceIsNoAnswerEvenWithAStalePlusInTheReplyBuffer) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    // The stale "+" in the buffer must not be taken as an answer; BSLCommand empties the buffer
    // and reports a port failure.
    char reply[kBslReplyCapacity + 1] = "?+ from before";
    uint32_t ms = 0;
    EXPECT_EQ(BSLCommand(host.bsl.get(), 'X', "02400", 5, '\r', reply, &ms), status::port::kFailed);
    EXPECT_STREQ(reply, "");
    // A silent peer is waited on for at least a second before giving up.
    EXPECT_GE(ms, 1000u);
    // The frame was still sent in full; only the answer is missing.
    EXPECT_EQ(peer.Received(), Frame('X', "02400"));
}

TEST(LoaderLinkTest, RequestsThatCannotBeSentAreRefusedBeforeTheWire) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    // The peer fails the test if any byte arrives within 300 ms, which proves every refusal below
    // happens before the wire.
    peer.ExpectSilence(300);
    char reply[kBslReplyCapacity + 1];
    // 512 characters is the longest payload used here; 513 is one past it.
    const std::string longest(512, 'A');
    const std::string tooLong(513, 'A');
    // 129 four-digit numbers make 516 characters, and 103 five-digit numbers make 515, both past
    // 512.
    const std::vector<uint32_t> numbers(129, 0x1234);
    HostBSL* bsl = host.bsl.get();

    EXPECT_EQ(BSLCommand(bsl, 'W', tooLong.c_str(), 513, '\r', reply, nullptr), status::bsl::kBadRequest);
    // For 'W' a missing payload is a missing argument, not an empty frame.
    EXPECT_EQ(BSLCommand(bsl, 'W', nullptr, 0, '\r', reply, nullptr), status::kMissingArgument);
    // A payload of the longest length is still refused when there is no reply buffer.
    EXPECT_EQ(BSLCommand(bsl, 'W', longest.c_str(), 512, '\r', nullptr, nullptr), status::kMissingArgument);
    EXPECT_EQ(BSLCommandWords(bsl, 'V', numbers.data(), 129, '+', reply, nullptr, false), status::bsl::kBadRequest);
    // 128 numbers of five digits would not fit one frame.
    EXPECT_EQ(BSLCommandWords(bsl, 'V', numbers.data(), 103, '+', reply, nullptr, true), status::bsl::kBadRequest);
    // Clearing portHeld makes even a valid 'g' fail as a port failure without sending.
    bsl->portHeld = false;
    EXPECT_EQ(BSLCommand(bsl, 'g', nullptr, 0, '\r', reply, nullptr), status::port::kFailed);

    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_EQ(peer.Received(), "");
}

TEST(LoaderLinkTest, ConnectBootsTheFirmwareThenOpensTheLoaderAtItsRate) {
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    // The boot command is answered at 9600, the firmware's rate. The host then moves to 57600, and
    // "$" to "\r" and "#" to "P" open the conversation before the version request. "+12+\r" yields
    // version 12.
    peer.Expect("boot REMM\r", 3000)
        .ExpectBaud(9600)
        .Send("OK\r\n>")
        .ExpectBaud(57600)
        .Expect("\r")
        .Send("$")
        .Expect("P")
        .Send("#")
        .Expect("g.0095\r")
        .Send("+12+\r");

    // The rate, progress flag and tries passed here are stored in the HostBSL, as the checks below
    // show.
    EXPECT_EQ(BSLConnect(bsl, peer.Path().c_str(), 57600, true, 3), 12);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_EQ(bsl->loaderVersion, 12);
    EXPECT_TRUE(bsl->portHeld);
    EXPECT_TRUE(bsl->reportProgress);
    EXPECT_EQ(bsl->tries, 3u);
    EXPECT_EQ(bsl->baud, 57600u);
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLInvocation successful (1 tries)")));
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLConnect connected to device running TovoBSL version 12")));

    // Close returns 1 when it released a held port and 0 when none was held, and it resets port to
    // -1.
    EXPECT_EQ(BSLClose(bsl), 1);
    EXPECT_FALSE(bsl->portHeld);
    EXPECT_EQ(bsl->port, -1);
    EXPECT_EQ(BSLClose(bsl), 0);
}

TEST(LoaderLinkTest, ConnectFindsALoaderAlreadyInConversation) {
    // The firmware's rate means nothing to a loader in conversation at its own rate: the boot
    // command goes unanswered, and the check at the loader's rate finds it.
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    // The boot command goes unanswered, but the host still moves to 57600 and sends "\r". "?\r"
    // shows the loader is active, so no "P" is sent and the version request follows at once.
    peer.Expect("boot REMM\r", 3000).ExpectBaud(57600, 3000).Expect("\r", 3000).Send("?\r").Expect("g.0095\r").Send(
        "+7+\r");

    EXPECT_EQ(BSLConnect(bsl, peer.Path().c_str(), 57600, false, 1), 7);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    // The failed invocation is only logged; connect goes on to the check at the loader's rate.
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLInvocation failed with error -112")));
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLCheck found the TovoBSL already active")));
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLConnect connected to device running TovoBSL version 7")));
    EXPECT_FALSE(bsl->loaderSilent);
}

TEST(LoaderLinkTest, ConnectOpensAConversationWithALoaderWaitingAtItsOwnRate) {
    // A loader that came up after a power cut waiting at its own rate never hears the boot
    // command sent at the firmware's; found waiting by the check, it is taken into a conversation
    // as the invocation would have, and asked its version.
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    // The "$" found by the check makes connect itself send "\r" and "P", as a successful
    // invocation would.
    peer.Expect("boot REMM\r", 3000)
        .ExpectBaud(57600, 3000)
        .Expect("\r", 3000)
        .Send("$")
        .Expect("\r")
        .Send("$")
        .Expect("P")
        .Send("#")
        .Expect("g.0095\r")
        .Send("+21+\r");

    EXPECT_EQ(BSLConnect(bsl, peer.Path().c_str(), 57600, true, 1), 21);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    // The exact bytes show one boot command, the check's "\r", connect's own "\r" and "P", then
    // the version frame.
    EXPECT_EQ(peer.Received(), "boot REMM\r\r\rPg.0095\r");
    EXPECT_EQ(bsl->baud, 57600u);
    const std::string log = host.Log();
    EXPECT_THAT(log, HasSubstr(BslLine("BSLInvocation failed with error -112")));
    EXPECT_THAT(log, HasSubstr(BslLine("BSLCheck found the TovoBSL waiting for a connection")));
    EXPECT_THAT(log, HasSubstr(BslLine("BSLConnect opens a conversation with the TovoBSL waiting at 57600 baud")));
    EXPECT_THAT(log, HasSubstr(BslLine("BSLConnect connected to device running TovoBSL version 21")));
    EXPECT_FALSE(bsl->loaderSilent);
}

TEST(LoaderLinkTest, ConnectGivesUpOnAWaitingLoaderThatWillNotConverse) {
    // It answers "$" to every carriage return but never "#" to "P": no conversation, no "g".
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    // The peer answers every "\r" with "$" but never answers "P".
    peer.Whenever("\r", "$");
    // On a loaded machine the peer's "$" may come after the 100 ms the loader is given: then the
    // "P" is never sent and no prompt came (-112); otherwise "P" went unanswered (-110). Either
    // way the conversation was not opened and nothing else is sent.
    const int32_t rc = BSLConnect(bsl, peer.Path().c_str(), 57600, false, 1);
    EXPECT_TRUE(rc == status::bsl::kLoaderError || rc == status::bsl::kNoLoader) << rc;
    // The version request is never sent without an open conversation.
    EXPECT_EQ(peer.Received().find("g.0095"), std::string::npos) << peer.Received();
    // A failed connect releases the port.
    EXPECT_FALSE(bsl->portHeld);
    const std::string log = host.Log();
    // Both log lines carry the same error code that connect returned.
    const std::string code = "(error " + std::to_string(rc) + ")";
    EXPECT_THAT(log, HasSubstr(BslLine("BSLConnect could not open a conversation with the waiting TovoBSL " + code)));
    EXPECT_THAT(log, HasSubstr(BslLine("BSLConnect failed to connect to device " + code)));
}

TEST(LoaderLinkTest, ConnectTakesOnlyAPositiveNumberForTheLoaderVersion) {
    // "+-112+" is no version: returned as one, it would read as "no loader" (or any other of
    // this program's codes) from a loader that is in fact connected.
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    // The answer starts with "+", so it is an acknowledgement, but the number inside is not
    // positive.
    peer.Expect("boot REMM\r", 3000).Send("OK\r\n>").Expect("\r").Send("$").Expect("P").Send("#")
        .Expect("g.0095\r").Send("+-112+\r");

    // Connect returns 1 rather than the number, and loaderVersion stays 0.
    EXPECT_EQ(BSLConnect(bsl, peer.Path().c_str(), 57600, false, 1), 1);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_EQ(bsl->loaderVersion, 0);
    EXPECT_TRUE(bsl->portHeld);
}

TEST(LoaderLinkTest, FirmwareWithoutLoaderEndsInvocationAtOnce) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 9600);
    // "TovoBSL MISSING" ends the invocation with kNoLoader. The host neither changes rate nor
    // sends "\r", and anything more within 400 ms fails the peer.
    peer.Expect("boot REMM\r").Send("TovoBSL MISSING\r\n>").ExpectSilence(400);

    EXPECT_EQ(BSLInvocation(host.bsl.get(), 57600), status::bsl::kNoLoader);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_EQ(peer.Received(), "boot REMM\r");
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLInvocation failed with error -112")));
}

TEST(LoaderLinkTest, ConnectToFirmwareWithoutLoaderFailsWithNoLoaderAndReleasesThePort) {
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    // After the firmware reports no loader, connect still runs the check at 57600, whose "\r" gets
    // no answer.
    peer.Expect("boot REMM\r", 3000).Send("TovoBSL MISSING\r\n>").ExpectBaud(57600).Expect("\r", 3000).ExpectSilence(
        300);

    EXPECT_EQ(BSLConnect(bsl, peer.Path().c_str(), 57600, true, 3), status::bsl::kNoLoader);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_FALSE(bsl->portHeld);
    EXPECT_EQ(bsl->port, -1);
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLCheck didn't get a response from the TovoBSL")));
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLConnect failed to connect to device (error -112)")));
    // loaderSilent stays false because the firmware did answer.
    EXPECT_FALSE(bsl->loaderSilent) << "the firmware said it has no loader";
}

// -112 stands both for a firmware without a loader and for an instrument that answers nothing;
// the loader host says which, so the operator is not told the instrument is broken when its
// cable came loose. (A firmware that says "TovoBSL MISSING" is the test above.)
TEST(LoaderLinkTest, ConnectTellsSilenceFromAMissingLoader) {
    // How the peer behaves and whether connect must mark the loader as silent: only true when
    // nothing at all answered.
    struct {
        const char* what;
        std::function<void(ScriptedPeer&)> script;
        bool silent;
    } cases[] = {
        {"nothing answers the boot command",
         [](ScriptedPeer& p) { p.Expect("boot REMM\r", 3000).ExpectBaud(57600, 3000).Expect("\r", 3000); }, true},
        {"the firmware took the boot command, then nothing answered",
         [](ScriptedPeer& p) {
             // The invocation's "\r" at 57600 and the check's "\r" both go unanswered after the
             // firmware took the boot command.
             p.Expect("boot REMM\r", 3000).Send("OK\r\n>").ExpectBaud(57600).Expect("\r").Expect("\r", 3000);
         },
         true},
        {"something that is no loader prompt answered",
         [](ScriptedPeer& p) {
             // Any byte answering at the loader's rate, even "x", counts as an answer, so
             // loaderSilent ends false.
             p.Expect("boot REMM\r", 3000).Send("OK\r\n>").ExpectBaud(57600).Expect("\r").Send("x").Expect("\r",
                                                                                                        3000);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        HeldLoader host;
        c.script(peer);
        // After each script, any further byte within 300 ms fails the case.
        peer.ExpectSilence(300);
        EXPECT_EQ(BSLConnect(host.bsl.get(), peer.Path().c_str(), 57600, true, 1), status::bsl::kNoLoader);
        EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
        EXPECT_EQ(host.bsl->loaderSilent, c.silent);
        EXPECT_FALSE(host.bsl->portHeld);
    }
}

TEST(LoaderLinkTest, AQuestionMarkToTheBootCommandMeansTheLoaderIsRunning) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 9600);
    // "?\r" to the boot command means the loader is already running, so the invocation returns kOk
    // without changing rate or sending "\r".
    peer.Expect("boot REMM\r").Send("?\r").ExpectSilence(300);

    EXPECT_EQ(BSLInvocation(host.bsl.get(), 9600), status::kOk);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_EQ(peer.Received(), "boot REMM\r");
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLInvocation found the TovoBSL already active")));
}

TEST(LoaderLinkTest, ABootThatSucceedsAfterAnErrorStillOpensTheLoader) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 9600);
    // The first boot command draws "ERROR"; after the pause a second one draws "OK" and the loader
    // is opened as usual.
    peer.Expect("boot REMM\r")
        .Send("ERROR\r>")
        .ExpectSilence(150)  // the pause between tries
        .Expect("boot REMM\r")
        .Send("OK\r>")
        .ExpectBaud(57600)
        .Expect("\r")
        .Send("$")
        .Expect("P")
        .Send("#");

    EXPECT_EQ(BSLInvocation(host.bsl.get(), 57600), status::kOk);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLInvocation successful (1 tries)")));
}

TEST(LoaderLinkTest, InvocationWithoutTriesSendsNothing) {
    ScriptedPeer peer;
    HeldLoader host;
    // Hold's third argument of 0 leaves no tries, so the invocation sends nothing and returns
    // kNoUsableAnswer.
    host.Hold(peer, 9600, 0);
    EXPECT_EQ(BSLInvocation(host.bsl.get(), 57600), status::bsl::kNoUsableAnswer);
    EXPECT_EQ(peer.Received(), "");
}

// The peer's answer to the check's "\r", the status BSLCheck must return and the log line it must
// write.
struct CheckCase {
    const char* answer;
    int32_t expected;
    const char* line;
};

TEST(LoaderLinkTest, CheckTellsAWaitingLoaderFromAnActiveOneAndFromNothing) {
    const CheckCase cases[] = {
        {"?\r", status::bsl::kLoaderActive, "BSLCheck found the TovoBSL already active"},
        {"$", status::bsl::kLoaderWaiting, "BSLCheck found the TovoBSL waiting for a connection"},
        {"", status::port::kFailed, "BSLCheck didn't get a response from the TovoBSL"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptedPeer peer;
        HeldLoader host;
        // The check opens the port at 57600 and sends one "\r". "?\r" means active, "$" means
        // waiting, and no answer is a port failure.
        peer.ExpectBaud(57600).Expect("\r", 3000).Send(c.answer);
        EXPECT_EQ(BSLCheck(host.bsl.get(), peer.Path().c_str(), 57600), c.expected);
        EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
        // The port stays held in every case, including no answer, so the caller closes it.
        EXPECT_TRUE(host.bsl->portHeld);
        EXPECT_THAT(host.Log(), HasSubstr(BslLine(c.line)));
    }
}

TEST(LoaderLinkTest, OpenFailuresAreReportedAndNothingIsHeld) {
    HeldLoader host;
    // An empty path is refused as a missing argument; a path that does not exist fails as
    // kMissing, and its code is logged in parentheses.
    EXPECT_EQ(BSLConnect(host.bsl.get(), "", 57600, true, 3), status::kMissingArgument);
    EXPECT_EQ(BSLConnect(host.bsl.get(), "/nonexistent/tty", 57600, true, 3), status::port::kMissing);
    EXPECT_EQ(BSLCheck(host.bsl.get(), "/nonexistent/tty", 57600), status::port::kMissing);
    EXPECT_FALSE(host.bsl->portHeld);
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLConnect received error while opening serial port (-2)")));
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLCheck received error while opening serial port (-2)")));
}

TEST(LoaderLinkTest, DestructionReleasesAHeldPort) {
    ScriptedPeer peer;
    TempDir dir;
    // Logging to a file lets the close message be read back after the HostBSL is destroyed.
    LogFile log(dir.file("log.txt").c_str(), LOG_TRACE, true);
    {
        HostBSL bsl(&log);
        ASSERT_EQ(DSOpen(&bsl, peer.Path().c_str(), 57600), 1);
        // Set by hand so the destructor sees a held port.
        bsl.portHeld = true;
    }
    EXPECT_THAT(ReadWholeFile(log.Path()), HasSubstr(": DSClose closed comm port\r\n"));
    SerialPort next;
    // Reopening the same path at another rate succeeds, showing the destructor released the port.
    EXPECT_EQ(DSOpen(&next, peer.Path().c_str(), 9600), 1);
    DSClose(&next);
}

}  // namespace

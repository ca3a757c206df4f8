/*
 * Tests DeviceCommand's exchange with the device: how an answer is classified over the link's
 * tries, what is stored for the caller, and how the wait ends. A table runs scripted answers
 * through the buffer overload, where length passes in the capacity and returns the stored length.
 * The remaining tests cover truncation, prompts inside a value, a null destination, a closed port,
 * the extra wait and the command monitor, some through the std::string overload. Positive results
 * are the number of bytes received: "\r12\r>" gives 5 and "\r7" gives 2.
 */
#include "protocol/DeviceCommand.h"

#include <gtest/gtest.h>

#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include "core/Status.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"
#include "protocol/Connection.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

// A null answer scripts a try the peer leaves unanswered.
constexpr const char* kSilent = nullptr;

// One scripted exchange: the link's tries, the answer to each try the host makes, the expected
// result and the text the buffer should hold afterwards.
struct ClassifyCase {
    const char* name;
    uint32_t tries;
    std::vector<const char*> answers;  // one per try the host makes; kSilent stays quiet
    int32_t expected;
    const char* stored;                // expected destination text
};

// Names the case in test listings.
inline void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }


class DeviceCommandClassify : public ::testing::TestWithParam<ClassifyCase> {};

// Runs one ClassifyCase: it scripts one "get -x" per listed answer and checks the result, the
// stored text, the length and the count of tries.
TEST_P(DeviceCommandClassify, ResultAndStoredText) {
    const ClassifyCase& c = GetParam();
    ProtocolRig rig(c.tries);
    for (const char* answer : c.answers) {
        rig.peer.Expect("get -x\r");
        if (answer) rig.peer.Send(answer);
    }
    char reply[32];
    // Filling the buffer with 'Z' shows that a terminator is written even when the expected text
    // is empty.
    std::memset(reply, 'Z', sizeof reply);
    uint32_t length = sizeof reply;
    // Starting at -1 shows that elapsed is always filled in, whatever the outcome.
    int32_t elapsed = -1;
    int32_t r = DeviceCommand(&rig.link, "get -x\r", '>', 200, reply, &length, &elapsed);
    EXPECT_EQ(r, c.expected);
    EXPECT_STREQ(reply, c.stored);
    EXPECT_EQ(length, std::strlen(c.stored));
    EXPECT_GE(elapsed, 0);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    // No try beyond the scripted ones.
    EXPECT_EQ(Count(rig.peer.Received(), "get -x\r"), static_cast<int>(c.answers.size()));
}

// "?", "ERROR" and "Unsupported" are retried until the tries run out: three rejections give
// kRejected. A silent try after rejections gives kNoAnswer, and only silence on every try gives
// the port's kFailed. An echo of the command ends at once after one try even with five allowed. An
// answer with no prompt is delivered when the time-out comes. Line breaks followed by a prompt
// count as kEmptyAnswer but the text is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceCommandClassify,
    ::testing::Values(
        ClassifyCase{"OkWithPrompt", 3, {"OK\r\r>"}, 5, "OK\r\r>"},
        ClassifyCase{"QuestionMarkEveryTry", 3, {"\r?\r>", "\r?\r>", "\r?\r>"}, status::command::kRejected, ""},
        ClassifyCase{"RejectedThenAccepted", 3, {"\rERROR\r>", "\r12\r>"}, 5, "\r12\r>"},
        ClassifyCase{"UnsupportedThenSilent", 2, {"\rUnsupported\r>", kSilent}, status::command::kNoAnswer, ""},
        ClassifyCase{"SilentThreeTimes", 3, {kSilent, kSilent, kSilent}, status::port::kFailed, ""},
        ClassifyCase{"RejectedRejectedSilent", 3, {"\rERROR\r>", "\rERROR\r>", kSilent},
                     status::command::kNoAnswer, ""},
        ClassifyCase{"SilentThenAnswer", 3, {kSilent, "\r7\r>"}, 4, "\r7\r>"},
        ClassifyCase{"TimeOutStillDelivers", 3, {"\r7"}, 2, "\r7"},
        ClassifyCase{"EchoEndsAtOnce", 5, {"get -x\r\r>"}, status::command::kEchoed, ""},
        ClassifyCase{"EmptyAnswerKeepsText", 3, {"\r\r>"}, status::command::kEmptyAnswer, "\r\r>"},
        // Other makers' firmware leads and closes its answers with CR LF: empty is empty all the same.
        ClassifyCase{"EmptyAnswerCrLfLead", 3, {"\r\n\r>"}, status::command::kEmptyAnswer, "\r\n\r>"},
        ClassifyCase{"EmptyAnswerCrLfBoth", 3, {"\r\n\r\n>"}, status::command::kEmptyAnswer, "\r\n\r\n>"},
        ClassifyCase{"EmptyAnswerCrLfClose", 3, {"\r\r\n>"}, status::command::kEmptyAnswer, "\r\r\n>"},
        // The bare prompt after a line break is the older command set's confirmation, not an empty answer.
        ClassifyCase{"BarePromptAfterCrLf", 3, {"\r\n>"}, 3, "\r\n>"}),
    [](const ::testing::TestParamInfo<ClassifyCase>& info) { return info.param.name; });

// 40 bytes into a 32-byte buffer: 31 are stored plus the terminator, the result still counts all
// 40, and the 9 bytes cut off are logged.
TEST(DeviceCommand, LongReplyIsCutToCapacityAndCounted) {
    ProtocolRig rig(3);
    const std::string answer = std::string("\r") + std::string(37, 'a') + "\r>";  // 40 bytes
    rig.peer.Expect("get -x\r").Send(answer);
    char reply[32];
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    EXPECT_EQ(DeviceCommand(&rig.link, "get -x\r", '>', 500, reply, &length, &elapsed), 40);
    EXPECT_EQ(length, 31u);
    EXPECT_EQ(std::string(reply), answer.substr(0, 31));
    EXPECT_TRUE(rig.Logged("DeviceCommand got 9 more bytes than expected (get -x\\r)"));
    // The link keeps the whole reply.
    EXPECT_EQ(std::string(rig.link.replyBuffer.get()), answer);
}

// An answer handed over in pieces: a ">" inside the value arrives before the rest of it. The
// exchange waits for the prompt that follows a line break and takes the answer whole.
TEST(DeviceCommand, AValueHoldingThePromptCharacterArrivesWholeInPieces) {
    // Pieces arrive 300 ms apart, so the answer takes about 600 ms, well inside the 1500 ms
    // time-out. Elapsed of at least 500 shows the first ">" did not end the wait.
    ProtocolRig rig(1);
    rig.peer.Expect("get -x\r").Send("\r\na>").Pause(300).Send("b\r").Pause(300).Send("\n>");
    std::string reply;
    int32_t elapsed = 0;
    EXPECT_EQ(DeviceCommand(&rig.link, std::string("get -x\r"), '>', 1500, &reply, &elapsed), 8);
    EXPECT_EQ(reply, "\r\na>b\r\n>");
    EXPECT_GE(elapsed, 500);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

// A prompt that never follows a line break: the time-out ends the wait, and what came is the answer.
TEST(DeviceCommand, APromptWithoutItsLineBreakIsTakenAtTheTimeOut) {
    // No line break comes before the ">", so the whole 400 ms time-out is waited out before the
    // four bytes are returned.
    ProtocolRig rig(1);
    rig.peer.Expect("get -x\r").Send("\r12>");
    std::string reply;
    int32_t elapsed = 0;
    EXPECT_EQ(DeviceCommand(&rig.link, std::string("get -x\r"), '>', 400, &reply, &elapsed), 4);
    EXPECT_EQ(reply, "\r12>");
    EXPECT_GE(elapsed, 400);
}

// With no destination, the result still counts the 5 bytes and length keeps the caller's value of
// 77.
TEST(DeviceCommand, NullDestinationStillClassifies) {
    ProtocolRig rig(3);
    rig.peer.Expect("get -x\r").Send("\r12\r>");
    uint32_t length = 77;
    int32_t elapsed = 0;
    EXPECT_EQ(DeviceCommand(&rig.link, "get -x\r", '>', 500, nullptr, &length, &elapsed), 5);
    EXPECT_EQ(length, 77u);
}

// The write to the unopened port fails with -21, which is returned unchanged as kFailed after the
// buffer and length are cleared.
TEST(DeviceCommand, ClosedPortPassesTheDriverCode) {
    ProtocolRig rig(3, kLinkDirect, false);
    char reply[8] = "junk";
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    EXPECT_EQ(DeviceCommand(&rig.link, "get -x\r", '>', 100, reply, &length, &elapsed),
              status::port::kFailed);
    EXPECT_STREQ(reply, "");
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(rig.Logged("DeviceCommand got unexpected response (-21) from DCommWrite"));
}

// 600 ms of extra wait is added to the 100 ms time-out, so the answer sent after 400 ms still
// arrives within the single try.
TEST(DeviceCommand, ExtraWaitLengthensTheTimeOut) {
    ProtocolRig rig(1);
    rig.link.options.extraWaitMs = 600;
    rig.peer.Expect("get -x\r").Pause(400).Send("\r5\r>");
    char reply[32];
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    EXPECT_EQ(DeviceCommand(&rig.link, "get -x\r", '>', 100, reply, &length, &elapsed), 4);
    EXPECT_STREQ(reply, "\r5\r>");
}

// One call for each echo mode 0 to 3. The four entries seen, in call order, show which modes
// report the command sent ("> ") and which report the reply ("< "). The monitor is cleared
// afterwards so it is not called in later tests.
TEST(DeviceCommand, MonitorSeesWhatEchoModeAsks) {
    ProtocolRig rig(1);
    std::vector<std::string> seen;
    SetCommandMonitor([&](const DeviceLink&, const char* text, bool sent) {
        seen.push_back(std::string(sent ? "> " : "< ") + text);
    });
    rig.peer.Whenever("get -x\r", "\r5\r>");
    char reply[32];
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    for (int8_t mode : {0, 1, 2, 3}) {
        rig.link.options.echoMode = mode;
        length = sizeof reply;
        ASSERT_EQ(DeviceCommand(&rig.link, "get -x\r", '>', 500, reply, &length, &elapsed), 4);
    }
    SetCommandMonitor(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"< \r5\r>", "> get -x\r", "> get -x\r", "< \r5\r>"}));
}

}  // namespace

// The Windows serial driver (SerialPortCommonTest.cpp checks what holds on every system). Without
// a port it checks the refusals, the codes and the time zone; with
// HENDLE_TEST_COM_PAIR="COMa COMb [COMc]", two COM ports joined like a null-modem cable
// (scripts/windows.sh links them under Wine to a relay between two pseudo-terminals), it checks
// the traffic: one end is the driver under test, the other plays the peer through the same
// driver. COMc, when named, is a line whose far end never reads.
#include "platform/SerialPort.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Status.h"
#include "platform/PortStatus.h"
#include "tests/platform/SerialPortTestSupport.h"

using ::testing::HasSubstr;

namespace {

using SerialPortWindowsTest = LoggedPortTest;

TEST_F(SerialPortWindowsTest, MissingPortIsReportedAsMissing) {
    EXPECT_EQ(DSOpen(&sp, "COM250", 9600), status::port::kMissing);
    EXPECT_EQ(sp.port, kNoPort);
    EXPECT_THAT(LogText(), HasSubstr(Line("COM250", "DSOpen failed to open comm port (error 2)")));
}

// Beside a file and a folder (SerialPortCommonTest.cpp), a character device without line
// settings is no serial port either (Windows and Wine give different errors for it).
TEST_F(SerialPortWindowsTest, ADeviceWithoutLineSettingsIsNoSerialPort) {
    EXPECT_EQ(DSOpen(&sp, "NUL", 9600), status::port::kNotSerial);
    EXPECT_EQ(sp.port, kNoPort);
    EXPECT_THAT(LogText(), HasSubstr(" - NUL: DSOpen failed to retreive DCB on comm port (error "));
}

TEST(WindowsTimingTest, TimeZoneOffsetIsLocalMinusUtc) {
    const char* saved = std::getenv("TZ");
    const std::string keep = saved ? std::string("TZ=") + saved : "TZ=";

    _putenv("TZ=XYZ-2");  // two hours east, no daylight saving
    _tzset();
    EXPECT_EQ(DSTimeZoneOffset(), 7200);

    _putenv("TZ=EST5EDT");
    _tzset();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &t);
    EXPECT_EQ(DSTimeZoneOffset(), local.tm_isdst > 0 ? -4 * 3600 : -5 * 3600);

    _putenv(keep.c_str());
    _tzset();
}

// Wine says who it is through an export of its ntdll that Windows' has not.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Two COM ports joined like a null-modem cable, when the run has them.
class ComPairTest : public LoggedPortTest {
protected:
    void SetUp() override {
        const char* pair = std::getenv("HENDLE_TEST_COM_PAIR");
        if (!pair || !*pair) GTEST_SKIP() << "HENDLE_TEST_COM_PAIR names no pair of joined COM ports";
        std::istringstream names(pair);
        names >> nearName >> farName >> stalledName;
        ASSERT_FALSE(farName.empty()) << "HENDLE_TEST_COM_PAIR needs two port names";
        LoggedPortTest::SetUp();
        peer.log = &log;
        ASSERT_EQ(DSOpen(&sp, nearName.c_str(), 0), 1) << LogText();
        ASSERT_EQ(DSOpen(&peer, farName.c_str(), 9600), 1) << LogText();
    }
    void TearDown() override {
        LoggedPortTest::TearDown();
        DSClose(&peer);
    }
    // What the peer's end received within timeoutMs, up to and including ch.
    std::string PeerReceived(char ch, uint32_t timeoutMs = 1000) {
        if (DSWait(&peer, timeoutMs, ch) != static_cast<unsigned char>(ch)) return peer.readBuffer.data();
        char got[kReadBufferSize];
        uint32_t count = 0;
        DSRead(&peer, got, sizeof got, &count);
        return std::string(got, count);
    }
    void PeerSends(const std::string& text) {
        uint32_t count = 0;
        ASSERT_EQ(DSWrite(&peer, text.data(), static_cast<uint32_t>(text.size()), &count),
                  static_cast<int32_t>(text.size()));
    }

    std::string nearName;
    std::string farName;
    std::string stalledName;
    SerialPort peer;
};

TEST_F(ComPairTest, OpenWithBaudZeroIs9600AndTheHeldPortIsInUseUntilClosed) {
    EXPECT_EQ(sp.baud, 9600u);
    EXPECT_THAT(LogText(), HasSubstr(Line(nearName, "DSOpen successfully opened and configured comm port at 9600 baud")));

    SerialPort second;
    if (UnderWine()) {
        // Wine does not enforce a serial device's share mode: a second open succeeds there, where
        // Windows answers it with "access denied" (kInUse). Only the reopen below is Wine's to
        // check.
        DSClose(&second);
    } else {
        EXPECT_EQ(DSOpen(&second, nearName.c_str(), 9600), status::port::kInUse);
        EXPECT_EQ(second.port, kNoPort);
    }

    EXPECT_EQ(DSClose(&sp), 1);
    EXPECT_EQ(sp.port, kNoPort);
    EXPECT_EQ(DSOpen(&second, nearName.c_str(), 9600), 1);
    EXPECT_EQ(DSClose(&second), 1);
}

TEST_F(ComPairTest, WaitReturnsTheCharacterAndReadHandsOutExactlyWhatArrivedWithIt) {
    uint32_t count = 0;
    EXPECT_EQ(DSWrite(&sp, "get -ver\r", 9, &count), 9);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(PeerReceived('\r'), "get -ver\r");

    PeerSends("1.58\r\n>tail");
    EXPECT_EQ(DSWait(&sp, 1000, '>'), '>');
    EXPECT_EQ(sp.readPending, 1);
    SleepMs(150);  // what came after the '>' is on the port by now, and must stay there
    char got[64];
    const int32_t delivered = DSRead(&sp, got, sizeof got, &count);
    EXPECT_EQ(delivered, static_cast<int32_t>(count));
    EXPECT_THAT(std::string(got, count), ::testing::StartsWith("1.58\r\n>"));
    EXPECT_EQ(sp.readPending, 0);
    // Whatever of the tail the wait did not take is still on the port, in order.
    const std::string taken(got, count);
    char rest[64];
    uint32_t restCount = 0;
    DSRead(&sp, rest, sizeof rest, &restCount);
    EXPECT_EQ(taken + std::string(rest, restCount), "1.58\r\n>tail");
}

// The line is raw: every byte value crosses unchanged, NUL and the flow-control characters too,
// which the loader's binary frames depend on.
TEST_F(ComPairTest, EveryByteValueCrossesUnchanged) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    uint32_t count = 0;
    ASSERT_EQ(DSWrite(&sp, all.data(), 256, &count), 256);

    std::string got;
    const long long deadline = NowMs() + 3000;
    while (got.size() < all.size() && NowMs() < deadline) {
        char part[512];
        uint32_t n = 0;
        ASSERT_GE(DSRead(&peer, part, sizeof part, &n), 0);
        got.append(part, n);
    }
    EXPECT_EQ(got, all);
}

TEST_F(ComPairTest, WaitWithTimeoutZeroGivesUpAtTheFirstEmptyReadAndKeepsWhatCame) {
    PeerSends("partial");
    SleepMs(100);
    EXPECT_EQ(DSWait(&sp, 0, '>'), 0);
    EXPECT_STREQ(sp.readBuffer.data(), "partial");
    EXPECT_EQ(sp.readPending, 0);
}

TEST_F(ComPairTest, ReadOfAnEmptyBufferWaitsOneReadTimeAndReturnsNothing) {
    char got[16];
    uint32_t count = 99;
    const long long start = NowMs();
    EXPECT_EQ(DSRead(&sp, got, sizeof got, &count), 0);
    const long long took = NowMs() - start;
    EXPECT_EQ(count, 0u);
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 400);
}

TEST_F(ComPairTest, ReadWithASmallerCapacityCutsTheBufferAndLeavesThePortAlone) {
    PeerSends("0123456789>");
    ASSERT_EQ(DSWait(&sp, 1000, '>'), '>');
    PeerSends("later");
    SleepMs(100);
    char got[4];
    uint32_t count = 0;
    EXPECT_EQ(DSRead(&sp, got, sizeof got, &count), 4);
    EXPECT_EQ(std::string(got, count), "0123");
    // The rest of the answer is gone; what came later is still on the port.
    char next[16];
    EXPECT_EQ(DSRead(&sp, next, sizeof next, &count), 5);
    EXPECT_EQ(std::string(next, count), "later");
}

TEST_F(ComPairTest, FlushOfAllInputDiscardsThePortQueueAndOfTheBufferOnlyTheBuffer) {
    PeerSends("stale>");
    ASSERT_EQ(DSWait(&sp, 1000, '>'), '>');
    PeerSends("queued");
    SleepMs(100);
    EXPECT_EQ(DSFlush(&sp, FlushMode::ReceiveBuffer), 0);
    EXPECT_EQ(sp.readBuffer[0], '\0');
    EXPECT_EQ(sp.readPending, 0);
    char got[16];
    uint32_t count = 0;
    EXPECT_EQ(DSRead(&sp, got, sizeof got, &count), 6);
    EXPECT_EQ(std::string(got, count), "queued");

    PeerSends("more");
    SleepMs(100);
    EXPECT_EQ(DSFlush(&sp, FlushMode::AllInput), 0);
    EXPECT_EQ(DSRead(&sp, got, sizeof got, &count), 0);
}

TEST_F(ComPairTest, HostBaudChangesOnlyWhenNeeded) {
    EXPECT_EQ(DSHostBaud(&sp, 9600), 0);
    EXPECT_EQ(DSHostBaud(&sp, 38400), 1);
    EXPECT_EQ(sp.baud, 38400u);
    ASSERT_EQ(DSHostBaud(&peer, 38400), 1);
    PeerSends("fast>");
    EXPECT_EQ(DSWait(&sp, 1000, '>'), '>');
    EXPECT_STREQ(sp.readBuffer.data(), "fast>");
}

TEST_F(ComPairTest, WriteToAStalledLineFailsAtItsDeadline) {
    if (stalledName.empty()) GTEST_SKIP() << "HENDLE_TEST_COM_PAIR names no stalled line";
    SerialPort stalled;
    ASSERT_EQ(DSOpen(&stalled, stalledName.c_str(), 9600), 1);
    // Fill everything the line can take without a log, then time one more write.
    const char chunk[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    uint32_t count = 0;
    int32_t result = 0;
    for (int i = 0; i < 100000 && result >= 0; ++i) result = DSWrite(&stalled, chunk, sizeof chunk, &count);
    ASSERT_EQ(result, status::port::kFailed);

    stalled.log = &log;
    const long long start = NowMs();
    EXPECT_EQ(DSWrite(&stalled, chunk, sizeof chunk, &count), status::port::kFailed);
    const long long took = NowMs() - start;
    EXPECT_GE(took, 195);  // 10 ms per byte plus 100 ms
    EXPECT_LT(took, 700);
    EXPECT_EQ(count, 0u);
    EXPECT_THAT(LogText(), HasSubstr(" - " + stalledName + ": DSWrite timed out after 0 of 10 bytes ("));
}

}  // namespace

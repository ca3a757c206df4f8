#include "platform/SerialPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Status.h"
#include "platform/PortStatus.h"
#include "tests/platform/SerialPortTestSupport.h"
#include "tests/support/ScriptedPeer.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A port opened on a scripted peer, logging everything.
class SerialPortTest : public LoggedPortTest {
protected:
    void Open(uint32_t baud = 9600) { ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), baud), 1); }

    ScriptedPeer peer;
};

TEST_F(SerialPortTest, OpenWithBaudZeroIsRaw8N1At9600AndCloseFreesItsBuffer) {
    Open(0);
    EXPECT_EQ(sp.baud, 9600u);
    EXPECT_EQ(peer.HostBaud(), 9600u);
    EXPECT_EQ(sp.portName, peer.Path());
    EXPECT_EQ(sp.readBuffer[0], '\0');
    EXPECT_EQ(sp.readPending, 0);

    termios tio{};
    ASSERT_EQ(tcgetattr(sp.port, &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(fcntl(sp.port, F_GETFL) & O_NONBLOCK, 0) << "the port is blocking again after the open";

    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(Line(peer.Path(), "DSOpen successfully opened and configured comm port at 9600 baud")));
    // A pseudo-terminal has no modem lines: noted at trace level, the open still succeeds.
    EXPECT_THAT(text, HasSubstr(Line(peer.Path(), "DSOpen could not raise DTR and RTS (error 25)")));

    EXPECT_EQ(DSClose(&sp), 1);
    EXPECT_EQ(sp.port, -1);
    EXPECT_THAT(LogText(), HasSubstr(Line(peer.Path(), "DSClose closed comm port")));
    EXPECT_EQ(DSClose(&sp), 0);
}

TEST_F(SerialPortTest, LongDevicePathIsKeptWhole) {
    std::string link = dir.file(std::string(80, 'p'));
    ASSERT_EQ(symlink(peer.Path().c_str(), link.c_str()), 0);
    ASSERT_EQ(DSOpen(&sp, link.c_str(), 19200), 1);
    EXPECT_EQ(sp.portName, link);
    EXPECT_EQ(peer.HostBaud(), 19200u);
    EXPECT_THAT(LogText(), HasSubstr(Line(link, "DSOpen successfully opened and configured comm port at 19200 baud")));
}

TEST_F(SerialPortTest, SecondOpenOfAHeldPortFailsUntilTheFirstCloses) {
    Open();
    SerialPort other;
    other.log = &log;
    EXPECT_EQ(DSOpen(&other, peer.Path().c_str(), 9600), status::port::kInUse);
    EXPECT_EQ(other.port, -1);
    // As root the exclusive flag is ignored and flock refuses (EWOULDBLOCK); otherwise the open
    // itself does (EBUSY).
    std::string text = LogText();
    EXPECT_TRUE(text.find(Line(peer.Path(), "DSOpen failed to open comm port (error 11)")) != std::string::npos ||
                text.find(Line(peer.Path(), "DSOpen failed to open comm port (error 16)")) != std::string::npos)
        << text;

    ASSERT_EQ(DSClose(&sp), 1);
    EXPECT_EQ(DSOpen(&other, peer.Path().c_str(), 9600), 1);
    DSClose(&other);
}

TEST_F(SerialPortTest, OpenOfAnOpenPortClosesAndReopensIt) {
    Open();
    int first = sp.port;
    ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), 38400), 1);
    EXPECT_EQ(peer.HostBaud(), 38400u);
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(Line("TovoSerial", "DSOpen found port \"" + std::to_string(first) + "\" already open")));
    EXPECT_THAT(text, HasSubstr(Line(peer.Path(), "DSClose closed comm port")));
}

TEST_F(SerialPortTest, MissingPortIsReportedAsMissing) {
    std::string missing = dir.file("no-such-port");
    EXPECT_EQ(DSOpen(&sp, missing.c_str(), 9600), status::port::kMissing);
    EXPECT_EQ(sp.port, -1);
    EXPECT_THAT(LogText(), HasSubstr(Line(missing, "DSOpen failed to open comm port (error 2)")));
}

// Beside a file and a folder (SerialPortCommonTest.cpp), a named pipe is no serial port, and
// neither is a character device without line settings.
TEST_F(SerialPortTest, APathThatIsNoSerialPortIsRefusedAsSuch) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct {
        std::string path;
        std::string line;
    } cases[] = {
        {fifo, "DSOpen failed to open comm port: " + fifo + " is a named pipe, not a serial port"},
        {"/dev/null", "DSOpen failed to retreive DCB on comm port (error 25)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DSOpen(&sp, c.path.c_str(), 9600), status::port::kNotSerial);
        EXPECT_EQ(sp.port, -1);
        EXPECT_THAT(LogText(), HasSubstr(Line(c.path, c.line)));
    }
    // A refused file is not even locked: nothing of the failed open holds it.
    const std::string file = dir.file("plain");
    WriteWholeFile(file, "x");
    EXPECT_EQ(DSOpen(&sp, file.c_str(), 9600), status::port::kNotSerial);
    int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    // A missing port is still told as missing.
    EXPECT_EQ(DSOpen(&sp, dir.file("gone").c_str(), 9600), status::port::kMissing);
}

TEST_F(SerialPortTest, WriteReachesTheFarEnd) {
    Open();
    peer.Expect("get -ver\r");
    uint32_t count = 0;
    EXPECT_EQ(DSWrite(&sp, "get -ver\r", 9, &count), 9);
    EXPECT_EQ(count, 9u);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_EQ(peer.Received(), "get -ver\r");
    EXPECT_THAT(LogText(), HasSubstr(Line(peer.Path(), "DSWrite wrote 9 bytes")));
}

TEST_F(SerialPortTest, WaitReturnsTheCharacterAndReadHandsOutExactlyWhatArrivedWithIt) {
    Open();
    peer.Send("abc\r>xyz");
    ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    SleepMs(50);  // all of it waiting, so one read takes it whole

    EXPECT_EQ(DSWait(&sp, 1000, '>'), '>');
    EXPECT_EQ(sp.readPending, 1);
    EXPECT_STREQ(sp.readBuffer.data(), "abc\r>xyz");

    // What arrives now stays in the port: the next read hands out the buffer only.
    peer.Send("MORE");
    ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    SleepMs(50);
    char dst[64];
    uint32_t count = 0;
    ASSERT_EQ(DSRead(&sp, dst, sizeof dst, &count), 8);
    EXPECT_EQ(std::string(dst, count), "abc\r>xyz");
    EXPECT_EQ(sp.readPending, 0);
    EXPECT_EQ(sp.readBuffer[0], '\0');

    ASSERT_EQ(DSRead(&sp, dst, sizeof dst, &count), 4);
    EXPECT_EQ(std::string(dst, count), "MORE");

    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(Line(peer.Path(), "DSWait found '>' in 0 ms")));
    EXPECT_THAT(text, HasSubstr(Line(peer.Path(), "DSRead read 8 bytes from gReadBuffer")));
    EXPECT_THAT(text, HasSubstr(Line(peer.Path(), "DSRead read 4 btyes")));
}

TEST_F(SerialPortTest, WaitWithTimeoutZeroGivesUpAtTheFirstEmptyReadAndKeepsWhatCame) {
    Open();
    peer.Send("abc");
    ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    SleepMs(50);

    long long start = NowMs();
    EXPECT_EQ(DSWait(&sp, 0, '>'), 0);
    long long took = NowMs() - start;
    EXPECT_GE(took, 95);
    EXPECT_LT(took, 1000);  // generous: a loaded machine stretches the 100 ms read
    EXPECT_EQ(sp.readPending, 0);
    EXPECT_STREQ(sp.readBuffer.data(), "abc");
    EXPECT_THAT(LogText(), HasSubstr("DSWait read 3 bytes, but never found '>' in "));

    // The partial reply comes first, then the same read looks at the port once more.
    peer.Send("de");
    ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    SleepMs(50);
    char dst[16];
    uint32_t count = 0;
    ASSERT_EQ(DSRead(&sp, dst, sizeof dst, &count), 5);
    EXPECT_EQ(std::string(dst, count), "abcde");
    EXPECT_THAT(LogText(), HasSubstr(Line(peer.Path(), "DSRead read 5 btyes")));
}

TEST_F(SerialPortTest, ReadWithASmallerCapacityCutsTheBufferAndLeavesThePortAlone) {
    Open();
    struct Case {
        const char* name;
        const char* arrives;
        char waitFor;  // found: a complete reply; not found: a partial one after a time-out
    };
    for (const Case& c : {Case{"complete reply", "0123456789>", '>'}, Case{"partial reply", "0123456789", '>'}}) {
        SCOPED_TRACE(c.name);
        DSFlush(&sp, FlushMode::AllInput);
        peer.Send(c.arrives);
        ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();
        SleepMs(50);
        DSWait(&sp, 0, c.waitFor);
        peer.Send("ZZ");
        ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();
        SleepMs(50);

        char dst[16];
        uint32_t count = 0;
        ASSERT_EQ(DSRead(&sp, dst, 4, &count), 4);
        EXPECT_EQ(std::string(dst, count), "0123");
        EXPECT_EQ(sp.readPending, 0);
        // The rest of the buffer is gone; the port still holds what came later.
        ASSERT_EQ(DSRead(&sp, dst, sizeof dst, &count), 2);
        EXPECT_EQ(std::string(dst, count), "ZZ");
    }
}

TEST_F(SerialPortTest, ReadOfAnEmptyBufferWaitsOneReadTimeAndReturnsNothing) {
    Open();
    char dst[16];
    uint32_t count = 7;
    long long start = NowMs();
    EXPECT_EQ(DSRead(&sp, dst, sizeof dst, &count), 0);
    long long took = NowMs() - start;
    EXPECT_EQ(count, 0u);
    EXPECT_GE(took, 95);
    EXPECT_LT(took, 400);
    EXPECT_THAT(LogText(), HasSubstr(Line(peer.Path(), "DSRead read 0 btyes")));
}

TEST_F(SerialPortTest, FlushModeOneDiscardsThePortQueueModeZeroOnlyTheBuffer) {
    Open();
    peer.Send("stale");
    ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    SleepMs(50);
    std::strcpy(sp.readBuffer.data(), "old");
    sp.readPending = 1;

    EXPECT_EQ(DSFlush(&sp, FlushMode::ReceiveBuffer), 0);
    EXPECT_EQ(sp.readBuffer[0], '\0');
    EXPECT_EQ(sp.readPending, 0);
    char dst[16];
    uint32_t count = 0;
    ASSERT_EQ(DSRead(&sp, dst, sizeof dst, &count), 5);
    EXPECT_EQ(std::string(dst, count), "stale");

    peer.Send("stale");
    ASSERT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    SleepMs(50);
    EXPECT_EQ(DSFlush(&sp, FlushMode::AllInput), 0);
    EXPECT_EQ(DSRead(&sp, dst, sizeof dst, &count), 0);
}

TEST_F(SerialPortTest, HostBaudChangesOnlyWhenNeededAndRefusesRatesThePortLacks) {
    Open();
    // The current rate needs no call at all: even a port that is not there is left alone.
    int fd = sp.port;
    sp.port = 9999;
    EXPECT_EQ(DSHostBaud(&sp, 9600), 0);
    sp.port = fd;

    EXPECT_EQ(DSHostBaud(&sp, 38400), 1);
    EXPECT_EQ(sp.baud, 38400u);
    peer.ExpectBaud(38400);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();

    EXPECT_EQ(DSHostBaud(&sp, 1234), -(status::kSystemErrorBase + EINVAL));
    EXPECT_EQ(sp.baud, 38400u);
    EXPECT_EQ(peer.HostBaud(), 38400u);
    EXPECT_THAT(LogText(), HasSubstr(Line(peer.Path(), "DSHostBaud failed to apply new baud rate \"1234\" (error 22)")));
}

TEST_F(SerialPortTest, EveryLineRateFrom1200To460800ReachesTheLine) {
    Open(1200);
    EXPECT_EQ(peer.HostBaud(), 1200u);
    for (uint32_t rate : {2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u}) {
        EXPECT_EQ(DSHostBaud(&sp, rate), 1) << rate;
        EXPECT_EQ(peer.HostBaud(), rate);
    }
    ASSERT_EQ(DSOpen(&sp, peer.Path().c_str(), 460800), 1);
    EXPECT_EQ(peer.HostBaud(), 460800u);
}

TEST_F(SerialPortTest, HostBaudOnAPortNeverOpenedIsRefused) {
    SerialPort fresh;
    EXPECT_EQ(DSHostBaud(&fresh, 9600), status::port::kNeverOpened);
    EXPECT_EQ(DSHostBaud(&fresh, 0), 0);  // the rate it already has
}

TEST_F(SerialPortTest, WriteToAStalledLineFailsAtItsDeadline) {
    Open();
    peer.SetDraining(false);
    // Fill everything the line can take without a log, then time one more write.
    sp.log = nullptr;
    const char chunk[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    uint32_t count = 0;
    int32_t result = 0;
    for (int i = 0; i < 100000 && result >= 0; ++i) result = DSWrite(&sp, chunk, sizeof chunk, &count);
    ASSERT_EQ(result, status::port::kFailed);

    sp.log = &log;
    long long start = NowMs();
    EXPECT_EQ(DSWrite(&sp, chunk, sizeof chunk, &count), status::port::kFailed);
    long long took = NowMs() - start;
    EXPECT_GE(took, 195);  // 10 ms per byte plus 100 ms
    EXPECT_LT(took, 700);
    EXPECT_EQ(count, 0u);
    EXPECT_THAT(LogText(), HasSubstr(" - " + peer.Path() + ": DSWrite timed out after 0 of 10 bytes ("));

    // Once the far end reads again, so does the line.
    peer.SetDraining(true);
    SleepMs(100);
    EXPECT_EQ(DSWrite(&sp, chunk, sizeof chunk, &count), 10);
}

TEST_F(SerialPortTest, LongWaitsLetTheEventPumpRun) {
    PumpGuard guard;
    int pumped = 0;
    SetEventPump([&] { ++pumped; });

    DSDelay(100);
    EXPECT_EQ(pumped, 0) << "short delays only sleep";

    long long start = NowMs();
    EXPECT_EQ(DSDelay(300), 0);
    long long took = NowMs() - start;
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 500);
    EXPECT_GT(pumped, 5);

    Open();
    pumped = 0;
    start = NowMs();
    EXPECT_EQ(DSWait(&sp, 900, '>'), 0);
    took = NowMs() - start;
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 1400);
    EXPECT_GT(pumped, 0);

    SetEventPump({});
    RunEventPump();  // nothing installed: nothing happens
}

// However the bytes come, a wait lets the window run every so often: a short wait that runs to
// its limit, and an answer that trickles in without one empty read.
TEST_F(SerialPortTest, EveryWaitLetsTheEventPumpRunOften) {
    PumpGuard guard;
    std::vector<long long> pumps;
    SetEventPump([&] { pumps.push_back(NowMs()); });
    Open();

    long long start = NowMs();
    EXPECT_EQ(DSWait(&sp, 300, '>'), 0);
    EXPECT_GE(pumps.size(), 2u) << "a short wait that runs out";

    for (int i = 0; i < 12; ++i) peer.Pause(40).Send(".");
    peer.Send("\r>");
    pumps.clear();
    start = NowMs();
    EXPECT_EQ(DSWait(&sp, 3000, '>'), '>');
    const long long took = NowMs() - start;
    EXPECT_GE(took, 400);
    ASSERT_FALSE(pumps.empty()) << "an answer that trickles in";
    long long last = start;
    for (long long t : pumps) {
        EXPECT_LT(t - last, 200);
        last = t;
    }
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
}

// The pause a long wait makes between reads lets the window run; it must not keep an answer that
// came during it waiting until it is over.
TEST_F(SerialPortTest, AnAnswerThatComesDuringALongWaitsPauseIsReadAtOnce) {
    PumpGuard guard;
    int pumped = 0;
    SetEventPump([&] { ++pumped; });
    Open();

    const long long start = NowMs();
    peer.Pause(650).Send("late\r>");
    EXPECT_EQ(DSWait(&sp, 3000, '>'), '>');
    const long long took = NowMs() - start;
    EXPECT_GE(took, 650);
    // Six empty reads take 600 ms; a pause of 200 ms that ran its course would have left the
    // answer unread until about 800.
    EXPECT_LT(took, 760);
    EXPECT_GT(pumped, 0) << "the window runs during the pause";
    EXPECT_STREQ(sp.readBuffer.data(), "late\r>");
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
}

TEST(TimingTest, TimeZoneOffsetIsLocalMinusUtc) {
    const char* saved = std::getenv("TZ");
    std::string keep = saved ? saved : "";

    setenv("TZ", "XYZ-2", 1);  // two hours east, no daylight saving
    tzset();
    EXPECT_EQ(DSTimeZoneOffset(), 7200);

    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(DSTimeZoneOffset(), local.tm_isdst > 0 ? -4 * 3600 : -5 * 3600);

    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace

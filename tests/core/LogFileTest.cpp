/*
 * Tests LogFile and LogMessage. A written line is a local-time stamp, a tag and the formatted
 * message with control characters escaped, ending in CR LF. Messages are filtered by level, and
 * the file grows across instances unless it is truncated at construction. FileSize and KeepTail
 * look at the file on disk and trim it, and sizeLimit makes writes trim it automatically. The
 * fixture gives each test a fresh TempDir holding log.errors.txt, and the tests replace the log's
 * clock so the stamps are fixed.
 */
#include "core/LogFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/Status.h"
#include "tests/support/TempDir.h"

namespace {

// Builds a time_t from local calendar fields through mktime, so the expected stamp does not depend
// on the machine's time zone; tm_isdst of -1 lets mktime decide whether summer time applies.
std::time_t LocalTime(int year, int mon, int day, int h, int m, int s) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2026 and March become 126 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class LogFileTest : public ::testing::Test {
protected:
    // Declared before path on purpose: members are built in declaration order, and path's
    // initializer calls dir.file.
    TempDir dir;
    std::string path = dir.file("log.errors.txt");
};

TEST_F(LogFileTest, LineHasStampTagMessageAndCrLf) {
    // The false keeps whatever the file already holds; a true removes it at construction (see
    // AccumulatesAcrossInstancesUnlessTruncated).
    LogFile log(path.c_str(), LOG_DETAIL, false);
    log.clock = [] { return LocalTime(2026, 3, 5, 7, 8, 9); };
    int n = LogMessage(&log, LOG_INFO, "TovoBSL", "BSLSendVectors %s (%d ms)", "successful", 42);
    // Day and hour carry no leading zero, minutes and seconds always two digits, the month is a
    // three-letter name, then " - ", the tag and ": ".
    std::string expected = "5 Mar 2026 7:08:09 - TovoBSL: BSLSendVectors successful (42 ms)\r\n";
    EXPECT_EQ(ReadWholeFile(path), expected);
    // The return value is the number of bytes written, counting the final CR LF.
    EXPECT_EQ(n, static_cast<int>(expected.size()));

    // A raw reply stays on its line: its carriage return and line feed are shown, not obeyed.
    log.clock = [] { return LocalTime(2026, 12, 17, 23, 59, 0); };
    // The message's own CR and LF come out as the two-character escapes \r and \n, so only the
    // log's CR LF ends the line.
    LogMessage(&log, LOG_ERROR, "COM3", "raw\r>reply\n");
    EXPECT_EQ(ReadWholeFile(path), expected + "17 Dec 2026 23:59:00 - COM3: raw\\r>reply\\n\r\n");
}

// Whatever a message quotes (an instrument's name, a reply), the log's lines end only where the
// log ends them, and nothing in them acts on the window or terminal that shows the log; every
// letter is kept.
TEST_F(LogFileTest, ControlCharactersInALineAreShownAsEscapes) {
    LogFile log(path.c_str(), LOG_DETAIL, false);
    log.clock = [] { return LocalTime(2026, 3, 5, 7, 8, 9); };
    // Mixes control bytes, a tab and UTF-8 letters; the expected line shows that the tab stays
    // raw, every other control is escaped, and the tag is escaped too.
    const std::string name = "\x1B[2J\rA\nB\tC\x9B" "D Gew\xC3\xA4" "chshaus S\xC3\xBC" "d";
    const int n = LogMessage(&log, LOG_INFO, "tty\x1BUSB0", "Finishing the update of \"%s\"", name.c_str());
    const std::string expected = "5 Mar 2026 7:08:09 - tty\\x1BUSB0: Finishing the update of "
                                 "\"\\x1B[2J\\rA\\nB\tC\\x9BD Gew\xC3\xA4" "chshaus S\xC3\xBC" "d\"\r\n";
    EXPECT_EQ(ReadWholeFile(path), expected);
    // The count is the length after escaping, not the length of the formatted text.
    EXPECT_EQ(n, static_cast<int>(expected.size()));
    // A long message is written whole.
    std::filesystem::remove(path);
    // 100000 characters, far longer than a usual line; the line must reach the file uncut.
    const std::string longText(100000, 'x');
    LogMessage(&log, LOG_INFO, "T", "%s", longText.c_str());
    EXPECT_EQ(ReadWholeFile(path), "5 Mar 2026 7:08:09 - T: " + longText + "\r\n");
}

// A message is written only when its level is nonzero and no higher than the log's; the cases run
// from OFF through ERROR, INFO and DETAIL to TRACE.
TEST_F(LogFileTest, LevelFiltersMessagesAndOnlyKnownLevelsAreAccepted) {
    struct Case {
        uint32_t logLevel;
        uint32_t messageLevel;
        bool written;
    } cases[] = {
        {LOG_ERROR, LOG_INFO, false}, {LOG_DETAIL, LOG_INFO, true}, {LOG_DETAIL, LOG_TRACE, false},
        {LOG_TRACE, LOG_TRACE, true}, {LOG_OFF, LOG_ERROR, false},  {LOG_ERROR, LOG_ERROR, true},
        // Nothing is ever logged at level 0, not even into a log that is itself at level 0.
        {LOG_OFF, LOG_OFF, false},    {LOG_DETAIL, LOG_OFF, false},
    };
    for (const Case& c : cases) {
        // Each case starts without a file, so exists() tells whether this case wrote.
        std::filesystem::remove(path);
        LogFile log(path.c_str(), c.logLevel, false);
        int n = LogMessage(&log, c.messageLevel, "T", "m");
        // On failure the log and message levels are printed.
        EXPECT_EQ(n > 0, c.written) << c.logLevel << "/" << c.messageLevel;
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        if (!c.written) {
            // A filtered message returns exactly 0, never a negative count.
            EXPECT_EQ(n, 0);
        }
    }

    // 20 is not a known level, so the constructor falls back to LOG_ERROR.
    LogFile log(path.c_str(), 20, false);
    EXPECT_EQ(log.Level(), LOG_ERROR);
    EXPECT_TRUE(log.SetLevel(LOG_DETAIL));
    // A refused level returns false and leaves the current level in place, as the next check
    // shows.
    EXPECT_FALSE(log.SetLevel(20));
    EXPECT_EQ(log.Level(), LOG_DETAIL);
    // The accepted levels are 0, 1, 10, 30 and 40.
    for (uint32_t level : {0u, 1u, 10u, 30u, 40u}) EXPECT_TRUE(log.SetLevel(level));
}

TEST_F(LogFileTest, AccumulatesAcrossInstancesUnlessTruncated) {
    {
        LogFile log(path.c_str(), LOG_ERROR, false);
        LogMessage(&log, LOG_ERROR, "T", "one");
    }
    {
        LogFile log(path.c_str(), LOG_ERROR, false);
        LogMessage(&log, LOG_ERROR, "T", "two");
        // Read while the second log is still open, so each message is already in the file when
        // LogMessage returns.
        EXPECT_NE(ReadWholeFile(path).find("one"), std::string::npos);
        EXPECT_NE(ReadWholeFile(path).find("two"), std::string::npos);
    }
    // Truncating removes the file outright rather than leaving an empty one.
    LogFile fresh(path.c_str(), LOG_ERROR, true);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// EXPECT rather than ASSERT, so a failed check still reaches the restore of the working directory
// at the end.
TEST_F(LogFileTest, NullPathWritesErrorTxtInCurrentFolder) {
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // A null path falls back to error.txt, relative to the working directory.
    LogFile log(nullptr, LOG_ERROR, false);
    EXPECT_EQ(log.Path(), "error.txt");
    EXPECT_GT(LogMessage(&log, LOG_ERROR, "T", "x"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("error.txt")));
    std::filesystem::current_path(old);
}

TEST_F(LogFileTest, UnwritableFileLosesTheMessageAndNullLogIsHarmless) {
    LogFile log(dir.file("no/such/folder/log.txt").c_str(), LOG_TRACE, false);
    // A write that cannot open the file loses the message and returns 0; a null log also returns
    // 0.
    EXPECT_EQ(LogMessage(&log, LOG_ERROR, "T", "lost"), 0);
    EXPECT_EQ(LogMessage(nullptr, LOG_ERROR, "T", "lost"), 0);
}

TEST_F(LogFileTest, FileSizeReportsBytesOrTheSystemError) {
    LogFile log(path.c_str(), LOG_ERROR, false);
    // Before any file exists FileSize returns the status code for ENOENT rather than a byte count.
    EXPECT_EQ(log.FileSize(), status::FromErrno(ENOENT));
    WriteWholeFile(path, std::string(1234, 'x'));
    // Counts a file written outside the log, so the size comes from the disk.
    EXPECT_EQ(log.FileSize(), 1234);
}

TEST_F(LogFileTest, KeepTailLeavesSmallFileAndCutsLargeOneOnALineBoundary) {
    LogFile log(path.c_str(), LOG_ERROR, false);
    // With no file KeepTail returns false; a file under the limit is left as it is and returns
    // true.
    EXPECT_FALSE(log.KeepTail(32768));  // no file yet

    WriteWholeFile(path, "0123456789");
    EXPECT_TRUE(log.KeepTail(32768));
    EXPECT_EQ(ReadWholeFile(path), "0123456789");

    std::string big;
    // Lines of growing length until the text reaches 100000 bytes; resize then cuts the last line
    // partway.
    for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i) + " of the log\r\n";
    big.resize(100000);
    WriteWholeFile(path, big);
    // A leftover file at path + ".temp" must neither end up in the result nor remain afterwards.
    WriteWholeFile(path + ".temp", "stale text from an interrupted trim");
    EXPECT_TRUE(log.KeepTail(32768));
    std::string kept = ReadWholeFile(path);
    EXPECT_LE(kept.size(), 32768u);
    // The cut falls at the first line start inside the last 32768 bytes, so at most one line's
    // length is lost; every line here is shorter than 40 bytes.
    EXPECT_GT(kept.size(), 32768u - 40u);
    ASSERT_GE(big.size(), kept.size());
    size_t start = big.size() - kept.size();
    EXPECT_EQ(big.substr(start), kept);
    // The kept text is a suffix of the original whose preceding byte is the '\n' of a full line.
    EXPECT_EQ(big[start - 1], '\n');
    // rfind with position 0 is a starts-with test: the kept text begins at a line start.
    EXPECT_EQ(kept.rfind("line ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(path + ".temp"));
}

TEST_F(LogFileTest, SizeLimitTrimsAutomatically) {
    LogFile log(path.c_str(), LOG_ERROR, false);
    // With the limit at 200 bytes, 50 messages of about 40 bytes each force several trims, and the
    // newest message must survive them.
    log.sizeLimit = 200;
    for (int i = 0; i < 50; ++i) LogMessage(&log, LOG_ERROR, "T", "message %d", i);
    EXPECT_LE(log.FileSize(), 200);
    EXPECT_NE(ReadWholeFile(path).find("message 49"), std::string::npos);
}

}  // namespace

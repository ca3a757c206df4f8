/*
 * Tests the text helpers: bounded copying into char buffers, ASCII case and trimming, printf-style
 * formatting, reading one UTF-8 character, and ShownText, which turns every control byte or
 * invalid UTF-8 into a visible escape and keeps valid letters.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

TEST(Text, CopyTextTruncatesAndTerminates) {
    char name[9];
    // With an array the size is deduced: 9 bytes keep 8 characters and the terminator.
    CopyText(name, "LONGNAME123");
    EXPECT_STREQ(name, "LONGNAME");
    CopyText(name, "ab");
    EXPECT_STREQ(name, "ab");
    // Starts with no terminator, so the copy must write one itself.
    char buf[4] = {'x', 'x', 'x', 'x'};
    CopyText(buf, sizeof buf, "abcdef");
    EXPECT_STREQ(buf, "abc");
    // A size of 1 leaves room only for the terminator.
    CopyText(buf, 1, "abcdef");
    EXPECT_STREQ(buf, "");
}

TEST(Text, CaseAndTrimHelpers) {
    EXPECT_EQ(ToUpperAscii("orln 1.03"), "ORLN 1.03");
    EXPECT_EQ(ToLowerAscii("HQ"), "hq");
    EXPECT_TRUE(EqualsIgnoreCaseAscii("Code Good!", "code good!"));
    EXPECT_FALSE(EqualsIgnoreCaseAscii("a", "ab"));
    EXPECT_EQ(TrimAscii("\r\n HQ 1.58 \r"), "HQ 1.58");
    // %05X pads 0x2400 to five hex digits.
    EXPECT_EQ(StringPrintf("%s %05X", "@", 0x2400), "@ 02400");
}

// Text from outside the program, shown: every character that would act on a terminal or a window
// becomes a visible escape, every letter stays.
TEST(Text, ShownTextEscapesControlsAndKeepsLetters) {
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"printable ASCII and a backslash", "HQ-SIM7 (site \\3) ~", "HQ-SIM7 (site \\3) ~"},
        {"letters of other scripts", "Gew\xC3\xA4" "chshaus S\xC3\xBC" "d \xE6\xB8\xA9\xE5\xAE\xA4 \xF0\x9F\x8C\xB1",
         "Gew\xC3\xA4" "chshaus S\xC3\xBC" "d \xE6\xB8\xA9\xE5\xAE\xA4 \xF0\x9F\x8C\xB1"},
        {"a screen clear", "\x1B[2J", "\\x1B[2J"},
        {"line ends and a tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"NUL, BEL, backspace and DEL", std::string("a\0b\x07\x08\x7F", 6), "a\\x00b\\x07\\x08\\x7F"},
        {"a lone CSI byte", "x\x9B" "2J", "x\\x9B2J"},
        {"a CSI written as UTF-8", "x\xC2\x9B" "2J", "x\\u009B2J"},
        {"a next-line control", "a\xC2\x85" "b", "a\\u0085b"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
        {"a right-to-left override", "abc\xE2\x80\xAE" "def", "abc\\u202Edef"},
        {"cut and overlong sequences, a surrogate", "\xC3 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82",
         "\\xC3 \\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xE2\\x82"},
        {"the empty text", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownText(c.text), c.shown) << c.what;
        // Shown twice, the same: layers that each show a text may all do it.
        EXPECT_EQ(ShownText(ShownText(c.text)), c.shown) << c.what;
    }
}

TEST(Text, ShownTextMayKeepTabsAndLineFeeds) {
    const std::string text = "one\ttwo\nthree\r\x1B[K\n";
    // KeptControls lets tabs, or tabs and line feeds, through raw; CR and ESC are escaped in every
    // mode.
    EXPECT_EQ(ShownText(text, KeptControls::None), "one\\ttwo\\nthree\\r\\x1B[K\\n");
    EXPECT_EQ(ShownText(text, KeptControls::Tabs), "one\ttwo\\nthree\\r\\x1B[K\\n");
    EXPECT_EQ(ShownText(text, KeptControls::TabsAndLineFeeds), "one\ttwo\nthree\\r\\x1B[K\n");
}

TEST(Text, Utf8SequenceLengthReadsOneCharacter) {
    uint32_t code = 0;
    // Returns the byte length of one valid character and sets its code point; only the first
    // character is read, so "\xC3\xA4x" gives 2.
    EXPECT_EQ(Utf8SequenceLength("A", &code), 1u);
    EXPECT_EQ(code, 0x41u);
    EXPECT_EQ(Utf8SequenceLength("\xC3\xA4x", &code), 2u);
    EXPECT_EQ(code, 0xE4u);
    EXPECT_EQ(Utf8SequenceLength("\xF0\x9F\x8C\xB1", &code), 4u);
    EXPECT_EQ(code, 0x1F331u);
    // A lone continuation byte, a cut sequence and the empty text give 0; the code point pointer
    // may be left out.
    EXPECT_EQ(Utf8SequenceLength("\x9B"), 0u);
    EXPECT_EQ(Utf8SequenceLength("\xE2\x82"), 0u);
    EXPECT_EQ(Utf8SequenceLength(""), 0u);
}

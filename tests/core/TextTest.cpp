#include "core/Text.h"

#include <gtest/gtest.h>

TEST(Text, CopyTextTruncatesAndTerminates) {
    char name[9];
    CopyText(name, "LONGNAME123");
    EXPECT_STREQ(name, "LONGNAME");
    CopyText(name, "ab");
    EXPECT_STREQ(name, "ab");
    char buf[4] = {'x', 'x', 'x', 'x'};
    CopyText(buf, sizeof buf, "abcdef");
    EXPECT_STREQ(buf, "abc");
    CopyText(buf, 1, "abcdef");
    EXPECT_STREQ(buf, "");
}

TEST(Text, CaseAndTrimHelpers) {
    EXPECT_EQ(ToUpperAscii("orln 1.03"), "ORLN 1.03");
    EXPECT_EQ(ToLowerAscii("HQ"), "hq");
    EXPECT_TRUE(EqualsIgnoreCaseAscii("Code Good!", "code good!"));
    EXPECT_FALSE(EqualsIgnoreCaseAscii("a", "ab"));
    EXPECT_EQ(TrimAscii("\r\n HQ 1.58 \r"), "HQ 1.58");
    EXPECT_EQ(StringPrintf("%s %05X", "@", 0x2400), "@ 02400");
}

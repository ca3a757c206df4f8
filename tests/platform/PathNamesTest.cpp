/*
 * Tests the path helpers: joining a folder and a name, trimming trailing separators, finding the
 * last separator, and converting between UTF-8 text and std::filesystem paths. Every expected path
 * is built from kPathSeparator, so the cases follow whatever separator the build uses.
 */
#include "platform/PathNames.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const std::string kSep(1, kPathSeparator);

struct JoinCase {
    std::string folder;
    std::string name;
    std::string path;
};

class PathJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(PathJoin, PutsOneSeparatorBetweenFolderAndName) {
    EXPECT_EQ(JoinPath(GetParam().folder, GetParam().name), GetParam().path);
}

// A folder already ending in a separator gets no second one, a root alone stays a root, and an
// empty folder leaves the bare name.
INSTANTIATE_TEST_SUITE_P(Cases, PathJoin,
                         ::testing::Values(JoinCase{"work", "Hendle.settings.txt", "work" + kSep + "Hendle.settings.txt"},
                                           JoinCase{"work" + kSep, "x.txt", "work" + kSep + "x.txt"},
                                           JoinCase{kSep, "x.txt", kSep + "x.txt"},
                                           JoinCase{"", "x.txt", "x.txt"}));

struct TrailingCase {
    std::string folder;
    std::string trimmed;
};

class PathTrailing : public ::testing::TestWithParam<TrailingCase> {};

TEST_P(PathTrailing, GoWhileTheRootStays) { EXPECT_EQ(WithoutTrailingSeparators(GetParam().folder), GetParam().trimmed); }

// Any run of trailing separators goes, but a path made only of separators keeps one, so a root is
// never trimmed to empty.
INSTANTIATE_TEST_SUITE_P(Cases, PathTrailing,
                         ::testing::Values(TrailingCase{"a" + kSep + "b" + kSep + kSep, "a" + kSep + "b"},
                                           TrailingCase{"a", "a"}, TrailingCase{kSep, kSep},
                                           TrailingCase{kSep + kSep, kSep}, TrailingCase{"", ""}));

TEST(PathSeparator, LastOneEndsTheFolderPart) {
    const std::string path = "a" + kSep + "b" + kSep + "c.txt";
    // The file name starts one past the returned index; with no separator at all the result is
    // npos.
    EXPECT_EQ(path.substr(LastPathSeparator(path) + 1), "c.txt");
    EXPECT_EQ(LastPathSeparator("c.txt"), std::string::npos);
}

// The folder names of a user outside ASCII go to std::filesystem and come back unchanged, and
// its joins agree with the program's own.
TEST(PathFileSystem, Utf8NamesSurviveAndJoinsAgree) {
    const std::string name = "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC";
    EXPECT_EQ(Utf8Path(FileSystemPath(name)), name);
    EXPECT_EQ(Utf8Path(FileSystemPath(name) / "Velmora"), JoinPath(name, "Velmora"));
    EXPECT_EQ(Utf8Path(FileSystemPath(JoinPath(name, "x.txt")).filename()), "x.txt");
}

}  // namespace

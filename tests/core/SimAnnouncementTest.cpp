/*
 * Tests the simulator announcement. FormatSimAnnouncement writes a record as key=value lines, and
 * ParseSimAnnouncement reads such text back or refuses it without touching its output record. The
 * round-trip cases format and then parse records, including ones at the size limits, and require
 * an equal record back. The malformed cases mostly start from the Hendle text with one line
 * replaced or dropped. The last tests pin the announcement file names and the choice of folder,
 * given the user's runtime folder.
 */
#include "core/SimAnnouncement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The base record; radio keeps its default, which formats as radio=0.
SimAnnouncement Hendle() {
    SimAnnouncement a;
    a.pid = 4711;
    a.port = "/tmp/demo/ttyHendle";
    a.family = "HQ";
    a.product = "Hendle";
    a.version = "1.50";
    return a;
}

// The exact text for Hendle(): a fixed key order, radio written as 0 or 1, and a newline after
// every line.
const std::string kHendleText =
    "pid=4711\nport=/tmp/demo/ttyHendle\nfamily=HQ\nproduct=Hendle\nversion=1.50\nradio=0\n";

TEST(SimAnnouncement, IsKeyValueLines) { EXPECT_EQ(FormatSimAnnouncement(Hendle()), kHendleText); }

class AnnouncementRoundTrip : public ::testing::TestWithParam<SimAnnouncement> {};

TEST_P(AnnouncementRoundTrip, ReadsBackWhatWasWritten) {
    const std::string text = FormatSimAnnouncement(GetParam());
    // An empty text means formatting refused the record, so the round trip stops there.
    ASSERT_FALSE(text.empty());
    SimAnnouncement back;
    ASSERT_TRUE(ParseSimAnnouncement(text, &back)) << text;
    EXPECT_EQ(back, GetParam());
}

// Takes a plain function pointer, which each captureless lambda below converts to.
SimAnnouncement With(void (*change)(SimAnnouncement&)) {
    SimAnnouncement a = Hendle();
    change(a);
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnouncementRoundTrip,
    ::testing::Values(Hendle(),
                      With([](SimAnnouncement& a) {
                          a.family = "PMNTDL";
                          a.product = "Pelmar Nova TDL";
                          a.radio = true;
                      }),
                      // No program in flash: no version to tell.
                      With([](SimAnnouncement& a) { a.version.clear(); }),
                      // Paths may hold '=', spaces and UTF-8.
                      With([](SimAnnouncement& a) { a.port = "/home/j\xC3\xBCrgen/a=b c/port"; }),
                      With([](SimAnnouncement& a) {
                          // The largest 32-bit pid, accepted, while 2147483648 is refused below.
                          a.pid = 2147483647;
                          a.family = "PLIMMOXR";
                          // Product and port exactly at their limits (the port counts its leading
                          // '/'); one character more is refused below.
                          a.product = std::string(kSimProductMaxChars, 'p');
                          a.version = "12.34.56";
                          a.port = "/" + std::string(kSimPortMaxChars - 1, 'x');
                      })));

struct MalformedCase {
    const char* why;
    std::string text;
};

class MalformedAnnouncement : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedAnnouncement, IsRefusedAndLeavesTheRecordAlone) {
    SimAnnouncement a = Hendle();
    // Any field the parser writes before refusing would change this pid of 99.
    a.pid = 99;
    EXPECT_FALSE(ParseSimAnnouncement(GetParam().text, &a)) << GetParam().why;
    EXPECT_EQ(a.pid, 99);
}

// The Hendle's text with one line replaced (or, with an empty replacement, left out).
std::string Replace(const std::string& key, const std::string& line) {
    std::string text = kHendleText;
    // Finds the first "key=", which in the Hendle text is the start of that key's line.
    const std::size_t at = text.find(key + "=");
    const std::size_t end = text.find('\n', at) + 1;
    // end is one past the line's '\n', so an empty replacement drops the whole line with its
    // newline.
    return text.replace(at, end - at, line.empty() ? "" : line + "\n");
}

// Each case is refused. Pid must be a plain positive decimal under 2^31, and every key may appear
// only once. The "empty line" case keeps the first 9 bytes, "pid=4711\n", then adds a blank line.
// The NUL case builds a 12-byte std::string so the trailing NUL stays in the text. The "note" key
// would be passed over as unknown, so only the overall size refuses that last text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedAnnouncement,
    ::testing::Values(
        MalformedCase{"empty", ""}, MalformedCase{"a newline alone", "\n"},
        MalformedCase{"no pid", Replace("pid", "")}, MalformedCase{"no port", Replace("port", "")},
        MalformedCase{"no family", Replace("family", "")}, MalformedCase{"no product", Replace("product", "")},
        MalformedCase{"no version line", Replace("version", "")}, MalformedCase{"no radio", Replace("radio", "")},
        MalformedCase{"pid twice", kHendleText + "pid=4712\n"},
        MalformedCase{"pid 0 (kill would mean the process group)", Replace("pid", "pid=0")},
        MalformedCase{"negative pid", Replace("pid", "pid=-1")},
        MalformedCase{"pid beyond 32 bits", Replace("pid", "pid=2147483648")},
        MalformedCase{"pid with a sign", Replace("pid", "pid=+5")},
        MalformedCase{"pid with a leading zero", Replace("pid", "pid=05")},
        MalformedCase{"pid not a number", Replace("pid", "pid=12a")},
        MalformedCase{"relative port", Replace("port", "port=ttyHendle")},
        MalformedCase{"empty port", Replace("port", "port=")},
        MalformedCase{"control character in the port", Replace("port", "port=/tmp/a\x1b[2Jb")},
        MalformedCase{"carriage return in the port", Replace("port", "port=/tmp/a\r")},
        MalformedCase{"port too long", Replace("port", "port=/" + std::string(kSimPortMaxChars, 'x'))},
        MalformedCase{"lower-case family", Replace("family", "family=hq")},
        MalformedCase{"family too long", Replace("family", "family=ABCDEFGHI")},
        MalformedCase{"empty product", Replace("product", "product=")},
        MalformedCase{"product with a space at its end", Replace("product", "product=Hendle ")},
        MalformedCase{"product outside ASCII", Replace("product", "product=H\xC3\xA9ndle")},
        MalformedCase{"product too long", Replace("product", "product=" + std::string(kSimProductMaxChars + 1, 'p'))},
        MalformedCase{"version with a space", Replace("version", "version=1 50")},
        MalformedCase{"version too long", Replace("version", "version=1.50.1234")},
        MalformedCase{"radio neither 0 nor 1", Replace("radio", "radio=yes")},
        MalformedCase{"a line without '='", kHendleText + "garbage\n"},
        MalformedCase{"a line without a key", kHendleText + "=1\n"},
        MalformedCase{"an empty line", "pid=4711\n\n" + kHendleText.substr(9)},
        MalformedCase{"a key in capitals", kHendleText + "PID=1\n"},
        MalformedCase{"a NUL byte", Replace("version", std::string("version=1.5\0", 12))},
        MalformedCase{"longer than any announcement",
                      kHendleText + "note=" + std::string(kSimAnnouncementMaxBytes, 'n') + "\n"}));

TEST(SimAnnouncement, KeysComeInAnyOrderAndUnknownOnesArePassedOver) {
    SimAnnouncement a;
    // The text has no final newline and holds the unknown key battery; both are accepted.
    ASSERT_TRUE(ParseSimAnnouncement(
        "radio=1\nversion=2.02\nproduct=Orlan\nfamily=ORLN\nport=/tmp/p\nbattery=80\npid=12", &a));
    EXPECT_EQ(a.pid, 12);
    EXPECT_EQ(a.port, "/tmp/p");
    EXPECT_EQ(a.family, "ORLN");
    EXPECT_EQ(a.product, "Orlan");
    EXPECT_EQ(a.version, "2.02");
    EXPECT_TRUE(a.radio);
}

TEST(SimAnnouncement, WhatCannotBeReadBackIsNotWritten) {
    SimAnnouncement a = Hendle();
    a.port = "/tmp/a\nb";
    // Formatting returns an empty text for a record that would not parse back: a newline in the
    // port, or pid 0.
    EXPECT_EQ(FormatSimAnnouncement(a), "");
    a = Hendle();
    a.pid = 0;
    EXPECT_EQ(FormatSimAnnouncement(a), "");
}

TEST(SimAnnouncement, FileNames) {
    // Names are "<pid>.sim" or "<pid>-<n>.sim", and only those shapes are recognised.
    EXPECT_EQ(SimAnnouncementFileName(4711), "4711.sim");
    EXPECT_EQ(SimAnnouncementFileName(4711, 3), "4711-3.sim");
    EXPECT_TRUE(IsSimAnnouncementFileName("4711.sim"));
    EXPECT_TRUE(IsSimAnnouncementFileName("4711-3.sim"));
    // The writer's temporary files, and anything else.
    EXPECT_FALSE(IsSimAnnouncementFileName(".4711.sim.Ab12Cd"));
    EXPECT_FALSE(IsSimAnnouncementFileName(".sim"));
    EXPECT_FALSE(IsSimAnnouncementFileName("4711.sim~"));
    EXPECT_FALSE(IsSimAnnouncementFileName("notes.txt"));
}

struct FolderCase {
    std::string runtime;
    bool ours;
    std::string folder;
};

class AnnouncementFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(AnnouncementFolder, RuntimeFolderWhenItIsTheUsersElseTmp) {
    const FolderCase& c = GetParam();
    // The predicate tells whether the runtime folder belongs to the user; here it ignores its
    // argument and answers c.ours.
    EXPECT_EQ(SimAnnouncementFolder(c.runtime, 1000, [&](const std::string&) { return c.ours; }), c.folder);
}

// An accepted runtime folder loses any trailing slash and gains hendle-sim. An empty, relative or
// foreign one falls back to /tmp/hendle-sim-<uid>, here with uid 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnnouncementFolder,
    ::testing::Values(FolderCase{"/run/user/1000", true, "/run/user/1000/hendle-sim"},
                      FolderCase{"/run/user/1000/", true, "/run/user/1000/hendle-sim"},
                      FolderCase{"/run/user/1000", false, "/tmp/hendle-sim-1000"},
                      FolderCase{"", true, "/tmp/hendle-sim-1000"},
                      // A relative value names another folder in every working directory.
                      FolderCase{"run/user/1000", true, "/tmp/hendle-sim-1000"}));

}  // namespace

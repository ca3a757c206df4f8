// What BSLLoadTIFile makes of files that are not good TI-Text, and of paths that are not files at
// all: each is refused with its status and a log line that says where and what, and the image
// installed before stays installed, so nothing wrong can reach an instrument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "bsl/BslStatus.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "firmware/CarriedImage.h"
#include "tests/support/TempDir.h"
#include "tests/support/ProcessState.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Vector words 0xA000 + i, two lines of eight words: three lines with the "@FFE0" line.
std::string Vectors() {
    std::string s = "@FFE0\n";
    for (int i = 0; i < 16; ++i) s += StringPrintf("%02X A0%c", i, i % 8 == 7 ? '\n' : ' ');
    return s;
}
const std::string V = Vectors();

// A loader host with its own log, holding the carried image.
struct Loader {
    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_TRACE, true};
    HostBSL bsl{&log};
    std::string Log() const { return ReadWholeFile(dir.file("log.txt")); }

    // Loads path on a thread of its own: a load that waits for ever fails the test instead of
    // hanging it. Whatever it waits on is released with unblock.
    int32_t Load(const std::string& path, const std::function<void()>& unblock = {}) {
        auto result = std::async(std::launch::async, [&] { return BSLLoadTIFile(&bsl, path.c_str()); });
        if (result.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "BSLLoadTIFile(" << path << ") is still waiting after 5 s";
            if (unblock) unblock();
        }
        return result.get();
    }

    void ExpectCarriedImageKept() const {
        EXPECT_EQ(std::string(bsl.image.Text()), std::string(carried::kImageText));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(bsl.vectors[i], carried::kVectors[i]) << i;
        EXPECT_STREQ(bsl.imageName, carried::kImageName);
    }
};

struct BadText {
    const char* what;
    std::string content;
    std::string problem;  // the detail after "BSLLoadTIFile: file <path> "
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.what; }

class MalformedTiText : public ::testing::TestWithParam<BadText> {};

TEST_P(MalformedTiText, IsRefusedWithTheLineAndTheFault) {
    const BadText& c = GetParam();
    Loader l;
    const std::string path = l.dir.file("HQ 1.62.txt");
    WriteWholeFile(path, c.content);
    EXPECT_EQ(l.Load(path), status::image::kNotTiText);
    const std::string log = l.Log();
    EXPECT_THAT(log, HasSubstr("TovoBSL: BSLLoadTIFile: file " + path + " " + c.problem + "\r\n"));
    EXPECT_THAT(log, HasSubstr("TovoBSL: BSLLoadTIFile: file " + path + " is not a valid TI-Text file ("));
    l.ExpectCarriedImageKept();
}

const std::string kPairs = " is not a pair of hex digits; data must be pairs of hex digits separated by spaces";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTiText,
    ::testing::Values(
        // One bad pair used to shift every later digit of the record by half a byte.
        BadText{"bad_pair", "@1100\n34 12\n56 4G ZZ 78\n" + V + "q\n", "line 3: \"4G\"" + kPairs},
        BadText{"lone_digit", "@1100\n34 12 5\n66 77\n" + V + "q\n", "line 2: \"5\"" + kPairs},
        BadText{"odd_count_of_digits", "@1100\n34 125 6\n" + V + "q\n", "line 2: \"125\"" + kPairs},
        BadText{"pair_split_across_lines", "@1100\n34 1\n2 56\n" + V + "q\n", "line 2: \"1\"" + kPairs},
        BadText{"pair_split_across_crlf", "@1100\r\n34 1\r\n2 56\r\n" + V + "q\r\n", "line 2: \"1\"" + kPairs},
        BadText{"pairs_not_separated", "@1100\n3412\n" + V + "q\n", "line 2: \"3412\"" + kPairs},
        BadText{"stray_letter", "@1100\n34 12 g\n" + V + "q\n", "line 2: \"g\"" + kPairs},
        BadText{"comma_between_pairs", "@1100\n34,12\n" + V + "q\n", "line 2: \"34,12\"" + kPairs},
        BadText{"nul", std::string("@1100\n34 12\n56 \0 78\n", 20) + V + "q\n", "line 3: \"\\x00\"" + kPairs},
        BadText{"nul_inside_a_pair", std::string("@1100\n34 1\0002\n", 13) + V + "q\n",
                "line 2: \"1\\x002\"" + kPairs},
        BadText{"endless_token", "@1100\n" + std::string(100000, 'A') + "\n" + V + "q\n",
                "line 2: \"AAAAAAAAAAAAAAAA...\" is not a pair of hex digits"},
        BadText{"data_after_q", "@1100\n34 12\n" + V + "q\n@1200\n11 22\n",
                "line 7: \"@1200\" follows the end mark \"q\""},
        BadText{"text_after_q_on_its_line", "@1100\n34 12\n" + V + "q 00\n", "line 6: \"00\" follows the end mark \"q\""},
        BadText{"data_on_the_address_line", "@1100 34 12\n" + V + "q\n",
                "line 1: \"34\" follows the record's address; its data belongs on the next line"},
        BadText{"address_not_a_number", "@11G0\n34 12\n" + V + "q\n", "line 1: \"@11G0\" is not a record address"},
        BadText{"record_without_address", "@\n34 12\n" + V + "q\n", "line 1: a record without an address"},
        BadText{"odd_address", "@1101\n34 12\n" + V + "q\n", "line 1: the record address 0x01101 is odd"},
        BadText{"address_beyond_20_bits", "@100000\n34 12\n" + V + "q\n",
                "line 1: the record address 0x100000 lies beyond the 20-bit address space"},
        BadText{"data_past_20_bits", "@FFFF0\n00 01 02 03 04 05 06 07\n08 09 0A 0B 0C 0D 0E 0F\n10 11\n" + V + "q\n",
                "line 4: the data runs past 0xFFFFF, the end of the 20-bit address space"},
        // Flash is programmed by clearing bits: a word written twice holds a mixture of both.
        BadText{"word_given_twice", "@1100\n34 12 56 78\n@1102\n9A BC\n" + V + "q\n",
                "line 4: the word at 0x01102 is given a second time"},
        BadText{"vector_given_twice", "@1100\n34 12\n" + V + "@FFFE\n00 24\nq\n",
                "line 7: the word at 0x0FFFE is given a second time"},
        BadText{"half_a_vector_word", "@1100\n34 12\n" + V.substr(0, V.size() - 4) + "\nq\n",
                "line 5: the vector word at 0xFFFE has only one of its two bytes"},
        BadText{"no_q", "@1100\n34 12\n" + V, "ends after line 5 without the end mark \"q\"; it may have been cut short"},
        BadText{"q_inside_a_token", "@1100\n34 12q\n" + V, "line 2: \"12q\"" + kPairs},
        BadText{"address_line_without_line_break", "@1100", "line 1: the file ends in a record's address line, "
                                                            "which needs a line break after it"},
        BadText{"no_vectors", "@1100\n34 12\nq\n", "holds no interrupt vectors (nothing for 0xFFE0-0xFFFF)"}),
    [](const auto& info) { return std::string(info.param.what); });

// Files as real tools write them load: any mix of spaces and tabs, LF or CR LF, upper or lower
// case, with or without a line break after the "q".
TEST(TiTextAsToolsWriteIt, Loads) {
    struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"lf", "@1100\n34 12 78\n@FFE0\n" + V.substr(6) + "q\n"},
        {"crlf", "@1100\r\n34 12 78\r\n@FFE0\r\n00 A0 01 A0 02 A0 03 A0 04 A0 05 A0 06 A0 07 A0\r\n"
                 "08 A0 09 A0 0A A0 0B A0 0C A0 0D A0 0E A0 0F A0\r\nq\r\n"},
        {"lower_case_tabs_no_final_line_break", "@1100\n34\t12  78\t\n@ffe0\n00 a0 01 a0 02 a0 03 a0 04 a0 05 a0 "
                                                "06 a0 07 a0\n08 a0 09 a0 0a a0 0b a0 0c a0 0d a0 0e a0 0f a0\nq"},
        {"trailing_spaces_and_blank_lines", "@1100  \n\n34 12 78   \n\n" + V + "\nq\n\n\n"},
    };
    for (const auto& c : cases) {
        Loader l;
        const std::string path = l.dir.file("HQ 1.62.txt");
        WriteWholeFile(path, c.content);
        ASSERT_EQ(l.Load(path), 1) << c.what << "\n" << l.Log();
        EXPECT_EQ(std::string(l.bsl.image.Text()), "@011001234FF78") << c.what;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(l.bsl.vectors[i], 0xA000u + i) << c.what;
        EXPECT_THAT(l.Log(), Not(HasSubstr(" line "))) << c.what;
    }
}

// 50 MB of data beyond the 20-bit address space: refused at the first word that does not fit,
// long before the rest of the file is read.
TEST(TiTextLargeFile, DataPast20BitsIsRefusedAtOnce) {
    Loader l;
    const std::string path = l.dir.file("HQ 1.62.txt");
    std::string content = "@FFF00\n";
    const std::string line = "AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA\n";
    content.reserve(50'000'000 + line.size());
    while (content.size() < 50'000'000) content += line;
    content += V + "q\n";
    WriteWholeFile(path, content);
    content = std::string();

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(l.Load(path), status::image::kNotTiText);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 2000);
    // 0xFFF00-0xFFFFF are lines 2 to 17.
    EXPECT_THAT(l.Log(), HasSubstr("BSLLoadTIFile: file " + path +
                                   " line 18: the data runs past 0xFFFFF, the end of the 20-bit address space\r\n"));
    l.ExpectCarriedImageKept();
}

struct NotAFileCase {
    const char* what;
    std::function<std::string(const TempDir&)> make;  // returns the path to load
    int32_t status;
    std::string logLine;  // "%s" stands for the path
    bool asAnotherUser = false;
};

TEST(TiTextPathThatIsNoFile, IsRefusedAtOnceWithItsReason) {
    const std::string notAFile = "TovoBSL: BSLLoadTIFile: %s is %s, not a file that can be read\r\n";
    const NotAFileCase cases[] = {
        {"named_pipe",
         [](const TempDir& d) {
             const std::string p = d.file("HQ 1.62.txt");
             EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
             return p;
         },
         status::image::kReadError, StringPrintf(notAFile.c_str(), "%s", "a named pipe")},
        {"link_to_a_named_pipe",
         [](const TempDir& d) {
             const std::string p = d.file("HQ 1.62.txt");
             EXPECT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
             std::filesystem::create_symlink(d.file("pipe"), p);
             return p;
         },
         status::image::kReadError, StringPrintf(notAFile.c_str(), "%s", "a named pipe")},
        {"folder",
         [](const TempDir& d) {
             const std::string p = d.file("HQ 1.62.txt");
             std::filesystem::create_directory(p);
             return p;
         },
         status::image::kReadError, StringPrintf(notAFile.c_str(), "%s", "a folder")},
        {"device", [](const TempDir&) { return std::string("/dev/zero"); }, status::image::kReadError,
         StringPrintf(notAFile.c_str(), "%s", "a device")},
        {"socket",
         [](const TempDir& d) {
             const std::string p = d.file("sock");
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             CopyText(a.sun_path, sizeof a.sun_path, p);
             EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << p;
             close(fd);
             return p;
         },
         status::image::kReadError, StringPrintf(notAFile.c_str(), "%s", "a socket")},
        {"unreadable_file",
         [](const TempDir& d) {
             const std::string p = d.file("HQ 1.62.txt");
             WriteWholeFile(p, "@1100\n34 12\n" + V + "q\n");
             EXPECT_EQ(chmod(p.c_str(), 0200), 0);
             // The other user must reach the file and write the log.
             EXPECT_EQ(chmod(d.path().c_str(), 0755), 0);
             WriteWholeFile(d.file("log.txt"), "");
             EXPECT_EQ(chmod(d.file("log.txt").c_str(), 0666), 0);
             return p;
         },
         status::FromErrno(EACCES), StringPrintf("TovoBSL: BSLLoadTIFile got error %d trying to open datafile %%s\r\n", EACCES),
         true},
    };
    for (const NotAFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        Loader l;
        const std::string path = c.make(l.dir);
        int32_t result;
        {
            std::unique_ptr<AsAnotherUser> user = c.asAnotherUser ? std::make_unique<AsAnotherUser>() : nullptr;
            result = l.Load(path, [&] {
                // Give a waiting reader of the pipe its end of file.
                const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            });
        }
        EXPECT_EQ(result, c.status);
        const std::string log = l.Log();
        EXPECT_THAT(log, HasSubstr(StringPrintf(c.logLine.c_str(), path.c_str())));
        if (c.status == status::image::kReadError) {
            EXPECT_THAT(log, HasSubstr("TovoBSL: BSLLoadTIFile failed with error -16 ("));
        }
        l.ExpectCarriedImageKept();
    }
}

TEST(TiTextLoaderArea, WhatARecordHadForTheLoaderIsLeftOutAndLogged) {
    Loader l;
    const std::string path = l.dir.file("HQ 1.62.txt");
    // 0xF9F0-0xFE0F in one record (16 bytes a line): 16 bytes, the loader's 1024, then 16 more;
    // and a record of its own inside the loader's area.
    std::string content = "@F9F0\n";
    for (int i = 0; i < 1056; ++i) content += StringPrintf("%02X%c", i & 0xFF, i % 16 == 15 ? '\n' : ' ');
    content += "@FB00\n11 22\n" + V + "q\n";
    WriteWholeFile(path, content);
    ASSERT_EQ(l.Load(path), 1) << l.Log();
    const std::string text(l.bsl.image.Text());
    EXPECT_EQ(text.substr(0, 6), "@0F9F0");
    EXPECT_EQ(text.find("@0FA"), std::string::npos);
    EXPECT_NE(text.find("@0FE00"), std::string::npos);
    const std::string log = l.Log();
    EXPECT_THAT(log, HasSubstr("TovoBSL: BSLLoadTIFile: file " + path +
                               " line 3: left out 1024 bytes at 0x0FA00-0x0FDFF, the loader's own memory, "
                               "which is never written\r\n"));
    EXPECT_THAT(log, HasSubstr("TovoBSL: BSLLoadTIFile: file " + path +
                               " line 69: left out 2 bytes at 0x0FB00-0x0FB01, the loader's own memory, "
                               "which is never written\r\n"));
    EXPECT_THAT(log, HasSubstr("TovoBSL: BSLLoadTIFile loaded file " + path));
}

}  // namespace

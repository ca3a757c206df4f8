/*
 * Tests the host boot-loader state's firmware image: the carried image installed at construction
 * and its length-and-sum check, the loading of TI-Text files into a compact text, the parsing of
 * name, family type and version from a file path, and the writing of the image back out as
 * TI-Text. The compact text is records of '@', a five-digit address and four-digit words. A
 * TI-Text file lists bytes low byte first, so "34 12" becomes the word "1234". Every accepted file
 * needs a record at 0xFFE0 whose 16 words fill the vector table. Each test builds its own HostBSL,
 * most with a TempDir for their files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bsl/BslStatus.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "firmware/CarriedImage.h"
#include "firmware/Generator.h"
#include "tests/bsl/BslTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// A vector record giving word 0xA000 + i at index i.
std::string VectorRecord() {
    // Each of the 16 groups is the byte i then 0xA0, low byte first, so the word is 0xA000 + i; a
    // line feed follows every eighth group, so the 32 bytes from 0xFFE0 to 0xFFFF take two lines.
    std::string s = "@FFE0\n";
    // A group is six characters, e.g. "00 A0\n", and with its terminating NUL fits these eight
    // bytes.
    char b[8];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(b, sizeof b, "%02X A0%c", i, i % 8 == 7 ? '\n' : ' ');
        s += b;
    }
    return s;
}

// Streaming the index names the failing vector in the test output.
void ExpectStandardVectors(const HostBSL& bsl) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bsl.vectors[i], 0xA000u + i) << i;
}

std::string Text(const HostBSL& bsl) {
    return std::string(bsl.image.Text());
}

// A HostBSL built without a log starts with the carried image, family type 14, version 0, its
// vector at index 15 set to 0x2400, and no port held.
TEST(HostBSLConstruction, InstallsTheCarriedImage) {
    HostBSL bsl(nullptr);
    EXPECT_EQ(bsl.status, 0);
    EXPECT_STREQ(bsl.imageName, "HDC 1.58 C");
    EXPECT_EQ(bsl.imageType, 14);
    EXPECT_EQ(bsl.imageVersion, 0u);
    EXPECT_EQ(bsl.image.Length(), 149966u);
    EXPECT_EQ(Text(bsl), std::string(carried::kImageText));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bsl.vectors[i], carried::kVectors[i]);
    EXPECT_EQ(bsl.vectors[15], 0x2400u);
    EXPECT_EQ(bsl.port, -1);
    EXPECT_FALSE(bsl.portHeld);
}

TEST(HostBSLConstruction, IntegrityCheckRefusesAnyChangedCharacter) {
    HostBSL bsl(nullptr);
    // Every case keeps the carried length and sum but changes the text: flipping the digit at
    // index 70000 between '0' and '1' moves the byte sum by one, and dropping or adding a
    // character changes the length.
    std::string text = carried::kImageText;
    const uint32_t length = carried::kImageLength, sum = carried::kImageSum;

    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"one digit changed", [&] { std::string t = text; t[70000] = t[70000] == '0' ? '1' : '0'; return t; }()},
        {"last character dropped", text.substr(0, text.size() - 1)},
        {"one character added", text + "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BSLInstallImage(&bsl, carried::kImageName, carried::kImageType, c.text.c_str(),
                                  length, sum, carried::kVectors),
                  status::image::kCorrupt)
            << c.what;
        EXPECT_TRUE(bsl.image.Empty()) << c.what;  // a damaged image is never installed
        // A refused install leaves the vector table reading 0xFFFF, unlike a refused file load,
        // which keeps the previous image and vectors.
        EXPECT_EQ(bsl.vectors[15], 0xFFFFu);
    }
    // Length and sum may agree with a text that is no image at all.
    const std::string notAnImage = "02400ABCD";
    // Each character is added as an unsigned byte, giving a sum that agrees with this text, so
    // only its missing '@' header can make the install fail.
    uint32_t notAnImageSum = 0;
    for (const char ch : notAnImage) notAnImageSum += static_cast<unsigned char>(ch);
    EXPECT_EQ(BSLInstallImage(&bsl, carried::kImageName, carried::kImageType, notAnImage.c_str(),
                              static_cast<uint32_t>(notAnImage.size()), notAnImageSum, carried::kVectors),
              status::image::kCorrupt);
    EXPECT_TRUE(bsl.image.Empty());
    // Installing the untouched carried text afterwards returns 0 and brings it back, so the
    // refusals left the HostBSL usable.
    EXPECT_EQ(BSLInstallImage(&bsl, carried::kImageName, carried::kImageType, text.c_str(), length,
                              sum, carried::kVectors),
              0);
    EXPECT_EQ(Text(bsl), text);
}

// Each case gives the whole file content, the expected return (1 on success, -100 for a file that
// is not valid TI-Text) and, on success, the expected compact text.
struct LoadCase {
    const char* what;
    std::string file;
    int32_t result;
    std::string compact;  // expected image text when the load succeeds
};

// Lets gtest show a failing case by its name instead of its raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class LoadTiText : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTiText, GivesCompactTextOrRefuses) {
    const LoadCase& c = GetParam();
    TempDir dir;
    HostBSL bsl(nullptr);
    // Taken before the load, so a refused file can be shown to leave the carried image in place.
    const std::string before = Text(bsl);
    EXPECT_EQ(LoadText(bsl, dir, c.file), c.result);
    if (c.result == status::kOk) {
        EXPECT_EQ(Text(bsl), c.compact);
        // The stored length must follow the compact text, not the file: "@1100\n34 12 78\n" gives
        // the 13 characters "@011001234FF78".
        EXPECT_EQ(bsl.image.Length(), c.compact.size());
        ExpectStandardVectors(bsl);
    } else {
        // The previous image stays installed, vectors included.
        EXPECT_EQ(Text(bsl), before);
        EXPECT_EQ(bsl.vectors[15], 0x2400u);
        EXPECT_STREQ(bsl.imageName, "HDC 1.58 C");
    }
}

// Built once and appended to most files, since a file without this vector record is refused.
const std::string V = VectorRecord();

// Writes count bytes whose values count up from first, wrapping after 0xFF, sixteen to a line,
// then one more line feed: Bytes(0, 3) is "00 01 02 \n".
std::string Bytes(uint32_t first, int count) {
    std::string s;
    char b[8];
    for (int i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, "%02X%c", (first + i) & 0xFF, i % 16 == 15 ? '\n' : ' ');
        s += b;
    }
    return s + "\n";
}

// Puts the second byte of each pair first: Words(0, 4) is "01000302", the digits the loader makes
// of Bytes(0, 4).
std::string Words(uint32_t first, int bytes) {  // compact digits for Bytes(first, bytes), even
    std::string s;
    char b[8];
    for (int i = 0; i < bytes; i += 2) {
        std::snprintf(b, sizeof b, "%02X%02X", (first + i + 1) & 0xFF, (first + i) & 0xFF);
        s += b;
    }
    return s;
}

// The case names become the test names, so each what must be a unique identifier. Traces: "34 12
// 78" ends on a lone byte, padded high with FF into "FF78"; "ab cd" gives upper-case "CDAB"; a
// record at 0x10000 gets the header "@10000" and one at 0x1100 gets "@01100".
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTiText,
    ::testing::Values(
        LoadCase{"bytes_low_first", "@1100\n34 12 78 56\n" + V + "q\n", 1, "@0110012345678"},
        LoadCase{"odd_byte_count", "@1100\n34 12 78\n" + V + "q\n", 1, "@011001234FF78"},
        // Data is pairs of hex digits: a lone digit or junk would shift the rest by half a byte.
        LoadCase{"one_digit_left", "@1100\n3\n" + V + "q\n", -100, ""},
        LoadCase{"three_digits_left", "@1100\n34 1\n" + V + "q\n", -100, ""},
        LoadCase{"groups_span_lines_and_junk", "@1100\r\n3 4 1\r\n2,7g8\n" + V + "q", -100, ""},
        LoadCase{"crlf_tabs_and_blank_lines", "@1100\r\n34\t12 \r\n\r\n  78\r\n" + V + "q\r\n", 1,
                 "@011001234FF78"},
        LoadCase{"lower_case_digits", "@1a00\nab cd\n" + V + "q\n", 1, "@01A00CDAB"},
        LoadCase{"several_records", "@10000\n01 02\n@2400\n03 04\n" + V + "q\n", 1, "@100000201@024000403"},
        LoadCase{"record_in_loader_area_skipped", "@FB00\n11 22\n@1100\n34 12\n" + V + "q\n", 1, "@011001234"},
        // Whatever follows the end mark would never reach the instrument.
        LoadCase{"everything_after_q_ignored", "@1100\n34 12\n" + V + "q\n@1200\n11 22\n", -100, ""},
        LoadCase{"white_space_after_q", "@1100\n34 12\n" + V + "q\r\n\n \t\n", 1, "@011001234"},
        // Words past 0xFFFE are program code at 0x10000, as tools that merge adjacent data write it.
        LoadCase{"vector_record_longer_than_table", "@1100\n34 12\n" + V + "EE EE FF FF\nq\n", 1,
                 "@011001234@10000EEEEFFFF"},
        LoadCase{"odd_byte_after_the_vectors", "@1100\n34 12\n" + V + "12\nq\n", 1, "@011001234@10000FF12"},
        LoadCase{"hex_prefix_on_address", "@0x1100\n34 12\n" + V + "q\n", 1, "@011001234"},
        LoadCase{"no_vector_record", "@1100\n34 12\nq\n", -100, ""},
        LoadCase{"vectors_only", V + "q\n", -100, ""},
        LoadCase{"only_the_loaders_area_and_vectors", "@FB00\n11 22\n" + V + "q\n", -100, ""},
        LoadCase{"leading_blank_line", "\n@1100\n34 12\n" + V + "q\n", -100, ""},
        LoadCase{"no_q", "@1100\n34 12\n" + V, -100, ""},
        LoadCase{"empty_file", "", -100, ""},
        LoadCase{"record_without_address", "@\n34 12\n" + V + "q\n", -100, ""},
        LoadCase{"header_without_line_feed", "@1100 34 12 " + V + "q\n", -100, ""},
        LoadCase{"incomplete_vector_group", "@1100\n34 12\n" + V.substr(0, V.size() - 4) + "\nq\n", -100, ""},
        LoadCase{"address_above_20_bits", "@100000\n34 12\n" + V + "q\n", -100, ""},
        LoadCase{"odd_address", "@1101\n34 12\n" + V + "q\n", -100, ""},
        LoadCase{"data_running_past_20_bits", "@FFFFE\n01 02 03 04\n" + V + "q\n", -100, ""},
        LoadCase{"nul_before_q", std::string("@1100\n34 12\n\0", 13) + V + "q\n", -100, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// The 1056 bytes from 0xF9F0 become two records: the 16 before 0xFA00 keep their values 0 to 15,
// the 1024 in the loader area are dropped, and the last 16 restart at 0xFE00 with the values that
// began 1040 bytes in.
TEST(LoadTiTextMended, DataRunningIntoTheLoaderAreaIsDroppedThere) {
    TempDir dir;
    HostBSL bsl(nullptr);
    // 0xF9F0 .. 0xFE0F: 16 bytes before the loader area, its 1024 bytes, 16 bytes after.
    ASSERT_EQ(LoadText(bsl, dir, "@F9F0\n" + Bytes(0, 1056) + V + "q\n"), 1);
    EXPECT_EQ(Text(bsl), "@0F9F0" + Words(0, 16) + "@0FE00" + Words(16 + 1024, 16));
}

// The record splits at 0xFFE0: the 32 program bytes stay at 0x0FFC0, the 16 vector words leave the
// text for the vector table, and the 16 bytes after them restart at 0x10000.
TEST(LoadTiTextMended, DataWordsOverTheVectorsGoToTheVectorTable) {
    TempDir dir;
    HostBSL bsl(nullptr);
    // One record from 0xFFC0 to 0x1000F: 32 program bytes, the 16 vectors, 16 bytes above.
    std::string file = "@FFC0\n" + Bytes(0, 32);
    // The vector groups are written inline, so the vectors sit in the middle of one record rather
    // than in a record of their own at @FFE0.
    for (int i = 0; i < 16; ++i) file += StringPrintf("%02X A0 ", i);
    file += "\n" + Bytes(0x40, 16) + "q\n";
    ASSERT_EQ(LoadText(bsl, dir, file), 1);
    EXPECT_EQ(Text(bsl), "@0FFC0" + Words(0, 32) + "@10000" + Words(0x40, 16));
    ExpectStandardVectors(bsl);
}

TEST(LoadTiTextMended, CompactTextNeverOverflowsOnWorstCaseInput) {
    TempDir dir;
    HostBSL bsl(nullptr);
    // Records of one byte each grow by a quarter in compact form.
    std::string file;
    std::string expected;
    // Each file record is nine characters, "@2000\n7F\n", and becomes ten in compact text,
    // "@02000FF7F", its lone byte padded with FF; all 2000 must come through.
    for (int i = 0; i < 2000; ++i) {
        file += StringPrintf("@%X\n7F\n", 0x2000 + 2 * i);
        expected += StringPrintf("@%05XFF7F", 0x2000 + 2 * i);
    }
    // No line feed after q: the end mark alone closes the file.
    file += V + "q";
    ASSERT_EQ(LoadText(bsl, dir, file), 1);
    EXPECT_EQ(Text(bsl), expected);
}

// Members are built in declaration order, so the folder exists before the log file inside it, and
// the log exists before the HostBSL that writes to it.
class LoadLog : public ::testing::Test {
protected:
    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_TRACE, true};
    HostBSL bsl{&log};
    // Reads the log back from disk, so each check sees everything written up to that point.
    std::string Log() { return ReadWholeFile(dir.file("log.txt")); }
};

TEST_F(LoadLog, SuccessSetsNameAndLogs) {
    // The name comes from the file: the dash between digits becomes a dot, the prefix ORLN gives
    // type 3, and 2.05 gives version 205.
    const std::string path = dir.file("ORLN-2-05.txt");
    WriteWholeFile(path, "@1100\n34 12\n" + V + "q\n");
    ASSERT_EQ(BSLLoadTIFile(&bsl, path.c_str()), 1);
    EXPECT_STREQ(bsl.imageName, "ORLN-2.05");
    EXPECT_EQ(bsl.imageType, 3);
    EXPECT_EQ(bsl.imageVersion, 205u);
    EXPECT_NE(Log().find("TovoBSL: BSLLoadTIFile loaded file " + path + " ("), std::string::npos);
}

TEST_F(LoadLog, FailuresGiveTheirCodesAndLines) {
    const std::string missing = dir.file("missing.txt");
    // A missing file returns its errno passed through status::FromErrno, and the log line gives
    // the raw errno and the path.
    EXPECT_EQ(BSLLoadTIFile(&bsl, missing.c_str()), status::FromErrno(ENOENT));
    EXPECT_NE(Log().find(StringPrintf("TovoBSL: BSLLoadTIFile got error %d trying to open datafile %s\r\n",
                                      ENOENT, missing.c_str())),
              std::string::npos);

    // A folder opens but cannot be read.
    EXPECT_EQ(BSLLoadTIFile(&bsl, dir.path().c_str()), status::image::kReadError);
    // -16 in the log is the status::image::kReadError returned above.
    EXPECT_NE(Log().find("TovoBSL: BSLLoadTIFile failed with error -16 ("), std::string::npos);

    const std::string bad = dir.file("bad.txt");
    WriteWholeFile(bad, "@1100\n34 12\nq\n");
    EXPECT_EQ(BSLLoadTIFile(&bsl, bad.c_str()), -100);
    EXPECT_NE(Log().find("TovoBSL: BSLLoadTIFile: file " + bad + " is not a valid TI-Text file ("),
              std::string::npos);

    // Refused at first sight: no line at all.
    const std::string blank = dir.file("blank.txt");
    // A blank first line is refused before anything is logged, as the unchanged log size shows;
    // none of these failed loads changed the image name.
    WriteWholeFile(blank, "\n@1100\n34 12\n" + V + "q\n");
    const std::size_t before = Log().size();
    EXPECT_EQ(BSLLoadTIFile(&bsl, blank.c_str()), -100);
    EXPECT_EQ(Log().size(), before);
    EXPECT_STREQ(bsl.imageName, "HDC 1.58 C");
}

TEST(LoadTiText, GeneratedFamilyFileRoundTrips) {
    TempDir dir;
    HostBSL bsl(nullptr);
    // The generated image's TI-Text must load back to the same compact text and vectors, while
    // name, type 15 and version 210 come from the file name given to LoadText.
    const fwgen::MemoryImage image = fwgen::MakeFamilyImage(15, "2.10", 7);
    ASSERT_EQ(LoadText(bsl, dir, fwgen::ToTiText(image), "PMF 2.10.txt"), 1);
    EXPECT_EQ(Text(bsl), fwgen::ToCompactText(image));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bsl.vectors[i], image.vectors[i]);
    EXPECT_STREQ(bsl.imageName, "PMF 2.10");
    EXPECT_EQ(bsl.imageType, 15);
    EXPECT_EQ(bsl.imageVersion, 210u);

    // A second load replaces the first.
    const fwgen::MemoryImage other = fwgen::MakeFamilyImage(3, "1.58", 1);
    ASSERT_EQ(LoadText(bsl, dir, fwgen::ToTiText(other), "ORLN 1.58.txt"), 1);
    EXPECT_EQ(Text(bsl), fwgen::ToCompactText(other));
    EXPECT_EQ(bsl.imageType, 3);
}

struct NameCase {
    const char* path;
    const char* name;
    int type;
    uint32_t version;
};

TEST(ParseImageName, NameFamilyAndVersionFromThePath) {
    const NameCase cases[] = {
        {"HQ 2.01 C.txt", "HQ 2.01 C", 14, 201},
        {"/home/op/fw/ORLN-2-05.txt", "ORLN-2.05", 3, 205},
        {"C:\\fw\\HQ 1-58.txt", "HQ 1.58", 14, 158},
        {"/a\\b/PMF 2.10.txt", "PMF 2.10", 15, 210},
        {"hq-2.01.txt", "hq-2.01", 14, 201},
        {"HQ_201.txt", "HQ_201", 14, 0},
        {"update.txt", "update", 0, 0},
        {"HQ 1.58.TXT", "HQ 1.58.TXT", 14, 158},
        {"HQ 1.58.txt.bak", "HQ 1.58", 14, 158},
        {"HQ 12345678901.txt", "HQ 12345678901", 14, 0},  // too big to be a version
        {"dir/", "", 0, 0},
        {"PMNTDL-a-b.txt", "PMNTDL-a-b", 22, 0},
    };
    // A fresh HostBSL for each path, so no case inherits another's name. The cases show the rules:
    // both '/' and '\\' end a folder; only a lower-case ".txt" is cut, together with anything
    // after it; a dash between digits becomes a dot; a number too long to fit gives version 0; the
    // prefix matches whatever its case; and an unknown prefix gives type 0.
    for (const NameCase& c : cases) {
        HostBSL bsl(nullptr);
        EXPECT_EQ(BSLParseImageName(&bsl, c.path), 1);
        EXPECT_STREQ(bsl.imageName, c.name) << c.path;
        EXPECT_EQ(bsl.imageType, c.type) << c.path;
        EXPECT_EQ(bsl.imageVersion, c.version) << c.path;
    }
    HostBSL bsl(nullptr);
    const std::string longName = "HQ " + std::string(80, 'x') + ".txt";
    BSLParseImageName(&bsl, longName.c_str());
    // Names are cut to their first 64 characters; the 87-character name here keeps "HQ " and 61
    // x's.
    EXPECT_EQ(std::string(bsl.imageName), longName.substr(0, 64));
}

TEST(WriteTiText, CarriedImageListing) {
    TempDir dir;
    LogFile log(dir.file("log.txt").c_str(), LOG_TRACE, true);
    HostBSL bsl(&log);
    const std::string path = dir.file("dump.txt");
    ASSERT_EQ(BSLWriteTIFile(&bsl, path.c_str()), 1);
    const std::string out = ReadWholeFile(path);

    // Rebuild the listing from the compact text: header lines, 32-digit lines, vectors.
    std::string expected;
    const std::string text = carried::kImageText;
    // The second and third '@' split the carried text into its three records.
    const std::size_t second = text.find('@', 1), third = text.find('@', second + 1);
    for (auto [from, to] : {std::pair{std::size_t{0}, second}, {second, third}, {third, text.size()}}) {
        // Each six-character header goes on its own line, then the record's digits in lines of 32,
        // the last line possibly shorter.
        expected += text.substr(from, 6) + "\n";
        for (std::size_t i = from + 6; i < to; i += 32) {
            expected += text.substr(i, std::min<std::size_t>(32, to - i));
            expected += "\n";
        }
    }
    // A blank line separates the records from the vector record, which gets the four-digit address
    // FFE0 and eight words to a line.
    expected += "\n@FFE0\n";
    for (int i = 0; i < 16; ++i)
        expected += StringPrintf("%04X%s", carried::kVectors[i], i % 8 == 7 ? "\n" : "");
    EXPECT_EQ(out, expected);
    EXPECT_NE(ReadWholeFile(dir.file("log.txt")).find("TovoBSL: BSLWriteTIFile wrote file " + path),
              std::string::npos);
}

TEST(WriteTiText, HeaderAfterPartlyFilledLineStartsItsOwnLine) {
    TempDir dir;
    HostBSL bsl(nullptr);
    // 20 bytes make 40 digits, so the first record ends with a line of 8 after a full line of 32,
    // and the next header must still open a new line.
    ASSERT_EQ(LoadText(bsl, dir, "@1100\n" + Bytes(0, 20) + "@2000\n" + Bytes(0x80, 16) + V + "q\n"), 1);
    const std::string path = dir.file("dump.txt");
    ASSERT_EQ(BSLWriteTIFile(&bsl, path.c_str()), 1);
    const std::string w1 = Words(0, 20), w2 = Words(0x80, 16);
    EXPECT_EQ(ReadWholeFile(path), "@01100\n" + w1.substr(0, 32) + "\n" + w1.substr(32) +
                                       "\n@02000\n" + w2 + "\n\n@FFE0\n"
                                       "A000A001A002A003A004A005A006A007\n"
                                       "A008A009A00AA00BA00CA00DA00EA00F\n");
}

TEST(WriteTiText, FailuresAreReported) {
    TempDir dir;
    LogFile log(dir.file("log.txt").c_str(), LOG_TRACE, true);
    HostBSL bsl(&log);
    const std::string path = dir.file("no/such/dump.txt");
    EXPECT_EQ(BSLWriteTIFile(&bsl, path.c_str()), status::FromErrno(ENOENT));
    EXPECT_NE(ReadWholeFile(dir.file("log.txt"))
                  .find(StringPrintf("BSLWriteTIFile got error %d trying to open datafile %s",
                                     ENOENT, path.c_str())),
              std::string::npos);
    // A full disk is a failure, not a written file.
    EXPECT_EQ(BSLWriteTIFile(&bsl, "/dev/full"), status::FromErrno(ENOSPC));
    // The log shows the raw errno 28, ENOSPC on Linux; this check needs a system that has
    // /dev/full.
    EXPECT_NE(ReadWholeFile(dir.file("log.txt")).find("BSLWriteTIFile got error 28 writing datafile /dev/full"),
              std::string::npos);
}

}  // namespace

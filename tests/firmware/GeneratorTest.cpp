/*
 * Checks the firmware generator from several sides: the carried image's exact record layout, text
 * length and character sum, and that the compiled-in carried constants equal a fresh generation. A
 * Flash model lays an image's records and vectors into a byte map, so fwid::Inspect can judge
 * identity, good code and damage as an instrument would. Each family image must lie inside its
 * type's flash and carry its own identity, and padding must grow a TI-Text file only above the
 * image. Finally the generator program is run through the shell for named files, padding and
 * refusals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <numeric>
#include <string>

#include "core/InstrumentTypes.h"
#include "firmware/CarriedImage.h"
#include "firmware/Generator.h"
#include "firmware/IdentityBlock.h"
#include "tests/support/TempDir.h"

namespace {

// A plain sum of byte values, the same measure as carried::kImageSum; unsigned char keeps every
// byte from counting as negative.
uint64_t CharacterSum(const std::string& s) {
    uint64_t sum = 0;
    for (unsigned char c : s) sum += c;
    return sum;
}

// A flash model: what an instrument holds after receiving every record and the vectors.
struct Flash {
    std::map<uint32_t, uint8_t> bytes;
    // Records are laid in first, then the 16 vectors little-endian from 0xFFE0, so a vector
    // overwrites any record byte at the same address; vector 15 = 0x2400 gives 0xFFFE = 0x00 and
    // 0xFFFF = 0x24.
    explicit Flash(const fwgen::MemoryImage& image) {
        for (const auto& r : image.records)
            for (std::size_t i = 0; i < r.bytes.size(); ++i) bytes[r.address + i] = r.bytes[i];
        for (int i = 0; i < 16; ++i) {
            bytes[0xFFE0 + 2 * i] = static_cast<uint8_t>(image.vectors[i]);
            bytes[0xFFE1 + 2 * i] = static_cast<uint8_t>(image.vectors[i] >> 8);
        }
    }
    // Addresses nothing wrote read as erased flash, 0xFF. The lambda captures this, so the Flash
    // must outlive the reader; every use here calls Inspect while its Flash is still in scope.
    fwid::ReadByte Reader() const {
        return [this](uint32_t a) {
            auto it = bytes.find(a);
            return it == bytes.end() ? uint8_t{0xFF} : it->second;
        };
    }
};

TEST(CarriedImage, HasTheExactFormOfTheShippedImage) {
    const fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    ASSERT_EQ(image.records.size(), 3u);
    EXPECT_EQ(image.records[0].address, 0x02400u);
    EXPECT_EQ(image.records[0].bytes.size(), 54692u);
    EXPECT_EQ(image.records[1].address, 0x10000u);
    EXPECT_EQ(image.records[1].bytes.size(), 20250u);
    EXPECT_EQ(image.records[2].address, 0x0FFC0u);
    EXPECT_EQ(image.records[2].bytes.size(), 32u);
    EXPECT_EQ(image.vectors[15], 0x2400);
    EXPECT_EQ(image.identity, "HQ 1.58");

    const std::string text = fwgen::ToCompactText(image);
    // Each record is "@" with five address digits, then two hex digits per byte: 6 + 54692*2 + 6 +
    // 20250*2 + 6 + 32*2 = 6 + 109384 + 6 + 40500 + 6 + 64 = 149966, which also gives the header
    // offsets checked below.
    EXPECT_EQ(text.size(), 149966u);
    EXPECT_EQ(CharacterSum(text), 8201195u);
    EXPECT_EQ(text.substr(0, 6), "@02400");
    EXPECT_EQ(text.substr(6 + 109384, 6), "@10000");
    EXPECT_EQ(text.substr(6 + 109384 + 6 + 40500, 6), "@0FFC0");
    // The compact text has no line breaks or spaces: only headers and upper-case hex digits.
    EXPECT_EQ(text.find_first_not_of("@0123456789ABCDEF"), std::string::npos);
}

TEST(CarriedImage, IsDeterministicAndCompiledInFromTheGenerator) {
    const fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    const std::string text = fwgen::ToCompactText(image);
    // Two separate generations are compared, so any time or randomness in the generator would show
    // as a difference.
    EXPECT_EQ(text, fwgen::ToCompactText(fwgen::MakeCarriedImage()));
    // Ties the text compiled into the program to what the generator gives today.
    EXPECT_EQ(std::string(carried::kImageText), text);
    EXPECT_EQ(carried::kImageLength, 149966u);
    EXPECT_EQ(carried::kImageSum, 8201195u);
    EXPECT_STREQ(carried::kImageName, "HDC 1.58 C");
    EXPECT_EQ(carried::kImageType, 14);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(carried::kVectors[i], image.vectors[i]) << i;
}

TEST(CarriedImage, InstrumentFindsItsIdentityAndGoodCodeAndNoticesDamage) {
    const fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    Flash flash(image);
    fwid::Inspection ok = fwid::Inspect(flash.Reader());
    EXPECT_EQ(ok.state, fwid::CodeState::Good);
    EXPECT_EQ(ok.identity, "HQ 1.58");
    // The identity block is found at 0x2400, the first record's start and also the reset vector's
    // value.
    EXPECT_EQ(ok.blockAddress, 0x2400u);

    // One byte in each covered place: low program, high program, the top record, a vector.
    for (uint32_t address : {0x3000u, 0x14F19u, 0xFFC5u, 0xFFE4u}) {
        // A fresh Flash for each address, so exactly one byte differs; flipping bit 0 always
        // changes it. 0x3000 lies in record 0 (0x2400 to 0xF9A3), 0x14F19 is record 1's last byte
        // (0x10000 + 20250 = 0x14F1A), 0xFFC5 is inside the 0xFFC0 record, 0xFFE4 is vector 2's
        // low byte.
        Flash damaged(image);
        damaged.bytes[address] ^= 0x01;
        EXPECT_EQ(fwid::Inspect(damaged.Reader()).state, fwid::CodeState::Corrupt)
            << std::hex << address;
    }
    // Vectors never committed: the reset vector is erased, nothing runs.
    Flash noVectors(image);
    // All 32 vector bytes erased, so the reset vector at 0xFFFE reads 0xFFFF.
    for (uint32_t a = 0xFFE0; a <= 0xFFFF; ++a) noVectors.bytes[a] = 0xFF;
    EXPECT_EQ(fwid::Inspect(noVectors.Reader()).state, fwid::CodeState::NoProgram);
}

struct FamilyCase {
    const char* code;
    const char* version;
    bool high;  // a record above 0x10000 is expected
};

class FamilyImage : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyImage, LiesInsideTheErasedFlashAndCarriesItsIdentity) {
    const FamilyCase c = GetParam();
    const int type = FindInstrumentTypeByCode(c.code);
    // A type of 0 is taken as an unknown code.
    ASSERT_NE(type, 0);
    InstrumentTypeInfo info{};
    SetInstrumentType(type, 999, &info);

    const fwgen::MemoryImage image = fwgen::MakeFamilyImage(type, c.version);
    bool high = false;
    for (const auto& r : image.records) {
        // end is one past the record's last byte, hence compared with flashEnd by less-or-equal.
        const uint32_t end = r.address + static_cast<uint32_t>(r.bytes.size());
        EXPECT_GE(r.address, info.flashStart);
        EXPECT_LE(end, info.flashEnd);
        // No record may cover the band from 0xFA00 to 0x10000: it ends by 0xFA00 or starts at
        // 0x10000 or above.
        EXPECT_TRUE(end <= 0xFA00 || r.address >= 0x10000) << std::hex << r.address;
        high = high || r.address >= 0x10000;
    }
    EXPECT_EQ(high, c.high);

    Flash flash(image);
    fwid::Inspection seen = fwid::Inspect(flash.Reader());
    EXPECT_EQ(seen.state, fwid::CodeState::Good);
    // Identity is code, a space, then version, for example "PMF 2.10".
    EXPECT_EQ(seen.identity, std::string(c.code) + " " + c.version);

    const std::string ti = fwgen::ToTiText(image);
    // TI-Text puts the vectors under a header line "@FFE0" and closes the file with "q" and a
    // newline.
    EXPECT_NE(ti.find("\n@FFE0\n"), std::string::npos);
    EXPECT_EQ(ti.substr(ti.size() - 2), "q\n");
}

// Each instance is named by its family code, such as Families/FamilyImage.HQ.
INSTANTIATE_TEST_SUITE_P(Families, FamilyImage,
                         ::testing::Values(FamilyCase{"HQ", "2.01", true},
                                           FamilyCase{"PMF", "2.10", true},
                                           FamilyCase{"ORLN", "1.58", false},
                                           FamilyCase{"PVR", "1.20", true},
                                           FamilyCase{"PLIMMOXR", "1.00", false},
                                           FamilyCase{"RIVANTOR", "3.00", false}),
                         [](const auto& info) { return std::string(info.param.code); });

// A large file for timing the file tools: the image stays as it was, the padding lies above it on
// 64 KiB boundaries, and the file is just as long as asked for (at most a line and a header more).
TEST(PaddedImage, GrowsTheTiTextFileToTheSizeAskedForAboveTheImage) {
    const fwgen::MemoryImage plain = fwgen::MakeFamilyImage(kTypeHendle, "1.58");
    fwgen::MemoryImage image = plain;
    // 1 << 20 asks for a text of 1048576 bytes.
    ASSERT_TRUE(fwgen::PadTiText(&image, 1 << 20));
    const std::string text = fwgen::ToTiText(image);
    EXPECT_GE(text.size(), 1u << 20);
    // The allowance of 48 + 7 bytes is the one line and one header the comment above permits.
    EXPECT_LT(text.size(), (1u << 20) + 48 + 7);
    ASSERT_GT(image.records.size(), plain.records.size());
    for (std::size_t i = 0; i < plain.records.size(); ++i) {
        EXPECT_EQ(image.records[i].address, plain.records[i].address);
        EXPECT_EQ(image.records[i].bytes, plain.records[i].bytes);
    }
    EXPECT_EQ(image.vectors, plain.vectors);
    // Padding records start at 0x20000, each on a 64 KiB boundary, at most 0x10000 bytes, and end
    // by 0x100000.
    EXPECT_EQ(image.records[plain.records.size()].address, 0x20000u);
    for (std::size_t i = plain.records.size(); i < image.records.size(); ++i) {
        EXPECT_EQ(image.records[i].address % 0x10000, 0u);
        EXPECT_LE(image.records[i].bytes.size(), 0x10000u);
        EXPECT_LE(image.records[i].address + image.records[i].bytes.size(), 0x100000u);
    }

    // Asking for a file already that large adds nothing; one beyond the address space, nothing.
    fwgen::MemoryImage same = plain;
    ASSERT_TRUE(fwgen::PadTiText(&same, 100));
    EXPECT_EQ(same.records.size(), plain.records.size());
    fwgen::MemoryImage huge = plain;
    // 4 MiB of text cannot fit below 0x100000, so the call fails and leaves the records as they
    // were.
    EXPECT_FALSE(fwgen::PadTiText(&huge, 4u << 20));
    EXPECT_EQ(huge.records.size(), plain.records.size());
}

TEST(GeneratorTool, WritesNamedTiTextFiles) {
    TempDir dir;
    struct {
        const char* args;
        const char* file;
    } cases[] = {{"--family HQ --version 2.01 --hver C", "HQ 2.01 C.txt"},
                 {"--family pmf --version 2.10", "PMF 2.10.txt"},
                 {"--family ORLN --version 1.58", "ORLN 1.58.txt"}};
    for (const auto& c : cases) {
        // Paths are wrapped in single quotes so spaces in them survive the shell; the family is
        // given in lower case for pmf and the file name still comes out upper case, with --hver
        // adding " C".
        std::string cmd = std::string("'") + HENDLE_FWGEN + "' " + c.args + " --out '" +
                          dir.path() + "' >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string text = ReadWholeFile(dir.file(c.file));
        EXPECT_EQ(text.substr(0, 1), "@") << c.file;
        EXPECT_NE(text.find("@FFE0\n"), std::string::npos) << c.file;
    }
    // The file holds the image MakeFamilyImage gives, and each version its own program.
    EXPECT_EQ(ReadWholeFile(dir.file("HQ 2.01 C.txt")),
              fwgen::ToTiText(fwgen::MakeFamilyImage(kTypeHendle, "2.01")));
    // Version alone must change the program bytes, not just the identity.
    EXPECT_NE(fwgen::MakeFamilyImage(kTypeHendle, "2.01").records[0].bytes,
              fwgen::MakeFamilyImage(kTypeHendle, "2.02").records[0].bytes);

    // The same name gives the same file, byte for byte.
    const std::string first = ReadWholeFile(dir.file("ORLN 1.58.txt"));
    std::string again = std::string("'") + HENDLE_FWGEN + "' --family ORLN --version 1.58 --out '" +
                        dir.path() + "' >/dev/null";
    // Running again over an existing file must reproduce it exactly.
    ASSERT_EQ(std::system(again.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(dir.file("ORLN 1.58.txt")), first);

    std::string missing = std::string("'") + HENDLE_FWGEN +
                          "' --family ORLN --version 1.58 --out '" + dir.path() +
                          "/none' >/dev/null 2>&1";
    // An --out folder that does not exist must make the tool fail.
    EXPECT_NE(std::system(missing.c_str()), 0);
    // --pad-to writes the padded image.
    std::string padded = std::string("'") + HENDLE_FWGEN + "' --family HQ --version 1.58 --pad-to 300000 --out '" +
                         dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(padded.c_str()), 0);
    fwgen::MemoryImage image = fwgen::MakeFamilyImage(kTypeHendle, "1.58");
    ASSERT_TRUE(fwgen::PadTiText(&image, 300000));
    EXPECT_EQ(ReadWholeFile(dir.file("HQ 1.58.txt")), fwgen::ToTiText(image));
    // Each size is refused: negative, trailing letters, empty, and one far beyond the address
    // space.
    for (const char* size : {"-5", "12x", "", "99999999999"}) {
        std::string refused = std::string("'") + HENDLE_FWGEN + "' --family HQ --version 1.58 --pad-to '" + size +
                              "' --out '" + dir.path() + "' 2>/dev/null";
        EXPECT_NE(std::system(refused.c_str()), 0) << size;
    }
    std::string bad = std::string("'") + HENDLE_FWGEN + "' --family NOPE --version 1.00 --out '" +
                      dir.path() + "' 2>/dev/null";
    // An unknown family code must end with a failing status.
    EXPECT_NE(std::system(bad.c_str()), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ImageFit.h"
#include "app/UpdateStatus.h"
#include "bsl/BslStatus.h"
#include "bsl/CompactImage.h"
#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"

namespace {

ImageFit Fit(const std::string& text, const InstrumentTypeInfo& type) {
    const std::optional<CompactImage> image = CompactImage::FromText(text);
    if (!image) {
        ADD_FAILURE() << text << " is no image";
        return ImageFit{};
    }
    return CheckImageFits(*image, type);
}

InstrumentTypeInfo Row(int row, uint32_t version = 100) {
    InstrumentTypeInfo t{};
    SetInstrumentType(row, version, &t);
    return t;
}

// An image and a family: it fits (status 1), or it is refused at the first address that does not,
// with a reason.
struct FitCase {
    const char* text;
    const InstrumentTypeInfo* type;
    int32_t status;
    uint32_t badAddress;
};

void ExpectFit(const FitCase& c) {
    const ImageFit fit = Fit(c.text, *c.type);
    EXPECT_EQ(fit.status, c.status) << c.text << ": " << fit.reason;
    if (c.status < 0) {
        EXPECT_EQ(fit.badAddress, c.badAddress) << c.text;
        EXPECT_FALSE(fit.reason.empty()) << c.text;
    }
}

TEST(ImageFit, TheCarriedImageFitsTheReader) {
    HostBSL bsl(nullptr);
    ASSERT_EQ(bsl.status, 0);
    const ImageFit fit = CheckImageFits(bsl, Row(14, 158));
    EXPECT_EQ(fit.status, 1) << fit.reason;
}

TEST(ImageFit, EveryWordMustLieWhereTheEraseClearsOrInTheVectorSegment) {
    const InstrumentTypeInfo reader = Row(14);       // 0x2100-0x1FF00, 20-bit addresses
    const InstrumentTypeInfo zorrel = Row(7);        // 0x1100-0xF9FF, 16-bit addresses
    InstrumentTypeInfo ragged = reader;              // a walk that stops short of its end
    ragged.flashStart = 0x2100;
    ragged.flashEnd = 0x2300;                        // erases 0x2000-0x21FF only
    const FitCase cases[] = {
        {"@021001234ABCD", &reader, 1, 0},
        {"@1FEFEFFFF", &reader, 1, 0},                 // last word below the end
        {"@0FE001234", &reader, 1, 0},                 // the loader keeps what goes there
        {"@0FFC012341234", &reader, 1, 0},
        {"@020FE1234", &reader, 1, 0},                 // below the range, but its segment is erased
        {"@0F9FE12341234", &reader, status::update::kImageDoesNotFit, 0xFA00}, // runs into the loader
        {"@0FA001234", &reader, status::update::kImageDoesNotFit, 0xFA00},
        {"@0FDFE1234", &reader, status::update::kImageDoesNotFit, 0xFDFE},
        {"@00FFE1234", &reader, status::update::kImageDoesNotFit, 0x0FFE},     // information memory
        {"@100001234", &zorrel, status::update::kImageDoesNotFit, 0x10000},    // 16-bit loader
        {"@0F9FE1234", &zorrel, 1, 0},
        {"@022001234", &ragged, status::update::kImageDoesNotFit, 0x2200},     // in range, never erased
        {"@021FE1234", &ragged, 1, 0},
    };
    for (const FitCase& c : cases) ExpectFit(c);
    EXPECT_EQ(CheckImageFits(CompactImage(), reader).status, status::bsl::kBadRequest);
}

TEST(ImageFit, TheWalkErasesWholeSegmentsAndSkipsTheLoader) {
    struct {
        uint32_t start, end, address;
        bool erased;
    } cases[] = {
        {0x2100, 0x1FF00, 0x2000, true},   // the first step takes the whole segment
        {0x2100, 0x1FF00, 0xF9FF, true},
        {0x2100, 0x1FF00, 0xFA00, false},  // the loader's area is jumped
        {0x2100, 0x1FF00, 0xFFFE, false},
        {0x2100, 0x1FF00, 0x10000, true},
        {0x2100, 0x1FF00, 0x1FFFF, true},
        {0x2100, 0x1FF00, 0x20000, false},
        {0x2100, 0x2300, 0x2200, false},   // the end falls inside a segment the walk never reaches
        {0xFA00, 0x1FF00, 0x10000, false}, // a start inside the loader is refused outright
    };
    for (const auto& c : cases)
        EXPECT_EQ(WalkErases(c.start, c.end, c.address), c.erased)
            << std::hex << c.start << "-" << c.end << " @" << c.address;
}


// What each family's update may write: the information segments BSLEraseINFO erases, every
// segment the walk of BSLEraseFlash erases (whole segments, so a little before a start and after
// an end that are not on a segment boundary), and the vector segment; never the loader's area.
TEST(ImageFit, WritableMemoryOfEachFamilyIsWhatItsEraseClears) {
    struct {
        int row;
        std::vector<MemoryRange> ranges;
    } cases[] = {
        {14, {{0x1000, 0x10BF}, {0x2000, 0xF9FF}, {0xFE00, 0x1FFFF}}},  // 0x2100-0x1FF00, info 3 x 64
        {15, {{0x1000, 0x10BF}, {0x2000, 0xF9FF}, {0xFE00, 0x1FFFF}}},
        {7, {{0x1000, 0xF9FF}, {0xFE00, 0xFFFF}}},                       // 0x1100-0xF9FF, info 2 x 128
        {16, {{0x1800, 0x197F}, {0x5C00, 0xF9FF}, {0xFE00, 0x3BFFF}}},  // 0x5C00-0x3BFFF, info 3 x 128
        {22, {{0x1800, 0x19FF}, {0x8000, 0xF9FF}, {0xFE00, 0x27FFF}}},  // 0x8000-0x27FFF, info 4 x 128
        {24, {{0x1000, 0x10BF}, {0x8000, 0xF9FF}, {0xFE00, 0xFFFF}}},   // 0x8000-0xF9FF, 16-bit
        {10, {{0x1000, 0x10BF}, {0x8000, 0xF9FF}, {0xFE00, 0xFFFF}}},   // the digital sensor
    };
    for (const auto& c : cases) {
        const std::vector<MemoryRange> got = WritableMemory(Row(c.row));
        ASSERT_EQ(got.size(), c.ranges.size()) << "row " << c.row;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.ranges[i].first) << "row " << c.row << " range " << i;
            EXPECT_EQ(got[i].last, c.ranges[i].last) << "row " << c.row << " range " << i;
        }
    }
}

// Images that were refused although the erase clears where they write, and the edges around them.
TEST(ImageFit, InformationSegmentsAndTheWalksLastSegmentFit) {
    const InstrumentTypeInfo reader = Row(14);
    const InstrumentTypeInfo vireo = Row(16);
    const InstrumentTypeInfo tdl = Row(22);
    const InstrumentTypeInfo rivantor = Row(24);
    const FitCase cases[] = {
        {"@010001234", &reader, 1, 0},                                 // first information segment
        {"@010BE1234", &reader, 1, 0},                                 // last byte of the third
        {"@010C01234", &reader, status::update::kImageDoesNotFit, 0x10C0},     // the fourth is never erased
        {"@00FFE1234", &reader, status::update::kImageDoesNotFit, 0x0FFE},
        {"@1FF001234", &reader, 1, 0},                                 // the walk's last segment,
        {"@1FFFE1234", &reader, 1, 0},                                 // 0x1FE00-0x1FFFF, to its top
        {"@1FFFE12341234", &reader, status::update::kImageDoesNotFit, 0x20000},
        {"@020001234", &reader, 1, 0},                                 // the walk's first segment
        {"@01FFE1234", &reader, status::update::kImageDoesNotFit, 0x1FFE},
        {"@0FDFE12341234", &reader, status::update::kImageDoesNotFit, 0xFDFE}, // the loader's, then its vectors
        {"@0FE0012341234", &reader, 1, 0},
        {"@018001234", &vireo, 1, 0},
        {"@0197E1234", &vireo, 1, 0},
        {"@019801234", &vireo, status::update::kImageDoesNotFit, 0x1980},
        {"@05BFE1234", &vireo, status::update::kImageDoesNotFit, 0x5BFE},
        {"@3BFFE1234", &vireo, 1, 0},
        {"@3C0001234", &vireo, status::update::kImageDoesNotFit, 0x3C000},
        {"@019FE1234", &tdl, 1, 0},
        {"@01A001234", &tdl, status::update::kImageDoesNotFit, 0x1A00},
        {"@27FFE1234", &tdl, 1, 0},
        {"@280001234", &tdl, status::update::kImageDoesNotFit, 0x28000},
        {"@010801234", &rivantor, 1, 0},
        {"@07FFE1234", &rivantor, status::update::kImageDoesNotFit, 0x7FFE},
        {"@0FFFE1234", &rivantor, 1, 0},
        {"@100001234", &rivantor, status::update::kImageDoesNotFit, 0x10000},  // 16-bit loader
    };
    for (const FitCase& c : cases) ExpectFit(c);
}

// The reason names what the update does erase, so the operator is told the truth.
TEST(ImageFit, TheReasonListsWhatTheUpdateErases) {
    const std::string outside = "@200001234";
    EXPECT_EQ(Fit(outside, Row(14)).reason,
              "it holds data at 0x20000, outside the memory that the update erases for new firmware "
              "(0x01000-0x010BF, 0x02000-0x0F9FF, 0x0FE00-0x1FFFF)");
    const std::string loader = "@0FC001234";
    EXPECT_EQ(Fit(loader, Row(14)).reason,
              "it holds data at 0x0FC00, inside the firmware loader's own memory (0xFA00-0xFDFF)");
    const std::string high = "@100001234";
    EXPECT_EQ(Fit(high, Row(7)).reason,
              "it holds data at 0x10000, above the 64 KB that this instrument's firmware loader can address");
}

}  // namespace

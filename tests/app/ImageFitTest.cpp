#include <gtest/gtest.h>

#include <string>

#include "app/ImageFit.h"
#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"

namespace {

InstrumentTypeInfo Row(int row, uint32_t version = 100) {
    InstrumentTypeInfo t{};
    SetInstrumentType(row, version, &t);
    return t;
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
    struct {
        const char* text;
        const InstrumentTypeInfo* type;
        int32_t status;
        uint32_t badAddress;
    } cases[] = {
        {"@021001234ABCD", &reader, 1, 0},
        {"@1FEFEFFFF", &reader, 1, 0},                 // last word below the end
        {"@0FE001234", &reader, 1, 0},                 // the loader keeps what goes there
        {"@0FFC012341234", &reader, 1, 0},
        {"@020FE1234", &reader, status::kImageDoesNotFit, 0x20FE},   // erased, but below the range
        {"@0F9FE12341234", &reader, status::kImageDoesNotFit, 0xFA00}, // runs into the loader
        {"@0FA001234", &reader, status::kImageDoesNotFit, 0xFA00},
        {"@0FDFE1234", &reader, status::kImageDoesNotFit, 0xFDFE},
        {"@00FFE1234", &reader, status::kImageDoesNotFit, 0x0FFE},     // information memory
        {"@100001234", &zorrel, status::kImageDoesNotFit, 0x10000},    // 16-bit loader
        {"@0F9FE1234", &zorrel, 1, 0},
        {"@022001234", &ragged, status::kImageDoesNotFit, 0x2200},     // in range, never erased
        {"@021FE1234", &ragged, 1, 0},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const ImageFit fit = CheckImageFits(text.c_str(), static_cast<uint32_t>(text.size()), *c.type);
        EXPECT_EQ(fit.status, c.status) << c.text << ": " << fit.reason;
        if (c.status < 0) {
            EXPECT_EQ(fit.badAddress, c.badAddress) << c.text;
            EXPECT_FALSE(fit.reason.empty());
        }
    }
    EXPECT_EQ(CheckImageFits("1234", 4, reader).status, status::kBslBadRequest);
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

}  // namespace

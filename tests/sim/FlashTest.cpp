// The flash model: segment erase, bit-clearing programming, and the loader-owned segments.
#include <gtest/gtest.h>

#include <vector>

#include "sim/Flash.h"

namespace {

using sim::FlashLayout;
using sim::FlashModel;
using Area = FlashModel::Area;

// Erasing 0x1050 below clears exactly 0x1040..0x107F, so information segments in this layout are
// 64 bytes, starting at 0x1000.
FlashLayout ReaderLayout() { return FlashLayout{0x1000, 3, 64}; }

// Programs the half-open range [start, end). ASSERT_TRUE in a void helper returns only from the
// helper, so the calling test goes on after a refused write.
void Fill(FlashModel& f, uint32_t start, uint32_t end, uint8_t value) {
    std::vector<uint8_t> bytes(end - start, value);
    ASSERT_TRUE(f.Program(start, bytes.data(), bytes.size()));
}

TEST(Flash, EraseTakesTheWholeSegmentHoldingTheAddress) {
    FlashModel f(ReaderLayout());
    Fill(f, 0x1E00, 0x2400, 0x00);
    // Main segments are 512 bytes: 0x2100 lies in 0x2000..0x21FF, so only that range returns to
    // 0xFF and the zeros on both sides stay.
    EXPECT_EQ(f.EraseSegment(0x2100), Area::Main);
    EXPECT_EQ(f.Read(0x1FFF), 0x00);
    EXPECT_EQ(f.Read(0x2000), 0xFF);
    EXPECT_EQ(f.Read(0x21FF), 0xFF);
    EXPECT_EQ(f.Read(0x2200), 0x00);
}

TEST(Flash, ProgrammingOnlyClearsBits) {
    FlashModel f(ReaderLayout());
    uint8_t first = 0xF0, second = 0x3C;
    ASSERT_TRUE(f.Program(0x3000, &first, 1));
    ASSERT_TRUE(f.Program(0x3000, &second, 1));
    // Programming can only clear bits, so the stored byte is the AND of both writes: 0xF0 & 0x3C =
    // 0x30.
    EXPECT_EQ(f.Read(0x3000), 0x30);
}

TEST(Flash, InformationSegmentsEraseOnTheirOwn) {
    FlashModel f(ReaderLayout());
    Fill(f, 0x1000, 0x10C0, 0x11);
    EXPECT_EQ(f.EraseSegment(0x1050), Area::Info);
    EXPECT_EQ(f.Read(0x103F), 0x11);
    EXPECT_EQ(f.Read(0x1040), 0xFF);
    EXPECT_EQ(f.Read(0x107F), 0xFF);
    EXPECT_EQ(f.Read(0x1080), 0x11);
    // A main-flash erase of the block around it leaves the information memory alone.
    EXPECT_EQ(f.EraseSegment(0x1100), Area::Main);
    EXPECT_EQ(f.Read(0x1000), 0x11);
}

TEST(Flash, TheLoaderAreaAndTheVectorSegmentCannotBeErasedOrWrittenFromOutside) {
    FlashModel f(ReaderLayout());
    uint8_t before = f.Read(0xFB00);
    // 0xFA00..0xFDFF are the loader's own code, 0xFE00..0xFFFF the vector segment, and
    // 0x0800..0x0FFF lie below flash. Each is refused.
    for (uint32_t a : {0xFA00u, 0xFC10u, 0xFDFFu, 0xFE00u, 0xFFFEu, 0x0800u, 0x0FFFu})
        EXPECT_EQ(f.EraseSegment(a), Area::Refused) << std::hex << a;
    uint8_t zeros[4] = {};
    // The four bytes 0xF9FE..0xFA01 cross into the loader at 0xFA00, so the whole write is
    // refused, not just its tail.
    EXPECT_FALSE(f.Program(0xF9FE, zeros, 4));  // runs into the loader: nothing written
    EXPECT_EQ(f.Read(0xF9FE), 0xFF);
    EXPECT_FALSE(f.Program(0x0F00, zeros, 4));
    EXPECT_EQ(f.Read(0xFB00), before);
}

TEST(Flash, VectorSegmentWritesWaitForTheCommitWhichReplacesTheSegment) {
    FlashModel f(ReaderLayout());
    std::array<uint16_t, 16> oldVectors{};
    oldVectors.fill(0x1111);
    uint8_t oldTop = 0x00;
    // A write into the vector segment goes to the pending copy. The first commit then places this
    // 0x00 at 0xFFC0, so the second commit must erase before it programs.
    ASSERT_TRUE(f.Program(0xFFC0, &oldTop, 1));
    f.CommitVectors(oldVectors);
    EXPECT_EQ(f.Read(0xFFC0), 0x00);

    uint8_t top[2] = {0xA5, 0x5A};
    ASSERT_TRUE(f.Program(0xFFC0, top, 2));
    EXPECT_EQ(f.Read(0xFFC0), 0x00);  // not yet
    std::array<uint16_t, 16> vectors{};
    for (int i = 0; i < 16; ++i) vectors[i] = static_cast<uint16_t>(0x2400 + 2 * i);
    f.CommitVectors(vectors);
    // If the commit only programmed, 0x00 & 0xA5 would read 0x00. Reading 0xA5 shows the segment
    // was erased first.
    EXPECT_EQ(f.Read(0xFFC0), 0xA5);  // the old 0x00 was erased first
    EXPECT_EQ(f.Read(0xFFC1), 0x5A);
    // Vectors are stored low byte first from 0xFFE0: vectors[0] = 0x2400 gives 00 24, and
    // vectors[15] = 0x2400 + 30 = 0x241E gives 1E 24 at 0xFFFE.
    EXPECT_EQ(f.Read(0xFFE0), 0x00);
    EXPECT_EQ(f.Read(0xFFE1), 0x24);
    EXPECT_EQ(f.Read(0xFFFE), 0x1E);
    EXPECT_EQ(f.Read(0xFFFF), 0x24);
    // Index 0x1C0 is 0xFFC0 - 0xFE00. The commit resets the pending copy to 0xFF.
    EXPECT_EQ(f.PendingVectorSegment()[0x1C0], 0xFF);
}

TEST(Flash, ErasingMainFlashTakesTheVectorsAndThePendingCopyWithIt) {
    FlashModel f(ReaderLayout());
    std::array<uint16_t, 16> vectors{};
    vectors.fill(0x2400);
    f.CommitVectors(vectors);
    EXPECT_FALSE(f.ResetVectorErased());
    uint8_t top = 0x00;
    ASSERT_TRUE(f.Program(0xFFC0, &top, 1));
    // Erasing at 0x10000 is reported as Main. It also clears the committed reset vector and the
    // byte still waiting in the pending copy.
    EXPECT_EQ(f.EraseSegment(0x10000), Area::Main);
    EXPECT_TRUE(f.ResetVectorErased());
    EXPECT_EQ(f.PendingVectorSegment()[0x1C0], 0xFF);
}

}  // namespace

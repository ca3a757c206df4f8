// The setting table of the instrument family against what it drives: the walks in the order the
// instruments have always seen them, and a row for every bit any family asks for.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/InstrumentTypes.h"
#include "core/SettingMasks.h"
#include "session/SettingRows.h"

namespace {

std::vector<uint64_t> Bits(std::span<const InstrumentMask> order) {
    std::vector<uint64_t> bits;
    for (InstrumentMask bit : order) bits.push_back(bit.bits());
    return bits;
}

// The ranks of the rows make these walks; the instruments have always seen them in this order.
TEST(SettingWalks, CaptureAndRestoreKeepTheirOrder) {
    const std::vector<uint64_t> capture{
        0x10000,  0x8,      0x2,       0x10,      0x800,     0x20,       0x40,      0x80,
        0x100,    0x100000, 0x8000,    0x200,     0x400,     0x1000,     0x20000,   0x2000,
        0x80000000, 0x4000, 0x800000,  0x1,       0x40000,   0x80000,    0x4,       0x200000,
        0x1000000, 0x2000000, 0x4000000, 0x10000000, 0x8000000, 0x20000000, 0x40000000, 0x400000,
    };
    const std::vector<uint64_t> restore{
        0x2,      0x8,      0x10,      0x20,      0x800,     0x40,       0x80,      0x100,
        0x100000, 0x8000,   0x400,     0x1000,    0x20000,   0x2000,     0x80000000, 0x4000,
        0x800000, 0x1,      0x40000,   0x80000,   0x4,       0x200000,   0x1000000, 0x2000000,
        0x4000000, 0x20000000, 0x40000000, 0x400000, 0x10000000, 0x8000000, 0x10000,
    };
    EXPECT_EQ(Bits(settingrows::CaptureOrder()), capture);
    EXPECT_EQ(Bits(settingrows::RestoreOrder()), restore);
}

// The versions at which a row's settings may change: either side of its gate, and the ends.
std::vector<uint32_t> VersionsOf(int row) {
    const VersionGate& gate = TypeSettingsOf(row).gate;
    std::vector<uint32_t> versions{0, 100, 999, 0xFFFFFFFF};
    if (gate.from > 0) versions.insert(versions.end(), {gate.from - 1, gate.from, gate.from + 1});
    return versions;
}

TEST(SettingRows, EveryBitAnyFamilyAsksForHasARow) {
    for (int row = kTypeUnknown; row <= kTypeEnd; ++row) {
        SCOPED_TRACE(InstrumentTypeCode(row) ? InstrumentTypeCode(row) : "?");
        InstrumentMask asked = InstrumentFileMaskForRow(row);
        for (uint32_t typeVersion : VersionsOf(row))
            for (uint32_t deviceVersion : VersionsOf(row))
                asked |= InstrumentMaskForRow(row, typeVersion, static_cast<int32_t>(deviceVersion));
        for (int b = 0; b < 64; ++b) {
            const InstrumentMask bit{uint64_t{1} << b};
            if (asked.hasAny(bit)) EXPECT_NE(settingrows::RowOf(bit), nullptr) << bit;
        }
    }
}

}  // namespace

// The setting tables against what they drive: the walks of the instrument family in the order the
// instruments have always seen them, a row for every bit any family asks for, and every line of a
// logger's file read back as it was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/InstrumentTypes.h"
#include "core/SettingMasks.h"
#include "core/Text.h"
#include "protocol/SnapshotSettings.h"
#include "session/InstrumentSession.h"
#include "session/SettingRows.h"
#include "session/SettingsFile.h"
#include "tests/session/FileRig.h"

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

// The order a logger's snapshot is served in, which a restore also writes it back in.
TEST(SnapshotSettings, ServeInTheirOrder) {
    const std::vector<uint64_t> expected{
        0x1,     0x80,     0x1000000, 0x2000,   0x8000,   0x10000,  0x20000,  0x4000,   0x2,
        0x10,    0x40,     0x20,      0x8,      0x200,    0x400,    0x800,    0x1000,   0x100,
        0x8000000, 0x2000000, 0x4000000, 0x40000, 0x80000, 0x100000, 0x400000, 0x200000, 0x800000,
    };
    std::vector<uint64_t> served;
    for (const SnapshotSetting& s : SnapshotSettings()) served.push_back(s.bit.bits());
    EXPECT_EQ(served, expected);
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
        const SnapshotMask snapshot = SnapshotMaskForRow(row) & ~kSetIdentity;
        for (int b = 0; b < 64; ++b) {
            const SnapshotMask bit{uint64_t{1} << b};
            if (snapshot.hasAny(bit)) EXPECT_NE(SnapshotSettingOf(bit), nullptr) << bit;
        }
        EXPECT_EQ(IsLoggerRow(row), SnapshotMaskForRow(row).any());
    }
}

// A value for every line of a logger's file, each unlike the others.
void FillEveryLine(DeviceInfo& d) {
    for (const SnapshotSetting* s : SnapshotFileLines()) {
        const SnapshotField& f = s->member.field;
        const int n = s->file.rank;
        if (f.text) d.*f.text = std::string("value of ") + s->file.key;
        if (f.number) d.*f.number = s->file.form == FileForm::Unsigned ? -1000 - n : -n * 1000 - 7;
        if (f.word) d.*f.word = 0x4009;  // a valid trait word with a radio and a modem
        if (f.degrees) d.*f.degrees = (n % 2 ? -1 : 1) * (n + 0.12345);
        for (int i = 0; i < 5; ++i) {
            if (f.five) (d.*f.five)[i] = static_cast<uint8_t>(n * 5 + i);
            if (f.offsets) (d.*f.offsets)[i] = static_cast<uint8_t>(100 + n * 5 + i);
        }
    }
    d.presentMask = SnapshotFileSettings();
}

TEST(SnapshotSettings, EveryLineOfALoggersFileReadsBackAsWritten) {
    const struct {
        int row;
        const char* typeName;
        uint64_t givesBack;  // the settings its file gives back
    } rows[] = {{kTypeOrln, "Orlan", 0x0FFFEFFB},  {kTypeKesto, "Kesto", 0x0FFFEFFB},
                {kTypeYarbel, "YBLG", 0x0FFFEFFB}, {kTypeOrlix, "Orlix", 0x8000073},
                // The Fennix's radio sub-channel stands for its trait word.
                {kTypeFennix, "Fennix", 0xD0B}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typeName);
        FileRig rig(r.row);
        DeviceInfo& d = rig.session.deviceInfo;
        CopyText(d.typeName, r.typeName);
        FillEveryLine(d);
        if (r.row == kTypeFennix) d.traits = 0x4001;
        ASSERT_EQ(WriteInfoFile(&rig.session, rig.Path().c_str()), 1);

        InstrumentSession back(nullptr);
        FileRig::SetRow(back, r.row);
        ASSERT_EQ(ReadInfoFile(&back, rig.Path().c_str()), 1);
        EXPECT_EQ(back.fileMask, SnapshotMask{r.givesBack});
        for (const SnapshotSetting& s : SnapshotSettings())
            if (back.fileMask.hasAny(s.bit))
                EXPECT_EQ(SnapshotValue(back.deviceInfo, s), SnapshotValue(d, s)) << s.name;
    }
}

}  // namespace

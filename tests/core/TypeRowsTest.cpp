// The type record every row gives, pinned field by field at the versions where a family's support
// changes, and the settings masks of every row pinned to the words the files and records hold.
// Moving a fact of a family from one place of the table to another must leave both unchanged.
#include "core/InstrumentTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "core/Text.h"

namespace {

// Every field of the record but type and version, which the table checks on their own.
std::string RecordColumns(const InstrumentTypeInfo& i) {
    // Long enough for the longest pinned row; snprintf cuts anything longer, which would show as a
    // mismatch.
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s|delay %u|save %u erase %u battery %u login %u clock %u post %u cal %u|"
                  "flash 0x%X-0x%X ext %u|info 0x%X x%u x%u|baud %u|range %u %u-%u|text '%s'",
                  i.displayName, i.restartDelayMs, i.saveSettings, i.eraseData, i.checkBattery,
                  i.needsLogin, i.setClock, i.postInit, i.calibrationReminder, i.flashStart,
                  i.flashEnd, i.extendedAddress, i.infoStart, i.infoSegments, i.infoSegmentSize,
                  i.bslBaud, i.checkVersionRange, i.minVersion, i.maxVersion, i.versionText);
    return text;
}

// The versions each row is tried at: both sides of every support threshold, the version a
// workflow uses when it knows none, and the extremes.
constexpr uint32_t kVersions[] = {0,   102, 103, 104, 105, 117, 118,  149,
                                  150, 350, 351, 999, 1000, 99999, 0xFFFFFFFFu};

// One table row as SetInstrumentType gives it, compared whole at every version in kVersions.
struct PinnedRow {
    // The index given to SetInstrumentType; -1 and indexes past the table give type 0 and the
    // unknown columns.
    int index;
    int type;                // what the record says the row is
    const char* columns;     // RecordColumns at every version
    // For example, "001111111111111" means unsupported at 0 and 102 and supported from 103 on; '?'
    // would mark a value other than 0 or 1.
    const char* supported;   // one digit per version of kVersions
};

// What every unknown index yields, shared by the rows that end up as type 0.
constexpr const char* kUnknownColumns =
    "UNKNOWN|delay 7000|save 0 erase 0 battery 0 login 0 clock 0 post 0 cal 0|"
    "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''";

// Support thresholds as read off the digits: the Fennix from 105, the Pelmar Mini from 118, the
// Skavo from 150 and the Pelmar Classic from 351.
const PinnedRow kPinned[] = {
    {-1, 0, kUnknownColumns, "000000000000000"},
    {0, 0, kUnknownColumns, "000000000000000"},
    {1, 1,
     "Orlo|delay 1000|save 1 erase 0 battery 1 login 0 clock 1 post 1 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "000000000000000"},
    {2, 2,
     "Orlix|delay 1000|save 1 erase 0 battery 1 login 0 clock 1 post 1 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {3, 3,
     "Orlan|delay 6000|save 1 erase 1 battery 1 login 0 clock 1 post 1 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "001111111111111"},
    {4, 4,
     "Fennix|delay 6000|save 1 erase 1 battery 1 login 0 clock 0 post 1 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "000011111111111"},
    // The Marlet has no way to erase its data: the workflow does not ask it to.
    {5, 5,
     "Marlet|delay 4000|save 1 erase 0 battery 0 login 0 clock 0 post 1 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "000000000000000"},
    {6, 6,
     "Pelmar Mini|delay 8500|save 1 erase 0 battery 0 login 1 clock 0 post 0 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "000000111111111"},
    {7, 7,
     "Zorrel|delay 7000|save 1 erase 1 battery 1 login 0 clock 1 post 0 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {8, 8,
     "Skavo|delay 3000|save 1 erase 1 battery 0 login 0 clock 1 post 0 cal 1|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "000000001111111"},
    {9, 9,
     "Wyvel|delay 7000|save 1 erase 1 battery 1 login 0 clock 1 post 0 cal 1|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {10, 10,
     "Digital Sensor|delay 1000|save 1 erase 0 battery 0 login 0 clock 0 post 0 cal 0|"
     "flash 0x8000-0xF9FF ext 0|info 0x1000 x3 x64|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {11, 11,
     "Quennel|delay 2000|save 1 erase 1 battery 0 login 0 clock 1 post 0 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {12, 12,
     "Pelmar Classic|delay 2000|save 1 erase 0 battery 0 login 1 clock 0 post 0 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "000000000011111"},
    {13, 13,
     "LNK|delay 7000|save 1 erase 0 battery 1 login 0 clock 0 post 0 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {14, 14,
     "Hendle|delay 2000|save 1 erase 1 battery 1 login 0 clock 1 post 0 cal 0|"
     "flash 0x2100-0x1FF00 ext 1|info 0x1000 x3 x64|baud 57600|range 0 0-0|text ''",
     "111111111111111"},
    {15, 15,
     "Pelmar Nova|delay 14000|save 1 erase 1 battery 0 login 1 clock 1 post 0 cal 0|"
     "flash 0x2100-0x1FF00 ext 1|info 0x1000 x3 x64|baud 57600|range 1 202-999|text ''",
     "111111111111111"},
    {16, 16,
     "Pelmar Vireo|delay 8000|save 1 erase 1 battery 0 login 0 clock 1 post 0 cal 0|"
     "flash 0x5C00-0x3BFFF ext 1|info 0x1800 x3 x128|baud 57600|range 0 0-0|text ''",
     "111111111111111"},
    {17, 17,
     "TRMO|delay 2000|save 1 erase 0 battery 0 login 1 clock 0 post 0 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {18, 18,
     "Kesto|delay 6000|save 1 erase 1 battery 1 login 0 clock 1 post 1 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {19, 19,
     "Yarbel Logger|delay 6000|save 1 erase 1 battery 0 login 0 clock 1 post 1 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {20, 20,
     "Pelmar Edge|delay 2000|save 1 erase 0 battery 0 login 1 clock 0 post 0 cal 0|"
     "flash 0x1100-0xF9FF ext 0|info 0x1000 x2 x128|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {21, 21,
     "talwick|delay 6000|save 1 erase 0 battery 0 login 0 clock 1 post 1 cal 0|"
     "flash 0x2100-0x1FF00 ext 1|info 0x1000 x3 x64|baud 57600|range 0 0-0|text ''",
     "111111111111111"},
    {22, 22,
     "Pelmar Nova TDL|delay 8000|save 1 erase 1 battery 0 login 0 clock 1 post 0 cal 0|"
     "flash 0x8000-0x27FFF ext 1|info 0x1800 x4 x128|baud 57600|range 0 0-0|text ''",
     "111111111111111"},
    {23, 23,
     "Dravik|delay 8000|save 1 erase 1 battery 1 login 0 clock 1 post 0 cal 0|"
     "flash 0x2100-0x1FF00 ext 1|info 0x1000 x3 x64|baud 57600|range 0 0-0|text ''",
     "111111111111111"},
    {24, 24,
     "Rivantor|delay 2000|save 1 erase 0 battery 1 login 0 clock 0 post 0 cal 0|"
     "flash 0x8000-0xF9FF ext 0|info 0x1000 x3 x64|baud 9600|range 0 0-0|text ''",
     "111111111111111"},
    {25, 0, kUnknownColumns, "000000000000000"},
    {26, 0, kUnknownColumns, "000000000000000"},
    {127, 0, kUnknownColumns, "000000000000000"},
};

TEST(TypeRows, EveryRowGivesTheRecordItAlwaysGave) {
    for (const PinnedRow& p : kPinned) {
        std::string supported;
        for (uint32_t version : kVersions) {
            // A record full of another row's values: every field must be written.
            InstrumentTypeInfo info{};
            SetInstrumentType(kTypePmf, 250, &info);
            CopyText(info.versionText, "PMF 2.50");
            SetInstrumentType(p.index, version, &info);
            EXPECT_EQ(info.type, p.type) << "row " << p.index << " at " << version;
            // The version is stored as given, even 0 or 0xFFFFFFFF.
            EXPECT_EQ(info.version, version) << "row " << p.index;
            EXPECT_EQ(RecordColumns(info), p.columns) << "row " << p.index << " at " << version;
            // Builds one digit per version, in the order of kVersions, to compare with the pinned
            // string.
            supported += info.supported == 1 ? '1' : info.supported == 0 ? '0' : '?';
        }
        EXPECT_EQ(supported, p.supported) << "row " << p.index;
    }
}

// A family whose data the workflow erases can erase it, or a good update would end in a "Data
// Erase Error". The Orlix can, but keeps its data through an update.
TEST(TypeRows, EveryFamilyTheWorkflowErasesHasAWayToErase) {
    // Every index from kTypeUnknown through kTypeEnd must have a row.
    for (int index = kTypeUnknown; index <= kTypeEnd; ++index) {
        const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
        ASSERT_NE(row, nullptr);
        if (row->eraseData) {
            EXPECT_NE(row->dataErase, DataErase::None) << "row " << index;
        }
        // DataEraseOf agrees with the row's dataErase at every index.
        EXPECT_EQ(DataEraseOf(index), row->dataErase) << "row " << index;
    }
    InstrumentTypeInfo marlet{};
    SetInstrumentType(kTypeMarlet, 999, &marlet);
    // The Marlet neither asks for an erase nor has a way to do one.
    EXPECT_EQ(marlet.eraseData, 0);
    EXPECT_EQ(DataEraseOf(kTypeMarlet), DataErase::None);
    InstrumentTypeInfo orlix{};
    SetInstrumentType(kTypeOrlix, 999, &orlix);
    // The Orlix has a way to erase but is not asked to, so eraseData and dataErase are set
    // independently.
    EXPECT_EQ(orlix.eraseData, 0);
    EXPECT_EQ(DataEraseOf(kTypeOrlix), DataErase::CommandLibrary);
    // Indexes outside the table give no erase.
    EXPECT_EQ(DataEraseOf(-1), DataErase::None);
    EXPECT_EQ(DataEraseOf(kTypeEnd + 1), DataErase::None);
    // ClockSettingOf chooses, per family, how the clock is set.
    EXPECT_EQ(ClockSettingOf(kTypePmf), ClockSetting::SecCommand);
    EXPECT_EQ(ClockSettingOf(kTypeHendle), ClockSetting::CommandLibrary);
}

// The settings side of every row as the words the settings files and update records hold.
struct PinnedMasks {
    int index;
    SettingsForm form;
    uint64_t snapshot;
    uint64_t settings;
    // In both gated rows the older mask is a subset of the settings mask.
    VersionGate::Of gateOf;
    uint32_t gateFrom;
    uint64_t gateOlder;
    uint64_t fileAlso;
    uint32_t quirks;
};

using Of = VersionGate::Of;
// Short names so each table row fits on one line.
constexpr SettingsForm kNone = SettingsForm::None;
constexpr SettingsForm kSnap = SettingsForm::Snapshot;
constexpr SettingsForm kPer = SettingsForm::PerSetting;

// 26 entries for indexes 0 through 25, so the size check below holds only while kTypeEnd is 25.
const PinnedMasks kPinnedMasks[] = {
    {0, kNone, 0, 0, Of::Nothing, 0, 0, 0, 0},
    {1, kNone, 0, 0, Of::Nothing, 0, 0, 0, 0},
    {2, kSnap, 0x8000077, 0, Of::Nothing, 0, 0, 0, 0},
    {3, kSnap, 0x7FFEFFF, 0, Of::Nothing, 0, 0, 0, 0},
    {4, kSnap, 0xD07, 0, Of::Nothing, 0, 0, 0, 0},
    {5, kNone, 0, 0, Of::Nothing, 0, 0, 0, 0},
    {6, kPer, 0, 0x4000007A, Of::Nothing, 0, 0, 0, 0},
    {7, kPer, 0, 0x100192, Of::Nothing, 0, 0, 0, 0},
    {8, kPer, 0, 0x7000C12, Of::TypeVersion, 200, 0x7000400, 0, 0},
    {9, kPer, 0, 0xB2, Of::Nothing, 0, 0, 0, 0},
    {10, SettingsForm::Sdi12, 0, 0, Of::Nothing, 0, 0, 0, 0},
    {11, kPer, 0, 0x80027402, Of::Nothing, 0, 0, 0, 0},
    {12, kPer, 0, 0xC00, Of::Nothing, 0, 0, 0, 0},
    {13, kPer, 0, 0x3, Of::Nothing, 0, 0, 0, kQuirkFileRestoresNothing},
    {14, kPer, 0, 0x2C0013, Of::Nothing, 0, 0, 0, 0},
    {15, kPer, 0, 0x38010842, Of::DeviceVersion, 205, 0x38010802, 0x40000000,
     kQuirkPvuser | kQuirkConfigChecksSerial | kQuirkSensorZeroFirst},
    {16, kPer, 0, 0x28400802, Of::Nothing, 0, 0, 0, kQuirkPGroupWithPvAndC76},
    {17, kPer, 0, 0x802, Of::Nothing, 0, 0, 0, 0},
    {18, kSnap, 0x7FFEFFF, 0, Of::Nothing, 0, 0, 0, 0},
    {19, kSnap, 0x7FFEFFF, 0, Of::Nothing, 0, 0, 0, 0},
    {20, kPer, 0, 0x802, Of::Nothing, 0, 0, 0, 0},
    {21, kPer, 0, 0, Of::Nothing, 0, 0, 0, kQuirkCalibrationFromOne},
    {22, kPer, 0, 0x38000806, Of::Nothing, 0, 0, 0x40000040, kQuirkPvuser | kQuirkConfigChecksSerial},
    {23, kPer, 0, 0x20C08012, Of::Nothing, 0, 0, 0, 0},
    {24, kPer, 0, 0x2, Of::Nothing, 0, 0, 0, 0},
    {25, kNone, 0, 0, Of::Nothing, 0, 0, 0, 0},
};

TEST(TypeRows, EveryRowKeepsTheSettingsWordsItAlwaysHad) {
    // Fails at once if the table gains or loses a row that is not pinned here.
    ASSERT_EQ(std::size(kPinnedMasks), static_cast<size_t>(kTypeEnd + 1));
    for (const PinnedMasks& p : kPinnedMasks) {
        const TypeSettings& t = TypeSettingsOf(p.index);
        EXPECT_EQ(t.form, p.form) << "row " << p.index;
        // The masks are widened to 64 bits so they compare with the pinned words whatever their
        // own width.
        EXPECT_EQ(static_cast<uint64_t>(t.snapshot.bits()), p.snapshot) << "row " << p.index;
        EXPECT_EQ(static_cast<uint64_t>(t.settings.bits()), p.settings) << "row " << p.index;
        EXPECT_EQ(t.gate.of, p.gateOf) << "row " << p.index;
        EXPECT_EQ(t.gate.from, p.gateFrom) << "row " << p.index;
        EXPECT_EQ(static_cast<uint64_t>(t.gate.older.bits()), p.gateOlder) << "row " << p.index;
        EXPECT_EQ(static_cast<uint64_t>(t.fileAlso.bits()), p.fileAlso) << "row " << p.index;
        // Quirks are flag bits ORed together, so every flag must match.
        EXPECT_EQ(t.quirks, p.quirks) << "row " << p.index;
    }
}

}  // namespace

/*
 * Checks the table of instrument types and the functions that read it: how a version string
 * becomes a type, a version number and a supported flag, which loader parameters SetInstrumentType
 * copies from a row, and which rows and versions count as supported. It also checks the lookups by
 * index, code and sensor letter, the capture masks and settings form each row has, and, at compile
 * time, that the two mask types cannot be mixed with each other or with plain integers.
 */
#include "core/InstrumentTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

// The version number is the major number times 100 plus the minor digits, with a single digit read
// as tens: "2.1" gives 210 and "1.03" gives 103. Here a code matches whatever its case, and an
// unknown code still has its version parsed.
TEST(InstrumentTypes, ParseVersionStringCases) {
    struct Case {
        const char* text;
        int result;
        int type;
        uint32_t version;
        int supported;
        const char* displayName;
    } cases[] = {
        {"orln 1.03", 1, 3, 103, 1, "Orlan"},
        {"ORLN 1.03", 1, 3, 103, 1, "Orlan"},
        {"ORLN 1.02", 1, 3, 102, 0, "Orlan"},
        {"ORLN 2.1", 1, 3, 210, 1, "Orlan"},
        {"HQ 1.58", 1, 14, 158, 1, "Hendle"},
        {"PMF 2.02", 1, 15, 202, 1, "Pelmar Nova"},
        {"FQ 1.04", 1, 4, 104, 0, "Fennix"},
        {"FQ 1.05", 1, 4, 105, 1, "Fennix"},
        {"ORL 3.00", 1, 1, 300, 0, "Orlo"},
        {"XYZ 1.00", -30, 0, 100, 0, "UNKNOWN"},
        {"END 1.00", -30, 0, 100, 0, "UNKNOWN"},
        {"UNKNOWN 1.00", -30, 0, 100, 0, "UNKNOWN"},
        {"ORLN", -30, 0, 0, 0, "UNKNOWN"},  // no point: an unknown instrument
    };
    for (const Case& c : cases) {
        // A fresh zeroed record for every case, so nothing is left over from the case before.
        InstrumentTypeInfo info{};
        EXPECT_EQ(ParseVersionString(c.text, &info), c.result) << c.text;
        EXPECT_EQ(info.type, c.type) << c.text;
        EXPECT_EQ(info.version, c.version) << c.text;
        EXPECT_EQ(info.supported, c.supported) << c.text;
        EXPECT_STREQ(info.displayName, c.displayName) << c.text;
        // The version text is copied for every case, including the unknown ones that return -30.
        EXPECT_STREQ(info.versionText, c.text) << c.text;
    }
}

// A refused string must leave every byte of the record as it was; -10 is for a null or empty
// argument, -30 for text that cannot be read as a version.
TEST(InstrumentTypes, ParseVersionStringLeavesRecordAloneOnBadInput) {
    InstrumentTypeInfo info{};
    SetInstrumentType(14, 150, &info);
    InstrumentTypeInfo before = info;
    EXPECT_EQ(ParseVersionString("ORLN.1", &info), -30);
    // A major number no firmware has is refused, not wrapped round: 42949674 * 100 + 54 would
    // come back as version 1.58.
    EXPECT_EQ(ParseVersionString("HQ 42949674.54", &info), -30);
    // Any major number above 999 is refused as well, not only the one that would wrap.
    EXPECT_EQ(ParseVersionString("HQ 99999999.58", &info), -30);
    EXPECT_EQ(ParseVersionString("HQ -1.58", &info), -30);
    EXPECT_EQ(ParseVersionString("", &info), -10);
    EXPECT_EQ(ParseVersionString(nullptr, &info), -10);
    EXPECT_EQ(ParseVersionString("HQ 1.58", nullptr), -10);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

// 999, 9 and 9 give 999 * 100 + 9 * 10 + 9 = 99999, the largest number there can be. Major 1000 or
// a negative major returns false.
TEST(InstrumentTypes, VersionNumbersStopAtMajor999) {
    uint32_t version = 7;
    EXPECT_TRUE(VersionNumberOf(999, 9, 9, &version));
    EXPECT_EQ(version, 99999u);
    EXPECT_TRUE(VersionNumberOf(0, 0, 0, &version));
    EXPECT_EQ(version, 0u);
    EXPECT_FALSE(VersionNumberOf(1000, 0, 0, &version));
    EXPECT_FALSE(VersionNumberOf(-1, 5, 8, &version));
    // After the two refusals the number still reads 0, the value left by the last success.
    EXPECT_EQ(version, 0u);
}

// Parsing succeeds despite the trailing words, and the stored text keeps the first 21 characters:
// "HQ 1.58 with a long b".
TEST(InstrumentTypes, VersionTextIsCutTo21Characters) {
    InstrumentTypeInfo info{};
    EXPECT_EQ(ParseVersionString("HQ 1.58 with a long build tail", &info), 1);
    EXPECT_STREQ(info.versionText, "HQ 1.58 with a long b");
}

// The record gets the loader parameters of its row whatever the version, as 999 shows here.
TEST(InstrumentTypes, ReaderAndSensorRowsGetTheirLoaderParameters) {
    InstrumentTypeInfo info{};
    SetInstrumentType(14, 999, &info);
    EXPECT_EQ(info.type, 14);
    EXPECT_EQ(info.version, 999u);
    EXPECT_EQ(info.bslBaud, 57600u);
    EXPECT_EQ(info.flashStart, 0x2100u);
    EXPECT_EQ(info.flashEnd, 0x1FF00u);
    EXPECT_EQ(info.infoSegments, 3u);
    EXPECT_EQ(info.infoSegmentSize, 64u);
    EXPECT_EQ(info.extendedAddress, 1);
    EXPECT_EQ(info.restartDelayMs, 2000u);
    EXPECT_EQ(info.saveSettings, 1);
    EXPECT_EQ(info.eraseData, 1);
    EXPECT_EQ(info.checkBattery, 1);
    EXPECT_EQ(info.setClock, 1);
    // The row itself holds them.
    EXPECT_EQ(InstrumentTypeRowAt(14)->loader.bslBaud, 57600u);
    EXPECT_EQ(InstrumentTypeRowAt(14)->loader.flashEnd, 0x1FF00u);

    SetInstrumentType(10, 999, &info);
    EXPECT_EQ(info.supported, 1);
    EXPECT_EQ(info.flashStart, 0x8000u);
    EXPECT_EQ(info.flashEnd, 63999u);
    EXPECT_EQ(info.infoSegments, 3u);
    // The update erases the sensor's address, serial number and calibrations with its
    // information memory: they are saved and written back like any instrument's settings.
    EXPECT_EQ(info.saveSettings, 1);

    // Row 15 checks a version range, 202 to 999, and version 250 lies within it.
    SetInstrumentType(15, 250, &info);
    EXPECT_EQ(info.checkVersionRange, 1);
    EXPECT_EQ(info.minVersion, 202u);
    EXPECT_EQ(info.maxVersion, 999u);
    EXPECT_EQ(info.restartDelayMs, 14000u);
    EXPECT_EQ(info.needsLogin, 1);

    // Row 0 is the unknown row and row 25 is the END row, so neither counts as a type, just as -1
    // and 99 lie outside the table.
    for (int bad : {0, 25, -1, 99}) {
        SetInstrumentType(bad, 100, &info);
        EXPECT_EQ(info.type, 0) << bad;
        EXPECT_EQ(info.supported, 0) << bad;
        EXPECT_STREQ(info.displayName, "UNKNOWN") << bad;
    }
    SetInstrumentType(14, 1, nullptr);  // must not crash
}

// Some rows count as supported from version 0, some only from a threshold (row 6 from 118, row 8
// from 150, row 12 from 351), and rows 1 and 5 not even at 999.
TEST(InstrumentTypes, SupportedRulesByRow) {
    struct Case {
        int type;
        uint32_t version;
        int supported;
    } cases[] = {{2, 0, 1},     {7, 0, 1},     {13, 0, 1},    {16, 0, 1},   {24, 0, 1},
                 {1, 999, 0},   {5, 999, 0},   {6, 117, 0},   {6, 118, 1},  {8, 149, 0},
                 {8, 150, 1},   {12, 350, 0},  {12, 351, 1},  {3, 103, 1},  {4, 105, 1}};
    for (const Case& c : cases) {
        InstrumentTypeInfo info{};
        SetInstrumentType(c.type, c.version, &info);
        EXPECT_EQ(info.supported, c.supported) << c.type << " " << c.version;
    }
}

// Indexes 0 to 25 are valid and anything else gives nullptr. A row may have an empty version path.
// FindInstrumentTypeByCode returns 0 both for a code it lacks and for "END".
TEST(InstrumentTypes, ReadAccessByIndex) {
    EXPECT_STREQ(InstrumentTypeCode(14), "HQ");
    EXPECT_STREQ(InstrumentTypeDisplayName(14), "Hendle");
    EXPECT_STREQ(InstrumentTypeVersionPath(14), "/versionfinder/Hendle-Firmware.html");
    EXPECT_STREQ(InstrumentTypeVersionPath(10), "");
    EXPECT_STREQ(InstrumentTypeCode(25), "END");
    EXPECT_EQ(InstrumentTypeCode(26), nullptr);
    EXPECT_EQ(InstrumentTypeCode(-1), nullptr);
    EXPECT_TRUE(InstrumentTypeDataLossWarning(14));
    EXPECT_FALSE(InstrumentTypeDataLossWarning(6));
    EXPECT_EQ(FindInstrumentTypeByCode("PLIMMOXR"), 10);
    EXPECT_EQ(FindInstrumentTypeByCode("END"), 0);
    EXPECT_EQ(FindInstrumentTypeByCode("hq"), 0);  // codes are compared as stored
    EXPECT_STREQ(SensorTypeModel('z'), "K7A Sensor");
    EXPECT_STREQ(SensorTypeModel(127), "PLIMMOXR Sensor");
    EXPECT_EQ(SensorTypeModel('a'), nullptr);
}

// The capture masks each row has always had, with the firmware versions that change them.
TEST(InstrumentTypes, CaptureMasksByRow) {
    // Some masks depend on the versions passed in: row kTypeSkavo on the type version (200 against
    // 199), row kTypePmf on the version number (205 against 204), where -1 counts as older. An
    // invalid row, and kTypeEnd, give an empty mask.
    EXPECT_EQ(SnapshotMaskForRow(kTypeOrlix), SnapshotMask{0x8000077});
    for (int row : {kTypeOrln, kTypeKesto, kTypeYarbel})
        EXPECT_EQ(SnapshotMaskForRow(row), SnapshotMask{0x7FFEFFF}) << row;
    EXPECT_EQ(SnapshotMaskForRow(kTypeFennix), SnapshotMask{0xD07});
    const struct {
        int row;
        uint32_t typeVersion;
        int32_t versionNumber;
        uint32_t mask;
    } cases[] = {
        {kTypePelmarMini, 999, 999, 0x4000007A}, {kTypeZorrel, 999, 999, 0x100192},
        {kTypeSkavo, 200, 0, 0x7000C12},         {kTypeSkavo, 199, 999, 0x7000400},
        {kTypeWyvel, 999, 999, 0xB2},            {kTypeQsrb, 999, 999, 0x80027402},
        {kTypePelmarClassic, 999, 999, 0xC00},   {kTypeLnk, 999, 999, 0x3},
        // The Nova's masks also hold its sensor type (0x10000).
        {kTypeHendle, 999, 999, 0x2C0013},       {kTypePmf, 0, 205, 0x38010842},
        {kTypePmf, 999, 204, 0x38010802},        {kTypePmf, 999, -1, 0x38010802},
        {kTypePelmarVireo, 999, 999, 0x28400802}, {kTypeTrmo, 999, 999, 0x802},
        {kTypePelmarEdge, 999, 999, 0x802},      {kTypePmntdl, 999, 999, 0x38000806},
        {kTypeDravik, 999, 999, 0x20C08012},     {kTypeRivantor, 999, 999, 0x2},
        {kTypeTalwick, 999, 999, 0},             {kTypeDigitalSensor, 999, 999, 0},
        {kTypeOrln, 999, 999, 0},                {kTypeOrl, 999, 999, 0},
        {kTypeEnd, 999, 999, 0},                 {-1, 999, 999, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstrumentMaskForRow(c.row, c.typeVersion, c.versionNumber), InstrumentMask{c.mask})
            << "row " << c.row;
}

TEST(InstrumentTypes, EveryRowHasItsSettingsForm) {
    // The loop runs over every row, both ends included. Each row has exactly the form expected for
    // it, and the mask of the bit space it does not use must be empty.
    for (int row = kTypeUnknown; row <= kTypeEnd; ++row) {
        const TypeSettings& t = TypeSettingsOf(row);
        const bool logger = row == kTypeOrlix || row == kTypeOrln || row == kTypeFennix ||
                            row == kTypeKesto || row == kTypeYarbel;
        EXPECT_EQ(t.form == SettingsForm::Snapshot, logger) << row;
        EXPECT_EQ(t.form == SettingsForm::Sdi12, row == kTypeDigitalSensor) << row;
        const bool none = row == kTypeUnknown || row == kTypeOrl || row == kTypeMarlet || row == kTypeEnd;
        EXPECT_EQ(t.form == SettingsForm::None, none) << row;
        // A mask of the other bit space on a row would never be used.
        if (t.form != SettingsForm::Snapshot) {
            EXPECT_TRUE(t.snapshot.none()) << row;
        }
        if (t.form != SettingsForm::PerSetting) {
            EXPECT_TRUE((t.settings | t.fileAlso).none()) << row;
        }
    }
}

// The two bit spaces share values (the serial number is 0x2 in both) but not their types.
template <typename A, typename B>
concept Combinable = requires(A a, B b) { a | b; };
template <typename A, typename B>
concept Assignable = requires(A a, B b) { a = b; };
static_assert(Combinable<SnapshotMask, SnapshotMask>);
static_assert(Combinable<InstrumentMask, InstrumentMask>);
static_assert(!Combinable<SnapshotMask, InstrumentMask>);
static_assert(!Combinable<InstrumentMask, SnapshotMask>);
static_assert(!Combinable<SnapshotMask, uint32_t>);
static_assert(!Assignable<SnapshotMask&, InstrumentMask>);
static_assert(!Assignable<InstrumentMask&, SnapshotMask>);
static_assert(!Assignable<SnapshotMask&, uint32_t>);
static_assert(!std::is_convertible_v<SnapshotMask, uint32_t>);
// The serial number has the same bit in both spaces, which the types still keep apart.
static_assert(kSetSerialNumber.bits() == kInstSerial.bits());

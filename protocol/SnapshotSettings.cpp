#include "protocol/SnapshotSettings.h"

#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "protocol/DeviceFamily.h"
#include "protocol/SettingCommands.h"

namespace {

// What an instrument needs to have a setting.
template <uint32_t Capability>
bool Lacks(const DeviceInfo& i) {
    return !(i.capMask & Capability);
}
// Firmware of the older command set up to 1.64 has no PADC at all.
bool LacksPadc(const DeviceInfo& i) {
    return Lacks<kCapIntervalPadc>(i) || (!i.okStyle && i.versionNumber <= 164);
}
bool LacksRadio(const DeviceInfo& i) {
    return Lacks<kCapRadio>(i) || !(i.traits & kTraitValid) || !(i.traits & kTraitRadio);
}
// The cellular settings: only an Orlan whose trait word says a modem is fitted.
bool LacksModem(const DeviceInfo& i) {
    return !(i.traits & kTraitValid) || i.deviceFamily != kFamilyOrlan || !(i.traits & kTraitModem);
}
constexpr auto kExtended = Lacks<kCapExtendedSettings>;

template <auto Member>
constexpr SnapshotField FieldOf() {
    using Field = std::remove_cvref_t<decltype(std::declval<DeviceInfo&>().*Member)>;
    SnapshotField f;
    if constexpr (std::is_same_v<Field, std::string>)
        f.text = Member;
    else if constexpr (std::is_same_v<Field, int32_t>)
        f.number = Member;
    else if constexpr (std::is_same_v<Field, uint32_t>)
        f.word = Member;
    else if constexpr (std::is_same_v<Field, double>)
        f.degrees = Member;
    else if constexpr (std::is_same_v<Field, uint8_t[5]>)
        f.five = Member;
    else
        f.chars = Member;
    return f;
}

// A setting one member serves, on one field: the member gets the field (an array as itself,
// anything else by its address).
template <auto Command, auto Member>
int32_t ServeField(DeviceLink* link, DeviceInfo& info, SettingMode mode) {
    if constexpr (std::is_array_v<std::remove_reference_t<decltype(info.*Member)>>)
        return Command(link, info.*Member, mode);
    else
        return Command(link, &(info.*Member), mode);
}
template <auto Command, auto Member>
constexpr SnapshotMember Via() {
    return {ServeField<Command, Member>, FieldOf<Member>()};
}

// A calibration table: slopes and offsets, one member for the two.
template <int32_t Table, auto Slopes, auto Offsets>
int32_t ServeTable(DeviceLink* link, DeviceInfo& info, SettingMode mode) {
    return ADCcalCommand(link, Table, info.*Slopes, info.*Offsets, mode);
}
template <int32_t Table, auto Slopes, auto Offsets>
constexpr SnapshotMember CalibrationTable() {
    SnapshotMember m{ServeTable<Table, Slopes, Offsets>, FieldOf<Slopes>()};
    m.field.offsets = Offsets;
    return m;
}

// A part of the radio's parameters, which MSRadioCommand serves together.
template <auto Member>
constexpr SnapshotMember RadioPart() {
    return {nullptr, FieldOf<Member>()};
}

constexpr bool kForget = true;

using D = DeviceInfo;

// In the order DeviceSettings serves them, after the identification and the older command set's
// "show" reading. The name comes first, so a blank instrument stops the run before anything else
// is touched.
constexpr SnapshotSetting kSettings[] = {
    {.bit = kSetName, .name = "name", .member = Via<NameCommand, &D::deviceName>(),
     .file = {"name", FileForm::Text, 2}},
    {.bit = kSetDeviceId, .name = "device identifier", .unavailable = kExtended,
     .member = Via<DeviceIDCommand, &D::deviceId>(), .file = {"deviceid", FileForm::Text, 1}},
    {.bit = kSetReportMode, .name = "report mode", .unavailable = kExtended,
     .member = Via<ReportCommand, &D::reportMode>(), .file = {"report", FileForm::Unsigned, 19}},
    {.bit = kSetDepths, .name = "sensor depths", .unavailable = kExtended,
     .member = Via<DepthCommand, &D::depths>(), .file = {"depth", FileForm::Five, 8}},
    // A position or site that could not be read must not be taken from an older snapshot.
    {.bit = kSetLatitude, .name = "latitude", .unavailable = Lacks<kCapPosition>,
     .member = Via<LatitudeCommand, &D::latitude>(), .forgetOnFailure = kForget,
     .file = {"lat", FileForm::Degrees, 16, 90.0}},   // within 90 degrees of the equator
    {.bit = kSetLongitude, .name = "longitude", .unavailable = Lacks<kCapPosition>,
     .member = Via<LongitudeCommand, &D::longitude>(), .forgetOnFailure = kForget,
     .file = {"lon", FileForm::Degrees, 17, 180.0}},  // within 180 of Greenwich
    // The instrument's own zone goes back as it is, never replaced by this computer's.
    {.bit = kSetTimeZone, .name = "time zone", .unavailable = kExtended,
     .member = Via<TimeZoneValueCommand, &D::timeZone>(), .file = {"timezone", FileForm::Signed, 18}},
    {.bit = kSetSite, .name = "site name", .unavailable = kExtended,
     .member = Via<SiteCommand, &D::siteName>(), .forgetOnFailure = kForget,
     .file = {"site", FileForm::Text, 15}},
    {.bit = kSetSerialNumber, .name = "serial number", .member = Via<SNCommand, &D::serialNumber>(),
     .file = {"sn", FileForm::Text, 3}},
    {.bit = kSetInterval, .name = "measurement interval", .unavailable = Lacks<kCapIntervalPadc>,
     .member = Via<WakeCommand, &D::measurementInterval>(), .file = {"wake", FileForm::Signed, 5}},
    {.bit = kSetPadc, .name = "PADC", .unavailable = LacksPadc, .member = Via<PADCCommand, &D::padc>(),
     .file = {"padc", FileForm::Signed, 6}},
    {.bit = kSetPorts, .name = "sensor ports", .unavailable = Lacks<kCapPorts>,
     .member = Via<PortsCommand, &D::ports>(), .file = {"ports", FileForm::Five, 7}},
    {.bit = kSetTraits, .name = "fitted parts (trait word)", .member = Via<TraitCommand, &D::traits>(),
     .file = {"trait", FileForm::Signed, 4}},
    {.bit = kSetRadioMode, .name = "radio mode", .unavailable = Lacks<kCapRadioMode>,
     .member = Via<RmodeCommand, &D::radioMode>(), .file = {"rmode", FileForm::Signed, 11}},
    {.bit = kSetRadioChannel, .name = "radio channel", .unavailable = LacksRadio,
     .member = RadioPart<&D::radioChannel>(), .file = {"rch", FileForm::Signed, 12}},
    {.bit = kSetRadioSubchannel, .name = "radio sub-channel", .unavailable = LacksRadio,
     .member = RadioPart<&D::radioSubchannel>(), .file = {"rsch", FileForm::Signed, 13}},
    {.bit = kSetRadioVersion, .name = "radio version", .unavailable = LacksRadio,
     .member = RadioPart<&D::radioVersion>()},
    {.bit = kSetDataParameter, .name = "data parameter", .unavailable = Lacks<kCapDataParameter>,
     .member = Via<DataParameterCommand, &D::dataParameter>(), .file = {"data", FileForm::Signed, 14}},
    {.bit = kSetBuildText, .name = "build text", .unavailable = Lacks<kCapBuildText>,
     .member = Via<TovoBuildCommand, &D::buildText>(), .file = {"TovoBuild", FileForm::LastText, 26}},
    {.bit = kSetAdc30, .name = "ADC30 calibration", .unavailable = Lacks<kCapCalibration>,
     .member = CalibrationTable<kAdcTable30, &D::adc30A, &D::adc30B>(),
     .file = {"ADC30", FileForm::Table, 10}},
    {.bit = kSetAdc15, .name = "ADC15 calibration", .unavailable = Lacks<kCapCalibration>,
     .member = CalibrationTable<kAdcTable15, &D::adc15A, &D::adc15B>(),
     .file = {"ADC15", FileForm::Table, 9}},
    {.bit = kSetApn, .name = "APN", .unavailable = LacksModem, .member = Via<APNCommand, &D::apn>(),
     .file = {"apn", FileForm::Text, 20}},
    {.bit = kSetApnUser, .name = "APN user", .unavailable = LacksModem,
     .member = Via<APNUserCommand, &D::apnUser>(), .file = {"user", FileForm::Text, 21}},
    {.bit = kSetApnPassword, .name = "APN password", .unavailable = LacksModem,
     .member = Via<APNPasswdCommand, &D::apnPassword>(), .file = {"passwd", FileForm::Text, 22}},
    {.bit = kSetAuthKey, .name = "authentication key", .unavailable = LacksModem,
     .member = Via<AuthKeyCommand, &D::authKey>(), .file = {"authkey", FileForm::Text, 24}},
    {.bit = kSetHost, .name = "host", .unavailable = LacksModem, .member = Via<HostCommand, &D::hostName>(),
     .file = {"host", FileForm::Text, 23}},
    {.bit = kSetIpPort, .name = "IP port", .unavailable = LacksModem,
     .member = Via<IPPortCommand, &D::ipPort>(), .file = {"ipport", FileForm::Unsigned, 25}},
};

// Every setting bit but the identification has exactly one row, and the bits leave no gap: a new
// setting takes the bit after the highest.
constexpr bool EverySettingHasOneRow() {
    SnapshotMask rows{};
    for (const SnapshotSetting& s : kSettings) {
        if (!s.bit.single() || rows.hasAny(s.bit) || s.bit == kSetIdentity) return false;
        rows |= s.bit;
    }
    const SnapshotMask::Word bits = (rows | kSetIdentity).bits();
    return (bits & (bits + 1)) == 0;
}
static_assert(EverySettingHasOneRow());

// Only the radio's parameters are served together; every other row has its member.
constexpr bool OnlyTheRadioIsServedTogether() {
    for (const SnapshotSetting& s : kSettings)
        if (!s.member.serve != kSetRadio.hasAny(s.bit)) return false;
    return true;
}
static_assert(OnlyTheRadioIsServedTogether());

// Each setting fills a field of its own and fills it whole: a row given another's field would
// write and read that one twice and lose its own.
constexpr bool ShareAField(const SnapshotField& a, const SnapshotField& b) {
    auto bytes = [](const SnapshotField& f, uint8_t (DeviceInfo::*five)[5]) {
        return five && (f.five == five || f.offsets == five);
    };
    return (a.text && a.text == b.text) || (a.number && a.number == b.number) ||
           (a.word && a.word == b.word) || (a.degrees && a.degrees == b.degrees) ||
           (a.chars && a.chars == b.chars) || bytes(b, a.five) || bytes(b, a.offsets);
}
constexpr bool EachFieldHasOneSetting() {
    for (const SnapshotSetting& s : kSettings) {
        const SnapshotField& f = s.member.field;
        const int fields = !!f.text + !!f.number + !!f.word + !!f.degrees + !!f.five + !!f.chars;
        if (fields != 1 || (f.offsets && !f.five)) return false;
        for (const SnapshotSetting& other : kSettings)
            if (&other != &s && ShareAField(f, other.member.field)) return false;
    }
    return true;
}
static_assert(EachFieldHasOneSetting());

constexpr int CountFileLines() {
    int n = 0;
    for (const SnapshotSetting& s : kSettings) n += s.file.form != FileForm::None;
    return n;
}
constexpr int kFileLineCount = CountFileLines();

// Every line of the file has a key of its own and a place of its own, 1 to kFileLineCount.
constexpr bool FileLinesAreWhole() {
    for (const SnapshotSetting& s : kSettings) {
        const bool inFile = s.file.form != FileForm::None;
        if (inFile != (s.file.key != nullptr)) return false;
        if (inFile ? (s.file.rank < 1 || s.file.rank > kFileLineCount) : s.file.rank != 0) return false;
        for (const SnapshotSetting& other : kSettings) {
            if (&other == &s || !inFile || other.file.form == FileForm::None) continue;
            if (other.file.rank == s.file.rank || std::string_view(other.file.key) == s.file.key) return false;
        }
    }
    return true;
}
static_assert(FileLinesAreWhole());

constexpr std::array<const SnapshotSetting*, kFileLineCount> kFileLines = [] {
    std::array<const SnapshotSetting*, kFileLineCount> lines{};
    for (const SnapshotSetting& s : kSettings)
        if (s.file.form != FileForm::None) lines[static_cast<std::size_t>(s.file.rank - 1)] = &s;
    return lines;
}();

constexpr SnapshotMask kFileSettings = [] {
    SnapshotMask bits{};
    for (const SnapshotSetting& s : kSettings)
        if (s.file.form != FileForm::None) bits |= s.bit;
    return bits;
}();

}  // namespace

std::span<const SnapshotSetting> SnapshotSettings() { return kSettings; }

std::span<const SnapshotSetting* const> SnapshotFileLines() { return kFileLines; }

SnapshotMask SnapshotFileSettings() { return kFileSettings; }

const SnapshotSetting* SnapshotSettingOf(SnapshotMask bit) {
    for (const SnapshotSetting& s : kSettings)
        if (s.bit == bit) return &s;
    return nullptr;
}

std::string SnapshotValue(const DeviceInfo& info, const SnapshotSetting& setting) {
    const SnapshotField& f = setting.member.field;
    std::string value;
    auto bytes = [&](const auto& field) {
        value.append(reinterpret_cast<const char*>(&field), sizeof field);
        value.push_back('\0');
    };
    if (f.text) {
        value.append(info.*f.text);
        value.push_back('\0');
    }
    if (f.number) bytes(info.*f.number);
    if (f.word) bytes(info.*f.word);
    if (f.degrees) bytes(info.*f.degrees);
    if (f.five) bytes(info.*f.five);
    if (f.offsets) bytes(info.*f.offsets);
    if (f.chars) {
        value.append(info.*f.chars, strnlen(info.*f.chars, sizeof(info.*f.chars)));
        value.push_back('\0');
    }
    return value;
}

void CopySnapshotValue(DeviceInfo& to, const DeviceInfo& from, const SnapshotSetting& setting) {
    const SnapshotField& f = setting.member.field;
    auto copy = [&](auto DeviceInfo::*member) {
        if (member) to.*member = from.*member;
    };
    copy(f.text);
    copy(f.number);
    copy(f.word);
    copy(f.degrees);
    if (f.five) std::memcpy(to.*f.five, from.*f.five, sizeof(to.*f.five));
    if (f.offsets) std::memcpy(to.*f.offsets, from.*f.offsets, sizeof(to.*f.offsets));
    if (f.chars) std::memcpy(to.*f.chars, from.*f.chars, sizeof(to.*f.chars));
}

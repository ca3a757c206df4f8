#include "core/InstrumentTypes.h"

#include <cstdio>
#include <cstring>

#include "core/Status.h"
#include "core/Text.h"

namespace {

constexpr TypeSettings Logger(SnapshotMask snapshot) {
    TypeSettings t;
    t.form = SettingsForm::Snapshot;
    t.snapshot = snapshot;
    return t;
}

constexpr TypeSettings Sdi12Sensor() {
    TypeSettings t;
    t.form = SettingsForm::Sdi12;
    return t;
}

constexpr TypeSettings PerSetting(uint32_t settings, uint32_t quirks = 0, VersionGate gate = {},
                                  InstrumentMask fileAlso = {}) {
    TypeSettings t;
    t.form = SettingsForm::PerSetting;
    t.settings = InstrumentMask(settings);
    t.quirks = quirks;
    t.gate = gate;
    t.fileAlso = fileAlso;
    return t;
}

constexpr TypeSettings kNoSettings{};

// The whole snapshot of the Orlan generation; the Orlix and the Fennix know fewer settings.
constexpr SnapshotMask kLoggerMaskFull{0x7FFEFFF};
constexpr SnapshotMask kLoggerMaskOrlix{0x8000077};
constexpr SnapshotMask kLoggerMaskFennix{0xD07};

// Skavo firmware before 2.00 keeps only its adccal and its location group.
constexpr VersionGate kSkavoBefore200{VersionGate::Of::TypeVersion, 200, InstrumentMask(0x7000400)};
// A Nova reporting 2.04 or older has no user values to take.
constexpr VersionGate kNovaUpTo204{VersionGate::Of::DeviceVersion, 205, InstrumentMask(0x38010802)};

// Rows 10 and 14 hold the defaults here; SetInstrumentType writes their real loader parameters.
const InstrumentTypeRow kRows[kTypeEnd + 1] = {
    {"UNKNOWN", "UNKNOWN", "", 0, 0, 0, 0, 0, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0,
     kNoSettings},
    {"ORL", "Orlo", "/versionfinder/Orlo-Firmware.html", 1, 0, 1, 0, 1, 1, 0, 0, 1000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     kNoSettings},
    {"ORLX", "Orlix", "/versionfinder/Orlix-Firmware.html", 1, 0, 1, 0, 1, 1, 0, 0, 1000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     Logger(kLoggerMaskOrlix)},
    {"ORLN", "Orlan", "/versionfinder/Orlan-Firmware.html", 1, 1, 1, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     Logger(kLoggerMaskFull)},
    {"FQ", "Fennix", "/versionfinder/Fennix-Firmware.html", 1, 1, 1, 0, 0, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     Logger(kLoggerMaskFennix)},
    {"MJ", "Marlet", "", 1, 1, 0, 0, 0, 1, 0, 0, 4000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     kNoSettings},
    {"PELMN", "Pelmar Mini", "/versionfinder/PMini-Firmware.txt", 1, 0, 0, 1, 0, 0, 0, 0, 8500, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0,
     PerSetting(0x4000007A)},
    {"ZQ", "Zorrel", "/versionfinder/zorrel-firmware.html", 1, 1, 1, 0, 1, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     PerSetting(0x100192)},
    {"SKVA", "Skavo", "/versionfinder/SKVAFirmware.txt", 1, 1, 0, 0, 1, 0, 1, 0, 3000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     PerSetting(0x7000C12, 0, kSkavoBefore200)},
    {"WJ", "Wyvel", "/versionfinder/wyvel-firmware.html", 1, 1, 1, 0, 1, 0, 1, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     PerSetting(0xB2)},
    // The digital sensor's update erases its address, serial number and calibrations with the
    // information memory: it saves and restores them like every other family.
    {"PLIMMOXR", "Digital Sensor", "", 1, 0, 0, 0, 0, 0, 0, 0, 1000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0,
     Sdi12Sensor()},
    {"QSRB", "Quennel", "/versionfinder/QSRB-Firmware.txt", 1, 1, 0, 0, 1, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     PerSetting(0x80027402)},
    {"PMT", "Pelmar Classic", "/versionfinder/PMCL-Firmware.txt", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0,
     PerSetting(0xC00)},
    {"LNK", "LNK", "", 1, 0, 1, 0, 0, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0,
     PerSetting(0x3, kQuirkFileRestoresNothing)},
    {"HQ", "Hendle", "/versionfinder/Hendle-Firmware.html", 1, 1, 1, 0, 1, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     PerSetting(0x2C0013)},
    {"PMF", "Pelmar Nova", "/versionfinder/PelmarNovaSeries.txt", 1, 1, 0, 1, 1, 0, 0, 1, 14000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, 1,
     PerSetting(0x38010842, kQuirkPvuser | kQuirkConfigChecksSerial | kQuirkSensorZeroFirst, kNovaUpTo204, kInstHadjTau)},
    {"PVR", "Pelmar Vireo", "/versionfinder/PVRFirmware.txt", 1, 1, 0, 0, 1, 0, 0, 1, 8000, 0x5C00, 0x3BFFF, 0x1800, 3, 128, 57600, 1,
     PerSetting(0x28400802, kQuirkPGroupWithPvAndC76)},
    {"TRMO", "TRMO", "/versionfinder/TRMO-Firmware.txt", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0,
     PerSetting(0x802)},
    {"KST", "Kesto", "/versionfinder/Kesto-Firmware.html", 1, 1, 1, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     Logger(kLoggerMaskFull)},
    {"YBL", "Yarbel Logger", "/versionfinder/YBLG-Firmware.html", 1, 1, 0, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1,
     Logger(kLoggerMaskFull)},
    {"PMP", "Pelmar Edge", "/versionfinder/Edge-Firmware.txt", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0,
     PerSetting(0x802)},
    {"TALWICK", "talwick", "", 1, 0, 0, 0, 1, 1, 0, 1, 6000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, 0,
     PerSetting(0, kQuirkCalibrationFromOne)},
    {"PMNTDL", "Pelmar Nova TDL", "/versionfinder/PMNTDL-Firmware.txt", 1, 1, 0, 0, 1, 0, 0, 1, 8000, 0x8000, 0x27FFF, 0x1800, 4, 128, 57600, 1,
     PerSetting(0x38000806, kQuirkPvuser | kQuirkConfigChecksSerial, {}, kInstHadjTau | kInstUvals)},
    {"DRX", "Dravik", "/versionfinder/DRX-Firmware.txt", 1, 1, 1, 0, 1, 0, 0, 1, 8000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, 1,
     PerSetting(0x20C08012)},
    {"RIVANTOR", "Rivantor", "/versionfinder/Rivantor-Firmware.txt", 1, 0, 1, 0, 0, 0, 0, 0, 2000, 0x8000, 0xF9FF, 0x1000, 3, 64, 9600, 0,
     PerSetting(0x2)},
    {"END", "END", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     kNoSettings},
};

struct SensorType {
    int type;
    const char* model;
};

const SensorType kSensorTypes[] = {
    {93, "Tavric Sensor Suite"}, {94, "TQ-2 Rain Gauge"}, {95, "JW-3 Anemometer"},
    {102, "HT-6 Sensor"},        {104, "HV5 Sensor"},     {107, "K12B Sensor"},
    {108, "WRT-4 Sensor"},       {109, "BQ-7F Sensor"},   {112, "HT-5 Sensor"},
    {113, "BQ-7 Sensor"},        {116, "NLF Sensor"},     {117, "Z9 Seep Meter"},
    {119, "HV6 Sensor"},         {120, "K7B Sensor"},     {121, "WRT-1 Sensor"},
    {122, "K7A Sensor"},         {124, "PLIMMOXR Sensor"}, {125, "QX-LM Sensor"},
    {126, "PLIMMOXR Sensor"},    {127, "PLIMMOXR Sensor"},
};

}  // namespace

const InstrumentTypeRow* InstrumentTypeRowAt(int index) {
    if (index < 0 || index > kTypeEnd) return nullptr;
    return &kRows[index];
}

const TypeSettings& TypeSettingsOf(int index) {
    const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
    return row ? row->settings : kNoSettings;
}

SnapshotMask SnapshotMaskForRow(int index) {
    const TypeSettings& t = TypeSettingsOf(index);
    return t.form == SettingsForm::Snapshot ? t.snapshot : SnapshotMask{};
}

InstrumentMask InstrumentMaskForRow(int index, uint32_t typeVersion, int32_t versionNumber) {
    const TypeSettings& t = TypeSettingsOf(index);
    if (t.form != SettingsForm::PerSetting) return InstrumentMask{};
    switch (t.gate.of) {
        case VersionGate::Of::Nothing: break;
        case VersionGate::Of::TypeVersion:
            if (typeVersion < t.gate.from) return t.gate.older;
            break;
        case VersionGate::Of::DeviceVersion:
            if (versionNumber < static_cast<int64_t>(t.gate.from)) return t.gate.older;
            break;
    }
    return t.settings;
}

InstrumentMask InstrumentFileMaskForRow(int index) {
    const TypeSettings& t = TypeSettingsOf(index);
    if (t.form != SettingsForm::PerSetting) return InstrumentMask{};
    return t.settings | t.gate.older | t.fileAlso;
}

const char* InstrumentTypeCode(int index) {
    const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
    return row ? row->code : nullptr;
}

const char* InstrumentTypeDisplayName(int index) {
    const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
    return row ? row->displayName : nullptr;
}

const char* InstrumentTypeVersionPath(int index) {
    const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
    return row ? row->versionFinderPath : nullptr;
}

bool InstrumentTypeDataLossWarning(int index) {
    const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
    return row && row->dataLossWarning != 0;
}

int FindInstrumentTypeByCode(const char* code) {
    if (!code) return kTypeUnknown;
    for (int i = kTypeFirst; i <= kTypeLast; ++i)
        if (std::strcmp(kRows[i].code, code) == 0) return i;
    return kTypeUnknown;
}

const char* SensorTypeModel(int sensorType) {
    for (const SensorType& s : kSensorTypes)
        if (s.type == sensorType) return s.model;
    return nullptr;
}

void SetDigitalSensorDefaults(InstrumentTypeInfo* info) {
    if (!info) return;
    info->supported = 1;
    info->flashStart = 0x8000;
    info->flashEnd = 63999;
    info->infoStart = 0x1000;
    info->infoSegments = 3;
    info->infoSegmentSize = 64;
}

void SetInstrumentType(int typeIndex, uint32_t version, InstrumentTypeInfo* info) {
    if (!info) return;
    *info = InstrumentTypeInfo{};
    bool known = typeIndex >= kTypeFirst && typeIndex <= kTypeLast;
    const InstrumentTypeRow& row = kRows[known ? typeIndex : kTypeUnknown];
    info->type = static_cast<int8_t>(known ? typeIndex : kTypeUnknown);
    info->version = version;
    CopyText(info->displayName, row.displayName);
    info->saveSettings = row.saveSettings;
    info->eraseData = row.eraseData;
    info->checkBattery = row.checkBattery;
    info->needsLogin = row.needsLogin;
    info->setClock = row.setClock;
    info->postInit = row.postInit;
    info->calibrationReminder = row.calibrationReminder;
    info->extendedAddress = row.extendedAddress;
    info->restartDelayMs = row.restartDelayMs;
    info->flashStart = row.flashStart;
    info->flashEnd = row.flashEnd;
    info->infoStart = row.infoStart;
    info->infoSegments = row.infoSegments;
    info->infoSegmentSize = row.infoSegmentSize;
    info->bslBaud = row.bslBaud;

    switch (typeIndex) {
        case kTypeOrlix: case kTypeZorrel: case kTypeWyvel: case kTypeQsrb: case kTypeLnk:
        case kTypePelmarVireo: case kTypeTrmo: case kTypeKesto: case kTypeYarbel:
        case kTypePelmarEdge: case kTypeTalwick: case kTypePmntdl: case kTypeDravik:
        case kTypeRivantor:
            info->supported = 1;
            break;
        case kTypeOrl: case kTypeMarlet:
            info->supported = 0;
            break;
        case kTypeOrln: info->supported = version >= 103; break;
        case kTypeFennix: info->supported = version >= 105; break;
        case kTypePelmarMini: info->supported = version >= 118; break;
        case kTypeSkavo: info->supported = version >= 150; break;
        case kTypePelmarClassic: info->supported = version >= 351; break;
        case kTypeDigitalSensor:
            SetDigitalSensorDefaults(info);
            break;
        case kTypeHendle:
            info->supported = 1;
            info->extendedAddress = 1;
            info->flashStart = 0x2100;
            info->flashEnd = 0x1FF00;
            info->infoStart = 0x1000;
            info->infoSegments = 3;
            info->infoSegmentSize = 64;
            info->bslBaud = 57600;
            break;
        case kTypePmf:
            info->supported = 1;
            info->checkVersionRange = 1;
            info->minVersion = 202;
            info->maxVersion = 999;
            break;
        default:
            info->supported = 0;
            CopyText(info->displayName, "UNKNOWN");
            info->type = kTypeUnknown;
            break;
    }
}

bool VersionNumberOf(int major, int minor, int patch, uint32_t* version) {
    if (major < 0 || major > 999 || minor < 0 || minor > 9 || patch < 0 || patch > 9) return false;
    *version = static_cast<uint32_t>(major * 100 + minor * 10 + patch);
    return true;
}

int ParseVersionString(const char* text, InstrumentTypeInfo* info) {
    if (!text || !info || text[0] == '\0') return status::kMissingArgument;

    int type = kTypeUnknown;
    uint32_t version = 0;
    int result = status::kUnparsable;
    // A text without a point is no identification; it is treated as an unknown code.
    if (std::strchr(text, '.')) {
        char code[32] = {0};
        int major = 0, minor = 0, sub = 0;
        int items = std::sscanf(text, "%31s %d.%1d%1d", code, &major, &minor, &sub);
        if (items < 3 || !VersionNumberOf(major, minor, sub, &version)) return status::kUnparsable;
        type = FindInstrumentTypeByCode(ToUpperAscii(code).c_str());
        if (type != kTypeUnknown) result = status::kOk;
    }
    SetInstrumentType(type, version, info);
    CopyText(info->versionText, text);
    return result;
}

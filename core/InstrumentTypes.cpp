#include "core/InstrumentTypes.h"

#include <cstdio>
#include <cstring>

#include "core/Status.h"
#include "core/Text.h"

namespace {

// Rows 10 and 14 hold the defaults here; SetInstrumentType writes their real loader parameters.
const InstrumentTypeRow kRows[kTypeEnd + 1] = {
    {"UNKNOWN", "UNKNOWN", "", 0, 0, 0, 0, 0, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0},
    {"ORL", "Orlo", "/versionfinder/Orlo-Firmware.html", 1, 0, 1, 0, 1, 1, 0, 0, 1000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"ORLX", "Orlix", "/versionfinder/Orlix-Firmware.html", 1, 0, 1, 0, 1, 1, 0, 0, 1000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"ORLN", "Orlan", "/versionfinder/Orlan-Firmware.html", 1, 1, 1, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"FQ", "Fennix", "/versionfinder/Fennix-Firmware.html", 1, 1, 1, 0, 0, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"MJ", "Marlet", "", 1, 1, 0, 0, 0, 1, 0, 0, 4000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"PELMN", "Pelmar Mini", "/versionfinder/PMini-Firmware.txt", 1, 0, 0, 1, 0, 0, 0, 0, 8500, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0},
    {"ZQ", "Zorrel", "/versionfinder/zorrel-firmware.html", 1, 1, 1, 0, 1, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"SKVA", "Skavo", "/versionfinder/SKVAFirmware.txt", 1, 1, 0, 0, 1, 0, 1, 0, 3000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"WJ", "Wyvel", "/versionfinder/wyvel-firmware.html", 1, 1, 1, 0, 1, 0, 1, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"PLIMMOXR", "Digital Sensor", "", 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0},
    {"QSRB", "Quennel", "/versionfinder/QSRB-Firmware.txt", 1, 1, 0, 0, 1, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"PMT", "Pelmar Classic", "/versionfinder/PMCL-Firmware.txt", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0},
    {"LNK", "LNK", "", 1, 0, 1, 0, 0, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0},
    {"HQ", "Hendle", "/versionfinder/Hendle-Firmware.html", 1, 1, 1, 0, 1, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"PMF", "Pelmar Nova", "/versionfinder/PelmarNovaSeries.txt", 1, 1, 0, 1, 1, 0, 0, 1, 14000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, 1},
    {"PVR", "Pelmar Vireo", "/versionfinder/PVRFirmware.txt", 1, 1, 0, 0, 1, 0, 0, 1, 8000, 0x5C00, 0x3BFFF, 0x1800, 3, 128, 57600, 1},
    {"TRMO", "TRMO", "/versionfinder/TRMO-Firmware.txt", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0},
    {"KST", "Kesto", "/versionfinder/Kesto-Firmware.html", 1, 1, 1, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"YBL", "Yarbel Logger", "/versionfinder/YBLG-Firmware.html", 1, 1, 0, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 1},
    {"PMP", "Pelmar Edge", "/versionfinder/Edge-Firmware.txt", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0},
    {"TALWICK", "talwick", "", 1, 0, 0, 0, 1, 1, 0, 1, 6000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, 0},
    {"PMNTDL", "Pelmar Nova TDL", "/versionfinder/PMNTDL-Firmware.txt", 1, 1, 0, 0, 1, 0, 0, 1, 8000, 0x8000, 0x27FFF, 0x1800, 4, 128, 57600, 1},
    {"DRX", "Dravik", "/versionfinder/DRX-Firmware.txt", 1, 1, 1, 0, 1, 0, 0, 1, 8000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, 1},
    {"RIVANTOR", "Rivantor", "/versionfinder/Rivantor-Firmware.txt", 1, 0, 1, 0, 0, 0, 0, 0, 2000, 0x8000, 0xF9FF, 0x1000, 3, 64, 9600, 0},
    {"END", "END", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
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
        case 2: case 7: case 9: case 11: case 13:
        case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
            info->supported = 1;
            break;
        case 1: case 5:
            info->supported = 0;
            break;
        case 3: info->supported = version >= 103; break;
        case 4: info->supported = version >= 105; break;
        case 6: info->supported = version >= 118; break;
        case 8: info->supported = version >= 150; break;
        case 12: info->supported = version >= 351; break;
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

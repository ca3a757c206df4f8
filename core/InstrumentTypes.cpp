/*
 * Keeps one constant row per instrument type, indexed by type number from the UNKNOWN row to the
 * END marker, and the lookups over it. A row holds the code a version text names the family by,
 * its display name, version-finder path and supported-from version. It also holds the workflow
 * flags, the restart delay, the loader's flash layout and the settings form: a logger snapshot, an
 * SDI-12 sensor, or a per-setting mask with quirks and a version gate. ParseVersionString reads a
 * code and version from a text and fills an InstrumentTypeInfo through SetInstrumentType.
 * Compile-time checks hold two rules over every row.
 */
#include "core/InstrumentTypes.h"

#include <cstdio>
#include <cstring>

#include "core/Status.h"
#include "core/Text.h"

namespace {

// A Snapshot-form row carries the snapshot bits given under the logger generation given.
// SnapshotMaskForRow and IsLoggerRow look only at this form.
constexpr TypeSettings Logger(SnapshotMask snapshot, LoggerGeneration generation) {
    TypeSettings t;
    t.form = SettingsForm::Snapshot;
    t.snapshot = snapshot;
    t.generation = generation;
    return t;
}

// The SDI-12 form carries no mask, so both mask lookups and the file mask give an empty mask for
// it.
constexpr TypeSettings Sdi12Sensor() {
    TypeSettings t;
    t.form = SettingsForm::Sdi12;
    return t;
}

// For a per-setting row, settings is the mask at or past the gate and gate.older the mask below
// it. fileAlso holds bits that only InstrumentFileMaskForRow adds, and quirks are carried as
// given.
constexpr TypeSettings PerSetting(InstrumentMask settings, uint32_t quirks = 0, VersionGate gate = {},
                                  InstrumentMask fileAlso = {}) {
    TypeSettings t;
    t.form = SettingsForm::PerSetting;
    t.settings = settings;
    t.quirks = quirks;
    t.gate = gate;
    t.fileAlso = fileAlso;
    return t;
}

// These are the settings of rows that save none, and also what TypeSettingsOf returns for an index
// outside the table.
constexpr TypeSettings kNoSettings{};

// The whole snapshot of the Orlan generation: everything but the radio's firmware version and
// the build text, which belong to the firmware. The Orlix and the Fennix know fewer settings.
constexpr SnapshotMask kLoggerMaskFull =
    kSetName | kSetSerialNumber | kSetIdentity | kSetTraits | kSetInterval | kSetPorts | kSetPadc |
    kSetDeviceId | kSetDataParameter | kSetRadioMode | kSetRadioChannel | kSetRadioSubchannel |
    kSetDepths | kSetSite | kSetLatitude | kSetLongitude | kSetTimeZone | kSetApn | kSetApnUser |
    kSetApnPassword | kSetHost | kSetAuthKey | kSetIpPort | kSetReportMode | kSetAdc30 | kSetAdc15;
// Unlike the full mask, the Orlix mask takes kSetBuildText. The Kesto and Yarbel Logger rows reuse
// the full Orlan mask.
constexpr SnapshotMask kLoggerMaskOrlix =
    kSetName | kSetSerialNumber | kSetIdentity | kSetInterval | kSetPorts | kSetPadc | kSetBuildText;
constexpr SnapshotMask kLoggerMaskFennix =
    kSetName | kSetSerialNumber | kSetIdentity | kSetDataParameter | kSetRadioChannel | kSetRadioSubchannel;

// Skavo firmware before 2.00 keeps only its adccal and its location group.
constexpr VersionGate kSkavoBefore200{VersionGate::Of::TypeVersion, 200,
                                      kInstAdccal | kInstLocation | kInstChai | kInstExtCal};
// A Nova reporting 2.04 or older has no user values to take.
constexpr VersionGate kNovaUpTo204{
    VersionGate::Of::DeviceVersion, 205,
    kInstSerial | kInstConfig | kInstSensorType | kInstUserRecords | kInstEquationRecords | kInstTadj};

// The loaders' flash layouts. Most families have 60 KiB of flash below the vectors and two
// 128-byte information segments; the larger parts reach past 64 KiB and take the loader at 57600.
constexpr LoaderLayout kFlash60K{.extendedAddress = false, .flashStart = 0x1100, .flashEnd = 0xF9FF,
                                 .infoStart = 0x1000, .infoSegments = 2, .infoSegmentSize = 128,
                                 .bslBaud = 9600};
// Flash from 0x8000 with three 64-byte information segments at 9600; the Digital Sensor and
// Rivantor rows use it.
constexpr LoaderLayout kFlash32K{.extendedAddress = false, .flashStart = 0x8000, .flashEnd = 0xF9FF,
                                 .infoStart = 0x1000, .infoSegments = 3, .infoSegmentSize = 64,
                                 .bslBaud = 9600};
// Extended addressing up to 0x1FF00 at 57600, used by the Hendle, Pelmar Nova, talwick and Dravik
// rows. Pelmar Vireo and Pelmar Nova TDL give layouts of their own inline.
constexpr LoaderLayout kFlash128K{.extendedAddress = true, .flashStart = 0x2100, .flashEnd = 0x1FF00,
                                  .infoStart = 0x1000, .infoSegments = 3, .infoSegmentSize = 64,
                                  .bslBaud = 57600};

// A row's place is its type number: SetDigitalSensorDefaults reads kRows[kTypeDigitalSensor], and
// FindInstrumentTypeByCode returns the place of the match. The array size makes one row too many
// fail to compile. Designated initialisers must follow the fields' declared order, and a field
// left out keeps its default. clockSetting is left out in every row that sets no clock, and
// acceptedVersions in every row but Pelmar Nova.
constexpr InstrumentTypeRow kRows[kTypeEnd + 1] = {
    {.code = "UNKNOWN", .displayName = "UNKNOWN", .versionFinderPath = "",
     .supportedFrom = kNeverSupported,
     .saveSettings = false, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = false, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 7000, .loader = kFlash60K, .dataLossWarning = false,
     .settings = kNoSettings},
    {.code = "ORL", .displayName = "Orlo", .versionFinderPath = "/versionfinder/Orlo-Firmware.html",
     .supportedFrom = kNeverSupported,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = true, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::CommandLibrary,
     .postInit = true, .calibrationReminder = false,
     .restartDelayMs = 1000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = kNoSettings},
    // The Orlix can erase its data, but the workflow keeps it.
    {.code = "ORLX", .displayName = "Orlix", .versionFinderPath = "/versionfinder/Orlix-Firmware.html",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::CommandLibrary,
     .checkBattery = true, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::CommandLibrary,
     .postInit = true, .calibrationReminder = false,
     .restartDelayMs = 1000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = Logger(kLoggerMaskOrlix, LoggerGeneration::Orlix)},
    {.code = "ORLN", .displayName = "Orlan", .versionFinderPath = "/versionfinder/Orlan-Firmware.html",
     .supportedFrom = 103,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::CommandLibrary,
     .checkBattery = true, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::CommandLibrary,
     .postInit = true, .calibrationReminder = false,
     .restartDelayMs = 6000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = Logger(kLoggerMaskFull, LoggerGeneration::Orlan)},
    {.code = "FQ", .displayName = "Fennix", .versionFinderPath = "/versionfinder/Fennix-Firmware.html",
     .supportedFrom = 105,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::CommandLibrary,
     .checkBattery = true, .needsLogin = false, .setClock = false,
     .postInit = true, .calibrationReminder = false,
     .restartDelayMs = 6000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = Logger(kLoggerMaskFennix, LoggerGeneration::Fennix)},
    // The Marlet has no way to erase its data, so the workflow does not try.
    {.code = "MJ", .displayName = "Marlet", .versionFinderPath = "",
     .supportedFrom = kNeverSupported,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = false, .setClock = false,
     .postInit = true, .calibrationReminder = false,
     .restartDelayMs = 4000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = kNoSettings},
    {.code = "PELMN", .displayName = "Pelmar Mini", .versionFinderPath = "/versionfinder/PMini-Firmware.txt",
     .supportedFrom = 118,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = true, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 8500, .loader = kFlash60K, .dataLossWarning = false,
     .settings = PerSetting(kInstSerial | kInstLanguage | kInstContrast | kInstFvals | kInstUvals |
                            kInstHadjTau)},
    {.code = "ZQ", .displayName = "Zorrel", .versionFinderPath = "/versionfinder/zorrel-firmware.html",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = true, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::CommandLibrary,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 7000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = PerSetting(kInstSerial | kInstContrast | kInstUnits | kInstAdc | kInstSample)},
    {.code = "SKVA", .displayName = "Skavo", .versionFinderPath = "/versionfinder/SKVAFirmware.txt",
     .supportedFrom = 150,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = false, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::SecCommand,
     .postInit = false, .calibrationReminder = true,
     .restartDelayMs = 3000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = PerSetting(kInstSerial | kInstContrast | kInstAdccal | kInstConfig | kInstLocation |
                                kInstChai | kInstExtCal,
                            0, kSkavoBefore200)},
    {.code = "WJ", .displayName = "Wyvel", .versionFinderPath = "/versionfinder/wyvel-firmware.html",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = true, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::CommandLibrary,
     .postInit = false, .calibrationReminder = true,
     .restartDelayMs = 7000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = PerSetting(kInstSerial | kInstContrast | kInstFvals | kInstUnits)},
    // The digital sensor's update erases its address, serial number and calibrations with the
    // information memory: it saves and restores them like every other family.
    {.code = "PLIMMOXR", .displayName = "Digital Sensor", .versionFinderPath = "",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = false, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 1000, .loader = kFlash32K, .dataLossWarning = false,
     .settings = Sdi12Sensor()},
    {.code = "QSRB", .displayName = "Quennel", .versionFinderPath = "/versionfinder/QSRB-Firmware.txt",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = false, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::SecCommand,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 2000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = PerSetting(kInstSerial | kInstAdccal | kInstWtoffset | kInstP1offset | kInstAuto |
                            kInstWtfactory | kInstSys)},
    {.code = "PMT", .displayName = "Pelmar Classic", .versionFinderPath = "/versionfinder/PMCL-Firmware.txt",
     .supportedFrom = 351,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = true, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 2000, .loader = kFlash60K, .dataLossWarning = false,
     .settings = PerSetting(kInstAdccal | kInstConfig)},
    {.code = "LNK", .displayName = "LNK", .versionFinderPath = "",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = true, .needsLogin = false, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 7000, .loader = kFlash60K, .dataLossWarning = false,
     .settings = PerSetting(kInstName | kInstSerial, kQuirkFileRestoresNothing)},
    {.code = "HQ", .displayName = "Hendle", .versionFinderPath = "/versionfinder/Hendle-Firmware.html",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = true, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::CommandLibrary,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 2000, .loader = kFlash128K, .dataLossWarning = true,
     .settings = PerSetting(kInstName | kInstSerial | kInstContrast | kInstAdc15 | kInstAdc30 |
                            kInstCalRecords)},
    {.code = "PMF", .displayName = "Pelmar Nova", .versionFinderPath = "/versionfinder/PelmarNovaSeries.txt",
     .supportedFrom = kAnyVersion, .acceptedVersions = {.checked = true, .min = 202, .max = 999},
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = false, .needsLogin = true, .setClock = true, .clockSetting = ClockSetting::SecCommand,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 14000, .loader = kFlash128K, .dataLossWarning = true,
     .settings = PerSetting(kInstSerial | kInstUvals | kInstConfig | kInstSensorType | kInstUserRecords |
                                kInstEquationRecords | kInstTadj,
                            kQuirkPvuser | kQuirkConfigChecksSerial | kQuirkSensorZeroFirst, kNovaUpTo204,
                            kInstHadjTau)},
    {.code = "PVR", .displayName = "Pelmar Vireo", .versionFinderPath = "/versionfinder/PVRFirmware.txt",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = false, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::SecCommand,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 8000,
     .loader = {.extendedAddress = true, .flashStart = 0x5C00, .flashEnd = 0x3BFFF, .infoStart = 0x1800,
                .infoSegments = 3, .infoSegmentSize = 128, .bslBaud = 57600},
     .dataLossWarning = true,
     .settings = PerSetting(kInstSerial | kInstConfig | kInstPGroup | kInstUserRecords | kInstTadj,
                            kQuirkPGroupWithPvAndC76)},
    {.code = "TRMO", .displayName = "TRMO", .versionFinderPath = "/versionfinder/TRMO-Firmware.txt",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = true, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 2000, .loader = kFlash60K, .dataLossWarning = false,
     .settings = PerSetting(kInstSerial | kInstConfig)},
    {.code = "KST", .displayName = "Kesto", .versionFinderPath = "/versionfinder/Kesto-Firmware.html",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::CommandLibrary,
     .checkBattery = true, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::CommandLibrary,
     .postInit = true, .calibrationReminder = false,
     .restartDelayMs = 6000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = Logger(kLoggerMaskFull, LoggerGeneration::Orlan)},
    {.code = "YBL", .displayName = "Yarbel Logger", .versionFinderPath = "/versionfinder/YBLG-Firmware.html",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::CommandLibrary,
     .checkBattery = false, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::CommandLibrary,
     .postInit = true, .calibrationReminder = false,
     .restartDelayMs = 6000, .loader = kFlash60K, .dataLossWarning = true,
     .settings = Logger(kLoggerMaskFull, LoggerGeneration::Orlan)},
    {.code = "PMP", .displayName = "Pelmar Edge", .versionFinderPath = "/versionfinder/Edge-Firmware.txt",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = true, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 2000, .loader = kFlash60K, .dataLossWarning = false,
     .settings = PerSetting(kInstSerial | kInstConfig)},
    {.code = "TALWICK", .displayName = "talwick", .versionFinderPath = "",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::SecCommand,
     .postInit = true, .calibrationReminder = false,
     .restartDelayMs = 6000, .loader = kFlash128K, .dataLossWarning = false,
     .settings = PerSetting(InstrumentMask{}, kQuirkCalibrationFromOne)},
    {.code = "PMNTDL", .displayName = "Pelmar Nova TDL", .versionFinderPath = "/versionfinder/PMNTDL-Firmware.txt",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = false, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::SecCommand,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 8000,
     .loader = {.extendedAddress = true, .flashStart = 0x8000, .flashEnd = 0x27FFF, .infoStart = 0x1800,
                .infoSegments = 4, .infoSegmentSize = 128, .bslBaud = 57600},
     .dataLossWarning = true,
     .settings = PerSetting(kInstSerial | kInstP3Group | kInstConfig | kInstUserRecords |
                                kInstEquationRecords | kInstTadj,
                            kQuirkPvuser | kQuirkConfigChecksSerial, {}, kInstHadjTau | kInstUvals)},
    {.code = "DRX", .displayName = "Dravik", .versionFinderPath = "/versionfinder/DRX-Firmware.txt",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = true, .dataErase = DataErase::YesCommand,
     .checkBattery = true, .needsLogin = false, .setClock = true, .clockSetting = ClockSetting::SecCommand,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 8000, .loader = kFlash128K, .dataLossWarning = true,
     .settings = PerSetting(kInstSerial | kInstContrast | kInstUsage | kInstPGroup | kInstPcUnits |
                            kInstTadj)},
    {.code = "RIVANTOR", .displayName = "Rivantor", .versionFinderPath = "/versionfinder/Rivantor-Firmware.txt",
     .supportedFrom = kAnyVersion,
     .saveSettings = true, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = true, .needsLogin = false, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 2000, .loader = kFlash32K, .dataLossWarning = false,
     .settings = PerSetting(kInstSerial)},
    // Ends the code and name tables; never a family.
    {.code = "END", .displayName = "END", .versionFinderPath = "",
     .supportedFrom = kNeverSupported,
     .saveSettings = false, .eraseData = false, .dataErase = DataErase::None,
     .checkBattery = false, .needsLogin = false, .setClock = false,
     .postInit = false, .calibrationReminder = false,
     .restartDelayMs = 0, .loader = {}, .dataLossWarning = false,
     .settings = kNoSettings},
};

// A family the workflow erases must have a way to erase, or a good update would end in an error.
constexpr bool EveryErasingRowCanErase() {
    // Checked at compile time: a row with eraseData true and DataErase::None fails the build. A
    // way to erase with eraseData false, as in the Orlix row, passes.
    for (const InstrumentTypeRow& row : kRows)
        if (row.eraseData && row.dataErase == DataErase::None) return false;
    return true;
}
static_assert(EveryErasingRowCanErase(), "a row erases its data at the end of an update with no way to");

// Only rows that are families are looked up by code; every one of them names itself.
constexpr bool EveryRowIsNamed() {
    // The check covers every row, UNKNOWN and END included, because the accessors hand out these
    // texts for them too. A family without a version-finder page uses an empty path rather than
    // null. FindInstrumentTypeByCode passes each code to strcmp, which is why no code may be null.
    for (const InstrumentTypeRow& row : kRows)
        if (!row.code || !row.displayName || !row.versionFinderPath || row.code[0] == '\0') return false;
    return true;
}
static_assert(EveryRowIsNamed());

struct SensorType {
    int type;
    const char* model;
};

// Sensor type numbers and their model names, searched in order by SensorTypeModel. Several numbers
// may share one name, as 124, 126 and 127 do.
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

// Accepts every place from 0 to kTypeEnd, the UNKNOWN and END rows included. Any other index gives
// null, which each accessor below turns into its own default.
const InstrumentTypeRow* InstrumentTypeRowAt(int index) {
    if (index < 0 || index > kTypeEnd) return nullptr;
    return &kRows[index];
}

const TypeSettings& TypeSettingsOf(int index) {
    const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
    return row ? row->settings : kNoSettings;
}

// Empty for every form but Snapshot, so per-setting and SDI-12 rows show no snapshot bits.
SnapshotMask SnapshotMaskForRow(int index) {
    const TypeSettings& t = TypeSettingsOf(index);
    return t.form == SettingsForm::Snapshot ? t.snapshot : SnapshotMask{};
}

// Picks the per-setting mask for an instrument's version. The gate compares either the
// identification's type version or the device's own version number, and below gate.from the older
// mask is used. With the Skavo gate at 200, type version 195 (1.95) gets only the older groups and
// 200 gets the full mask. The Nova gate at 205 gives 204 the older mask.
InstrumentMask InstrumentMaskForRow(int index, uint32_t typeVersion, int32_t versionNumber) {
    const TypeSettings& t = TypeSettingsOf(index);
    if (t.form != SettingsForm::PerSetting) return InstrumentMask{};
    switch (t.gate.of) {
        case VersionGate::Of::Nothing: break;
        case VersionGate::Of::TypeVersion:
            if (typeVersion < t.gate.from) return t.gate.older;
            break;
        case VersionGate::Of::DeviceVersion:
            // Both sides become signed 64-bit values, so a negative version number stays below the
            // gate.
            if (versionNumber < static_cast<int64_t>(t.gate.from)) return t.gate.older;
            break;
    }
    return t.settings;
}

// The union of the masks on both sides of the gate plus fileAlso. For Pelmar Nova that is its full
// mask, the older Nova mask and kInstHadjTau, whatever version the instrument has.
InstrumentMask InstrumentFileMaskForRow(int index) {
    const TypeSettings& t = TypeSettingsOf(index);
    if (t.form != SettingsForm::PerSetting) return InstrumentMask{};
    return t.settings | t.gate.older | t.fileAlso;
}

// These text accessors give null for an index outside the table; for UNKNOWN and END they give
// those rows' own texts.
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

// Searches only the families, so the codes UNKNOWN and END are never found; a null code, or one no
// family has, gives kTypeUnknown. strcmp matches exactly and is case-sensitive, so
// ParseVersionString upper-cases the code before asking.
int FindInstrumentTypeByCode(const char* code) {
    if (!code) return kTypeUnknown;
    for (int i = kTypeFirst; i <= kTypeLast; ++i)
        if (std::strcmp(kRows[i].code, code) == 0) return i;
    return kTypeUnknown;
}

// Returns the first match in kSensorTypes, or null for a number not listed.
const char* SensorTypeModel(int sensorType) {
    for (const SensorType& s : kSensorTypes)
        if (s.type == sensorType) return s.model;
    return nullptr;
}

// Outside the table, this gives DataErase::None, and ClockSettingOf below gives
// ClockSetting::CommandLibrary.
DataErase DataEraseOf(int index) {
    const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
    return row ? row->dataErase : DataErase::None;
}

ClockSetting ClockSettingOf(int index) {
    const InstrumentTypeRow* row = InstrumentTypeRowAt(index);
    return row ? row->clockSetting : ClockSetting::CommandLibrary;
}

// Fills only support and the flash layout from the Digital Sensor row; the rest of info, the
// address mode and loader baud included, stays as it is. Support is judged at info->version, so
// that field must be set first.
void SetDigitalSensorDefaults(InstrumentTypeInfo* info) {
    if (!info) return;
    const InstrumentTypeRow& row = kRows[kTypeDigitalSensor];
    info->supported = row.SupportedAt(info->version);
    info->flashStart = row.loader.flashStart;
    info->flashEnd = row.loader.flashEnd;
    info->infoStart = row.loader.infoStart;
    info->infoSegments = row.loader.infoSegments;
    info->infoSegmentSize = row.loader.infoSegmentSize;
}

// Resets info before filling it, so no field of an earlier type stays behind. The version is kept
// as given even when the type falls back to unknown.
void SetInstrumentType(int typeIndex, uint32_t version, InstrumentTypeInfo* info) {
    if (!info) return;
    // Anything but a family (row 0, the end marker, any other number) is the unknown instrument.
    const bool known = typeIndex >= kTypeFirst && typeIndex <= kTypeLast;
    const InstrumentTypeRow& row = kRows[known ? typeIndex : kTypeUnknown];
    *info = InstrumentTypeInfo{};
    info->type = static_cast<int8_t>(known ? typeIndex : kTypeUnknown);
    info->version = version;
    CopyText(info->displayName, row.displayName);
    info->supported = row.SupportedAt(version);
    info->saveSettings = row.saveSettings;
    info->eraseData = row.eraseData;
    info->checkBattery = row.checkBattery;
    info->needsLogin = row.needsLogin;
    info->setClock = row.setClock;
    info->postInit = row.postInit;
    info->calibrationReminder = row.calibrationReminder;
    info->restartDelayMs = row.restartDelayMs;
    info->extendedAddress = row.loader.extendedAddress;
    info->flashStart = row.loader.flashStart;
    info->flashEnd = row.loader.flashEnd;
    info->infoStart = row.loader.infoStart;
    info->infoSegments = row.loader.infoSegments;
    info->infoSegmentSize = row.loader.infoSegmentSize;
    info->bslBaud = row.loader.bslBaud;
    info->checkVersionRange = row.acceptedVersions.checked;
    info->minVersion = row.acceptedVersions.min;
    info->maxVersion = row.acceptedVersions.max;
}

// Packs a version as major * 100 + minor * 10 + patch, so 3, 5, 1 gives 351. Minor and patch are
// single digits and major is at most 999, so each version has one number and 99999 is the largest.
// A part out of range leaves version untouched and returns false.
bool VersionNumberOf(int major, int minor, int patch, uint32_t* version) {
    if (major < 0 || major > 999 || minor < 0 || minor > 9 || patch < 0 || patch > 9) return false;
    *version = static_cast<uint32_t>(major * 100 + minor * 10 + patch);
    return true;
}

// A null or empty text, or a null info, returns kMissingArgument and leaves info as it was. The
// text is a code, blanks, then major.minor, with minor and patch one digit each.
int ParseVersionString(const char* text, InstrumentTypeInfo* info) {
    if (!text || !info || text[0] == '\0') return status::kMissingArgument;

    int type = kTypeUnknown;
    uint32_t version = 0;
    int result = status::kUnparsable;
    // A text without a point is no identification; it is treated as an unknown code.
    if (std::strchr(text, '.')) {
        char code[32] = {0};
        int major = 0, minor = 0, sub = 0;
        // HQ 2.05 gives HQ, 2, 0, 5 and version 205. HQ 2.1 stops after the minor digit with three
        // items, leaving sub at 0, so the version is 210. HQ x.5 gives one item, is unparsable and
        // leaves info untouched.
        int items = std::sscanf(text, "%31s %d.%1d%1d", code, &major, &minor, &sub);
        if (items < 3 || !VersionNumberOf(major, minor, sub, &version)) return status::kUnparsable;
        // Upper-casing means hq 2.05 also finds the Hendle row. An unknown code with a good
        // version still fills info, as the unknown type with that version, and returns
        // kUnparsable.
        type = FindInstrumentTypeByCode(ToUpperAscii(code).c_str());
        if (type != kTypeUnknown) result = status::kOk;
    }
    // Reached both for a parsed code and for a text with no point, which fills info as unknown
    // with version 0. In both cases the whole text is kept as versionText.
    SetInstrumentType(type, version, info);
    CopyText(info->versionText, text);
    return result;
}

// True for the rows built with Logger: Orlix, Orlan, Fennix, Kesto and Yarbel Logger.
bool IsLoggerRow(int row) { return TypeSettingsOf(row).form == SettingsForm::Snapshot; }

// The instrument and sensor type tables: every decision about a connected instrument is driven by
// its row here (family code, display name, version-finder page, update parameters).
#pragma once

#include <cstdint>

#include "core/SettingMasks.h"

// Instrument type index: rows 0..24 are real rows, 25 ("END") only ends the code and name tables.
constexpr int kTypeUnknown = 0;
constexpr int kTypeOrl = 1;              // Orlo
constexpr int kTypeOrlix = 2;
constexpr int kTypeOrln = 3;             // Orlan
constexpr int kTypeFennix = 4;
constexpr int kTypeMarlet = 5;
constexpr int kTypePelmarMini = 6;
constexpr int kTypeZorrel = 7;
constexpr int kTypeSkavo = 8;
constexpr int kTypeWyvel = 9;
constexpr int kTypeDigitalSensor = 10;
constexpr int kTypeQsrb = 11;            // Quennel
constexpr int kTypePelmarClassic = 12;
constexpr int kTypeLnk = 13;
constexpr int kTypeHendle = 14;
constexpr int kTypePmf = 15;             // Pelmar Nova
constexpr int kTypePelmarVireo = 16;
constexpr int kTypeTrmo = 17;
constexpr int kTypeKesto = 18;
constexpr int kTypeYarbel = 19;
constexpr int kTypePelmarEdge = 20;
constexpr int kTypeTalwick = 21;
constexpr int kTypePmntdl = 22;          // Pelmar Nova TDL
constexpr int kTypeDravik = 23;
constexpr int kTypeRivantor = 24;
constexpr int kTypeFirst = 1;
constexpr int kTypeLast = 24;
constexpr int kTypeEnd = 25;

// How a family's settings are kept across an update.
enum class SettingsForm : uint8_t {
    None,        // nothing is captured
    Snapshot,    // a logger: the command library's whole snapshot (SnapshotMask)
    Sdi12,       // the digital sensor, through its SDI-12 link
    PerSetting,  // one get or set command per setting (InstrumentMask)
};

// A family's departures from the common handling of its settings, each for a reason of its own.
enum SettingsQuirk : uint32_t {
    // Keeps its user values under "-pvuser" instead of "-uvals" (same key in the file).
    kQuirkPvuser = 0x1,
    // Its "-p" group also holds "-pv" (kept in uvals) and "-c76" (kept in calprefs).
    kQuirkPGroupWithPvAndC76 = 0x2,
    // Numbers its calibration records "-cal1".."-cal7" instead of "-cal 0".."-cal 15".
    kQuirkCalibrationFromOne = 0x4,
    // Its config carries a check value over the serial number: a new serial number changes it.
    kQuirkConfigChecksSerial = 0x8,
    // The capture begins by setting the sensor type to 0 ("set -sensor 0").
    kQuirkSensorZeroFirst = 0x10,
    // Its file keeps nothing that needs restoring: reading it gives 0, not 1.
    kQuirkFileRestoresNothing = 0x20,
};

// Firmware older than `from` keeps only the settings of `older`. The version compared is the
// type record's (TypeVersion) or the one the instrument reported when identified (DeviceVersion).
struct VersionGate {
    enum class Of : uint8_t { Nothing, TypeVersion, DeviceVersion };
    Of of = Of::Nothing;
    uint32_t from = 0;
    InstrumentMask older{};
};

// Which generation of loggers a Snapshot-form row belongs to: its settings file names its type
// and reads a few keys the way that generation's files have them.
enum class LoggerGeneration : uint8_t {
    Orlan,   // the Orlan, the Kesto and the Yarbel
    Orlix,
    Fennix,
};

struct TypeSettings {
    SettingsForm form = SettingsForm::None;
    SnapshotMask snapshot{};      // Snapshot form: what a capture asks the command library for
    LoggerGeneration generation = LoggerGeneration::Orlan;  // Snapshot form
    InstrumentMask settings{};    // PerSetting form: what a capture takes from current firmware
    VersionGate gate{};
    // Read back from a file although the capture does not take them: a file holding them
    // restores them.
    InstrumentMask fileAlso{};
    uint32_t quirks = 0;          // SettingsQuirk bits

    constexpr bool Has(SettingsQuirk quirk) const { return (quirks & quirk) != 0; }
};

// How a family's stored measurement data is erased (DPEraseData).
enum class DataErase : uint8_t {
    None,            // it has no way: the erase does not apply to it
    CommandLibrary,  // the command library's EraseData, which checks the instrument's name first
    YesCommand,      // "yes", answered "OK" (or "DataFlash FAIL")
};

// How a family's clock is set (DPSetTime), when its row sets it at all.
enum class ClockSetting : uint8_t {
    CommandLibrary,  // the command library's DeviceTime, as the instrument's capabilities allow
    SecCommand,      // "set -sec" with the local seconds since 2000
};

// supportedFrom of a family this updater works with at any firmware version, and of one it never
// works with.
constexpr uint32_t kAnyVersion = 0;
constexpr uint32_t kNeverSupported = UINT32_MAX;

// The instrument firmware versions the workflow accepts for a family; not checked, any.
struct VersionRange {
    bool checked = false;
    uint32_t min = 0;
    uint32_t max = 0;
};

// What the resident loader of a family needs: the flash it erases and programs, and the rate it
// is reached at.
struct LoaderLayout {
    bool extendedAddress;     // the flash reaches past 64 KiB
    uint32_t flashStart;
    uint32_t flashEnd;
    uint32_t infoStart;       // information memory: infoSegments segments from here
    uint32_t infoSegments;
    uint32_t infoSegmentSize;
    uint32_t bslBaud;
};

// Every fact about one family. SetInstrumentType copies it into the record for the instrument at
// hand; nothing else keeps a fact about a family by its row number.
struct InstrumentTypeRow {
    const char* code;
    const char* displayName;
    const char* versionFinderPath;  // "" when the family has no version-finder page
    // The oldest firmware version this updater works with: kAnyVersion, a version, or
    // kNeverSupported.
    uint32_t supportedFrom;
    VersionRange acceptedVersions{};
    bool saveSettings;
    // The workflow erases the stored data at the end of an update (unless asked to keep it).
    // Separate from dataErase, which is how the family erases when asked: the Orlix knows how
    // (the command library's erase) but the workflow keeps its data. A family that has no way
    // to erase never has the flag: the update would end in a "Data Erase Error" after it
    // succeeded. That is why the Marlet's flag is off.
    bool eraseData;
    DataErase dataErase;
    bool checkBattery;
    bool needsLogin;
    bool setClock;
    ClockSetting clockSetting = ClockSetting::CommandLibrary;  // read only when setClock is on
    bool postInit;              // the code check asks "post -init" instead of "post"
    bool calibrationReminder;
    uint32_t restartDelayMs;    // wait after the loader restarts the instrument
    LoaderLayout loader;
    // An update of this product erases the stored data: the window warns before it starts.
    bool dataLossWarning;
    TypeSettings settings;

    constexpr bool SupportedAt(uint32_t version) const {
        return supportedFrom != kNeverSupported && version >= supportedFrom;
    }
};

// The record filled for the instrument at hand.
struct InstrumentTypeInfo {
    int8_t type;
    char displayName[33];
    char versionText[22];
    uint32_t version;  // major*100 + minor*10 + sub; 999 when set without a known version
    uint32_t restartDelayMs;
    uint8_t saveSettings;
    uint8_t eraseData;
    uint8_t checkBattery;
    uint8_t needsLogin;
    uint8_t setClock;
    uint8_t supported;
    uint8_t postInit;
    uint8_t calibrationReminder;
    uint32_t flashStart;
    uint32_t flashEnd;
    uint8_t extendedAddress;
    uint32_t infoStart;
    uint32_t infoSegments;
    uint32_t infoSegmentSize;
    uint32_t bslBaud;
    uint32_t minVersion;
    uint32_t maxVersion;
    uint8_t checkVersionRange;
};

// major * 100 + minor * 10 + patch of a version an instrument reports. False for a major number no
// firmware has (negative, or above 999): the instrument's text decides it, and a long one would
// overflow, or wrap round into a plausible version.
bool VersionNumberOf(int major, int minor, int patch, uint32_t* version);

// Fills info from an identification text such as "ORLN 1.03". 1 on success; kMissingArgument
// when text is missing or empty or info is missing; kUnparsable when the text cannot be parsed or
// the code is unknown.
int ParseVersionString(const char* text, InstrumentTypeInfo* info);
// Fills info for a row and version; does nothing when info is null.
void SetInstrumentType(int typeIndex, uint32_t version, InstrumentTypeInfo* info);
// The loader parameters of the digital-sensor row, and that it is supported.
void SetDigitalSensorDefaults(InstrumentTypeInfo* info);

// Read access by index. Rows 0..25 exist; any other index gives null (or false).
const InstrumentTypeRow* InstrumentTypeRowAt(int index);
const char* InstrumentTypeCode(int index);
const char* InstrumentTypeDisplayName(int index);
const char* InstrumentTypeVersionPath(int index);
bool InstrumentTypeDataLossWarning(int index);
// How the family of a row erases its data and sets its clock; any other index gives None and
// CommandLibrary.
DataErase DataEraseOf(int index);
ClockSetting ClockSettingOf(int index);
// The settings side of a row; a row without settings (or any other index) gives form None.
const TypeSettings& TypeSettingsOf(int index);
// The snapshot mask a capture of a Snapshot-form row asks for; empty for any other row.
SnapshotMask SnapshotMaskForRow(int index);
// The settings a capture of a PerSetting-form row takes, for the type record's version and the
// version the instrument reported; empty for any other row.
InstrumentMask InstrumentMaskForRow(int index, uint32_t typeVersion, int32_t versionNumber);
// Every setting a PerSetting-form row's file can give back, whatever the firmware.
InstrumentMask InstrumentFileMaskForRow(int index);

// The row (1..24) whose code equals code exactly, or 0.
int FindInstrumentTypeByCode(const char* code);

// Sensor types reported by digital sensors (the character code of the type letter). Returns the
// model name, or null for a type the table does not know.
const char* SensorTypeModel(int sensorType);
// A logger row keeps its settings as one snapshot of the command library (SettingsForm::Snapshot).
bool IsLoggerRow(int row);

// The instrument and sensor type tables: every decision about a connected instrument is driven by
// its row here (family code, display name, version-finder page, update parameters).
#pragma once

#include <cstdint>

// Instrument type index: rows 0..24 are real rows, 25 ("END") only ends the code and name tables.
constexpr int kTypeUnknown = 0;
constexpr int kTypeOrl = 1;
constexpr int kTypeOrln = 3;
constexpr int kTypeDigitalSensor = 10;
constexpr int kTypeQsrb = 11;
constexpr int kTypeLnk = 13;
constexpr int kTypeHendle = 14;
constexpr int kTypePmf = 15;
constexpr int kTypePmntdl = 22;
constexpr int kTypeFirst = 1;
constexpr int kTypeLast = 24;
constexpr int kTypeEnd = 25;

struct InstrumentTypeRow {
    const char* code;
    const char* displayName;
    const char* versionFinderPath;  // "" when the family has no version-finder page
    uint8_t saveSettings;
    uint8_t eraseData;
    uint8_t checkBattery;
    uint8_t needsLogin;
    uint8_t setClock;
    uint8_t postInit;
    uint8_t calibrationReminder;
    uint8_t extendedAddress;
    uint32_t restartDelayMs;
    uint32_t flashStart;
    uint32_t flashEnd;
    uint32_t infoStart;
    uint32_t infoSegments;
    uint32_t infoSegmentSize;
    uint32_t bslBaud;
    uint8_t dataLossWarning;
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

// Fills info from an identification text such as "ORLN 1.03". 1 on success; -10 when text is
// missing or empty or info is missing; -30 when the text cannot be parsed or the code is unknown.
int ParseVersionString(const char* text, InstrumentTypeInfo* info);
// Fills info for a row and version; does nothing when info is null.
void SetInstrumentType(int typeIndex, uint32_t version, InstrumentTypeInfo* info);
// The loader parameters of the digital-sensor row.
void SetDigitalSensorDefaults(InstrumentTypeInfo* info);

// Read access by index. Rows 0..25 exist; any other index gives null (or false).
const InstrumentTypeRow* InstrumentTypeRowAt(int index);
const char* InstrumentTypeCode(int index);
const char* InstrumentTypeDisplayName(int index);
const char* InstrumentTypeVersionPath(int index);
bool InstrumentTypeDataLossWarning(int index);
// The row (1..24) whose code equals code exactly, or 0.
int FindInstrumentTypeByCode(const char* code);

// Sensor types reported by digital sensors (the character code of the type letter). Returns the
// model name, or null for a type the table does not know.
const char* SensorTypeModel(int sensorType);

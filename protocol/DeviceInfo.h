// The instrument snapshot the command library keeps in a DeviceLink: identity, version,
// capability bits and every setting read from the instrument. The session copies it whole and
// the settings capture writes it back whole, so it stays a plain fixed-size record: text fields
// are NUL-terminated arrays whose capacities are part of the instrument's command language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/SettingMasks.h"

struct DeviceInfo {
    SnapshotMask presentMask;    // one bit per setting held here
    uint32_t capMask;            // capability bits, see kCap* below
    int8_t typeIndex;            // DeviceFamily index; 0 = unknown
    char typeName[32];           // the family's display name
    uint8_t okStyle;             // 1 = newer command set (answers "get -ver", confirms with "OK")
    char deviceId[9];            // at most 8 characters
    char deviceName[18];         // at most 8 characters used
    char serialNumber[16];       // at most 15 characters
    char versionText[23];        // as reported, at most 20 characters ("ORLN 1.58")
    int32_t versionNumber;       // major*100 + minor*10 + patch; 0 unknown; -1 after a bad "show"
    uint32_t traits;             // bit 14 valid, bit 0 radio fitted, bit 3 cellular modem fitted
    char buildText[20];          // at most 16 characters
    int32_t measurementInterval;
    uint8_t ports[5];            // sensor type per port
    uint8_t depths[5];           // depth per port
    int32_t padc;                // Hz; -1 when the instrument has none
    int32_t familyLimit;         // per-family constant; the command library does not read it
    char siteName[32];           // at most 25 characters
    double latitude;             // degrees; 0 = not set
    double longitude;            // degrees; 0 = not set
    uint32_t reserved1;
    int32_t timeZone;            // quarter hours east of UTC
    uint8_t adc30A[5];
    uint8_t adc30B[5];
    uint8_t adc15A[5];
    uint8_t adc15B[5];
    uint32_t reserved2;
    int32_t dataParameter;
    int32_t reportMode;
    int32_t radioMode;
    int32_t radioChannel;        // 0..6
    int32_t radioSubchannel;     // 0..0xFFFF
    char radioVersion[9];        // four hexadecimal digits
    char apn[36];                // at most 35 characters
    char apnUser[36];            // at most 35 characters
    char apnPassword[36];        // at most 35 characters
    char authKey[33];            // exactly 32 hexadecimal digits
    char hostName[66];           // at most 63 characters
    int32_t ipPort;
};

// Snapshots are copied and cleared as raw records between the layers and saved files; the size
// and layout must not drift.
static_assert(std::is_trivially_copyable_v<DeviceInfo>);
static_assert(std::is_standard_layout_v<DeviceInfo>);
static_assert(sizeof(DeviceInfo) == 480);
static_assert(offsetof(DeviceInfo, versionNumber) == 108);
static_assert(offsetof(DeviceInfo, latitude) == 192);
static_assert(offsetof(DeviceInfo, radioVersion) == 260);
static_assert(offsetof(DeviceInfo, ipPort) == 476);

// Capability bits of capMask that the command library tests.
enum : uint32_t {
    kCapBaudRate = 0x1,              // "set -baud"
    kCapIntervalPadc = 0x10,         // measurement interval and PADC
    kCapPorts = 0x20,                // sensor ports
    kCapReadTraits = 0x40,           // "get -trait"
    kCapRadio = 0x100,               // radio module parameters
    kCapRadioMode = 0x200,
    kCapClock = 0x1000,
    kCapCalibration = 0x10000,       // calibration factor tables
    kCapDataParameter = 0x20000,
    kCapBuildText = 0x40000,
    kCapClockSeconds = 0x80000,      // clock counts seconds since 2000
    kCapSingleCalPair = 0x100000,
    kCapExtendedSettings = 0x1000000,  // device id, report mode, depths, site, time zone, traits
    kCapPosition = 0x4000000,        // latitude and longitude
};

// The instrument snapshot the command library keeps in a DeviceLink: identity, version,
// capability bits and every setting read from the instrument. The session copies it whole and
// the settings capture writes it back whole. The identity's texts are fixed arrays of the sizes
// the identification gives; a setting's text is held whole, however long the instrument keeps it
// (a setting cut to a buffer of ours would be a setting lost in the update).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/SettingMasks.h"

struct DeviceInfo {
    SnapshotMask presentMask;    // one bit per setting held here
    uint32_t capMask;            // capability bits, see kCap* below
    int8_t deviceFamily;         // the command library's family (protocol/DeviceFamily.h); 0 unknown
    char typeName[32];           // the family's display name
    uint8_t okStyle;             // 1 = newer command set (answers "get -ver", confirms with "OK")
    std::string deviceId;
    std::string deviceName;      // a device name: at most 8 characters to be written back
    std::string serialNumber;
    char versionText[23];        // as reported, at most 20 characters ("ORLN 1.58")
    int32_t versionNumber;       // major*100 + minor*10 + patch; 0 unknown; -1 after a bad "show"
    uint32_t traits;             // bit 14 valid, bit 0 radio fitted, bit 3 cellular modem fitted
    std::string buildText;
    int32_t measurementInterval;
    uint8_t ports[5];            // sensor type per port
    uint8_t depths[5];           // depth per port
    int32_t padc;                // Hz; -1 when the instrument has none
    int32_t familyLimit;         // per-family constant; the command library does not read it
    std::string siteName;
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
    std::string apn;
    std::string apnUser;
    std::string apnPassword;
    std::string authKey;         // exactly 32 hexadecimal digits to be written back
    std::string hostName;
    int32_t ipPort;

    bool operator==(const DeviceInfo&) const = default;
};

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

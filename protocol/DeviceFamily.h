// The command library's own numbering of instrument families, keyed by the code an instrument
// puts first in its answer to "get -ver\r". Distinct from the updater's instrument type table.
#pragma once

#include <cstdint>

constexpr int kFamilyUnknown = 0;
constexpr int kFamilyUnknownLogger = 1;
constexpr int kFamilyOrlo = 2;        // also every instrument whose firmware rejects "get -ver"
constexpr int kFamilyOrlan = 3;
constexpr int kFamilyFennix = 4;
constexpr int kFamilyMarlet = 5;
constexpr int kFamilyOrlix = 6;
constexpr int kFamilyGeneric = 7;
constexpr int kFamilyPlimmoComm = 8;
constexpr int kFamilyPlimmoCalibrator = 9;
constexpr int kFamilyHendle = 10;
constexpr int kFamilyKesto = 11;
constexpr int kFamilyYblg = 12;
constexpr int kFamilyCount = 13;     // rows before the "END of List" marker

struct DeviceFamily {
    const char* code;         // null for rows no instrument reports
    const char* displayName;
};

// Rows 0..12 and the closing marker row 13 ("END of List"); any other index gives null.
const DeviceFamily* DeviceFamilyAt(int index);
// Index of an upper-case family code (exact comparison); 0 when the code is not listed.
int FindDeviceFamily(const char* code);

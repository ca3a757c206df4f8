// The data loggers' settings as their firmware keeps them: every setting the updater reads and
// writes, gated by family and version the way the real firmware generations differ, the radio
// module behind the instrument with its own "+++"/AT command mode, the cellular modem's
// parameters, the clock, and the erase of the stored measurements.
#pragma once

#include "sim/Application.h"

namespace sim {

// Orlan firmware versions at which groups of commands appeared.
constexpr int kOrlnTraitsReadable = 108;
constexpr int kOrlnCalibration = 114;    // calibration tables, data parameter, build text
constexpr int kOrlnExtended = 200;       // device id, report, depths, site, time zone, trait write
constexpr int kOrlnPosition = 202;       // latitude and longitude
constexpr int kOrlnAuthKeyName = 200;    // earlier modem firmware calls the key "teakey"

// True for the type rows whose settings live here (Orlo and Orlan).
bool IsSimulatedLogger(int typeIndex);

// Adds the logger commands and its initial and factory settings to profile. Call before the
// command language is added, so a radio link's sleep covers these commands too. With radioLink
// the radio module also answers "+++" from the host.
void AddLoggerSettings(AppProfile& profile, int typeIndex, bool radioLink);

}  // namespace sim

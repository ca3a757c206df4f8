// The data loggers' settings as their firmware keeps them: every setting the updater reads and
// writes, gated by the capabilities each family and firmware version has, the radio module behind
// the instrument with its own "+++"/AT command mode, the cellular modem's parameters, the clock,
// and the erase of the stored measurements. Where each thing lives decides what an update's erase
// of the information memory takes: the settings go, what the hardware, the radio module and the
// counters keep stays.
#pragma once

#include "sim/Application.h"

namespace sim {

// Orlan firmware before this version calls the modem's authentication key "teakey".
constexpr int kOrlnAuthKeyName = 200;

// True for the type rows whose settings live here: Orlo, Orlix, Orlan, Fennix, Kesto and Yarbel.
bool IsSimulatedLogger(int typeIndex);

// Adds the logger commands and its initial and factory settings to profile. Call before the
// command language is added, so a radio link's sleep covers these commands too. With radioLink
// the radio module also answers "+++" from the host.
void AddLoggerSettings(AppProfile& profile, int typeIndex, bool radioLink);

}  // namespace sim

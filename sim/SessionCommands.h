// What the application firmware of every family answers around an update: its hardware
// revision, battery, code check, data erase, clock, login with the access code and logout; and,
// for the families whose settings are read and written one command at a time, those settings as
// get/set pairs with the records (equations, users, calibrations) they keep by index.
#pragma once

#include "sim/Application.h"

namespace sim {

// The access code instruments with a login take ("login *5827").
constexpr const char* kAccessCode = "*5827";

// The config check value of the Pelmar Nova families: a base plus the character codes of the
// serial number, so a new serial number needs a new config.
unsigned PelmarConfigFor(const std::string& serialNumber);

// Adds the commands to profile where the profile has none of that name yet, and the families'
// settings to its initial settings (an update's erase leaves none of them). On a radio link the
// radio's own login, logout and empty line stay. Call before the command language is added, so a
// radio link's sleep covers them.
void AddSessionCommands(AppProfile& profile, int typeIndex, bool radioLink);

}  // namespace sim

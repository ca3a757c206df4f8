// The instrument's text command language as the updater's sign-on uses it: identification, the
// line-rate switch, the oldest Orlo generation's status report, and query/login/logout on a
// radio link. Added to every family's profile by MakeProfile.
#pragma once

#include "sim/Application.h"

namespace sim {

// Orlo firmware before this version has the older command set: it rejects "get -ver" and
// reports through "show".
constexpr int kOrloNewerCommandSet = 200;

// What a firmware can do, one bit each, as its family and version decide it. The updater learns
// the same word from the version answer; a firmware answers exactly the commands its bits stand
// for, so a command the updater sends without the bit is refused here as on the instrument.
namespace capability {
constexpr uint32_t kBaudRate = 0x1;              // "set -baud"
constexpr uint32_t kIntervalPadc = 0x10;         // measurement interval and PADC
constexpr uint32_t kPorts = 0x20;                // sensor port configuration
constexpr uint32_t kReadTraits = 0x40;           // "get -trait"
constexpr uint32_t kRadio = 0x100;               // the radio module's channel, sub-channel, version
constexpr uint32_t kRadioMode = 0x200;
constexpr uint32_t kClock = 0x1000;              // "set -t", "set -d", "get -t"
constexpr uint32_t kCalibration = 0x10000;       // the "-adc30" and "-adc15" tables
constexpr uint32_t kDataParameter = 0x20000;
constexpr uint32_t kBuildText = 0x40000;
constexpr uint32_t kClockSeconds = 0x80000;      // "get -sec", "set -sec"
constexpr uint32_t kExtended = 0x1000000;        // device id, report, depths, site, time zone, "set -trait"
constexpr uint32_t kPosition = 0x4000000;        // latitude and longitude
}  // namespace capability

// The capability bits of the firmware the instrument runs (none known without a program: its
// family's first firmware).
uint32_t FirmwareCapabilities(const InstrumentState& state);

// Adds the commands to profile. On a radio link the instrument ignores empty lines, answers
// "query" with its name, takes "login" only for its own name and sleeps after "logout" until a
// wake train (a long run of carriage returns) arrives.
void AddCommandLanguage(AppProfile& profile, int typeIndex, bool radioLink);

}  // namespace sim

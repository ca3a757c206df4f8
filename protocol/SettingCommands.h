// One command per instrument setting: each reads the setting into its DeviceInfo field (mode 0)
// or writes the field's value to the instrument (mode 1). The whole-snapshot capture runs them
// in a fixed order; the session also calls a few of them on their own.
//
// Every member takes the link first and returns 1 on success, or (status::command unless said):
//   kNoCapability      the instrument lacks the capability (nothing sent, nothing logged)
//   status::kMissingArgument  a required argument is missing
//   kInvalidValue      a value the instrument cannot take, or an unknown mode (nothing sent)
//   status::kUnparsable / kEmptyAnswer  the answer does not hold the value, or does not
//                      confirm the setting
//   any code of DeviceCommand
// A text setting is read whole, as long as the instrument keeps it, from after the answer's leading
// line break to its closing one: blanks at its ends are the instrument's own. It is written back
// whole; a value the command line cannot carry (anything but printable ASCII) is refused with
// kInvalidValue and never sent changed. The values of secrets (the modem's password and key) are
// never logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/SettingMode.h"

struct DeviceLink;

// Device name ("get -i" / "set -i"). Set checks the name first and returns the checker's code
// (kName*) for a name the instrument cannot take (more than 8 characters among them); a get reads
// the name whole, whatever it holds. An empty answer to the get returns kNameUnset (the
// instrument has never been given a name).
int32_t NameCommand(DeviceLink* link, std::string* name, SettingMode mode);
// Device identifier.
int32_t DeviceIDCommand(DeviceLink* link, std::string* deviceId, SettingMode mode);
int32_t ReportCommand(DeviceLink* link, int32_t* reportMode, SettingMode mode);
// Five depths, one per port. Without the capability a get fills them with 255.
int32_t DepthCommand(DeviceLink* link, uint8_t* depths, SettingMode mode);
// Site name.
int32_t SiteCommand(DeviceLink* link, std::string* siteName, SettingMode mode);
// Degrees; 0.0 clears the position on the instrument.
int32_t LatitudeCommand(DeviceLink* link, double* latitude, SettingMode mode);
int32_t LongitudeCommand(DeviceLink* link, double* longitude, SettingMode mode);
// Quarter hours east of UTC. Setting -2 means this computer's zone, which is stored back.
constexpr int32_t kTimeZoneOfComputer = -2;
int32_t TimeZoneCommand(DeviceLink* link, int32_t* timeZone, SettingMode mode);
// The same with the value as it is, -2 a zone like any other: what a snapshot writes back is the
// instrument's own zone (UTC-0:30 is -2), never replaced by this computer's.
int32_t TimeZoneValueCommand(DeviceLink* link, int32_t* timeZone, SettingMode mode);
// Serial number. Only the newer command set can take one.
int32_t SNCommand(DeviceLink* link, std::string* serialNumber, SettingMode mode);
int32_t WakeCommand(DeviceLink* link, int32_t* interval, SettingMode mode);
// PADC in Hz; -1 stored when the instrument's firmware has none.
int32_t PADCCommand(DeviceLink* link, int32_t* padc, SettingMode mode);
// Five sensor types, one per port. Without the capability a get fills them with 0.
int32_t PortsCommand(DeviceLink* link, uint8_t* ports, SettingMode mode);

// Calibration factor tables: table 1 is "-adc30", table 2 "-adc15"; A and B hold five factors
// each (only the first pair on single-pair instruments). A get whose factors are out of range
// (0 or above 254) or whose checksum does not match stores the values and returns kNoCapability.
constexpr int32_t kAdcTable30 = 1;
constexpr int32_t kAdcTable15 = 2;
int32_t ADCcalCommand(DeviceLink* link, int32_t table, uint8_t* a, uint8_t* b, SettingMode mode);

int32_t DataParameterCommand(DeviceLink* link, int32_t* dataParameter, SettingMode mode);
// Build text.
int32_t TovoBuildCommand(DeviceLink* link, std::string* buildText, SettingMode mode);

// Trait word: bit 14 valid, bit 0 radio fitted, bit 3 cellular modem fitted. Families without a
// readable trait byte get an emulated word. Set returns kNotNow when the instrument cannot store
// its traits, and kInvalidValue for a word whose valid bit is clear.
constexpr uint32_t kTraitValid = 0x4000;
constexpr uint32_t kTraitRadio = 0x1;
constexpr uint32_t kTraitModem = 0x8;
int32_t TraitCommand(DeviceLink* link, uint32_t* traits, SettingMode mode);

// Cellular parameters; only on an Orlan whose trait word says a modem is fitted.
int32_t APNCommand(DeviceLink* link, std::string* apn, SettingMode mode);
int32_t APNUserCommand(DeviceLink* link, std::string* apnUser, SettingMode mode);
int32_t APNPasswdCommand(DeviceLink* link, std::string* apnPassword, SettingMode mode);
// Exactly 32 hexadecimal digits; a set of anything else (fewer or more characters, other
// characters) returns kInvalidValue: a longer key is never cut.
int32_t AuthKeyCommand(DeviceLink* link, std::string* authKey, SettingMode mode);
bool AuthKeyCanBeWritten(std::string_view key);
int32_t HostCommand(DeviceLink* link, std::string* hostName, SettingMode mode);
int32_t IPPortCommand(DeviceLink* link, int32_t* ipPort, SettingMode mode);

// Radio mode. A Kesto is always in mode 16 and is never asked.
int32_t RmodeCommand(DeviceLink* link, int32_t* radioMode, SettingMode mode);

// Radio channel, sub-channel and (read only) radio firmware version. mask: in, the parameters
// wanted (0x400 channel, 0x800 sub-channel, 0x1000 version); out, those done; never null.
// version needs room for 9 bytes. 1 all done; 0 no radio answered; kNotNow cannot be set over
// the radio link itself; kPartlyDone only some done; kNoRadio the instrument reports "No Radio",
// or it is an older instrument of a family whose radio cannot be reached (nothing is sent); or the
// code of the failed exchange.
int32_t MSRadioCommand(DeviceLink* link, int32_t* channel, int32_t* subchannel, char* version,
                       SettingMode mode, uint32_t* mask);

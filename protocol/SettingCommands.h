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
// Text buffers need room for the member's longest value and its terminator (the DeviceInfo field
// of the same name is always large enough).
#pragma once

#include <cstdint>

#include "protocol/SettingMode.h"

struct DeviceLink;

// Device name, at most 8 characters ("get -i" / "set -i"). Set checks the name first and returns
// the checker's code (kName*) for a name the instrument cannot hold; an empty answer to the get
// returns kNameUnset (the instrument has never been given a name).
int32_t NameCommand(DeviceLink* link, char* name, SettingMode mode);
// Device identifier, at most 8 characters.
int32_t DeviceIDCommand(DeviceLink* link, char* deviceId, SettingMode mode);
int32_t ReportCommand(DeviceLink* link, int32_t* reportMode, SettingMode mode);
// Five depths, one per port. Without the capability a get fills them with 255.
int32_t DepthCommand(DeviceLink* link, uint8_t* depths, SettingMode mode);
// Site name, at most 25 characters.
int32_t SiteCommand(DeviceLink* link, char* siteName, SettingMode mode);
// Degrees; 0.0 clears the position on the instrument.
int32_t LatitudeCommand(DeviceLink* link, double* latitude, SettingMode mode);
int32_t LongitudeCommand(DeviceLink* link, double* longitude, SettingMode mode);
// Quarter hours east of UTC. Setting -2 means this computer's zone, which is stored back.
constexpr int32_t kTimeZoneOfComputer = -2;
int32_t TimeZoneCommand(DeviceLink* link, int32_t* timeZone, SettingMode mode);
// Serial number, at most 15 characters. Only the newer command set can take one.
int32_t SNCommand(DeviceLink* link, char* serialNumber, SettingMode mode);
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
// Build text, at most 16 characters.
int32_t TovoBuildCommand(DeviceLink* link, char* buildText, SettingMode mode);

// Trait word: bit 14 valid, bit 0 radio fitted, bit 3 cellular modem fitted. Families without a
// readable trait byte get an emulated word. Set returns kNotNow when the instrument cannot store
// its traits, and kInvalidValue for a word whose valid bit is clear.
constexpr uint32_t kTraitValid = 0x4000;
constexpr uint32_t kTraitRadio = 0x1;
constexpr uint32_t kTraitModem = 0x8;
int32_t TraitCommand(DeviceLink* link, uint32_t* traits, SettingMode mode);

// Cellular parameters; only on an Orlan whose trait word says a modem is fitted.
int32_t APNCommand(DeviceLink* link, char* apn, SettingMode mode);            // at most 35
int32_t APNUserCommand(DeviceLink* link, char* apnUser, SettingMode mode);    // at most 35
int32_t APNPasswdCommand(DeviceLink* link, char* apnPassword, SettingMode mode);  // at most 35
// Exactly 32 hexadecimal digits; a set with fewer, or with other characters, returns
// kInvalidValue.
int32_t AuthKeyCommand(DeviceLink* link, char* authKey, SettingMode mode);
int32_t HostCommand(DeviceLink* link, char* hostName, SettingMode mode);      // at most 63
int32_t IPPortCommand(DeviceLink* link, int32_t* ipPort, SettingMode mode);

// Radio mode. A Kesto is always in mode 16 and is never asked.
int32_t RmodeCommand(DeviceLink* link, int32_t* radioMode, SettingMode mode);

// Radio channel, sub-channel and (read only) radio firmware version. mask: in, the parameters
// wanted (0x400 channel, 0x800 sub-channel, 0x1000 version); out, those done; never null.
// version needs room for 9 bytes. 1 all done; 0 no radio answered; kNotNow cannot be set over
// the radio link itself; kPartlyDone only some done; kNoRadio the instrument reports "No Radio";
// status::port::kFailed no radio reachable on this older instrument; or the code of the failed
// exchange.
int32_t MSRadioCommand(DeviceLink* link, int32_t* channel, int32_t* subchannel, char* version,
                       SettingMode mode, uint32_t* mask);

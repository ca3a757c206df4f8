// Status codes of the instrument command library (status::command) and of the SDI-12 link to a
// reader's sensor (status::sensor). The command library passes up the driver's codes unchanged
// (a port that cannot be opened, status::port::kFailed, kNoMemory): its own silence is
// status::port::kFailed. The SDI-12 link maps the driver's codes into its own (SensorStatusOf in
// protocol/Sdi12Link.cpp).
#pragma once

#include "core/Status.h"
#include "platform/PortStatus.h"

namespace status::command {

constexpr int32_t kNoCapability = -1;       // the instrument cannot do it; nothing could be done
constexpr int32_t kInvalidValue = -11;      // invalid mode or value; wrong firmware generation
constexpr int32_t kNotNow = -12;            // the instrument cannot take this setting now
constexpr int32_t kNotSupported = -13;      // firmware too old for the operation, or a link kind
                                            // this program does not serve
constexpr int32_t kNothingAnswers = -20;    // nothing answers, or the host could not change rate
constexpr int32_t kNoAnswer = -22;          // the last try received nothing
constexpr int32_t kNoCommandMode = -23;     // the radio module would not enter its command mode
constexpr int32_t kEmptyAnswer = -31;       // the instrument answered with a bare CR, CR, ">"
constexpr int32_t kEchoed = -32;            // the instrument echoes commands
constexpr int32_t kRelayActive = -33;       // the query or login heard its own words
constexpr int32_t kRejected = -34;          // "ERROR", "?" or "Unsupported"
constexpr int32_t kPartlyDone = -35;        // some of several settings failed
constexpr int32_t kNameUnset = -36;         // the instrument answered "get -i" with nothing
constexpr int32_t kWrongInstrument = -37;   // not the instrument expected, or identity unreadable
constexpr int32_t kCancelled = -40;         // the progress hook asked to stop
constexpr int32_t kNoRadio = -45;           // the instrument reports "No Radio", or it is of a
                                            // family whose radio cannot be reached
constexpr int32_t kNameBadCharacter = -50;  // control character, space, DEL or 255
constexpr int32_t kNameFileCharacter = -51; // a character a file name cannot hold
constexpr int32_t kNameReserved = -52;      // one of the instrument's own words
constexpr int32_t kNameEmpty = -53;
constexpr int32_t kNameTooLong = -54;       // more than 8 characters
constexpr int32_t kNameHighCharacter = -56; // a character above 127
constexpr int32_t kDataMemoryFailed = -65;  // the data memory failed or did not answer the erase
constexpr int32_t kLoaderActive = -80;      // the resident loader answers "+..." to "get -ver"
constexpr int32_t kLoaderWaiting = -81;     // the resident loader answers "$" to "get -ver"

// Every code the command library can return: the shared ones, the driver's it passes up, its own.
inline constexpr int32_t kCodes[] = {
    kOk, kNothingDone, kMissingArgument, kUnparsable, kNoMemory,
    port::kMissing, port::kInUse, port::kNeverOpened, port::kAccessDenied, port::kNotSerial,
    port::kFailed,
    kNoCapability, kInvalidValue, kNotNow, kNotSupported, kNothingAnswers, kNoAnswer, kNoCommandMode,
    kEmptyAnswer, kEchoed, kRelayActive, kRejected, kPartlyDone, kNameUnset, kWrongInstrument,
    kCancelled, kNoRadio, kNameBadCharacter, kNameFileCharacter, kNameReserved, kNameEmpty,
    kNameTooLong, kNameHighCharacter, kDataMemoryFailed, kLoaderActive, kLoaderWaiting};
static_assert(AllDistinct(kCodes));

// An exchange brought nothing back: the port failed, or the last try was not answered.
constexpr bool NoReply(int32_t r) { return r == port::kFailed || r == kNoAnswer; }
// The instrument stopped answering: an exchange brought nothing back, or nothing answered at all.
// Every layer above decides silence with this, not with a list of its own.
constexpr bool NothingAnswered(int32_t r) { return NoReply(r) || r == kNothingAnswers; }

}  // namespace status::command

namespace status::sensor {

constexpr int32_t kTypeUnknown = -1;      // the sensor's type could not be determined
constexpr int32_t kSilent = -21;          // nothing comes back: not even the "?!" recovery is
                                          // answered, or the port failed or is closed
constexpr int32_t kNoAnswer = -22;        // no answer in the second attempt, or no confirmation
constexpr int32_t kAddressRefused = kUnparsable;  // the answer does not confirm the new address
constexpr int32_t kRefused = -34;         // the sensor answered "ERROR" to a write

// Every code the SDI-12 link can return. It maps the driver's failures into its own
// (port::kFailed is kSilent) and reports a changed sensor as the command library's kPartlyDone.
inline constexpr int32_t kCodes[] = {kOk, kNothingDone, kMissingArgument, kUnparsable, kNoMemory,
                                     kTypeUnknown, kSilent, kNoAnswer, kRefused, command::kPartlyDone};
static_assert(AllDistinct(kCodes));

}  // namespace status::sensor

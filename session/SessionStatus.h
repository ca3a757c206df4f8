// Status codes of the instrument session: connect and checks, settings capture and restore, the
// settings file and the record sets. The session passes up the command library's codes and the
// driver's through it, mapped in one place (SessionStatusOf below), and the SDI-12 link's
// (SessionStatusOfSensor): where the session has a code of its own for what a lower code says,
// the lower code becomes the session's, and every other code keeps its value and its name.
#pragma once

#include "core/Status.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"

namespace status::session {

constexpr int32_t kCodeCorrupt = -1;               // the instrument reports "Code Corrupt!"
constexpr int32_t kInvalidValue = -11;             // an argument or value not valid here: a
                                                   // record kind other than equations or users,
                                                   // a value or mode the command library refused
constexpr int32_t kNotApplicable = -13;            // the operation does not apply to this type,
                                                   // or the instrument cannot do it at all
constexpr int32_t kLoginRefused = -25;             // the access code was not accepted
constexpr int32_t kUninitialized = -36;            // the instrument is uninitialised (empty name)
constexpr int32_t kDataFlashFailed = -65;          // "DataFlash FAIL", or no answer to the erase
constexpr int32_t kSettingsFileMissing = -102;     // the settings file does not exist
constexpr int32_t kSettingsFileDenied = -105;      // the settings file may not be read
constexpr int32_t kSettingsFileUnreadable = -106;  // any other failure to open it
constexpr int32_t kSettingsFileDamaged = -107;     // its digest does not match its text
constexpr int32_t kSettingsFileTooLarge = -108;    // larger than any settings file (kSettingsFileMaxBytes)
constexpr int32_t kNotSupported = -120;            // instrument or firmware version not supported

// Every code a session call can return: the shared ones, its own, and those it passes up from
// the driver and the command library unchanged. A file the session cannot write is a system
// error (status::FromErrno), outside this list.
inline constexpr int32_t kCodes[] = {
    kOk, kNothingDone, kMissingArgument, kUnparsable, kNoMemory,
    kCodeCorrupt, kInvalidValue, kNotApplicable, kLoginRefused, kUninitialized, kDataFlashFailed,
    kSettingsFileMissing, kSettingsFileDenied, kSettingsFileUnreadable, kSettingsFileDamaged,
    kSettingsFileTooLarge, kNotSupported,
    port::kMissing, port::kInUse, port::kNeverOpened, port::kAccessDenied, port::kNotSerial,
    port::kFailed,
    command::kNotNow, command::kNothingAnswers, command::kNoAnswer, command::kNoCommandMode,
    command::kEmptyAnswer, command::kEchoed, command::kRelayActive, command::kRejected,
    command::kPartlyDone, command::kWrongInstrument, command::kCancelled, command::kNoRadio,
    command::kNameBadCharacter, command::kNameFileCharacter, command::kNameReserved,
    command::kNameEmpty, command::kNameTooLong, command::kNameHighCharacter,
    command::kLoaderActive, command::kLoaderWaiting};
static_assert(AllDistinct(kCodes));

}  // namespace status::session

// A result of the command library (or of the driver, passed through it) as the session returns
// it. The codes the session has its own meaning for become the session's: an instrument without a
// name is uninitialised, a failed data memory is the session's DataFlash failure, an invalid value
// is the session's, firmware too old for an operation is an instrument the session does not
// support, and an instrument that cannot do a thing at all is one the operation does not apply to
// (the session's -1 is "code corrupt", never "no capability"). Everything else passes unchanged.
constexpr int32_t SessionStatusOf(int32_t commandStatus) {
    switch (commandStatus) {
        case status::command::kNameUnset: return status::session::kUninitialized;
        case status::command::kDataMemoryFailed: return status::session::kDataFlashFailed;
        case status::command::kInvalidValue: return status::session::kInvalidValue;
        case status::command::kNotSupported: return status::session::kNotSupported;
        case status::command::kNoCapability: return status::session::kNotApplicable;
        default: return commandStatus;
    }
}

// A result of the SDI-12 link as the session returns it: a silent sensor is silence as the
// command library reports it, no answer and a refused write are the command library's, and a
// sensor whose type cannot be told (like one that did not take its address) gave answers that do
// not read as they must. Everything else passes unchanged.
constexpr int32_t SessionStatusOfSensor(int32_t sensorStatus) {
    switch (sensorStatus) {
        case status::sensor::kSilent: return status::port::kFailed;
        case status::sensor::kNoAnswer: return status::command::kNoAnswer;
        case status::sensor::kRefused: return status::command::kRejected;
        case status::sensor::kTypeUnknown: return status::kUnparsable;
        default: return sensorStatus;
    }
}

namespace status::session {
// No code of the layers below is left to collide with the session's.
static_assert(AllMapInto(command::kCodes, SessionStatusOf, kCodes));
static_assert(AllMapInto(sensor::kCodes, SessionStatusOfSensor, kCodes));
}  // namespace status::session

// Status codes of the instrument session: connect and checks, settings capture and restore, the
// settings file and the record sets. Any other negative value a session call returns comes
// unchanged from the command library (status::command) or the driver (status::port).
#pragma once

#include "core/Status.h"

namespace status::session {

constexpr int32_t kCodeCorrupt = -1;               // the instrument reports "Code Corrupt!"
constexpr int32_t kRecordKindUnknown = -11;        // a record kind other than equations or users
constexpr int32_t kNotApplicable = -13;            // the operation does not apply to this type
constexpr int32_t kLoginRefused = -25;             // the access code was not accepted
constexpr int32_t kUninitialized = -36;            // the instrument is uninitialised (empty name)
constexpr int32_t kDataFlashFailed = -65;          // "DataFlash FAIL"
constexpr int32_t kSettingsFileMissing = -102;     // the settings file does not exist
constexpr int32_t kSettingsFileDenied = -105;      // the settings file may not be read
constexpr int32_t kSettingsFileUnreadable = -106;  // any other failure to open it
constexpr int32_t kSettingsFileDamaged = -107;     // its digest does not match its text
constexpr int32_t kNotSupported = -120;            // instrument or firmware version not supported

static_assert(AllDistinct({kOk, kNothingDone, kMissingArgument, kUnparsable, kNoMemory,
                           kCodeCorrupt, kRecordKindUnknown, kNotApplicable, kLoginRefused,
                           kUninitialized, kDataFlashFailed, kSettingsFileMissing,
                           kSettingsFileDenied, kSettingsFileUnreadable, kSettingsFileDamaged,
                           kNotSupported}));

}  // namespace status::session

// Status codes of the update workflow. It also reports, unchanged, the codes of the layers below
// that end an update: status::command::kNothingAnswers (connection failed),
// status::command::kCancelled (the operator cancelled), status::bsl::kLoaderError (loader
// unreachable), status::bsl::kNoLoader and status::session::kNotSupported (instrument refused).
#pragma once

#include "bsl/BslStatus.h"
#include "core/Status.h"
#include "protocol/CommandStatus.h"
#include "session/SessionStatus.h"

namespace status::update {

constexpr int32_t kStoppedByOperator = -41;    // the operator stopped the update (Ctrl+C twice,
                                               // a close)
constexpr int32_t kWrongFamily = -121;         // the instrument is of another family than the image
constexpr int32_t kImageDoesNotFit = -125;     // the image holds data outside what the erase clears
constexpr int32_t kBatteryTooLow = -130;       // the instrument's battery is below 10 %
constexpr int32_t kSettingsFileUnusable = -140;  // an interrupted update's settings file is
                                                 // missing, unreadable or not the file its record
                                                 // describes
constexpr int32_t kUpdateRunning = -141;       // another update holds the port or the working folder
constexpr int32_t kRecordNotWritten = -142;    // the record of the update could not be written
constexpr int32_t kSerialUnreadable = -143;    // no longer returned (an unreadable serial number
                                               // is now put to the operator); the value stays
                                               // taken, as logs and scripts have seen it
constexpr int32_t kWorkFolderUnusable = -144;  // the working folder the operator named cannot be
                                               // created or written
constexpr int32_t kTargetNotRegular = -145;    // a file to be written exists and is a folder, a
                                               // device or a pipe, not a regular file
constexpr int32_t kBrokeOff = -146;            // an unexpected error inside the updater ended the
                                               // update where it was (the next run finishes it)
constexpr int32_t kRestoreUnfinished = -147;   // the new firmware is in, but not every setting is
                                               // back: they stay in the settings file and the
                                               // record stays open, so the next run restores them
constexpr int32_t kNoArchivedSettings = -148;  // the history holds no settings of the instrument,
                                               // or none at the time asked for
constexpr int32_t kOtherInstrumentsSettings = -149;  // the archived settings asked for are another
                                                     // instrument's (or another family's)
constexpr int32_t kHistoryUnreadable = -150;   // the update history cannot be read
constexpr int32_t kRecordUnreadable = -151;    // an update record in the working folder could not
                                               // be read, even when tried again: nothing is
                                               // decided, moved or changed on its account
constexpr int32_t kSignatureRefused = -152;    // a firmware file's signature does not hold: the
                                               // file was changed or renamed after it was signed,
                                               // or no trusted key signed it
constexpr int32_t kUnsignedRefused = -153;     // a firmware file without a signature, while only
                                               // signed files may be loaded
constexpr int32_t kTrustUnusable = -154;       // the trusted keys could not be read, or signed
                                               // files are required of a build that cannot check
                                               // signatures: nothing is started
constexpr int32_t kNotTheLoadedFirmware = -155;  // after the restart the instrument reports another
                                                 // family or version than the image loaded
constexpr int32_t kSettingsRefused = -156;     // the new firmware is in and the update is done,
                                               // but the instrument keeps some settings otherwise
                                               // whatever is written: running again cannot help

static_assert(AllDistinct({kOk, kNothingDone, kMissingArgument, kUnparsable, kNoMemory,
                           command::kNothingAnswers, command::kCancelled, bsl::kLoaderError,
                           bsl::kNoLoader, session::kNotSupported, kStoppedByOperator,
                           kWrongFamily, kImageDoesNotFit, kBatteryTooLow, kSettingsFileUnusable,
                           kUpdateRunning, kRecordNotWritten, kSerialUnreadable,
                           kWorkFolderUnusable, kTargetNotRegular, kBrokeOff, kRestoreUnfinished,
                           kNoArchivedSettings, kOtherInstrumentsSettings, kHistoryUnreadable,
                           kRecordUnreadable, kSignatureRefused, kUnsignedRefused, kTrustUnusable,
                           kNotTheLoadedFirmware, kSettingsRefused}));

}  // namespace status::update

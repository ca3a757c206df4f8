// Status codes of firmware images and TI-Text files (status::image) and of the resident-loader
// host (status::bsl). A file that cannot be opened, created or written is a system error
// (status::FromErrno: the operator is shown minus its error number, as always). The loader host
// passes up the driver's codes unchanged: a port that cannot be opened, status::port::kFailed and
// kNoMemory.
#pragma once

#include "core/Status.h"
#include "platform/PortStatus.h"

namespace status::image {

constexpr int32_t kReadError = -16;   // the file could not be read
constexpr int32_t kNotTiText = -100;  // not a TI-Text file, or one without program code
constexpr int32_t kCorrupt = -101;    // the carried image does not read or check
constexpr int32_t kNotWhatItsNameSays = -102;  // its program names another family or version
constexpr int32_t kFamilyUnknown = -103;       // its name gives no family the updater knows

static_assert(AllDistinct({kOk, kMissingArgument, kUnparsable, kNoMemory, kReadError,
                           kNotTiText, kCorrupt, kNotWhatItsNameSays, kFamilyUnknown}));

}  // namespace status::image

namespace status::bsl {

constexpr int32_t kRefused = -1;          // the loader refused ("-", "?") or answered nonsense
constexpr int32_t kBadRequest = -11;      // payload too long; erase start in the loader's area;
                                          // image text not in compact form
constexpr int32_t kNoUsableAnswer = -22;  // no usable answer in all tries
constexpr int32_t kCancelled = -40;       // the progress hook asked to stop
constexpr int32_t kLoaderActive = -80;    // the loader is already in a conversation
constexpr int32_t kLoaderWaiting = -81;   // the loader waits for a connection
constexpr int32_t kLoaderError = -110;    // the firmware or the loader answered with an error
constexpr int32_t kNoLoader = -112;       // the firmware has no loader, or no loader prompt came

static_assert(AllDistinct({kOk, kMissingArgument, kUnparsable, kNoMemory, port::kMissing, port::kInUse,
                           port::kNeverOpened, port::kAccessDenied, port::kNotSerial, port::kFailed,
                           kRefused, kBadRequest, kNoUsableAnswer, kCancelled, kLoaderActive,
                           kLoaderWaiting, kLoaderError, kNoLoader}));

}  // namespace status::bsl

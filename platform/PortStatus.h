// Status codes of the serial driver and port discovery.
#pragma once

#include "core/Status.h"

namespace status::port {

constexpr int32_t kMissing = -2;        // the port does not exist (ENOENT, ENODEV, ENXIO)
constexpr int32_t kInUse = -5;          // another program holds the port (EBUSY, flock)
constexpr int32_t kNeverOpened = -6;    // DSHostBaud on a port that was never opened
constexpr int32_t kAccessDenied = -7;   // the user may not open the port (EACCES, EPERM)
constexpr int32_t kNotSerial = -8;      // the path is no serial port: a regular file, a folder,
                                        // a device that is no terminal
constexpr int32_t kListNoRoom = -11;    // port discovery: the caller's list has a capacity of 0
constexpr int32_t kFailed = -21;        // port closed, or a read or write failed

static_assert(AllDistinct({kOk, kNothingDone, kMissingArgument, kNoMemory, kMissing, kInUse,
                           kNeverOpened, kAccessDenied, kNotSerial, kListNoRoom, kFailed}));

}  // namespace status::port

// Turning operating-system errors of the serial driver into status codes.
//
// Small errno values would collide with the library's own codes (EAGAIN 11, EACCES 13, EBUSY 16,
// ENOTDIR 20, ENOTTY 25 all mean something else upward), so the driver never returns a raw
// negated errno: the workflow must be able to tell "no such port" and "port in use" apart from
// anything the instrument said.
#pragma once

#include <cstdint>

// err is the system's own code: errno on Linux, GetLastError on Windows.
// Linux: ENOENT, ENODEV, ENXIO -> status::port::kMissing; EBUSY, EWOULDBLOCK ->
// status::port::kInUse; EACCES, EPERM -> status::port::kAccessDenied.
// Windows: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND -> status::port::kMissing;
// ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION -> status::port::kInUse (Windows refuses a COM
// port that another program holds with "access denied"; it has no permission on COM ports of its
// own to be refused for).
// Anything else -> -(status::kSystemErrorBase + err); a non-positive err (no error recorded) is
// reported as the system's general I/O error (EIO, ERROR_GEN_FAILURE).
int32_t PortErrorStatus(int err);

// Turning operating-system errors of the serial driver into status codes.
//
// Small errno values would collide with the library's own codes (EAGAIN 11, EACCES 13, EBUSY 16,
// ENOTDIR 20, ENOTTY 25 all mean something else upward), so the driver never returns a raw
// negated errno: the workflow must be able to tell "no such port" and "port in use" apart from
// anything the instrument said.
#pragma once

#include <cstdint>

// ENOENT, ENODEV, ENXIO -> status::port::kMissing; EBUSY, EWOULDBLOCK -> status::port::kInUse;
// EACCES, EPERM -> status::port::kAccessDenied; anything else -> -(status::kSystemErrorBase + err).
// A non-positive err (no error recorded) is reported as EIO.
int32_t PortErrorStatus(int err);

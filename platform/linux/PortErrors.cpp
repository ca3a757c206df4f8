/*
 * Maps an errno from using a port to a port status code.
 */
#include "platform/PortErrors.h"

#include <cerrno>

#include "core/Status.h"
#include "platform/PortStatus.h"

int32_t PortErrorStatus(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return status::port::kMissing;
        case EBUSY:
        case EWOULDBLOCK:  // flock on a port another process holds
            return status::port::kInUse;
        case EACCES:
        case EPERM:
            return status::port::kAccessDenied;
        default:
            if (err <= 0) err = EIO;
            // Any other error, with zero or negative treated as EIO, becomes the negated sum of
            // kSystemErrorBase and the errno.
            return -(status::kSystemErrorBase + err);
    }
}

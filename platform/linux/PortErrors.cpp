#include "platform/PortErrors.h"

#include <cerrno>

#include "core/Status.h"

int32_t PortErrorStatus(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return status::kPortMissing;
        case EBUSY:
        case EWOULDBLOCK:  // flock on a port another process holds
            return status::kPortInUse;
        case EACCES:
        case EPERM:
            return status::kPortAccessDenied;
        default:
            if (err <= 0) err = EIO;
            return -(status::kSystemErrorBase + err);
    }
}

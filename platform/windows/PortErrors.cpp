#include "platform/PortErrors.h"

#include <windows.h>

#include "core/Status.h"
#include "platform/PortStatus.h"

int32_t PortErrorStatus(int err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEV_NOT_EXIST:          // a USB adapter pulled while it was being opened
        case ERROR_DEVICE_NOT_CONNECTED:
            return status::port::kMissing;
        // Windows answers the open of a COM port that another program holds with "access
        // denied"; COM ports carry no permissions of their own that a user could lack, so the
        // operator is told that the port is in use, which is what it nearly always means. Wine
        // reports the same case as a sharing violation.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return status::port::kInUse;
        default:
            if (err <= 0) err = ERROR_GEN_FAILURE;
            return -(status::kSystemErrorBase + err);
    }
}

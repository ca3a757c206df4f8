/*
 * Checks that PortErrorStatus turns a platform error code into a port status. Absent-device errors
 * map to kMissing and busy errors to kInUse. Any other code becomes the negated sum of
 * kSystemErrorBase and that code. Zero counts as a general failure.
 */
#include "platform/PortErrors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <gtest/gtest.h>

#include "core/Status.h"
#include "platform/PortStatus.h"

namespace {

TEST(PortErrorsTest, MapsSystemErrorsAwayFromTheLibraryCodes) {
    struct Case {
        int err;
        int32_t status;
    };
#ifdef _WIN32
    // On Windows, ERROR_ACCESS_DENIED maps to kInUse, while the POSIX table keeps a separate
    // kAccessDenied for EACCES and EPERM.
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, status::port::kMissing},
        {ERROR_PATH_NOT_FOUND, status::port::kMissing},
        {ERROR_DEV_NOT_EXIST, status::port::kMissing},
        {ERROR_DEVICE_NOT_CONNECTED, status::port::kMissing},
        {ERROR_ACCESS_DENIED, status::port::kInUse},
        {ERROR_SHARING_VIOLATION, status::port::kInUse},
        {ERROR_INVALID_PARAMETER, -(status::kSystemErrorBase + ERROR_INVALID_PARAMETER)},
        {ERROR_INVALID_HANDLE, -(status::kSystemErrorBase + ERROR_INVALID_HANDLE)},
        {ERROR_GEN_FAILURE, -(status::kSystemErrorBase + ERROR_GEN_FAILURE)},
        {0, -(status::kSystemErrorBase + ERROR_GEN_FAILURE)},
    };
#else
    const Case cases[] = {
        {ENOENT, status::port::kMissing},
        {ENODEV, status::port::kMissing},
        {ENXIO, status::port::kMissing},
        {EBUSY, status::port::kInUse},
        {EWOULDBLOCK, status::port::kInUse},
        {EACCES, status::port::kAccessDenied},
        {EPERM, status::port::kAccessDenied},
        {ENOTTY, -(status::kSystemErrorBase + ENOTTY)},
        {EINVAL, -(status::kSystemErrorBase + EINVAL)},
        {EIO, -(status::kSystemErrorBase + EIO)},
        {ENOTDIR, -(status::kSystemErrorBase + ENOTDIR)},
        {0, -(status::kSystemErrorBase + EIO)},
    };
#endif
    // Streaming the error code makes each failure name the case that broke.
    for (const Case& c : cases) EXPECT_EQ(PortErrorStatus(c.err), c.status) << "error " << c.err;
}

}  // namespace

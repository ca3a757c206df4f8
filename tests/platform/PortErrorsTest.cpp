#include "platform/PortErrors.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/Status.h"
#include "platform/PortStatus.h"

namespace {

TEST(PortErrorsTest, MapsSystemErrorsAwayFromTheLibraryCodes) {
    struct Case {
        int err;
        int32_t status;
    };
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
    for (const Case& c : cases) EXPECT_EQ(PortErrorStatus(c.err), c.status) << "errno " << c.err;
}

}  // namespace

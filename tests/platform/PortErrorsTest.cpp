#include "platform/PortErrors.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/Status.h"

namespace {

TEST(PortErrorsTest, MapsSystemErrorsAwayFromTheLibraryCodes) {
    struct Case {
        int err;
        int32_t status;
    };
    const Case cases[] = {
        {ENOENT, status::kPortMissing},
        {ENODEV, status::kPortMissing},
        {ENXIO, status::kPortMissing},
        {EBUSY, status::kPortInUse},
        {EWOULDBLOCK, status::kPortInUse},
        {EACCES, status::kPortAccessDenied},
        {EPERM, status::kPortAccessDenied},
        {ENOTTY, -(status::kSystemErrorBase + ENOTTY)},
        {EINVAL, -(status::kSystemErrorBase + EINVAL)},
        {EIO, -(status::kSystemErrorBase + EIO)},
        {ENOTDIR, -(status::kSystemErrorBase + ENOTDIR)},
        {0, -(status::kSystemErrorBase + EIO)},
    };
    for (const Case& c : cases) EXPECT_EQ(PortErrorStatus(c.err), c.status) << "errno " << c.err;
}

}  // namespace

#include "core/Status.h"

#include <gtest/gtest.h>

#include <cerrno>

// Every layer's status header checks at compile time that the codes it can return are distinct
// (the same value once meant both "firmware too old" and "link kind not served"). The check must
// find a repeat wherever it sits in the list.
TEST(StatusCodes, DistinctCheckFindsARepeatAnywhereInTheList) {
    EXPECT_TRUE(status::AllDistinct({}));
    EXPECT_TRUE(status::AllDistinct({status::kOk, status::kNothingDone, status::kMissingArgument}));
    EXPECT_FALSE(status::AllDistinct({-1, -1}));
    EXPECT_FALSE(status::AllDistinct({-13, -1, -13}));
    EXPECT_FALSE(status::AllDistinct({1, -5, -7, -80, -81, -7}));
}

// An operating-system failure is a code of its own range, never a bare negated errno: EACCES (13)
// would read as "not applicable", ENOENT (2) as "no such port". The operator is still shown minus
// the system's number, as always.
TEST(StatusCodes, SystemErrorsCarryTheirNumberOutsideEveryNamedCode) {
    struct {
        int err;
        int32_t status;
        int64_t shown;
    } cases[] = {
        {ENOENT, -2002, -2},
        {EACCES, -2013, -13},
        {ENOSPC, -2028, -28},
        {0, -(2000 + EIO), -EIO},   // nothing recorded: the general I/O error
        {-1, -(2000 + EIO), -EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const int32_t s = status::FromErrno(c.err);
        EXPECT_EQ(s, c.status);
        EXPECT_TRUE(status::IsSystemError(s));
        EXPECT_EQ(status::SystemErrorOf(s), c.err > 0 ? c.err : EIO);
        EXPECT_EQ(status::ShownNumber(s), c.shown);
    }
    for (const int32_t named : {status::kOk, status::kNothingDone, status::kMissingArgument,
                                status::kUnparsable, status::kNoMemory, -13, -1999}) {
        EXPECT_FALSE(status::IsSystemError(named)) << named;
        EXPECT_EQ(status::SystemErrorOf(named), 0) << named;
        EXPECT_EQ(status::ShownNumber(named), named);
    }
    // A named code in the system range could not be told from a system error.
    EXPECT_FALSE(status::AllDistinct({-1, status::FromErrno(EACCES)}));
    constexpr int32_t kList[] = {-1, -13, -36};
    EXPECT_TRUE(status::AllDistinct(kList));
    EXPECT_TRUE(status::OneOf(-13, kList));
    EXPECT_FALSE(status::OneOf(-2013, kList));
    EXPECT_TRUE(status::AllMapInto(kList, [](int32_t c) { return c == -1 ? -13 : c; }, kList));
    EXPECT_FALSE(status::AllMapInto(kList, [](int32_t c) { return c - 1; }, kList));
}

#include "core/Status.h"

#include <gtest/gtest.h>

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

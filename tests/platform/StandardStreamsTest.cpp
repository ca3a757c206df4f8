#include "platform/StandardStreams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

// Runs in a child process: closing the test runner's own descriptors would disturb it.
TEST(StandardStreamsDeathTest, ClosedStreamsAreFilledSoTheNextOpenIsNotStandardInput) {
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(2);
            EnsureStandardStreamsOpen();
            int next = ::open("/dev/null", O_RDONLY);
            bool filled = ::fcntl(0, F_GETFD) != -1 && ::fcntl(2, F_GETFD) != -1;
            std::_Exit(filled && next > 2 && !::isatty(0) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

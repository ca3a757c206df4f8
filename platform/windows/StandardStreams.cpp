#include "platform/StandardStreams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>

namespace {

// _get_osfhandle's answers for a descriptor with no stream behind it: never opened, or, in a
// program started without a console, a standard descriptor with no handle.
constexpr intptr_t kNoHandle = -1;
constexpr intptr_t kNoStream = -2;

constexpr const char* kNullDevice = "NUL";

}  // namespace

void EnsureStandardStreamsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != kNoHandle && handle != kNoStream) continue;
        // _open returns the lowest free number, which is this one when it was never opened.
        const int got = _open(kNullDevice, _O_RDWR | _O_BINARY);
        if (got >= 0 && got != fd) {
            _dup2(got, fd);
            _close(got);
        }
    }
}

/*
 * Waits with poll until a descriptor is readable and/or writable, or until a time limit passes.
 * The limit is a fixed steady-clock deadline, so a poll interrupted by a signal resumes with only
 * the time left.
 */
#include "platform/SocketWait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

SocketReady WaitForSocket(int socket, bool forRead, bool forWrite, int timeoutMs) {
    if (socket < 0) return SocketReady::Failed;
    using Clock = std::chrono::steady_clock;
    // A zero or negative timeout becomes an immediate check.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        pollfd watched{};
        watched.fd = socket;
        watched.events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int r = ::poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r > 0) return SocketReady::Ready;
        if (r == 0) return SocketReady::TimedOut;
        if (errno != EINTR) return SocketReady::Failed;
    }
}

/*
 * Polls one socket with WSAPoll for reading, writing or both; a timeout of zero or less checks
 * once without waiting, and a negative socket fails at once.
 */
#include "platform/SocketWait.h"

#include <winsock2.h>

#include <chrono>

SocketReady WaitForSocket(int socket, bool forRead, bool forWrite, int timeoutMs) {
    if (socket < 0) return SocketReady::Failed;
    WSAPOLLFD watched{};
    watched.fd = static_cast<SOCKET>(socket);
    watched.events = static_cast<SHORT>((forRead ? POLLRDNORM : 0) | (forWrite ? POLLWRNORM : 0));
    const int r = WSAPoll(&watched, 1, timeoutMs > 0 ? timeoutMs : 0);
    if (r > 0) return SocketReady::Ready;
    if (r == 0) return SocketReady::TimedOut;
    return SocketReady::Failed;
}

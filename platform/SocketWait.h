// A wait on a network socket with a deadline of our own, for a client library whose own calls
// could wait without end (libpq's asynchronous calls hand their socket to the caller).
#pragma once

enum class SocketReady { Ready, TimedOut, Failed };

// Waits until socket (as the library gives it: a descriptor, or a Windows SOCKET) can be read
// (forRead), written (forWrite), or has failed or closed, for at most timeoutMs milliseconds (0:
// only looks). A signal does not end the wait early.
SocketReady WaitForSocket(int socket, bool forRead, bool forWrite, int timeoutMs);

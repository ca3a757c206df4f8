// The one request/reply exchange with an instrument's application firmware, and the two hooks
// through which the command library lets a front end watch it.
#pragma once

#include <cstdint>
#include <functional>

struct DeviceLink;

// Sends command (the whole line with its final "\r"), waits for waitChar up to timeoutMs plus the
// link's extra wait, and classifies the reply, trying up to the link's `tries` times.
// replyLength: in, the capacity of reply; out, the length stored. Returns the number of bytes of
// the last reply (which may exceed what fitted in reply) or a negative status.
int32_t DeviceCommand(DeviceLink* link, const char* command, char waitChar, int32_t timeoutMs,
                      char* reply, uint32_t* replyLength, int32_t* elapsedMs);

// Monitoring hook: sees each text sent (echoMode 2 and 3) and each reply received (echoMode 1
// and 3), of the commands sent by the thread that installed it. Nothing is installed by default;
// an empty function removes the hook.
using CommandMonitor = std::function<void(const DeviceLink& link, const char* text, bool sent)>;
void SetCommandMonitor(CommandMonitor monitor);

// Progress hook for long operations, called only when the link's reportProgress option is set,
// with (total, done, phase). Returning false cancels the operation (status::command::kCancelled).
// The default goes on. Like the monitor, it serves the thread that installed it.
using ProgressHook = std::function<bool(int32_t total, int32_t done, int32_t phase)>;
void SetProgressHook(ProgressHook hook);

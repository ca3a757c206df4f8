// The one request/reply exchange with an instrument's application firmware, and the two hooks
// through which the command library lets a front end watch it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct DeviceLink;

// Sends command (the whole line with its final "\r"), waits for waitChar up to timeoutMs plus the
// link's extra wait, and classifies the reply, trying up to the link's `tries` times.
// replyLength: in, the capacity of reply; out, the length stored. Returns the number of bytes of
// the last reply (which may exceed what fitted in reply) or a negative status.
// An answer whose prompt comes after a line break has arrived whole; one whose ">" arrived without
// a line break before it (a ">" inside a value, the rest still on its way) is waited for to the
// end of the time-out. An answer made of its leading and closing line breaks alone is the empty
// answer (status::command::kEmptyAnswer), its text stored all the same.
int32_t DeviceCommand(DeviceLink* link, const char* command, char waitChar, int32_t timeoutMs,
                      char* reply, uint32_t* replyLength, int32_t* elapsedMs);
// The same exchange, handing back the whole answer as it arrived (at most the link's buffer of
// 2048 bytes): the readers of values take it whole, never cut to a capacity of their own. reply is
// empty after a failure, and holds the text of an empty answer.
int32_t DeviceCommand(DeviceLink* link, const std::string& command, char waitChar, int32_t timeoutMs,
                      std::string* reply, int32_t* elapsedMs);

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

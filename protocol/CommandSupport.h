// Helpers shared by the command library's own sources; not part of its interface.
#pragma once

#include <cstdint>

struct DeviceLink;

namespace cmdlib {

// Logs under the link's port name to the command library's log (nothing when it has none).
void Log(const DeviceLink* link, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Hands a text sent to the monitoring hook when the link's echoMode asks for it.
void MonitorSent(const DeviceLink* link, const char* text);
// Hands a text received to the monitoring hook when the link's echoMode asks for it.
void MonitorReceived(const DeviceLink* link, const char* text);

// Calls the progress hook when the link reports progress; true means go on.
bool Progress(const DeviceLink* link, int32_t total, int32_t done, int32_t phase);

}  // namespace cmdlib

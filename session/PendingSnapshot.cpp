// Stand-ins until the command library's snapshot operations are built in.
#include "session/PendingSnapshot.h"

__attribute__((weak)) int32_t DeviceSettings(DeviceLink*, DeviceInfo*, uint32_t* mask, int32_t) {
    if (mask) *mask = 0;
    return -1;
}
__attribute__((weak)) int32_t DeviceTime(DeviceLink*, int32_t*, int32_t) { return -1; }
__attribute__((weak)) int32_t EraseData(DeviceLink*) { return -1; }

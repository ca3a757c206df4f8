// Whole-snapshot capture, the instrument's clock and the data erase of the command library.
#pragma once

#include <cstdint>

struct DeviceLink;
struct DeviceInfo;

int32_t DeviceSettings(DeviceLink* link, DeviceInfo* snapshot, uint32_t* mask, int32_t mode);
int32_t DeviceTime(DeviceLink* link, int32_t* seconds, int32_t mode);
int32_t EraseData(DeviceLink* link);

// The radio module's own AT-command configuration, reached through the instrument.
#pragma once

#include <cstdint>

#include "protocol/SettingMode.h"

struct DeviceLink;

// Mask bits of the radio parameters.
constexpr uint32_t kRadioChannelBit = 0x400;
constexpr uint32_t kRadioSubchannelBit = 0x800;
constexpr uint32_t kRadioVersionBit = 0x1000;

// Sets or reads the radio channel, sub-channel and (read only) firmware
// version. mask: in, the parameters wanted; out, those done. version needs room for 9 bytes.
// 1; status::command::kNoCommandMode the module would not enter command mode; kPartlyDone only
// some were done; kNoCapability none could be done; or the code of the failed exchange.
int32_t Kx4Config(DeviceLink* link, int32_t* channel, int32_t* subchannel, char* version,
                  SettingMode mode, uint32_t* mask);

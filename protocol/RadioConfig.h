// The radio module's own AT-command configuration, reached through the instrument.
#pragma once

#include <cstdint>

struct DeviceLink;

// Mask bits of the radio parameters.
constexpr uint32_t kRadioChannelBit = 0x400;
constexpr uint32_t kRadioSubchannelBit = 0x800;
constexpr uint32_t kRadioVersionBit = 0x1000;

// Sets (mode 1) or reads (mode 0) the radio channel, sub-channel and (read only) firmware
// version. mask: in, the parameters wanted; out, those done. version needs room for 9 bytes.
// 1; -23 the module would not enter command mode; -35 only some were done; -1 none could be
// done; or the code of the failed exchange.
int32_t Kx4Config(DeviceLink* link, int32_t* channel, int32_t* subchannel, char* version,
                  int32_t mode, uint32_t* mask);

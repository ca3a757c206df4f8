// The instrument snapshot the command library keeps in a DeviceLink: identity, version,
// capability bits and every setting read from the instrument.
#pragma once

#include <cstdint>

struct DeviceInfo {
    // Filled in by the identification and setting commands.
};

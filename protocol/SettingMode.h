// Whether a setting command reads the instrument's value into the snapshot or writes the
// snapshot's value to the instrument. The values are the ones the command library has always
// logged; a value other than these two is refused with status::command::kInvalidValue.
#pragma once

#include <cstdint>

enum class SettingMode : int32_t {
    Get = 0,
    Set = 1,
};

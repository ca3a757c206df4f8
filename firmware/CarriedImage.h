// The firmware image the updater carries for its own product, compiled in from the source that
// hendle-fwgen writes at build time. The loader host installs it at construction and checks its
// length and character sum before it trusts it.
#pragma once

#include <cstdint>

namespace carried {

extern const char kImageName[];      // display name, e.g. "HDC 1.58 C"
extern const uint8_t kImageType;     // row of the instrument type table
extern const char kImageText[];      // compact image text, NUL-terminated
extern const uint32_t kImageLength;  // characters kImageText must have
extern const uint32_t kImageSum;     // sum of their character codes
extern const uint16_t kVectors[16];  // words at 0xFFE0, 0xFFE2, ... 0xFFFE

}  // namespace carried

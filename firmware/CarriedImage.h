// The firmware image the updater carries for its own product, compiled in from the source that
// hendle-fwgen writes at build time. The loader host installs it at construction and checks its
// length, its character sum and its SHA-256 before it trusts it: the length and the sum catch a
// text cut short or a digit flipped, the digest also two digits swapped and a changed vector.
#pragma once

#include <cstdint>

namespace carried {

extern const char kImageName[];      // display name, e.g. "HDC 1.58 C"
extern const uint8_t kImageType;     // row of the instrument type table
extern const char kImageText[];      // compact image text, NUL-terminated
extern const uint32_t kImageLength;  // characters kImageText must have
extern const uint32_t kImageSum;     // sum of their character codes
extern const uint16_t kVectors[16];  // words at 0xFFE0, 0xFFE2, ... 0xFFFE
// SHA-256 of the whole image in compact form, vectors included (64 lower-case hex digits): the
// text followed by "@0FFE0" and the 16 vector words, four digits each (fwgen::DigestedText).
extern const char kImageSha256[];

}  // namespace carried

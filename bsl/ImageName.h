// What a firmware file's path names: its display name, its family and its version. The image
// takes these on a load, and a file's signature covers them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a firmware file's path names: its display name (64 characters at most), its type row
// (0 = unknown) and its version (0 when the name gives none).
struct ImageName {
    std::string name;
    uint8_t type = 0;
    uint32_t version = 0;
};
ImageName ImageNameOf(std::string_view path);

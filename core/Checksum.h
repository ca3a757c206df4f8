// Checksums shared by the layers: the firmware identity block and the update record both need one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// CRC-32 (IEEE 802.3, reflected, as zlib computes it); pass the previous result to continue.
uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t length);
inline uint32_t Crc32(std::string_view text) {
    return Crc32(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

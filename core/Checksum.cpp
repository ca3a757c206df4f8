/*
 * Computes CRC-32 with a 256-entry table built on first call; each entry is its byte after eight
 * shift-and-xor steps.
 */
#include "core/Checksum.h"

#include <array>

namespace {

std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t length) {
    static const std::array<uint32_t, 256> table = MakeTable();
    // Inverting on entry and exit lets a previous result be passed back in to continue.
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

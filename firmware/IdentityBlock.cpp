/*
 * Builds and checks the identity block. BuildBlock fills in the magic, identity and range table,
 * then stores a CRC over the block's first 76 bytes and the bytes of every range, read through the
 * caller's reader. Inspect follows the reset vector to the block, checks the magic and range
 * count, then works out the same CRC and compares it. Both go through CheckOf, so a block
 * BuildBlock makes over unchanged memory inspects as Good.
 */
#include "firmware/IdentityBlock.h"

#include <array>
#include <cstring>

namespace fwid {

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The CRC covers bytes 0..75, which ends just before the check field, so the check can be computed
// before it is stored. Addresses are masked to 20 bits, so a range running past 0xFFFFF wraps to
// 0. Ranges are read 256 bytes at a time. Capping at kMaxRanges keeps a damaged count from reading
// past the table.
uint32_t CheckOf(const uint8_t* block, const ReadByte& read) {
    uint32_t crc = ::Crc32(0, block, kCheckOffset);
    uint16_t count = static_cast<uint16_t>(block[24] | block[25] << 8);
    for (uint16_t r = 0; r < count && r < kMaxRanges; ++r) {
        uint32_t start = Get32(block + 28 + 8 * r);
        uint32_t length = Get32(block + 32 + 8 * r);
        uint8_t chunk[256];
        for (uint32_t done = 0; done < length;) {
            uint32_t n = length - done < sizeof chunk ? length - done : sizeof chunk;
            for (uint32_t i = 0; i < n; ++i) chunk[i] = read((start + done + i) & 0xFFFFF);
            crc = ::Crc32(crc, chunk, n);
            done += n;
        }
    }
    return crc;
}

}  // namespace

std::vector<uint8_t> BuildBlock(const std::string& identity, const std::vector<Range>& ranges,
                                const ReadByte& read) {
    std::vector<uint8_t> block(kBlockSize, 0);
    std::memcpy(block.data(), kMagic, sizeof kMagic);
    // The block starts zeroed, and at most 15 identity bytes are copied, so at least one NUL
    // always ends the field.
    std::memcpy(block.data() + 8, identity.data(),
                identity.size() < kIdentitySize - 1 ? identity.size() : kIdentitySize - 1);
    // Ranges past the sixth are dropped. Only block[24] is written and block[25] stays 0, so the
    // 16-bit count is read back unchanged.
    std::size_t count = ranges.size() < kMaxRanges ? ranges.size() : kMaxRanges;
    block[24] = static_cast<uint8_t>(count);
    for (std::size_t r = 0; r < count; ++r) {
        Put32(block.data() + 28 + 8 * r, ranges[r].start);
        Put32(block.data() + 32 + 8 * r, ranges[r].length);
    }
    Put32(block.data() + kCheckOffset, CheckOf(block.data(), read));
    return block;
}

namespace {

// The ranges a check may cover lie in the 20-bit address space and cover it at most once between
// them: a block naming more is damaged, and checking it as it stands would read gigabytes.
constexpr uint32_t kAddressSpace = 0x100000;

// The sums are 64-bit so start plus length cannot overflow. For example, start 0xFFFE0 with length
// 0x40 gives 0x100020, which is rejected.
bool RangesFit(const uint8_t* block, uint16_t count) {
    uint64_t total = 0;
    for (uint16_t r = 0; r < count; ++r) {
        const uint64_t start = Get32(block + 28 + 8 * r);
        const uint64_t length = Get32(block + 32 + 8 * r);
        if (start + length > kAddressSpace) return false;
        total += length;
    }
    return total <= kAddressSpace;
}

}  // namespace

Inspection Inspect(const ReadByte& read) {
    Inspection result;
    uint32_t entry = static_cast<uint32_t>(read(kResetVectorAddress)) |
                     static_cast<uint32_t>(read(kResetVectorAddress + 1)) << 8;
    // An erased reset vector, a wrong magic, or a count of 0 or over six all count as NoProgram,
    // with an empty identity.
    if (entry == 0xFFFF) return result;
    uint8_t block[kBlockSize];
    for (std::size_t i = 0; i < kBlockSize; ++i) block[i] = read((entry + i) & 0xFFFFF);
    if (std::memcmp(block, kMagic, sizeof kMagic) != 0) return result;
    uint16_t count = static_cast<uint16_t>(block[24] | block[25] << 8);
    if (count == 0 || count > kMaxRanges) return result;

    result.blockAddress = entry;
    const char* id = reinterpret_cast<const char*>(block + 8);
    result.identity.assign(id, strnlen(id, kIdentitySize));
    // RangesFit runs first, so a table with huge lengths is marked Corrupt without being read.
    result.state = RangesFit(block, count) && CheckOf(block, read) == Get32(block + kCheckOffset)
                       ? CodeState::Good
                       : CodeState::Corrupt;
    return result;
}

}  // namespace fwid

// The identity block that every firmware image made by our generator carries, and that the
// simulated instrument reads at power-up to learn what it runs and whether its code is whole.
//
// Where: at the program entry, the address held by the reset vector (the word at 0xFFFE). An
// erased reset vector (0xFFFF) or a missing magic means "no valid program": the instrument then
// waits in its resident loader.
//
// Layout (little-endian, kBlockSize bytes):
//   0  magic       8 bytes  "HNDLID01"
//   8  identity   16 bytes  what the firmware answers to "get -ver\r", e.g. "HQ 1.58", NUL-padded
//  24  rangeCount  2 bytes  number of ranges used (1..kMaxRanges)
//  26  reserved    2 bytes  0
//  28  ranges     kMaxRanges x {start 4 bytes, length 4 bytes}
//  76  check       4 bytes  CRC-32 over bytes 0..75 of the block, then over the bytes of every
//                           range in order
//
// The ranges list the programmed content the check covers: everything the image writes except the
// block itself and a tuning area (bytes the generator may set freely, for example to give the
// carried image its exact character sum). A range may include the vector words 0xFFE0-0xFFFF, so
// an instrument whose vectors were never committed fails its check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Checksum.h"

namespace fwid {

constexpr uint32_t kResetVectorAddress = 0xFFFE;
constexpr char kMagic[8] = {'H', 'N', 'D', 'L', 'I', 'D', '0', '1'};
constexpr std::size_t kIdentitySize = 16;
constexpr std::size_t kMaxRanges = 6;
constexpr std::size_t kCheckOffset = 76;
constexpr std::size_t kBlockSize = 80;

struct Range {
    uint32_t start;
    uint32_t length;
};

// The check is the CRC-32 of core/Checksum.h.
using ::Crc32;

// Reads one byte of the instrument's 20-bit address space.
using ReadByte = std::function<uint8_t(uint32_t address)>;

// Builds a block for identity and ranges; the check is computed with read, which must already
// return the final contents of every range.
std::vector<uint8_t> BuildBlock(const std::string& identity, const std::vector<Range>& ranges,
                                const ReadByte& read);

enum class CodeState {
    NoProgram,  // reset vector erased or no block at the entry: nothing runs, the loader waits
    Corrupt,    // a block is there but its check fails: the identity is known, the code is not
    Good,
};

struct Inspection {
    CodeState state = CodeState::NoProgram;
    std::string identity;     // empty when state is NoProgram
    uint32_t blockAddress = 0;
};

// What an instrument finds at power-up in the memory read gives.
Inspection Inspect(const ReadByte& read);

}  // namespace fwid

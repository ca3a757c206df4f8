// The firmware generator: makes the carried image "HDC 1.58 C" deterministically, and ordinary
// firmware images for any family and version, for tests, the demo and the simulated instrument.
// Every image carries an identity block (firmware/IdentityBlock.h) at its program entry, which the
// reset vector points to.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/IdentityBlock.h"

namespace fwgen {

// What the carried image is: its display name, the identity its firmware reports, its family row,
// and the two integrity values of its compact text.
constexpr char kCarriedName[] = "HDC 1.58 C";
constexpr char kCarriedIdentity[] = "HQ 1.58";
constexpr int kCarriedType = 14;
constexpr uint32_t kCarriedLength = 149966;
constexpr uint32_t kCarriedSum = 8201195;

struct Record {
    uint32_t address;            // 20-bit start address, even
    std::vector<uint8_t> bytes;  // programmed bytes, in address order
};

struct MemoryImage {
    std::vector<Record> records;         // program data; never the vector words 0xFFE0-0xFFFF
    std::array<uint16_t, 16> vectors{};  // words at 0xFFE0, 0xFFE2, ... 0xFFFE; [15] is the entry
    std::string identity;                // what the firmware answers to "get -ver\r", e.g. "HQ 1.58"
};

// The reader's carried image: records @02400 (54,692 bytes), @10000 (20,250 bytes) and @0FFC0
// (32 bytes), identity "HQ 1.58". Its compact text is 149,966 characters whose codes add up to
// 8,201,195.
MemoryImage MakeCarriedImage();

// An ordinary image for the family of typeIndex (core/InstrumentTypes.h), lying inside that
// family's flash range, with identity "<code> <version text>" (for example "PMF 2.10").
// versionText is what follows the code, e.g. "2.10". The program bytes follow from the identity
// and seed, so hendle-fwgen's file for the same family and version holds this very image.
MemoryImage MakeFamilyImage(int typeIndex, const std::string& versionText, uint32_t seed = 1);

// Adds records of generated program bytes above the image, 64 KiB each from the first 64 KiB
// boundary past its highest address, until its TI-Text file (ToTiText) holds at least textSize
// characters. Such an image fits no instrument: it is for timing the file tools on a large file.
// False, with the image unchanged, when the 20-bit address space runs out first.
bool PadTiText(MemoryImage* image, std::size_t textSize, uint32_t seed = 1);

// Reads the image as an instrument's memory would hold it after a complete update: records,
// vector words at 0xFFE0-0xFFFF, 0xFF (erased) everywhere else. The image must outlive the reader.
fwid::ReadByte MemoryReader(const MemoryImage& image);

// The compact text the loader host keeps: "@%05X" and four hex digits per word, high byte first,
// no separators, vectors left out.
std::string ToCompactText(const MemoryImage& image);

// The bytes the carried image's SHA-256 covers: the compact text, then the vector words in the
// same form, "@0FFE0" and four hex digits per word. The loader host digests the same bytes from
// the text and the vector table it installs.
std::string DigestedText(const MemoryImage& image);

// A TI-Text file: "@ADDR" lines, 16 bytes a line low byte first, a vector record at @FFE0, "q".
std::string ToTiText(const MemoryImage& image);

}  // namespace fwgen

#include "bsl/BslStatus.h"
// Whether a firmware image can be written into an instrument without landing on flash that the
// erase left as it was. Checked before anything is erased: an image that does not fit would be
// programmed over old contents (or over the resident loader) and leave the instrument unusable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CompactImage;
struct HostBSL;
struct InstrumentTypeInfo;

// The segment at the top of the 16-bit range that the resident loader manages: the host writes
// into it, the loader commits it together with the vectors.
constexpr uint32_t kVectorSegmentStart = 0xFE00;
constexpr uint32_t kVectorSegmentEnd = 0xFFFF;

struct ImageFit {
    int32_t status = 1;          // 1 fits; status::update::kImageDoesNotFit; status::bsl::kBadRequest
    uint32_t badAddress = 0;     // first address of a word that does not fit
    std::string reason;          // why it does not fit, for the log and the operator
};

// A stretch of memory, both ends included.
struct MemoryRange {
    uint32_t first;
    uint32_t last;
    bool operator==(const MemoryRange&) const = default;
};

// What an update of this instrument may write, in ascending order with touching stretches joined:
// every segment that the information erase and the flash erase walk clear (taken from the very
// walks BSLEraseINFO and BSLEraseFlash send), and the loader's vector segment. Never the loader's
// own area 0xFA00-0xFDFF; nothing at or above 0x10000 unless the family takes 20-bit addresses.
std::vector<MemoryRange> WritableMemory(const InstrumentTypeInfo& type);

// True when the erase walk BSLEraseFlash makes from flashStart to flashEnd erases the byte at
// address (the loader erases the whole 512-byte segment holding each address it is given).
bool WalkErases(uint32_t flashStart, uint32_t flashEnd, uint32_t address);

// Checks every byte of the image against WritableMemory of the type record.
ImageFit CheckImageFits(const CompactImage& image, const InstrumentTypeInfo& type);
ImageFit CheckImageFits(const HostBSL& bsl, const InstrumentTypeInfo& type);

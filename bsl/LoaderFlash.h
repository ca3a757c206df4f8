// Replacing an instrument's firmware through its resident loader: erase the information
// segments, erase the main flash segment by segment around the loader's own area, stream the
// compact image text in writes of up to 256 bytes, and send the interrupt vectors, which makes
// the instrument restart into what it now holds.
//
// Every command is tried up to `tries` times with a 175 ms pause between tries; an operation goes
// on only after a command succeeded and returns the last result of the first one that never did.
// Call them in this order, with a conversation open (BSLConnect): BSLEraseINFO, BSLEraseFlash,
// BSLSendFirmware, BSLSendVectors.
#pragma once

#include <cstdint>

#include "bsl/HostBSL.h"

constexpr uint32_t kBslSegmentSize = 512;
constexpr uint32_t kBslLoaderAreaStart = 0xFA00;   // from here to kBslLoaderAreaEnd the host never erases
constexpr uint32_t kBslLoaderAreaEnd = 0xFFFF;
constexpr uint32_t kBslResumeAbove64K = 0x10000;   // where an erase walk resumes past the loader's area
constexpr uint32_t kBslWriteChunkDigits = 512;     // 256 bytes of image a write

// One erase command and what it clears: the loader erases the whole segment that holds the
// address it is given, which is more than the address when the address is not a segment's first.
struct BSLEraseStep {
    uint32_t address;       // carried by the "X" command
    uint32_t segmentStart;  // first byte the loader erases for it
    uint32_t segmentSize;   // bytes it erases
};

// The erase commands of BSLEraseINFO, in the order it sends them: count addresses from first, step
// bytes apart, each clearing the step-sized information segment that holds it. visit(step)
// returns false to stop the walk. BSLEraseINFO sends exactly these; whatever must know what the
// information erase clears asks this walk, so the two cannot drift apart.
template <typename Visit>
void ForEachInfoErase(uint32_t first, uint32_t count, uint32_t step, Visit&& visit) {
    uint32_t address = first;
    for (uint32_t i = 0; i < count; ++i, address += step) {
        const uint32_t segmentStart = step > 0 ? address - address % step : address;
        if (!visit(BSLEraseStep{address, segmentStart, step})) return;
    }
}

// True when BSLEraseFlash refuses to start at start: inside the loader's area nothing is erased.
constexpr bool BSLFlashEraseStartRefused(uint32_t start) {
    return start >= kBslLoaderAreaStart && start <= kBslLoaderAreaEnd;
}

// The erase commands of BSLEraseFlash from start up to end (exclusive), in the order it sends
// them: 512-byte steps, and a step that lands in 0xFA00-0xFFFF resumes at 0x10000. The segment a
// command clears is the 512-byte segment holding its address, so a walk that starts or ends off a
// segment boundary clears a little before its start and past its last address. Nothing for a
// refused start. visit(step) returns false to stop the walk.
template <typename Visit>
void ForEachFlashErase(uint32_t start, uint32_t end, Visit&& visit) {
    if (BSLFlashEraseStartRefused(start)) return;
    // 64 bits: an end near the top of the address range must not wrap the walk round to zero.
    for (uint64_t a = start; a < end;) {
        const uint32_t address = static_cast<uint32_t>(a);
        if (!visit(BSLEraseStep{address, address & ~(kBslSegmentSize - 1), kBslSegmentSize})) return;
        a += kBslSegmentSize;
        if (a >= kBslLoaderAreaStart && a <= kBslLoaderAreaEnd) a = kBslResumeAbove64K;
    }
}

// Erases count information segments from first, step bytes apart, addresses as five hex digits
// when extended is set. The last command's (positive) result, 0 when count is 0, or a negative
// code.
int32_t BSLEraseINFO(HostBSL* bsl, uint32_t first, uint32_t count, uint32_t step, bool extended);

// Erases the segments from start up to end (exclusive), jumping from 0xFA00 to 0x10000. Positive,
// or 0 for an empty range; status::bsl::kBadRequest for a start inside 0xFA00-0xFFFF (nothing
// sent); kCancelled;
// or the failed command's code.
int32_t BSLEraseFlash(HostBSL* bsl, uint32_t start, uint32_t end, bool extended);

// Sets the loader's write address ("%05X" when extended, else "%04X"). Positive or a code.
int32_t BSLSendAddress(HostBSL* bsl, uint32_t address, bool extended);

// Streams the installed image. In 16-bit mode only the low four digits of each record address are
// sent. Positive; kMissingArgument no image; status::bsl::kCancelled; or a code.
int32_t BSLSendFirmware(HostBSL* bsl, bool extended);

// Writes the 16 vector words; the loader then restarts the instrument. Positive, 0 when tries is
// 0, or a code.
int32_t BSLSendVectors(HostBSL* bsl);

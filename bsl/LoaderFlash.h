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

// Erases count information segments from first, step bytes apart, addresses as five hex digits
// when extended is set. The last command's (positive) result, 0 when count is 0, or a negative
// code.
int32_t BSLEraseINFO(HostBSL* bsl, uint32_t first, uint32_t count, uint32_t step, bool extended);

// Erases the segments from start up to end (exclusive), jumping from 0xFA00 to 0x10000. Positive,
// or 0 for an empty range; -11 for a start inside 0xFA00-0xFFFF (nothing sent); -40 cancelled;
// or the failed command's code.
int32_t BSLEraseFlash(HostBSL* bsl, uint32_t start, uint32_t end, bool extended);

// Sets the loader's write address ("%05X" when extended, else "%04X"). Positive or a code.
int32_t BSLSendAddress(HostBSL* bsl, uint32_t address, bool extended);

// Streams the installed image. In 16-bit mode only the low four digits of each record address are
// sent. Positive; -10 no image; -11 image text not in compact form; -40 cancelled; or a code.
int32_t BSLSendFirmware(HostBSL* bsl, bool extended);

// Writes the 16 vector words; the loader then restarts the instrument. Positive, 0 when tries is
// 0, or a code.
int32_t BSLSendVectors(HostBSL* bsl);

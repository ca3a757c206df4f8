// What the cable does to bytes sent at a rate the other end is not listening at: they arrive as
// something else. The mangling is deterministic and never yields the byte that was sent; it only
// yields bytes with the top bit set, so a garbled byte is never mistaken for a carriage return,
// a prompt or any other protocol character.
#pragma once

#include <cstdint>

namespace sim {

inline uint8_t Garble(uint8_t sent) { return static_cast<uint8_t>((sent ^ 0xA5) | 0x80); }

// A byte as read by a receiver at readRate when it was sent at sentRate.
inline uint8_t AsReceived(uint8_t sent, uint32_t sentRate, uint32_t readRate) {
    return sentRate == readRate ? sent : Garble(sent);
}

// Time one byte occupies the line (start bit, 8 data bits, stop bit), in nanoseconds: whole
// microseconds would make 57600 baud 0.4 % fast over a whole upload.
inline uint64_t ByteTimeNanos(uint32_t rate) { return rate ? 10'000'000'000ull / rate : 0; }

}  // namespace sim

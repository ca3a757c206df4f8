// Line noise on the cable: now and then a byte arrives with one bit flipped. Whether a byte is hit
// depends only on the seed, the direction and the byte's position in that direction's stream, so
// the same bytes meet the same noise on every run, however reads and writes happen to chunk them.
#pragma once

#include <cstdint>

namespace sim {

enum class LineDirection : uint64_t { ToInstrument = 0, ToHost = 1 };

struct LineNoise {
    double rate = 0.0;  // probability that a byte is hit; 0: a clean line
    uint64_t seed = 1;

    // The byte at position index (0 for the first byte of the direction since power-up) as it
    // arrives. A hit byte always differs from the one sent.
    uint8_t Apply(LineDirection direction, uint64_t index, uint8_t byte) const {
        if (!(rate > 0.0)) return byte;
        uint64_t h = Mix(Mix(seed) ^ (index << 1 | static_cast<uint64_t>(direction)));
        // The top 53 bits as a fraction in [0, 1).
        const double draw = static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
        if (draw >= rate) return byte;
        return static_cast<uint8_t>(byte ^ (1u << (Mix(h) & 7)));
    }

    // splitmix64's finaliser: every input bit reaches every output bit.
    static uint64_t Mix(uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
};

}  // namespace sim

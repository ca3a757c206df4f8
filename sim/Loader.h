// The resident loader (TovoBSL) as the instrument runs it.
//
// Waiting for a connection, it measures the host's rate on every carriage return and answers "$"
// at that rate; "P" at the measured rate opens a conversation, answered "#". A loader of a fixed
// rate (sim/Variant.h: own-rate, in-conversation) waits at that rate instead, and reads bytes sent
// at any other as garbled. In conversation it stays at its rate and reads framed commands:
//
//   letter, payload, ".", four hex digits of (46 + codes of letter and payload) mod 65535, CR
//
// Replies (every one ends with a carriage return, which is what the host waits for; the vector
// command's "+" comes first, as the host waits for that one):
//   "g"                 "+<version>+\r"
//   "@" 4 or 5 digits   "+\r"  the write address
//   "W" words           "+\r"  programmed at the write address, which then moves past them;
//                              a multiple of 4 hex digits, at most 512, each word high byte first
//   "X" 4 or 5 digits   "+\r"  the segment holding the address erased
//   "V" 64 digits       "+\r"  vector segment committed, then the instrument restarts
//   a bad checksum, a malformed payload, an address the host may not touch, or "W" before any
//   "@":                "-\r"  and nothing changes
//   an unknown letter, a line that is not a frame, or a lone CR:
//                       "?\r"
// Bytes it cannot read (sent at another rate) are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/Flash.h"

namespace sim {

class Loader {
public:
    static constexpr int kVersion = 21;
    static constexpr std::size_t kMaxFrame = 1 + 512 + 1 + 4;

    enum class Phase { Waiting, Conversation };

    // Power-up into the loader, or entry from the running firmware: waiting, the rate not yet
    // known. With a fixed rate (not 0) it waits at that rate, or is in a conversation at it
    // already when inConversation is set.
    void Start(uint32_t fixedRate = 0, bool inConversation = false);

    Phase phase() const { return phase_; }
    // The rate it reads at: its fixed one, else the measured one (0 until the first carriage
    // return).
    uint32_t rate() const { return rate_; }

    struct Output {
        std::string reply;
        char command = 0;         // letter of a frame carried out ('X', 'W', ...), else 0
        bool changed = false;     // flash changed
        bool infoErased = false;  // an information segment was erased
        bool restart = false;     // vectors committed: restart once the reply is out
    };

    // One byte as it left the host, sent at hostRate.
    Output Receive(uint8_t sent, uint32_t hostRate, FlashModel& flash);

private:
    Output RunFrame(FlashModel& flash);

    Phase phase_ = Phase::Waiting;
    uint32_t rate_ = 0;
    bool fixedRate_ = false;
    std::string frame_;
    bool overflow_ = false;
    uint32_t address_ = 0;
    bool haveAddress_ = false;
};

// The checksum of a frame's letter and payload.
uint16_t FrameChecksum(char letter, const std::string& payload);

}  // namespace sim

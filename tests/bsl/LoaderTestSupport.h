// Helpers for the loader-host tests: a loader host with its own log, frames as the loader expects
// them, and the frames a scripted peer received split apart again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bsl/HostBSL.h"
#include "core/LogFile.h"
#include "core/Text.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

// A frame as the loader checks it: letter, payload, ".", (46 + all codes) mod 65535, CR.
inline std::string Frame(char letter, const std::string& payload) {
    uint32_t sum = 46 + static_cast<unsigned char>(letter);
    for (unsigned char c : payload) sum += c;
    return std::string(1, letter) + payload + StringPrintf(".%04X\r", sum % 65535);
}

struct ParsedFrame {
    char letter = 0;
    std::string payload;
};

// Splits what the host wrote into frames; a frame whose checksum is wrong fails the test.
inline std::vector<ParsedFrame> SplitFrames(const std::string& wire) {
    std::vector<ParsedFrame> frames;
    std::size_t from = 0;
    while (from < wire.size()) {
        const std::size_t cr = wire.find('\r', from);
        if (cr == std::string::npos) {
            ADD_FAILURE() << "bytes after the last frame: " << ShowBytes(wire.substr(from));
            break;
        }
        const std::string raw = wire.substr(from, cr + 1 - from);
        const std::size_t dot = raw.rfind('.');
        if (raw.size() < 7 || dot != raw.size() - 6) {
            ADD_FAILURE() << "not a frame: " << ShowBytes(raw);
        } else {
            ParsedFrame f{raw[0], raw.substr(1, dot - 1)};
            EXPECT_EQ(raw, Frame(f.letter, f.payload)) << "checksum";
            frames.push_back(f);
        }
        from = cr + 1;
    }
    return frames;
}

// A loader host whose log goes to a file of its own, holding the peer's port at rate, as after a
// connect.
struct HeldLoader {
    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_TRACE, true};
    std::unique_ptr<HostBSL> bsl = std::make_unique<HostBSL>(&log);

    void Hold(const ScriptedPeer& peer, uint32_t rate, uint32_t tries = 3) {
        ASSERT_EQ(DSOpen(bsl.get(), peer.Path().c_str(), rate), 1);
        bsl->portHeld = true;
        bsl->tries = tries;
    }
    std::string Log() const { return ReadWholeFile(log.Path()); }
};

// A log line's text as the file holds it.
inline std::string BslLine(const std::string& text) { return " - TovoBSL: " + text + "\r\n"; }

/*
 * Emulates the resident loader's serial protocol, byte by byte, against a FlashModel. Start sets
 * the phase and rate. Receive then handles the connection handshake while waiting, and in
 * conversation gathers printable bytes into frame_ until a carriage return. RunFrame checks the
 * frame's shape and checksum and carries out its command. The write address persists between
 * frames, so "@" must precede "W". Each Output carries the reply and says what changed.
 */
#include "sim/Loader.h"

#include <vector>

#include "core/Text.h"
#include "sim/Line.h"

namespace sim {

namespace {

// Accumulates count hex digits four bits at a time, e.g. "1A2B" gives 0x1A2B. Any non-hex digit
// fails and leaves *value untouched. Callers keep from+count inside text.
bool ParseHex(const std::string& text, std::size_t from, std::size_t count, uint32_t* value) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int d = HexDigitValue(text[from + i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

bool ParseAddress(const std::string& payload, uint32_t* address) {
    // Four or five digits, so at most 0xFFFFF.
    if (payload.size() != 4 && payload.size() != 5) return false;
    return ParseHex(payload, 0, payload.size(), address);
}

const char kAck[] = "+\r";
const char kRefused[] = "-\r";
const char kNotUnderstood[] = "?\r";

}  // namespace

uint16_t FrameChecksum(char letter, const std::string& payload) {
    // Worked example: for the frame "g.0095", 46 + 'g' (103) = 149 = 0x95 with an empty payload.
    uint32_t sum = 46 + static_cast<uint8_t>(letter);
    for (char c : payload) sum += static_cast<uint8_t>(c);
    // The modulo keeps the sum within 0..65534, which always fits four hex digits.
    return static_cast<uint16_t>(sum % 65535);
}

void Loader::Start(uint32_t fixedRate, bool inConversation) {
    fixedRate_ = fixedRate != 0;
    // A conversation can be entered directly only with a fixed rate. A measured rate must first be
    // learned from a carriage return.
    phase_ = fixedRate_ && inConversation ? Phase::Conversation : Phase::Waiting;
    rate_ = fixedRate;
    frame_.clear();
    overflow_ = false;
    address_ = 0;
    haveAddress_ = false;
}

Loader::Output Loader::Receive(uint8_t sent, uint32_t hostRate, FlashModel& flash) {
    Output out;
    if (phase_ == Phase::Waiting && fixedRate_) {
        const uint8_t b = AsReceived(sent, hostRate, rate_);
        if (b == '\r') {
            out.reply = "$";
        } else if (b == 'P') {
            phase_ = Phase::Conversation;
            frame_.clear();
            overflow_ = false;
            out.reply = "#";
        }
        return out;
    }
    if (phase_ == Phase::Waiting) {
        // A carriage return is read at any rate: the loader times its bits to learn the rate.
        if (sent == '\r') {
            rate_ = hostRate;
            out.reply = "$";
        } else if (rate_ != 0 && sent == 'P' && hostRate == rate_) {
            phase_ = Phase::Conversation;
            frame_.clear();
            overflow_ = false;
            out.reply = "#";
        }
        return out;
    }

    uint8_t b = AsReceived(sent, hostRate, rate_);
    if (b == '\r') {
        if (frame_.empty())
            out.reply = kNotUnderstood;
        else if (overflow_)
            out.reply = kRefused;
        else
            out = RunFrame(flash);
        // The buffer is emptied after every carriage return, whatever the reply, so one bad frame
        // does not spoil the next.
        frame_.clear();
        overflow_ = false;
        return out;
    }
    if (b < 0x20 || b >= 0x7F) return out;  // cannot be read: dropped
    // Past kMaxFrame bytes the rest of the line is discarded and only remembered as overflow,
    // which makes the whole frame answer "-".
    if (frame_.size() >= kMaxFrame)
        overflow_ = true;
    else
        frame_.push_back(static_cast<char>(b));
    return out;
}

Loader::Output Loader::RunFrame(FlashModel& flash) {
    Output out;
    // The last dot splits off the checksum. A dot at index 0 leaves no letter, and exactly four
    // hex digits must follow it.
    std::size_t dot = frame_.rfind('.');
    uint32_t check = 0;
    if (dot == std::string::npos || dot == 0 || frame_.size() - dot - 1 != 4 ||
        !ParseHex(frame_, dot + 1, 4, &check)) {
        // The application's version question gets the loader's own version, so a host that
        // meets an active loader where it expected firmware can tell.
        out.reply = frame_ == "get -ver" ? StringPrintf("+%d+\r", kVersion) : kNotUnderstood;
        return out;
    }
    char letter = frame_[0];
    std::string payload = frame_.substr(1, dot - 1);
    if (check != FrameChecksum(letter, payload)) {
        out.reply = kRefused;
        return out;
    }

    // Refused is the default, so every break below that comes before an acknowledgement answers
    // "-".
    out.reply = kRefused;
    switch (letter) {
        case 'g':
            out.reply = StringPrintf("+%d+\r", kVersion);
            break;
        case '@': {
            uint32_t a = 0;
            if (!ParseAddress(payload, &a)) break;
            address_ = a;
            haveAddress_ = true;
            out.reply = kAck;
            break;
        }
        case 'W': {
            // The letter is reported even when the command is then refused.
            out.command = 'W';
            if (!haveAddress_ || payload.empty() || payload.size() > 512 || payload.size() % 4) break;
            std::vector<uint8_t> bytes(payload.size() / 2);
            bool ok = true;
            for (std::size_t w = 0; ok && w < payload.size() / 4; ++w) {
                uint32_t word = 0;
                ok = ParseHex(payload, 4 * w, 4, &word);
                // Each word's text is high byte first but stored low byte first: "1234" becomes
                // 0x34, 0x12, so 512 digits give 256 bytes.
                bytes[2 * w] = static_cast<uint8_t>(word & 0xFF);
                bytes[2 * w + 1] = static_cast<uint8_t>(word >> 8);
            }
            if (!ok || !flash.Program(address_, bytes.data(), bytes.size())) break;
            // Consecutive "W" frames continue where the previous one ended.
            address_ += static_cast<uint32_t>(bytes.size());
            out.changed = true;
            out.reply = kAck;
            break;
        }
        case 'X': {
            out.command = 'X';
            uint32_t a = 0;
            if (!ParseAddress(payload, &a)) break;
            bool erased = false;
            FlashModel::Area area = flash.EraseSegment(a, &erased);
            if (area == FlashModel::Area::Refused) break;
            // Erasing what is erased already changes nothing to keep.
            out.changed = erased;
            out.infoErased = area == FlashModel::Area::Info;
            out.reply = kAck;
            break;
        }
        case 'V': {
            out.command = 'V';
            // Sixteen words of four digits each.
            if (payload.size() != 64) break;
            std::array<uint16_t, 16> vectors{};
            bool ok = true;
            for (std::size_t i = 0; ok && i < vectors.size(); ++i) {
                uint32_t word = 0;
                ok = ParseHex(payload, 4 * i, 4, &word);
                vectors[i] = static_cast<uint16_t>(word);
            }
            if (!ok) break;
            flash.CommitVectors(vectors);
            out.changed = true;
            out.restart = true;
            out.reply = kAck;
            break;
        }
        default:
            out.reply = kNotUnderstood;
            break;
    }
    return out;
}

}  // namespace sim

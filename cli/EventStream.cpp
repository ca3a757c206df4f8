/*
 * Produces JSON Lines events. JsonString turns text into a JSON string literal, EventFields
 * collects ",key:value" pairs, and Emit puts the format version, sequence number, UTC timestamp,
 * port and event kind in front of those pairs. Each line is written and flushed under a mutex.
 * Sequence numbers rise by one per emitted line across every port that shares the stream.
 */
#include "cli/EventStream.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/CalendarTime.h"
#include "core/Text.h"

namespace {

constexpr const char* kReplacementCharacter = "\\ufffd";

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            uint32_t code = 0;
            const std::size_t n = Utf8SequenceLength(text.substr(i), &code);
            if (n == 0) {
                json += kReplacementCharacter;
                ++i;
            } else if (code <= 0x9F || code == 0x2028 || code == 0x2029) {
                // The C1 controls (U+009B acts as ESC [ on some terminals) and the separators
                // JavaScript takes for line ends, written as escapes: the same value to a reader.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
                json += escaped;
                i += n;
            } else {
                json.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\n': json += "\\n"; break;
            case '\r': json += "\\r"; break;
            case '\t': json += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    json += escaped;
                } else {
                    json += static_cast<char>(c);
                }
        }
        ++i;
    }
    json += '"';
    return json;
}

// Each key starts with a comma, so the collected fields append directly after the "event" member
// of Emit, and an empty EventFields adds nothing.
void EventFields::Key(std::string_view key) {
    json_ += ',';
    json_ += JsonString(key);
    json_ += ':';
}

EventFields& EventFields::Text(std::string_view key, std::string_view value) {
    Key(key);
    json_ += JsonString(value);
    return *this;
}

EventFields& EventFields::Number(std::string_view key, int64_t value) {
    Key(key);
    json_ += std::to_string(value);
    return *this;
}

EventFields& EventFields::Flag(std::string_view key, bool value) {
    Key(key);
    json_ += value ? "true" : "false";
    return *this;
}

EventFields& EventFields::Texts(std::string_view key, const std::vector<std::string>& values) {
    Key(key);
    json_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) json_ += ',';
        json_ += JsonString(values[i]);
    }
    json_ += ']';
    return *this;
}

std::string EventTimestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // For clocks before the epoch the remainder can be negative; the snprintf below folds it back
    // into 0 to 999.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm t = UtcCalendarTime(seconds);
    char text[64];
    // The result is ISO 8601 in UTC with milliseconds and a trailing Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

EventStream::EventStream(std::ostream& out) : out_(out) {}

void EventStream::Emit(const std::string& port, const char* kind, const EventFields& fields) {
    // The lock keeps the sequence increment and the write together, so lines from concurrent port
    // updates neither interleave nor appear out of sequence order.
    std::lock_guard<std::mutex> lock(mutex_);
    ++sequence_;
    std::string line = "{\"v\":" + std::to_string(kEventFormatVersion) + ",\"seq\":" + std::to_string(sequence_) +
                       ",\"time\":" + JsonString(EventTimestamp()) + ",\"port\":" + JsonString(port) +
                       ",\"event\":" + JsonString(kind) + fields.json() + "}\n";
    out_ << line;
    out_.flush();
}

/*
 * ASCII case and whitespace helpers, hex formatting, printf into a string, UTF-8 decoding and
 * escaping of outside text for display. ShownText calls Utf8SequenceLength for every byte above
 * 0x7F and escapes whatever it rejects or whatever acts on the surrounding text. The case
 * functions change only ASCII letters, so UTF-8 bytes pass through untouched.
 */
#include "core/Text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string ToUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// High nibble first, so 0x3A becomes "3a"; a count of 0 gives an empty string.
std::string LowerHexDigits(const unsigned char* bytes, std::size_t count) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xF];
    }
    return text;
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    // The size test spares both copies when lengths differ; only ASCII letters fold, so "É" and
    // "é" stay unequal.
    return a.size() == b.size() && ToUpperAscii(a) == ToUpperAscii(b);
}

std::string_view TrimAscii(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string StringPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf consumes its va_list, so the sizing pass works on a copy and the writing
    // pass on the original.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    // A negative n (a format error) gives an empty string; the buffer holds n characters plus the
    // terminator vsnprintf writes.
    if (n > 0) {
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        out.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

std::size_t Utf8SequenceLength(std::string_view text, uint32_t* codePoint) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    uint32_t lowest = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
        length = 1, code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // lowest rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Example: C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9, length 2.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (codePoint) *codePoint = code;
    return length;
}

namespace {

// Characters beyond ASCII that act on the text around them rather than showing: the C1 controls
// (U+009B is a terminal's CSI, like ESC [), the line and paragraph separators a window breaks
// lines at, and the bidirectional embeddings, overrides and isolates that reorder what follows.
bool ActsOnText(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string ShownText(std::string_view text, KeptControls kept) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
            ++i;
            continue;
        }
        uint32_t code = 0;
        // Bytes below 0x80 reaching here are ASCII controls or DEL and are never decoded; length 0
        // marks those and any ill-formed byte.
        const std::size_t length = c >= 0x80 ? Utf8SequenceLength(text.substr(i), &code) : 0;
        if (length > 0 && !ActsOnText(code)) {
            shown.append(text.substr(i, length));
            i += length;
            continue;
        }
        if (length > 0) {
            shown += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(code >> shift) & 0xF];
            i += length;
            continue;
        }
        // A control character of ASCII, or a byte that begins no character.
        const bool keepTab = kept != KeptControls::None && c == '\t';
        const bool keepLineFeed = kept == KeptControls::TabsAndLineFeeds && c == '\n';
        if (keepTab || keepLineFeed) {
            shown += static_cast<char>(c);
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            // ESC, DEL and any byte that begins no UTF-8 character become two upper-case hex
            // digits, such as "\x1B" or "\xFF".
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 0xF];
        }
        ++i;
    }
    return shown;
}

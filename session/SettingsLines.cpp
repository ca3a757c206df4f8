#include "session/SettingsLines.h"

#include <cstdlib>
#include <cstring>

#include "core/Text.h"

namespace {

// Where the value of key starts: the key must begin a line and be followed by marker (=" for a
// plain value, *=" for an escaped one).
const char* FindMarkedValue(const char* text, const char* key, std::string_view marker) {
    if (!text || !key || !*key) return nullptr;
    const std::size_t length = std::strlen(key);
    for (const char* p = std::strstr(text, key); p; p = std::strstr(p + 1, key)) {
        const bool lineStart = p == text || p[-1] == '\n' || p[-1] == '\r';
        if (lineStart && std::strncmp(p + length, marker.data(), marker.size()) == 0) return p + length + marker.size();
    }
    return nullptr;
}

const char* FindEscapedValue(const char* text, const char* key) { return FindMarkedValue(text, key, kEscapedMark); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A value of the escaped form back to its bytes; false for a value this program never wrote.
bool Unescape(std::string_view escaped, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            out->push_back(escaped[i]);
            continue;
        }
        if (i + 2 >= escaped.size()) return false;
        const int hi = HexDigit(escaped[i + 1]), lo = HexDigit(escaped[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

}  // namespace

const char* PlainValueOf(const char* text, const char* key) { return FindMarkedValue(text, key, "=\""); }

uint32_t LeadingDigits(const char* p) {
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    return value;
}

bool ReadKeyText(const char* text, const char* key, std::string* out) {
    if (!out) return false;
    out->clear();
    // A value ends at its line's end even without its closing quote: a line break inside it would
    // let a damaged file send the rest of the line to the instrument as a command of its own, and
    // turn what follows into part of a value. A value that holds one was written escaped.
    if (const char* p = PlainValueOf(text, key)) {
        out->assign(p, std::strcspn(p, "\"\r\n"));
        return !out->empty();
    }
    if (const char* p = FindEscapedValue(text, key)) {
        const std::size_t length = std::strcspn(p, "\"\r\n");
        // An escaped value that does not decode is damage, never a value.
        if (p[length] != '"' || !Unescape(std::string_view(p, length), out)) {
            out->clear();
            return false;
        }
        return !out->empty();
    }
    return false;
}

bool ReadKeyText(const char* text, const char* key, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return false;
    std::string value;
    ReadKeyText(text, key, &value);
    CopyText(out, capacity, value);
    return out[0] != '\0';
}

std::string SettingsLine(std::string_view key, std::string_view value) {
    std::string line(key);
    if (value.find_first_of(std::string_view("\"\r\n\0", 4)) == std::string_view::npos) {
        line += "=\"";
        line += value;
    } else {
        line += kEscapedMark;
        for (const char c : value) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F || c == '"' || c == '%')
                line += StringPrintf("%%%02X", b);
            else
                line += c;
        }
    }
    line += "\"\r\n";
    return line;
}

bool ReadKeyUnsigned(const char* text, const char* key, uint32_t* out) {
    const char* p = PlainValueOf(text, key);
    if (!p || !out) return false;
    *out = LeadingDigits(p);
    return true;
}

bool ReadKeyDouble(const char* text, const char* key, double* out) {
    const char* p = PlainValueOf(text, key);
    if (!p || !out) return false;
    *out = std::strtod(p, nullptr);
    return true;
}

bool ReadKeySigned(const char* text, const char* key, long* out) {
    const char* p = PlainValueOf(text, key);
    if (!p || !out) return false;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*digits < '0' || *digits > '9') return false;
    *out = std::strtol(p, nullptr, 10);
    return true;
}

bool HasKey(const char* text, const char* key) {
    return PlainValueOf(text, key) != nullptr || FindEscapedValue(text, key) != nullptr;
}

#include "session/SettingsLines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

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

namespace {

// The first line of every settings file; the lines until the first key line are its header.
constexpr std::string_view kBanner = "*****";

struct KeyLine {
    std::string key;
    std::string_view value;
    bool escaped = false;
};

// A line of the form key="value" or key*="value" (its line end taken off); false for any other.
bool ParseKeyLine(std::string_view line, KeyLine* out) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    std::string_view key = line.substr(0, equals);
    out->escaped = key.back() == '*';
    if (out->escaped) key.remove_suffix(1);
    if (key.empty() || key.find('"') != std::string_view::npos) return false;
    const std::string_view rest = line.substr(equals + 1);
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return false;
    out->value = rest.substr(1, rest.size() - 2);
    if (out->value.find('"') != std::string_view::npos) return false;
    out->key = std::string(key);
    return true;
}

// Calls each(lineNumber, line) for every line, its line end (CR LF, LF or CR) taken off.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", at);
        const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        each(++number, line);
        if (end == std::string_view::npos) break;
        at = end + 1;
        if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
}

}  // namespace

std::vector<std::string> SettingsTextKeys(std::string_view text) {
    std::vector<std::string> keys;
    ForEachLine(text, [&](int, std::string_view line) {
        KeyLine parsed;
        if (ParseKeyLine(line, &parsed)) keys.push_back(parsed.key);
    });
    return keys;
}

std::string SettingsTextProblem(std::string_view text, const std::vector<std::string>& requiredKeys) {
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(nul), '\n'));
        return "line " + std::to_string(line) + " holds a NUL byte";
    }
    if (text.empty() || (text.back() != '\n' && text.back() != '\r')) return "its last line is cut short";
    std::string problem;
    std::map<std::string, int> seen;
    bool inHeader = true;
    ForEachLine(text, [&](int number, std::string_view line) {
        if (!problem.empty()) return;
        const std::string where = "line " + std::to_string(number);
        if (inHeader && (number == 1 ? line.substr(0, kBanner.size()) == kBanner : line.empty())) return;
        inHeader = false;
        // The element form of an export file: <Port number="1" value="7"/> and the like.
        if (line.size() >= 2 && line.front() == '<' && line.back() == '>') return;
        KeyLine parsed;
        if (!ParseKeyLine(line, &parsed)) {
            problem = where + " is not a setting's line";
            return;
        }
        std::string decoded;
        if (parsed.escaped && !Unescape(parsed.value, &decoded)) {
            problem = where + " holds an escaped value that does not decode";
            return;
        }
        const auto [it, fresh] = seen.emplace(parsed.key, number);
        if (!fresh)
            problem = where + " holds the key \"" + parsed.key + "\" again (it is on line " + std::to_string(it->second) + ")";
    });
    if (!problem.empty()) return problem;
    for (const std::string& key : requiredKeys)
        if (!seen.count(key)) return "the key \"" + key + "\" is missing";
    return {};
}

// Small text helpers shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Copies src into a fixed character array of capacity N, cutting it to N-1 characters and always
// terminating it. Capacities of the instruments' records are behaviour (a name of 8 characters, a
// reply of 32 bytes), so every truncation goes through here.
template <std::size_t N>
inline void CopyText(char (&dst)[N], std::string_view src) {
    static_assert(N > 0);
    std::size_t n = src.size() < N - 1 ? src.size() : N - 1;
    if (n) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// The same for a destination given as pointer and capacity (capacity includes the terminator).
inline void CopyText(char* dst, std::size_t capacity, std::string_view src) {
    if (!dst || capacity == 0) return;
    std::size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
    if (n) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Length of a possibly unterminated fixed array.
template <std::size_t N>
inline std::size_t TextLength(const char (&s)[N]) {
    return strnlen(s, N);
}

std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);
// bytes as lower-case hexadecimal digits, two per byte.
std::string LowerHexDigits(const unsigned char* bytes, std::size_t count);

namespace textdetail {
// Every character's hex value, -1 for the others: firmware images and loader frames are read a
// digit at a time, hundreds of thousands of them.
struct HexDigitTable {
    signed char value[256];
    constexpr HexDigitTable() : value() {
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
        for (int d = 0; d < 6; ++d) value['A' + d] = value['a' + d] = static_cast<signed char>(10 + d);
    }
};
inline constexpr HexDigitTable kHexDigitTable;
}  // namespace textdetail

// The value of one hexadecimal digit (either case), or -1.
inline int HexDigitValue(char c) { return textdetail::kHexDigitTable.value[static_cast<unsigned char>(c)]; }
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);
std::string_view TrimAscii(std::string_view s);
// printf into a std::string.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when it does not begin
// with one (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond
// U+10FFFF). *codePoint, when given, gets the character.
std::size_t Utf8SequenceLength(std::string_view text, uint32_t* codePoint = nullptr);

// Which control characters ShownText lets through as they are.
enum class KeptControls {
    None,               // a name, a value, a line of a table: everything is shown
    Tabs,               // a line of the diagnostic log
    TabsAndLineFeeds,   // a whole message over several lines, as the program composed it
};

// Text that came from outside the program (an instrument's name or serial number, a settings
// value, a record, the history, a file name) made safe to put on a terminal or in a window: every
// C0 control character, DEL, ESC, C1 control, line or paragraph separator, bidirectional override
// and byte that is not UTF-8 is shown as a visible escape ("\x1B", "\n", "\r", "\t", "\u009B",
// "\xFF"), so that nothing in it can move the cursor, clear a screen, break a line or reorder
// what follows. Printable ASCII and every other UTF-8 character ("Gewächshaus Süd") are kept as
// they are, backslashes too: the result shown again is the same text.
std::string ShownText(std::string_view text, KeptControls kept = KeptControls::None);

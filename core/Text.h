// Small text helpers shared by every layer.
#pragma once

#include <cstddef>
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
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);
std::string_view TrimAscii(std::string_view s);
// printf into a std::string.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Windows keeps names in UTF-16; this program keeps them in UTF-8. Every path and every text that
// crosses into a wide-character call goes through these two, so a user name outside ASCII
// survives the trip both ways.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Empty for empty or malformed input (an unpaired surrogate, a broken UTF-8 sequence): a name
// that cannot be converted exactly must not quietly become another one.
inline std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide <= 0) return {};
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), wide);
    return out;
}

inline std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int narrow =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return {};
    std::string out(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), narrow, nullptr, nullptr);
    return out;
}

// A NUL-terminated wide buffer the system filled, up to its first NUL.
inline std::string Utf8FromWideBuffer(const wchar_t* buffer, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && buffer[length] != L'\0') ++length;
    return Utf8FromWide(std::wstring_view(buffer, length));
}

// The lines of the settings file: key="value", one per line, with the escaped form for a value
// no quotes can hold, and the readers that find a key's value. The settings file's writer and
// reader, the setting rows and the record sets all go through these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A value that holds a double quote, a line break or a NUL cannot stand between quotes on one
// line: it is written escaped, key*="...", with those bytes, every other control character and
// "%" as %XX. Every other value stays plain, key="value", as every earlier reader of these files
// reads it; an earlier reader finds no plain line for an escaped value and leaves the setting
// out, rather than taking a piece of it, or a line of it, for a setting.
constexpr const char* kEscapedMark = "*=\"";
// One line of a settings file, CR LF included: the plain form, or the escaped one when needed.
std::string SettingsLine(std::string_view key, std::string_view value);

// Key readers. A key counts only where it starts a line and is directly followed by =" (or *="
// for an escaped value); the value runs to the next double quote, and never past the end of its
// line. True when a non-empty value was found; out holds the whole value, unescaped.
bool ReadKeyText(const char* text, const char* key, std::string* out);
// The same, cut to capacity - 1 characters: for keys whose values are short by nature.
bool ReadKeyText(const char* text, const char* key, char* out, uint32_t capacity);
// True when the key was found; the value's leading digits are converted (none: 0).
bool ReadKeyUnsigned(const char* text, const char* key, uint32_t* out);
// True when the key was found; the value is converted as a decimal floating-point number.
bool ReadKeyDouble(const char* text, const char* key, double* out);
// True only when the value begins with digits, optionally signed; out is left alone otherwise.
bool ReadKeySigned(const char* text, const char* key, long* out);
// True when the key starts a line of text (plainly or escaped), whatever its value.
bool HasKey(const char* text, const char* key);
// Where the plain value of key starts (the key at a line's start, followed by ="), or null.
const char* PlainValueOf(const char* text, const char* key);
// The value of the decimal digits p starts with (none: 0).
uint32_t LeadingDigits(const char* p);

// Whether the text of a settings file that carries no digest (one saved before files had one) is
// whole as its writer leaves it, since nothing else can show it was cut or changed: no NUL, its
// last line ended, every line after the header a key="value" line whose value closes, every
// escaped value decoding, no key twice, and every key of requiredKeys (those its writer always
// writes) present. Empty when it is; otherwise what is wrong, naming the line.
std::string SettingsTextProblem(std::string_view text, const std::vector<std::string>& requiredKeys);
// The keys of a settings file's text, in the order of its lines.
std::vector<std::string> SettingsTextKeys(std::string_view text);

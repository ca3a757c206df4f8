// The settings file: the captured settings as plain text, one key="value" line each, ending in
// CR LF on every platform, so that an update interrupted after the erase can be finished by a
// later run. Written before the update, read back when the settings are not in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct InstrumentSession;

constexpr const char* kSettingsFileHeader =
    "***** Auto-Generated Settings File -- DO NOT EDIT *****";
// The header and the blank line after it; the file's digest line follows them.
constexpr int kSettingsFileHeaderLines = 2;

// The text of the settings file for the session's settings: what WriteInfoFile writes.
std::string SettingsFileText(const InstrumentSession& session);
// Writes the session's settings for its type row. The file is replaced only once it is
// complete. 1, kMissingArgument no path, or the system error of the failing operation
// (status::FromErrno).
int32_t WriteInfoFile(InstrumentSession* session, const char* path);
// Reads the settings for the session's type row. 1 (0 for the link row, kTypeLnk);
// kMissingArgument no path; status::session::kSettingsFileMissing no such file;
// kSettingsFileDenied no permission; kSettingsFileUnreadable any other failure to open;
// kSettingsFileDamaged its digest does not match (a file without one, from before, still reads);
// kNoMemory; kUnparsable the type line is missing or names another type; kNotApplicable the row
// has no settings.
int32_t ReadInfoFile(InstrumentSession* session, const char* path);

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

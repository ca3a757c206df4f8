// The settings file: the captured settings as plain text, one key="value" line each, ending in
// CR LF on every platform, so that an update interrupted after the erase can be finished by a
// later run. Written before the update, read back when the settings are not in memory.
#pragma once

#include <cstdint>
#include <string>

struct InstrumentSession;

constexpr const char* kSettingsFileHeader =
    "***** Auto-Generated Settings File -- DO NOT EDIT *****";
// The header and the blank line after it; the file's digest line follows them.
constexpr int kSettingsFileHeaderLines = 2;

// The text of the settings file for the session's settings: what WriteInfoFile writes.
std::string SettingsFileText(const InstrumentSession& session);
// Writes the session's settings for its type row. The file is replaced only once it is
// complete. 1, kMissingArgument no path, or the negated system error number of the failing operation.
int32_t WriteInfoFile(InstrumentSession* session, const char* path);
// Reads the settings for the session's type row. 1 (0 for the link row, kTypeLnk);
// kMissingArgument no path; status::session::kSettingsFileMissing no such file;
// kSettingsFileDenied no permission; kSettingsFileUnreadable any other failure to open;
// kSettingsFileDamaged its digest does not match (a file without one, from before, still reads);
// kNoMemory; kUnparsable the type line is missing or names another type; kNotApplicable the row
// has no settings.
int32_t ReadInfoFile(InstrumentSession* session, const char* path);

// Key readers. A key counts only where it starts a line and is directly followed by ="; the
// value runs to the next double quote, and never past the end of its line.
// True when a non-empty value was found; out holds at most capacity - 1 characters.
bool ReadKeyText(const char* text, const char* key, char* out, uint32_t capacity);
// True when the key was found; the value's leading digits are converted (none: 0).
bool ReadKeyUnsigned(const char* text, const char* key, uint32_t* out);
// True when the key was found; the value is converted as a decimal floating-point number.
bool ReadKeyDouble(const char* text, const char* key, double* out);
// True only when the value begins with digits, optionally signed; out is left alone otherwise.
bool ReadKeySigned(const char* text, const char* key, long* out);
// True when the key starts a line of text, whatever its value.
bool HasKey(const char* text, const char* key);

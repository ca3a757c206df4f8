// The settings file: the captured settings as plain text, one key="value" line each, ending in
// CR LF on every platform, so that an update interrupted after the erase can be finished by a
// later run. Written before the update, read back when the settings are not in memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SmallFile.h"

struct InstrumentSession;

constexpr const char* kSettingsFileHeader =
    "***** Auto-Generated Settings File -- DO NOT EDIT *****";
// The header and the blank line after it; the file's digest line follows them.
constexpr int kSettingsFileHeaderLines = 2;
// No instrument's settings come near this: a larger file is no settings file, and every reader of
// settings files (the restore, the loader's resume, the scan for a file left without its record)
// refuses it by the same limit.
constexpr std::uintmax_t kSettingsFileMaxBytes = 1024 * 1024;
// A read the system fails is tried again after a pause, this many times in all (as an update
// record is: three failures in a row are still a bad moment, not a lost file).
constexpr int kSettingsFileReadAttempts = 4;
constexpr uint32_t kSettingsFileReadPauseMs = 250;

// A settings file's bytes, at most kSettingsFileMaxBytes, read again after a pause while the
// system fails the read (EIO from a failing disk or share: one bad moment is no reason to stop an
// update), kSettingsFileReadAttempts reads in all; a denied read is not tried again. Each failure
// goes to session's log when one is given.
SmallFileResult ReadSettingsFileBytes(const char* path, std::string* text, InstrumentSession* session = nullptr);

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

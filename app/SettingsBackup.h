// A settings file left behind by an unfinished update holds the only copy of an instrument's
// settings once its flash has been erased. A later capture (of an instrument that may already run
// new firmware with factory settings) must never overwrite it, so it is first moved aside.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// The name a kept settings file gets beside the original: "<folder>/Hendle.settings.txt" kept at
// 5 March 2026 14:07:33 local time becomes "<folder>/Hendle.settings.20260305-140733.txt"; a
// second one in the same second gets "-2", "-3", ... after the time.
std::string KeptSettingsPath(const std::string& path, std::time_t when, int attempt);

// When a file exists at path, renames it to the first free KeptSettingsPath and puts that name in
// keptPath. 0 nothing to keep; 1 kept; negative (-(status::kSystemErrorBase + errno)) when it
// could not be moved, in which case it is still where it was.
int32_t KeepUnfinishedSettingsFile(const std::string& path, std::time_t when, std::string* keptPath);

// Dated copies of settings files kept this way pile up (every kill mid-update leaves one). Per
// instrument (the serial number a copy holds), the newest kKeptSettingsCopies stay whatever
// they hold; an older one is removed only when archived(serial, text) says the update history
// holds that very text, so that no settings are ever lost with it. What was removed, and what
// stays for want of an archived copy, is returned for the log.
constexpr std::size_t kKeptSettingsCopies = 3;
struct PrunedCopy {
    std::string path;
    bool removed = false;  // removed; else kept, since the history does not hold its text
    std::string error;     // the system's words when it could not be removed
};
std::vector<PrunedCopy> PruneKeptSettingsCopies(
    const std::string& folder, const std::function<bool(const std::string& serial, const std::string& text)>& archived);

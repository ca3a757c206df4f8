/*
 * Names, keeps and prunes dated copies of settings files beside the file they came from. An
 * unfinished settings file is renamed to the first free dated name. A later scan of the folder
 * picks out names of that pattern, groups the copies it could read by their "sn" key, and reports
 * the oldest copies beyond kKeptSettingsCopies in each group. It removes one only when the
 * caller's archived check says the history holds the same text.
 */
#include "app/SettingsBackup.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>

#include "core/CalendarTime.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PathNames.h"
#include "platform/SmallFile.h"
#include "session/SettingsFile.h"
#include "session/SettingsLines.h"

std::string KeptSettingsPath(const std::string& path, std::time_t when, int attempt) {
    std::string stem = path;
    const std::size_t slash = LastPathSeparator(path);
    const std::size_t dot = path.rfind('.');
    // A dot counts as the extension only after the last separator, so in "dir.v2/settings" the
    // stem is the whole path and ".txt" is used.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem = path.substr(0, dot);
    const std::string extension = stem.size() < path.size() ? path.substr(stem.size()) : std::string(".txt");
    const std::tm local = LocalCalendarTime(when);
    // The stem keeps its own ".settings", so "b.settings.txt" becomes
    // "b.settings.YYYYMMDD-HHMMSS.txt", and with attempt 2 "b.settings.YYYYMMDD-HHMMSS-2.txt".
    std::string name = StringPrintf("%s.%04d%02d%02d-%02d%02d%02d", stem.c_str(), local.tm_year + 1900,
                                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                    local.tm_sec);
    if (attempt > 1) name += StringPrintf("-%d", attempt);
    return name + extension;
}

int32_t KeepUnfinishedSettingsFile(const std::string& path, std::time_t when, std::string* keptPath) {
    if (keptPath) keptPath->clear();
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status current = fs::symlink_status(FileSystemPath(path), ec);
    // Tested before ec, because a missing path also sets ec: no file means nothing to keep, 0.
    if (current.type() == fs::file_type::not_found) return 0;
    if (ec) return status::FromErrno(ec.value());
    // Up to 999 names for one second; when every one is taken the result is the status for EEXIST.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string target = KeptSettingsPath(path, when, attempt);
        // Only a name nothing uses, not even a dangling link, may receive the old file.
        std::error_code probe;
        if (fs::symlink_status(FileSystemPath(target), probe).type() != fs::file_type::not_found) continue;
        if (std::rename(path.c_str(), target.c_str()) != 0) return status::FromErrno(errno);
        if (keptPath) *keptPath = target;
        return 1;
    }
    return status::FromErrno(EEXIST);
}

namespace {

// "<anything>.settings.YYYYMMDD-HHMMSS[-n].txt": a kept copy's name; stamp gets what follows
// ".settings.", which sorts as the copies were kept.
bool IsKeptCopyName(const std::string& name, std::string* stamp) {
    const std::string marker = ".settings.";
    const std::size_t at = name.rfind(marker);
    if (at == std::string::npos || name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) return false;
    const std::string rest = name.substr(at + marker.size(), name.size() - 4 - at - marker.size());
    // rest is the stamp without ".txt": eight digits, '-', six digits, then digits or dashes for
    // an attempt suffix.
    if (rest.size() < 15 || rest[8] != '-') return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (i == 8 || (i > 14 && c == '-')) continue;
        if (c < '0' || c > '9') return false;
    }
    *stamp = rest;
    return true;
}

// Orders "20260305-140733" before "20260305-140733-2" before "20260305-140733-10".
bool KeptEarlier(const std::string& a, const std::string& b) {
    const std::string timeA = a.substr(0, 15), timeB = b.substr(0, 15);
    if (timeA != timeB) return timeA < timeB;
    // The suffix starts after the dash at index 15; none counts as 1, and strtol compares it as a
    // number, so "-10" comes after "-2".
    const long nA = a.size() > 16 ? std::strtol(a.c_str() + 16, nullptr, 10) : 1;
    const long nB = b.size() > 16 ? std::strtol(b.c_str() + 16, nullptr, 10) : 1;
    return nA < nB;
}

}  // namespace

std::vector<PrunedCopy> PruneKeptSettingsCopies(
    const std::string& folder, const std::function<bool(const std::string& serial, const std::string& text)>& archived) {
    namespace fs = std::filesystem;
    struct Copy {
        std::string path, stamp, text;
    };
    // Copies without an "sn" key gather under the empty serial and are never removed, though they
    // are still reported.
    std::map<std::string, std::vector<Copy>> bySerial;
    std::error_code ec;
    // The scan stops quietly at the first directory error, judging only what it had read.
    for (fs::directory_iterator it(FileSystemPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        Copy c;
        if (!IsKeptCopyName(Utf8Path(it->path().filename()), &c.stamp)) continue;
        c.path = Utf8Path(it->path());
        // Only a regular file read whole is judged; anything else stays as it is.
        if (ReadSmallFile(c.path, static_cast<std::size_t>(kSettingsFileMaxBytes), &c.text).outcome !=
            SmallFileOutcome::Read)
            continue;
        std::string serial;
        ReadKeyText(c.text.c_str(), "sn", &serial);
        bySerial[serial].push_back(std::move(c));
    }
    std::vector<PrunedCopy> pruned;
    for (auto& [serial, copies] : bySerial) {
        if (copies.size() <= kKeptSettingsCopies) continue;
        std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return KeptEarlier(a.stamp, b.stamp); });
        // Sorted oldest first, the first size minus kKeptSettingsCopies are judged: 5 copies with
        // a limit of 3 judge indexes 0 and 1.
        for (std::size_t i = 0; i + kKeptSettingsCopies < copies.size(); ++i) {
            PrunedCopy p;
            p.path = copies[i].path;
            // An entry that is not archived is reported with removed false and an empty error,
            // which the caller logs as kept.
            if (!serial.empty() && archived(serial, copies[i].text)) {
                std::error_code removeError;
                fs::remove(FileSystemPath(p.path), removeError);
                p.removed = !removeError;
                if (removeError) p.error = removeError.message();
            }
            pruned.push_back(std::move(p));
        }
    }
    return pruned;
}

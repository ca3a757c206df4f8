#include "app/SettingsBackup.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/CalendarTime.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PathNames.h"

std::string KeptSettingsPath(const std::string& path, std::time_t when, int attempt) {
    std::string stem = path;
    const std::size_t slash = LastPathSeparator(path);
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem = path.substr(0, dot);
    const std::string extension = stem.size() < path.size() ? path.substr(stem.size()) : std::string(".txt");
    const std::tm local = LocalCalendarTime(when);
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
    if (current.type() == fs::file_type::not_found) return 0;
    if (ec) return status::FromErrno(ec.value());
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

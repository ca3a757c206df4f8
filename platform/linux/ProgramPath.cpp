/*
 * Gives the running executable's folder with a trailing slash, read from /proc/self/exe, or "./"
 * when that link cannot be read.
 */
#include "platform/ProgramPath.h"

#include <filesystem>
#include <system_error>

std::string RunningProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return "./";
    std::string folder = self.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

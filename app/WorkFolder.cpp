#include "app/WorkFolder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "serial/AtomicFile.h"

std::string DefaultWorkFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = std::string(home) + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/Velmora/TovoBSL";
}

bool MakeFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

int PrepareWorkFolder(const std::string& folder) {
    if (folder.empty()) return ENOENT;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::error_code statError;
    const fs::file_status st = fs::status(folder, statError);
    if (st.type() == fs::file_type::not_found) return ec ? ec.value() : ENOENT;
    if (statError) return statError.value();
    if (st.type() != fs::file_type::directory) return ENOTDIR;
    return ProbeFolderWritable(folder);
}

std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return "./";
    std::string folder = self.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

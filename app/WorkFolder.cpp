#include "app/WorkFolder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/PathNames.h"
#include "platform/ProgramPath.h"

std::string DefaultWorkFolder() {
    const std::string base = UserDataFolder();
    if (base.empty()) return {};
    return JoinPath(JoinPath(base, "Velmora"), "TovoBSL");
}

bool MakeFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(FileSystemPath(folder), ec);
    return std::filesystem::is_directory(FileSystemPath(folder), ec);
}

int PrepareWorkFolder(const std::string& folder) {
    if (folder.empty()) return ENOENT;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(FileSystemPath(folder), ec);
    std::error_code statError;
    const fs::file_status st = fs::status(FileSystemPath(folder), statError);
    if (st.type() == fs::file_type::not_found) return ec ? ec.value() : ENOENT;
    if (statError) return statError.value();
    if (st.type() != fs::file_type::directory) return ENOTDIR;
    return ProbeFolderWritable(folder);
}

std::string ProgramFolder() { return RunningProgramFolder(); }

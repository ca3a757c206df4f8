#include "app/WorkFolder.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/PathNames.h"
#include "platform/PortOpen.h"
#include "platform/ProgramPath.h"

std::string DefaultWorkFolder() {
    const std::string base = UserDataFolder();
    if (base.empty()) return {};
    return JoinPath(JoinPath(base, "Velmora"), "TovoBSL");
}

std::string UnnamedWorkFolder(std::string* unusable) {
    if (unusable) unusable->clear();
    const std::string folder = WithoutTrailingSeparators(DefaultWorkFolder());
    const int error = PrepareWorkFolder(folder);
    if (!error) return folder;
    if (unusable) *unusable = (folder.empty() ? "(none)" : folder) + " (" + std::strerror(error) + ")";
    return WithoutTrailingSeparators(ProgramFolder());
}

namespace {

// The prefixes a device path carries on each system; the rest names the port.
constexpr const char* kDevicePrefixes[] = {"/dev/", "\\\\.\\"};

// The device names of Windows, which no file or folder may have, with or without an extension.
constexpr const char* kWindowsDeviceNames[] = {"CON", "PRN", "AUX", "NUL"};
constexpr const char* kWindowsNumberedDevices[] = {"COM", "LPT"};

bool IsWindowsDeviceName(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : kWindowsDeviceNames)
        if (stem == device) return true;
    for (const char* device : kWindowsNumberedDevices)
        if (stem.size() == 4 && stem.compare(0, 3, device) == 0 && stem[3] >= '0' && stem[3] <= '9') return true;
    return false;
}

std::string PortFolderName(const std::string& port) {
    std::string name = PortDevicePath(port);
    for (const char* prefix : kDevicePrefixes) {
        const std::size_t n = std::strlen(prefix);
        if (name.compare(0, n, prefix) == 0) {
            name.erase(0, n);
            break;
        }
    }
    while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.erase(0, 1);
    for (char& c : name) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (!safe) c = '_';
    }
    // Nothing left, or a name the file system gives a meaning of its own.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "_" + name;
    // Windows takes a name ending in a dot for the name without it.
    if (name.back() == '.') name.back() = '_';
    // Windows will not make a folder named like a device ("COM8", "nul.x"), whichever its case:
    // such a name gets a "_" at its end, on every system, so a working folder reads the same
    // wherever it was made.
    if (IsWindowsDeviceName(name)) name += '_';
    return name;
}

}  // namespace

std::string PortWorkFolder(const std::string& folder, const std::string& port) {
    return JoinPath(JoinPath(folder, "ports"), PortFolderName(port));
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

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
#include "platform/PrivateFile.h"
#include "platform/ProgramPath.h"

namespace fs = std::filesystem;

std::string DefaultWorkFolder() {
    const std::string base = UserDataFolder();
    if (base.empty()) return {};
    return JoinPath(JoinPath(base, "Velmora"), "TovoBSL");
}

std::string UnnamedWorkFolder(std::string* unusable) {
    if (unusable) unusable->clear();
    const std::string folder = WithoutTrailingSeparators(DefaultWorkFolder());
    const int error = PrepareWorkFolder(folder);
    if (!error) {
        // Its files are private in any case; whatever an earlier version let others see of the
        // folder itself is taken away (a failure changes nothing that worked before).
        MakePrivate(folder);
        return folder;
    }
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

bool IsPortWorkFolder(const std::string& folder) {
    const std::string path = WithoutTrailingSeparators(folder);
    const std::size_t slash = LastPathSeparator(path);
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return false;
    return FileNameOf(WithoutTrailingSeparators(path.substr(0, slash))) == "ports";
}

namespace {

// Creates folder and whatever of its parents is missing, each for its owner only. 0, or the
// errno of the first failure.
int MakePrivateFolders(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    if (st.type() == fs::file_type::directory) return 0;
    if (st.type() != fs::file_type::not_found) return ec ? ec.value() : ENOTDIR;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        const int error = MakePrivateFolders(parent);
        if (error) return error;
    }
    const int error = CreatePrivateFolder(Utf8Path(folder));
    // Another process may have made it meanwhile.
    if (error == EEXIST && fs::is_directory(folder, ec)) return 0;
    return error;
}

}  // namespace

bool MakeFolder(const std::string& folder) {
    if (folder.empty()) return false;
    MakePrivateFolders(FileSystemPath(folder));
    std::error_code ec;
    return fs::is_directory(FileSystemPath(folder), ec);
}

int PrepareWorkFolder(const std::string& folder) {
    if (folder.empty()) return ENOENT;
    const int made = MakePrivateFolders(FileSystemPath(folder));
    std::error_code statError;
    const fs::file_status st = fs::status(FileSystemPath(folder), statError);
    if (st.type() == fs::file_type::not_found) return made ? made : ENOENT;
    if (statError) return statError.value();
    if (st.type() != fs::file_type::directory) return ENOTDIR;
    return ProbeFolderWritable(folder);
}

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The update's own files that are written through a temporary file: settings files
// ("<product>.settings.txt", "<product>.archived-settings.txt") and records
// ("<product>.update.txt", "<product>.update.<tag>.txt").
bool IsUpdateFileName(const std::string& name) {
    if (name.empty() || name[0] == '.' || !EndsWith(name, ".txt")) return false;
    return name.find(".settings.") != std::string::npos || name.find(".archived-settings.") != std::string::npos ||
           name.find(".update.") != std::string::npos;
}

}  // namespace

std::vector<LeftoverFile> RemoveLeftoverFiles(const std::string& folder) {
    std::vector<LeftoverFile> found;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(FileSystemPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = Utf8Path(it->path().filename());
        std::string target;
        const bool probe = IsWriteProbeName(name);
        if (!probe && !(IsAtomicTemporaryName(name, &target) && IsUpdateFileName(target))) continue;
        std::error_code fileError;
        if (it->symlink_status(fileError).type() != fs::file_type::regular) continue;
        if (probe) {
            const auto written = fs::last_write_time(it->path(), fileError);
            if (fileError || now - written < kLeftoverProbeAge) continue;
        }
        LeftoverFile f;
        f.path = Utf8Path(it->path());
        f.probe = probe;
        found.push_back(std::move(f));
    }
    // Removed once the folder has been read, not while it is.
    for (LeftoverFile& f : found) {
        std::error_code removeError;
        fs::remove(FileSystemPath(f.path), removeError);
        if (removeError && removeError != std::errc::no_such_file_or_directory) f.error = removeError.message();
    }
    return found;
}

std::string ProgramFolder() { return RunningProgramFolder(); }

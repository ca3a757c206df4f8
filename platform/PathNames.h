// How this system joins folder and file names. Paths the program builds use the system's own
// separator, so that the log, the settings file and the operator's messages show the paths the
// way the system's own programs do; paths read from elsewhere may carry either kind on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// Windows takes "/" as well as "\" in a path.
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
#endif

inline bool IsPathSeparator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

// folder + separator + name; name alone when folder is empty.
inline std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !IsPathSeparator(path.back())) path += kPathSeparator;
    path += name;
    return path;
}

// Where the folder part of path ends (its last separator); npos when path has none.
inline std::size_t LastPathSeparator(std::string_view path) { return path.find_last_of(kPathSeparators); }

// The file's name without its folder ("c.txt" of "a/b/c.txt").
inline std::string FileNameOf(std::string_view path) { return std::string(path.substr(LastPathSeparator(path) + 1)); }

// folder without the separators it ends in; a root ("/", "C:\") keeps its own.
inline std::string WithoutTrailingSeparators(std::string folder) {
    while (folder.size() > 1 && IsPathSeparator(folder.back())) {
        // "C:" alone is the drive's current folder, not its root.
        if (folder.size() == 3 && folder[1] == ':' && kPathSeparator == '\\') break;
        folder.pop_back();
    }
    return folder;
}

// A path the program keeps in UTF-8, as std::filesystem takes it. Given a plain std::string,
// std::filesystem reads it in the system's narrow code page, which on Windows is not UTF-8:
// a folder named outside ASCII would become another folder.
inline std::filesystem::path FileSystemPath(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A path from std::filesystem back in UTF-8.
inline std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

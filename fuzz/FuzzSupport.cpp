/*
 * Gives fuzz targets a private scratch folder and a way to abort. The folder is made on the first
 * ScratchFolder call and removed by the static Scratch destructor at normal exit. Any failure to
 * make the folder or write a file goes through Fail, which reports to stderr and aborts.
 */
#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzzsupport {

namespace {

std::string MakeScratchFolder() {
    // The bases are tried in order; an unset or empty TMPDIR is skipped.
    const char* const bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char* base : bases) {
        if (!base || !*base) continue;
        std::string pattern = std::string(base) + "/hendle-fuzz.XXXXXX";
        if (mkdtemp(pattern.data())) return pattern;
    }
    Fail("no scratch folder could be made");
}

struct Scratch {
    std::string folder = MakeScratchFolder();
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

const std::string& ScratchFolder() {
    static Scratch scratch;
    return scratch.folder;
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
    std::string path = ScratchFolder() + "/" + std::string(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot create a scratch file", path);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked too, because a buffered write can fail only when the file is closed.
    if (std::fclose(f) != 0 || !ok) Fail("cannot write a scratch file", path);
    return path;
}

void RemoveScratchFile(const std::string& path) { ::unlink(path.c_str()); }

std::string SafeFileName(std::string_view bytes, std::string_view fallback) {
    std::string name(bytes.substr(0, 200));
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty()) return std::string(fallback);
    // Prefixing "." and ".." keeps the path from naming the scratch folder itself or its parent.
    if (name == "." || name == "..") name = "_" + name;
    return name;
}

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "==FUZZ== %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzzsupport

/*
 * Makes a folder with a unique name under the system temporary directory and removes it
 * recursively when the TempDir is destroyed. On Windows the name comes from up to 100 random
 * tries; elsewhere mkdtemp makes it. The file also holds binary whole-file read and write helpers.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
// Windows has no mkdtemp: try fresh random names until one can be made; create_directory fails
// on a name that exists, so two tests never share a folder.
TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "hendle-test-" << std::hex << random();
        std::error_code ec;
        if (std::filesystem::create_directory(base / name.str(), ec)) {
            path_ = (base / name.str()).string();
            return;
        }
    }
    throw std::runtime_error("could not make a temporary folder");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hendle-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer; afterwards
    // pattern holds the folder it made.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; if removal fails, the folder is
    // left behind.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string rather than an error.
    out << in.rdbuf();
    return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
    // Truncating replaces any earlier content; if the file cannot be opened, nothing is written
    // and nothing is reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Small helpers the fuzz targets share: a private scratch folder for the readers that take a
// path, and the check that turns a broken promise of the code under test into a crash the
// fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzsupport {

// A folder of this process's own (on /dev/shm when it can be had, so files cost no disk).
const std::string& ScratchFolder();
// Writes bytes to name in the scratch folder and returns the path; aborts when it cannot.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);
void RemoveScratchFile(const std::string& path);

// A file name the file system takes, made from any bytes: "/" and NUL become "_", "." and ".."
// get a prefix, and the name is cut to 200 bytes. Empty gives fallback.
std::string SafeFileName(std::string_view bytes, std::string_view fallback);

// Reports what went wrong and aborts, so the input is kept as a finding.
[[noreturn]] void Fail(const char* what, const std::string& detail = {});

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition, detail)                                                        \
    do {                                                                                     \
        if (!(condition)) ::fuzzsupport::Fail("check failed: " #condition, (detail));       \
    } while (0)

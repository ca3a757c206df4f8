#include "platform/ProgramPath.h"

#include <windows.h>

#include <string>

#include "platform/PathNames.h"
#include "platform/windows/WideText.h"

namespace {

// Long paths (beyond MAX_PATH) are possible; the buffer grows until the name fits.
constexpr DWORD kFirstBufferChars = MAX_PATH;
constexpr DWORD kMostBufferChars = 32768;  // the longest path Windows has

constexpr const char* kCurrentFolder = ".\\";

}  // namespace

std::string RunningProgramFolder() {
    std::wstring buffer;
    for (DWORD size = kFirstBufferChars; size <= kMostBufferChars; size *= 2) {
        buffer.assign(size, L'\0');
        const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (got == 0) return kCurrentFolder;
        // A name that filled the whole buffer was cut.
        if (got < size) {
            buffer.resize(got);
            break;
        }
        buffer.clear();
    }
    const std::string program = Utf8FromWide(buffer);
    const std::size_t separator = LastPathSeparator(program);
    if (separator == std::string::npos) return kCurrentFolder;
    return program.substr(0, separator + 1);
}

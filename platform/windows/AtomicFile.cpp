#include "platform/AtomicFile.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "platform/PathNames.h"
#include "platform/windows/PrivateAccess.h"
#include "platform/windows/SystemErrors.h"
#include "platform/windows/WideText.h"

namespace {

constexpr const char kProbeName[] = ".write-probe";

// How many taken names a new temporary file tries before it gives up.
constexpr int kTemporaryNameTries = 100;
// WriteFile takes a 32-bit count; larger texts go in pieces.
constexpr std::size_t kLargestWrite = 1u << 30;

std::atomic<unsigned> gTemporaryCounter{0};

// A name beside base that nobody else uses now: base + ".<process>-<counter>".
std::string TemporaryName(const std::string& base) {
    return base + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++gTemporaryCounter);
}

// Whether text is digits, a "-" and digits: what TemporaryName puts after base and its ".".
bool IsTemporaryTag(const std::string& text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != dash && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

// Creates a new file of that name for its owner only, shared with nobody while it is written.
// INVALID_HANDLE_VALUE with *error set when none could be made.
HANDLE CreateTemporaryFile(const std::string& base, std::string* name, int* error) {
    PrivateAccess access(false);
    if (!access.Attributes()) {
        *error = access.Error();
        return INVALID_HANDLE_VALUE;
    }
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        *name = TemporaryName(base);
        const std::wstring wide = WideFromUtf8(*name);
        if (wide.empty()) {
            *error = EINVAL;
            return INVALID_HANDLE_VALUE;
        }
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, access.Attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD failure = GetLastError();
        if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
            *error = ErrnoFromSystemError(failure);
            return INVALID_HANDLE_VALUE;
        }
    }
    *error = EEXIST;
    return INVALID_HANDLE_VALUE;
}

// 0 when all of text is written, else the errno of the failure.
int WriteAll(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min(text.size(), kLargestWrite));
        DWORD written = 0;
        if (!WriteFile(file, text.data(), piece, &written, nullptr)) return LastErrorAsErrno();
        if (written == 0) return EIO;
        text.remove_prefix(written);
    }
    return 0;
}

// Writes text to a new temporary file beside base, flushed to disk and closed. 0 or an errno;
// *opened tells whether the file could be created at all (it is removed again on failure).
int WriteTemporaryFile(const std::string& base, std::string_view text, std::string* name, bool* opened) {
    int error = 0;
    HANDLE file = CreateTemporaryFile(base, name, &error);
    *opened = file != INVALID_HANDLE_VALUE;
    if (!*opened) return error;
    error = WriteAll(file, text);
    if (!error && !FlushFileBuffers(file)) error = LastErrorAsErrno();
    if (!CloseHandle(file) && !error) error = LastErrorAsErrno();
    if (error) DeleteFileW(WideFromUtf8(*name).c_str());
    return error;
}

}  // namespace

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view text) {
    AtomicWriteResult result;
    std::string temp;
    result.error = WriteTemporaryFile(path, text, &temp, &result.opened);
    if (result.error) return result;
    const std::wstring wideTemp = WideFromUtf8(temp);
    const std::wstring widePath = WideFromUtf8(path);
    // Write-through: the call returns only once the new name is on disk as well.
    if (widePath.empty() ||
        !MoveFileExW(wideTemp.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        result.error = widePath.empty() ? EINVAL : LastErrorAsErrno();
        DeleteFileW(wideTemp.c_str());
    }
    return result;
}

int ProbeFolderWritable(const std::string& folder) {
    std::string probe;
    bool opened = false;
    const int error = WriteTemporaryFile(JoinPath(folder, kProbeName), "\n", &probe, &opened);
    if (error) return error;
    if (!DeleteFileW(WideFromUtf8(probe).c_str())) return LastErrorAsErrno();
    return 0;
}

bool IsAtomicTemporaryName(const std::string& name, std::string* target) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !IsTemporaryTag(name.substr(dot + 1))) return false;
    const std::string base = name.substr(0, dot);
    if (base == kProbeName) return false;
    if (target) *target = base;
    return true;
}

bool IsWriteProbeName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && name.substr(0, dot) == kProbeName && IsTemporaryTag(name.substr(dot + 1));
}

#include "platform/UpdateLock.h"

#include <initguid.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>

#include "core/Status.h"
#include "platform/PathNames.h"
#include "platform/windows/SystemErrors.h"
#include "platform/windows/WideText.h"

namespace {

// The lock is the first byte of the file; the file itself may stay empty.
constexpr DWORD kLockedBytes = 1;

// Every user may share the file, and delete it, while the lock is held: the lock is the byte
// range, not the file's use.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The names a port is opened by ("COM3", "\\.\COM3", "\\?\COM3") all stand for one port.
constexpr std::string_view kDevicePrefixes[] = {"\\\\.\\", "\\\\?\\"};

HANDLE OpenLockFile(const std::wstring& path, DWORD access) {
    // A link put where the file should be is not followed: the lock is taken on the link itself.
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::string KnownFolder(const KNOWNFOLDERID& id) {
    PWSTR known = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &known)) && known) folder = Utf8FromWide(known);
    CoTaskMemFree(known);
    return folder;
}

std::string TemporaryFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD got = GetTempPathW(MAX_PATH + 1, path);
    if (got == 0 || got > MAX_PATH) return ".";
    return WithoutTrailingSeparators(Utf8FromWideBuffer(path, MAX_PATH + 1));
}

std::string PortNameForLock(std::string port) {
    for (std::string_view prefix : kDevicePrefixes) {
        if (port.rfind(prefix, 0) == 0) {
            port.erase(0, prefix.size());
            break;
        }
    }
    std::string name;
    for (unsigned char c : port) {
        // Windows' device names are the same in any case.
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        name += plain ? static_cast<char>(c) : '_';
    }
    return name;
}

}  // namespace

int32_t UpdateLock::Acquire(const std::string& lockPath) {
    Release();
    const std::wstring widePath = WideFromUtf8(lockPath);
    if (widePath.empty()) return -(status::kSystemErrorBase + EINVAL);
    HANDLE file = OpenLockFile(widePath, GENERIC_READ | GENERIC_WRITE);
    // Another user's lock file may only be readable to us; a lock on a read handle is as good.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) file = OpenLockFile(widePath, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) return -(status::kSystemErrorBase + LastErrorAsErrno());
    // Locks belong to the handle: a second Acquire in this process, on a handle of its own, is
    // refused like another process's, and the system lets go when the process ends.
    OVERLAPPED at{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockedBytes, 0, &at)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return 0;
        return -(status::kSystemErrorBase + ErrnoFromSystemError(error));
    }
    // Kept as a C runtime descriptor, which is what the record holds.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
    if (fd < 0) {
        UnlockFileEx(file, 0, kLockedBytes, 0, &at);
        CloseHandle(file);
        return -(status::kSystemErrorBase + EMFILE);
    }
    fd_ = fd;
    path_ = lockPath;
    return 1;
}

void UpdateLock::Release() {
    if (fd_ < 0) return;
    // The file stays: removing it could let two processes lock two different files of one name.
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    OVERLAPPED at{};
    if (file != INVALID_HANDLE_VALUE) UnlockFileEx(file, 0, kLockedBytes, 0, &at);
    _close(fd_);  // closes the handle as well
    fd_ = -1;
    path_.clear();
}

// The shared application-data folder lets every user make files, so two users cannot update one
// instrument at once; without it, the user's temporary folder.
std::string PortLockPath(const std::string& portPath) {
    const std::string name = "hendle-port-" + PortNameForLock(portPath) + ".lock";
    std::string folder = KnownFolder(FOLDERID_ProgramData);
    if (folder.empty()) folder = TemporaryFolder();
    return JoinPath(folder, name);
}

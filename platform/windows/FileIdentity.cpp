#include "platform/FileIdentity.h"

#include <windows.h>

#include <cerrno>

#include "platform/windows/SystemErrors.h"
#include "platform/windows/WideText.h"

int FileIdentityOf(const std::string& path, FileIdentity* identity) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) return EINVAL;
    // Attributes only, shared with every other opener (SQLite's own handle among them); a folder
    // needs the backup flag to be opened at all.
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ErrnoFromSystemError(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(file, &information) != 0;
    const DWORD failure = read ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!read) return ErrnoFromSystemError(failure);
    if (identity) {
        identity->volume = information.dwVolumeSerialNumber;
        identity->file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    return 0;
}

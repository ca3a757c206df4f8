// The callers of the file helpers speak errno (they show strerror and report
// -(kSystemErrorBase + errno)), so Windows' own error numbers are translated where they arise.
#pragma once

#include <windows.h>

#include <cerrno>

struct SystemErrorRow {
    DWORD windowsError;
    int errnoValue;
};
inline constexpr SystemErrorRow kSystemErrorRows[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},       {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},        {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},        {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_SHARING_VIOLATION, EBUSY},     {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_FILE_EXISTS, EEXIST},          {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},            {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_INVALID_NAME, EINVAL},         {ERROR_BAD_PATHNAME, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},           {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},  {ERROR_NOT_SAME_DEVICE, EXDEV},
};

// The errno that says the same as a GetLastError() value; EIO for one without a counterpart.
inline int ErrnoFromSystemError(DWORD error) {
    for (const SystemErrorRow& row : kSystemErrorRows) {
        if (row.windowsError == error) return row.errnoValue;
    }
    return EIO;
}

inline int LastErrorAsErrno() { return ErrnoFromSystemError(GetLastError()); }

#include "platform/PrivateFile.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/windows/PrivateAccess.h"
#include "platform/windows/SystemErrors.h"
#include "platform/windows/WideText.h"

int CreatePrivateFile(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) return EINVAL;
    PrivateAccess access(false);
    if (!access.Attributes()) return access.Error();
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, access.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastErrorAsErrno();
    CloseHandle(file);
    return 0;
}

std::FILE* OpenPrivateForAppend(const std::string& path) {
    const int made = CreatePrivateFile(path);
    if (made != 0 && made != EEXIST) {
        errno = made;
        return nullptr;
    }
    return std::fopen(path.c_str(), "ab");
}

int CreatePrivateFolder(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) return EINVAL;
    PrivateAccess access(true);
    if (!access.Attributes()) return access.Error();
    if (!CreateDirectoryW(wide.c_str(), access.Attributes())) return LastErrorAsErrno();
    return 0;
}

int MakePrivate(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) return EINVAL;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorAsErrno();
    // A link (a junction, a symbolic link) is not followed; a device is no file of ours.
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return 0;
    PrivateAccess access((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    if (!access.Attributes()) return access.Error();
    // The whole list is replaced, marked protected, so that nothing the folder above passes on
    // stays in it; what is in a folder keeps its own list (each of the updater's files has the
    // private one already). Only the owner may change the list: another user's file is refused.
    if (!SetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, access.Attributes()->lpSecurityDescriptor)) {
        const DWORD failure = GetLastError();
        return failure == ERROR_ACCESS_DENIED ? EPERM : ErrnoFromSystemError(failure);
    }
    return 0;
}

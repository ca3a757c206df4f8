#include "platform/PrivateFile.h"

#include <windows.h>
#include <aclapi.h>

#include <cerrno>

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
    PACL dacl = access.Dacl();
    if (!dacl) return access.Error() ? access.Error() : EINVAL;
    // Only the owner may change the list: another user's file is refused here.
    const DWORD result = SetNamedSecurityInfoW(const_cast<LPWSTR>(wide.c_str()), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, dacl, nullptr);
    if (result == ERROR_ACCESS_DENIED) return EPERM;
    return result == ERROR_SUCCESS ? 0 : ErrnoFromSystemError(result);
}

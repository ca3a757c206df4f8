#include "platform/PrivateFile.h"

#include <windows.h>
#include <sddl.h>

#include <cerrno>

#include "platform/windows/SystemErrors.h"
#include "platform/windows/WideText.h"

namespace {

// Full control for the file's owner and for the system (its backups), nobody else, and nothing
// inherited from the folder.
constexpr wchar_t kOwnerOnlyAccess[] = L"D:P(A;;FA;;;OW)(A;;FA;;;SY)";

}  // namespace

int CreatePrivateFile(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) return EINVAL;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kOwnerOnlyAccess, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return LastErrorAsErrno();
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD failure = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) return ErrnoFromSystemError(failure);
    CloseHandle(file);
    return 0;
}

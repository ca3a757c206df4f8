// The access list of the updater's private files and folders on Windows: full control for the user
// the program runs as and for the system (its backups), nobody else, and nothing inherited from the
// folder above. The user is named by the SID of the process's own user rather than as "the owner",
// so that a file made by the same user running elevated (whose files the Administrators group
// owns) stays the user's own. A folder's list is inherited by everything made in it.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <cerrno>
#include <string>

#include "platform/windows/SystemErrors.h"

class PrivateAccess {
public:
    explicit PrivateAccess(bool folder) {
        std::wstring user = ProcessUserSid();
        // Without the process's own SID, the owner stands for the user.
        if (user.empty()) user = L"OW";
        const std::wstring inherit = folder ? L"OICI" : L"";
        const std::wstring sddl = L"D:P(A;" + inherit + L";FA;;;" + user + L")(A;" + inherit + L";FA;;;SY)";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                  nullptr)) {
            error_ = LastErrorAsErrno();
            descriptor_ = nullptr;
            return;
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~PrivateAccess() {
        if (descriptor_) LocalFree(descriptor_);
    }
    PrivateAccess(const PrivateAccess&) = delete;
    PrivateAccess& operator=(const PrivateAccess&) = delete;

    // Null when the list could not be made (Error() says why).
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }
    int Error() const { return error_; }

private:
    static std::wstring ProcessUserSid() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
        std::wstring text;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        if (size > 0) {
            std::string buffer(size, '\0');
            if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
                const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
                LPWSTR sid = nullptr;
                if (ConvertSidToStringSidW(user->User.Sid, &sid)) {
                    text = sid;
                    LocalFree(sid);
                }
            }
        }
        CloseHandle(token);
        return text;
    }

    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
    int error_ = 0;
};

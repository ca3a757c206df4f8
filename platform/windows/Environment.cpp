#include "platform/Environment.h"

// The GUIDs of knownfolders.h are defined here rather than taken from a library.
#include <initguid.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/PathNames.h"
#include "platform/windows/WideText.h"

namespace {

// The roaming application-data folder, made if the profile does not have one yet.
std::string RoamingAppDataFolder() {
    PWSTR known = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &known)) && known) {
        folder = Utf8FromWide(known);
    }
    CoTaskMemFree(known);  // also owed after a failure
    if (!folder.empty()) return folder;
    // The older call, for a profile the known-folder service cannot resolve.
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) {
        folder = Utf8FromWideBuffer(path, MAX_PATH);
    }
    return folder;
}

}  // namespace

std::string UserDataFolder() { return WithoutTrailingSeparators(RoamingAppDataFolder()); }

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return {};
    return Utf8FromWide(std::wstring_view(name, length));
}

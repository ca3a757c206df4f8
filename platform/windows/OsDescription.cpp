/*
 * Builds a text describing the running Windows version from an OSVERSIONINFOW. It asks ntdll's
 * RtlGetVersion first and falls back to GetVersionExW. If both fail, the description uses the
 * version name for platform -1 and zero version numbers.
 */
#include "platform/OsDescription.h"

#include <windows.h>

#include <string>

#include "platform/windows/WideText.h"

namespace {

// RtlGetVersion tells the truth about the system; GetVersionEx answers what the program's
// manifest claims to support (Windows 8 for a program without one).
using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
constexpr LONG kStatusSuccess = 0;

bool AskNtdll(OSVERSIONINFOW* info) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    // Found at run time, so a missing export gives false instead of stopping the program from
    // loading.
    const auto call = reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    return call && call(info) == kStatusSuccess;
}

bool AskKernel(OSVERSIONINFOW* info) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExW(info) != 0;
#pragma GCC diagnostic pop
}

}  // namespace

std::string OperatingSystemDescription() {
    OSVERSIONINFOW info{};
    // Both calls need the structure size set before they fill it.
    info.dwOSVersionInfoSize = sizeof info;
    if (!AskNtdll(&info) && !AskKernel(&info)) return DescribeOperatingSystem(WindowsVersionName(-1, 0, 0), "", 0, 0, 0);
    // The service-pack text is read with its whole array length as the bound.
    const std::string servicePack = Utf8FromWideBuffer(info.szCSDVersion, std::size(info.szCSDVersion));
    return DescribeOperatingSystem(WindowsVersionName(static_cast<int>(info.dwPlatformId), info.dwMajorVersion,
                                                      info.dwMinorVersion),
                                   servicePack, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

// What the program tells the maker about the computer it runs on (the feedback form sends it):
// the system's name, its service-pack text and its version, in the form the Windows build gives
// ("Windows XP Service Pack 2 (Version 5.1 build 2600)"). The naming rules are plain functions
// here so that every build can test them; OperatingSystemDescription asks the running system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The running system's description.
std::string OperatingSystemDescription();

// name + servicePack + " (Version major.minor build B)", B being the low 16 bits of the build
// number (the high bits of a 9x build number hold its version again).
std::string DescribeOperatingSystem(const std::string& name, const std::string& servicePack, unsigned major,
                                    unsigned minor, uint32_t buildNumber);

// The platforms GetVersionEx reports.
constexpr int kWin32sPlatform = 0;
constexpr int kWin9xPlatform = 1;
constexpr int kWinNtPlatform = 2;
// The name of a Windows version, ending in a blank ("Windows XP "); empty for a version of a known
// family that has no name of its own.
std::string WindowsVersionName(int platformId, unsigned major, unsigned minor);

// The distribution's name from the text of os-release: PRETTY_NAME, else NAME, else "Linux".
std::string OsReleaseName(std::string_view osRelease);

// The numbers at the front of a kernel release ("6.1.0-18-amd64" -> 6, 1, 0); a missing one is 0.
struct KernelVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};
KernelVersion ReadKernelRelease(std::string_view release);

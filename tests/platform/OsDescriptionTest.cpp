/*
 * Tests the pieces that turn operating system version data into one line of text. These are
 * Windows names from platform and version numbers, the combined description, the distribution name
 * read from os-release style text, and the numbers parsed from a kernel release string. A last
 * test runs the real lookup and checks only the shape of its result.
 */
#include "platform/OsDescription.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(OsDescription, WindowsNames) {
    const struct {
        int platform;
        unsigned major, minor;
        const char* name;
    } cases[] = {
        {kWin9xPlatform, 4, 0, "Windows 95 "},        {kWin9xPlatform, 4, 10, "Windows 98 "},
        {kWin9xPlatform, 4, 90, "Windows ME "},       {kWin9xPlatform, 4, 3, ""},
        {kWin9xPlatform, 5, 0, "Unknown Win32 "},     {kWin9xPlatform, 3, 10, "Unknown Win32 "},
        {kWinNtPlatform, 3, 51, "Windows NT 3.51 "},  {kWinNtPlatform, 4, 0, "Windows NT 4.0 "},
        {kWinNtPlatform, 5, 0, "Windows 2000 "},      {kWinNtPlatform, 5, 1, "Windows XP "},
        {kWinNtPlatform, 5, 2, "Windows Server 2003 "}, {kWinNtPlatform, 5, 3, ""},
        {kWinNtPlatform, 6, 0, "Windows Vista "},     {kWinNtPlatform, 6, 2, "Windows Vista "},
        {kWinNtPlatform, 7, 0, "Unknown WinNT "},     {kWinNtPlatform, 10, 0, "Unknown WinNT "},
        {kWin32sPlatform, 4, 0, "Unknown Windows Platform "}, {3, 10, 0, "Unknown Windows Platform "},
    };
    // 4.3 on 9x and 5.3 on NT give an empty name, NT 6.2 gets the same name as 6.0, and an unknown
    // major gives the family's Unknown label; the platform and version are printed on failure to
    // tell the cases apart.
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsVersionName(c.platform, c.major, c.minor), c.name)
            << c.platform << " " << c.major << "." << c.minor;
    }
}

TEST(OsDescription, DescriptionForm) {
    EXPECT_EQ(DescribeOperatingSystem("Windows XP ", "Service Pack 2", 5, 1, 2600),
              "Windows XP Service Pack 2 (Version 5.1 build 2600)");
    // A 9x build number carries the version in its high 16 bits.
    EXPECT_EQ(DescribeOperatingSystem("Windows 98 ", " A ", 4, 10, 0x040A07CE), "Windows 98  A  (Version 4.10 build 1998)");
    // Name and service pack are joined as given, so a trailing space in the name and an empty pack
    // leave two spaces before the bracket; in the 9x case above only the low half of 0x040A07CE,
    // 0x07CE or 1998, appears as the build.
    EXPECT_EQ(DescribeOperatingSystem("Debian GNU/Linux 12 (bookworm) ", "", 6, 1, 0),
              "Debian GNU/Linux 12 (bookworm)  (Version 6.1 build 0)");
}

TEST(OsDescription, DistributionName) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora"},
        {"PRETTY_NAME=''\nNAME='Arch Linux'\n", "Arch Linux"},
        {"# PRETTY_NAME=\"Commented\"\nNAME=\"Alpine \\\"edge\\\"\"\r\n", "Alpine \"edge\""},
        {"PRETTY_NAMES=\"not the key\"\n", "Linux"},
        {"PRETTY_NAME=\"with\x01 control\"", "with control"},
        {"", "Linux"},
    };
    // PRETTY_NAME is preferred unless empty, then NAME; quotes of either kind and backslash
    // escapes are undone, commented lines and keys that only begin alike are skipped, control
    // characters are dropped, and with no usable key the name is Linux.
    for (const auto& c : cases) EXPECT_EQ(OsReleaseName(c.text), c.name) << c.text;
    const std::string longName = "PRETTY_NAME=\"" + std::string(300, 'x') + "\"";
    EXPECT_EQ(OsReleaseName(longName).size(), 200u);
}

TEST(OsDescription, KernelRelease) {
    const struct {
        const char* release;
        unsigned major, minor, patch;
    } cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0}, {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153},
        {"4.19", 4, 19, 0},          {"", 0, 0, 0},
        {"x.y", 0, 0, 0},            {"99999999999.2.3", 4294967295u, 2, 3},
    };
    // Missing parts read as 0, text that does not start with digits gives all zeros, and a major
    // too large for 32 bits stops at 4294967295.
    for (const auto& c : cases) {
        const KernelVersion v = ReadKernelRelease(c.release);
        EXPECT_EQ(v.major, c.major) << c.release;
        EXPECT_EQ(v.minor, c.minor) << c.release;
        EXPECT_EQ(v.patch, c.patch) << c.release;
    }
}

TEST(OsDescription, TheRunningSystem) {
    const std::string d = OperatingSystemDescription();
    EXPECT_TRUE(std::regex_match(d, std::regex(R"(.+ \(Version \d+\.\d+ build \d+\))"))) << d;
    EXPECT_EQ(d.find('\n'), std::string::npos) << d;
}

}  // namespace

/*
 * Turns the raw facts of the running system into the one-line description the feedback form sends.
 * Windows version numbers are looked up in a table. On Linux, the os-release text is parsed for
 * the distribution's name and the kernel release for its numbers. Every function here works only
 * on the values passed in, so the naming rules can be tested on any build.
 */
#include "platform/OsDescription.h"

#include <limits>

namespace {

// Only the low 16 bits of a build number are shown: 65536 + 1998 shows as build 1998.
constexpr uint32_t kBuildNumberMask = 0xFFFF;
constexpr const char* kLinuxName = "Linux";
// A name longer than this is cut: the description is one line of a form.
constexpr std::size_t kMaxDistributionName = 200;

// One named Windows version of a family: major.minor, or a whole major with minor kAnyMinor.
constexpr unsigned kAnyMinor = std::numeric_limits<unsigned>::max();
struct WindowsVersionRow {
    int platformId;
    unsigned major;
    unsigned minor;
    const char* name;
};
// Searched top to bottom and the first match wins, so each family's exact minors must come before
// its kAnyMinor row: 9x 4.10 gives "Windows 98 ", 9x 4.3 gives the empty name, and NT 6 with any
// minor gives "Windows Vista ".
constexpr WindowsVersionRow kWindowsVersions[] = {
    {kWin9xPlatform, 4, 0, "Windows 95 "},
    {kWin9xPlatform, 4, 10, "Windows 98 "},
    {kWin9xPlatform, 4, 90, "Windows ME "},
    {kWin9xPlatform, 4, kAnyMinor, ""},
    {kWinNtPlatform, 5, 0, "Windows 2000 "},
    {kWinNtPlatform, 5, 1, "Windows XP "},
    {kWinNtPlatform, 5, 2, "Windows Server 2003 "},
    {kWinNtPlatform, 5, kAnyMinor, ""},
    {kWinNtPlatform, 6, kAnyMinor, "Windows Vista "},
};

// Trims blanks and tabs at both ends, and a carriage return at the end, so os-release files with
// CRLF line ends still match their keys.
std::string_view TrimLine(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// An os-release value: quoted with " (backslash escapes) or ', or bare.
std::string UnquoteValue(std::string_view v) {
    std::string out;
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
        out = v.substr(1, v.size() - 2);
    } else if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        v = v.substr(1, v.size() - 2);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // A backslash is dropped and the character after it is kept, whatever it is: a"b
            // written with an escaped quote comes out as a"b. A backslash that is the very last
            // character stays.
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            out += v[i];
        }
    } else {
        out = v;
    }
    // Control characters would break the line the name is sent on.
    std::string clean;
    for (char c : out)
        if (static_cast<unsigned char>(c) >= ' ' && c != '\x7f') clean += c;
    std::string_view name = TrimLine(clean);
    if (name.size() > kMaxDistributionName) {
        std::size_t cut = kMaxDistributionName;
        // Back off to the start of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    return std::string(name);
}

std::string OsReleaseValue(std::string_view text, std::string_view key) {
    std::string found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimLine(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The key must start the line and be followed at once by '=', so a search for NAME does
        // not match a PRETTY_NAME line.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            found = UnquoteValue(line.substr(key.size() + 1));  // the last assignment counts
        }
    }
    return found;
}

unsigned ReadNumber(std::string_view* s) {
    unsigned value = 0;
    while (!s->empty() && s->front() >= '0' && s->front() <= '9') {
        const unsigned digit = static_cast<unsigned>(s->front() - '0');
        // Saturates at the largest unsigned value instead of wrapping, so an overlong run of
        // digits reads as that maximum.
        value = value > (std::numeric_limits<unsigned>::max() - digit) / 10 ? std::numeric_limits<unsigned>::max()
                                                                              : value * 10 + digit;
        s->remove_prefix(1);
    }
    return value;
}

}  // namespace

std::string DescribeOperatingSystem(const std::string& name, const std::string& servicePack, unsigned major,
                                    unsigned minor, uint32_t buildNumber) {
    return name + servicePack + " (Version " + std::to_string(major) + "." + std::to_string(minor) + " build " +
           std::to_string(buildNumber & kBuildNumberMask) + ")";
}

std::string WindowsVersionName(int platformId, unsigned major, unsigned minor) {
    for (const WindowsVersionRow& row : kWindowsVersions) {
        if (row.platformId == platformId && row.major == major && (row.minor == minor || row.minor == kAnyMinor)) {
            return row.name;
        }
    }
    // Other 9x majors are "Unknown Win32 ". NT up to major 4 is named from its numbers, as
    // "Windows NT 4.0 ". Later NT majors without a row are "Unknown WinNT ", and every other
    // platform, Win32s included, is "Unknown Windows Platform ".
    if (platformId == kWin9xPlatform) return "Unknown Win32 ";
    if (platformId == kWinNtPlatform) {
        if (major <= 4) return "Windows NT " + std::to_string(major) + "." + std::to_string(minor) + " ";
        return "Unknown WinNT ";
    }
    return "Unknown Windows Platform ";
}

std::string OsReleaseName(std::string_view osRelease) {
    for (const std::string_view key : {"PRETTY_NAME", "NAME"}) {
        std::string value = OsReleaseValue(osRelease, key);
        // An empty PRETTY_NAME counts as missing, so NAME is tried next.
        if (!value.empty()) return value;
    }
    return kLinuxName;
}

KernelVersion ReadKernelRelease(std::string_view release) {
    KernelVersion v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            // Each part after the first must follow a dot, else reading stops and the remaining
            // parts stay 0: "5.10-rc1" gives 5, 10, 0, and a release starting with a letter gives
            // 0, 0, 0.
            if (release.empty() || release.front() != '.') break;
            release.remove_prefix(1);
        }
        *parts[i] = ReadNumber(&release);
    }
    return v;
}

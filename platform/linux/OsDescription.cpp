#include "platform/OsDescription.h"

#include <sys/utsname.h>

#include <fstream>
#include <iterator>

namespace {

// Where the distribution names itself; the second is the fallback os-release(5) gives.
constexpr const char* kOsReleaseFiles[] = {"/etc/os-release", "/usr/lib/os-release"};
// os-release is a few hundred bytes; nothing more of a strange file is read.
constexpr std::size_t kMaxOsReleaseBytes = 64 * 1024;

std::string ReadOsRelease() {
    for (const char* path : kOsReleaseFiles) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::string text;
        std::istreambuf_iterator<char> it(in), end;
        for (; it != end && text.size() < kMaxOsReleaseBytes; ++it) text += *it;
        return text;
    }
    return {};
}

}  // namespace

// The distribution stands where the Windows name does, the kernel's release gives the version
// numbers, and Linux has no service-pack text.
std::string OperatingSystemDescription() {
    KernelVersion kernel;
    struct utsname system {};
    if (uname(&system) == 0) kernel = ReadKernelRelease(system.release);
    return DescribeOperatingSystem(OsReleaseName(ReadOsRelease()) + " ", "", kernel.major, kernel.minor, kernel.patch);
}

#include "platform/PortOpen.h"

#include <windows.h>

namespace {

// The prefix that reaches a device by its name; "COM10" and above are reachable no other way.
constexpr const char* kDevicePrefix = "\\\\.\\";

}  // namespace

std::string PortDevicePath(const std::string& name) {
    if (name.empty() || name.find_first_of("\\/") != std::string::npos) return name;
    return kDevicePrefix + name;
}

const char* NonDeviceKind(const std::string& path) {
    if (path.empty()) return nullptr;
    // A device (\\.\COM3) has no file attributes: asking fails and the open decides.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
    return "a regular file";
}

PortHandle OpenPortExclusive(const std::string& path, int* err, int* exclErr) {
    int ignored = 0;
    if (!err) err = &ignored;
    if (!exclErr) exclErr = &ignored;
    *err = 0;
    *exclErr = 0;
    // Share mode 0 is the whole claim: nobody else opens the port until we close it. A COM port
    // never waits for a carrier on open, so nothing else is needed.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *err = static_cast<int>(::GetLastError());
        return kNoPort;
    }
    return reinterpret_cast<PortHandle>(handle);
}

int ClosePortExclusive(PortHandle port) {
    if (port == kNoPort) return 0;
    if (!::CloseHandle(reinterpret_cast<HANDLE>(port))) return static_cast<int>(::GetLastError());
    return 0;
}

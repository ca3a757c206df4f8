// The ports of a Windows system: the "Ports" device class of the setup API, the probe of COM1 to
// COM16, and the maker's cable renamed in the system's device list. platform/PortDiscovery.cpp
// makes the list of them.
#include "platform/PortDiscovery.h"

// The device-class GUIDs of devguid.h are defined here rather than taken from a library.
#include <initguid.h>
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include "core/LogFile.h"
#include "platform/PortOpen.h"
#include "platform/windows/WideText.h"

namespace {

constexpr const char* kTag = "TovoSerial";

// The ports the probe tries, COM1 to COM16.
constexpr uint32_t kFirstProbedPort = 1;
constexpr uint32_t kLastProbedPort = 16;

// How much of a device's registry value "PortName", its friendly name and its instance
// identifier is read.
constexpr DWORD kPortNameChars = 32;
constexpr DWORD kFriendlyNameChars = 65;
constexpr DWORD kInstanceIdChars = 65;

// An open of a port that fails with one of these means the port is there but will not be had
// now: another program holds it, we may not, or its driver is stuck.
constexpr DWORD kPortPresentErrors[] = {ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION,
                                        ERROR_SEM_TIMEOUT};

struct DeviceList {
    HDEVINFO set;
    explicit DeviceList(HDEVINFO s) : set(s) {}
    ~DeviceList() {
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
};

bool AlreadyListed(const CommPortInfo* entries, uint32_t count, uint32_t number) {
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].number == number) return true;
    }
    return false;
}

// The value "PortName" of the device's registry key ("COM3", "LPT1", ...); empty when it has none.
std::string DevicePortName(HDEVINFO set, SP_DEVINFO_DATA* device) {
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t value[kPortNameChars + 1] = {};
    DWORD type = 0;
    DWORD bytes = sizeof value - sizeof value[0];  // room for the terminator the registry may omit
    const LONG read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) return {};
    return Utf8FromWideBuffer(value, kPortNameChars);
}

// The first chars characters of a longer text the system would not hand over in a short buffer.
std::string FirstChars(std::wstring text, std::size_t chars) {
    if (text.size() > chars) {
        // Not half of a character that takes two UTF-16 units.
        if (chars > 0 && IS_HIGH_SURROGATE(text[chars - 1])) --chars;
        text.resize(chars);
    }
    return Utf8FromWideBuffer(text.c_str(), text.size());
}

bool DeviceFriendlyName(HDEVINFO set, SP_DEVINFO_DATA* device, std::string* name) {
    std::wstring value(kFriendlyNameChars + 1, L'\0');
    DWORD type = 0;
    DWORD needed = 0;
    auto read = [&] {
        return SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_FRIENDLYNAME, &type,
                                                 reinterpret_cast<BYTE*>(value.data()),
                                                 static_cast<DWORD>((value.size() - 1) * sizeof(wchar_t)), &needed);
    };
    bool ok = read();
    // A longer name is read whole and then cut, rather than lost.
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > 0) {
        value.assign(needed / sizeof(wchar_t) + 1, L'\0');
        ok = read();
    }
    if (!ok || type != REG_SZ) return false;
    *name = FirstChars(value, kFriendlyNameChars);
    return true;
}

std::string DeviceInstanceId(HDEVINFO set, SP_DEVINFO_DATA* device) {
    std::wstring value(kInstanceIdChars + 1, L'\0');
    DWORD needed = 0;
    bool ok = SetupDiGetDeviceInstanceIdW(set, device, value.data(), static_cast<DWORD>(value.size()), &needed);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > 0) {
        value.assign(needed + 1, L'\0');
        ok = SetupDiGetDeviceInstanceIdW(set, device, value.data(), static_cast<DWORD>(value.size()), nullptr);
    }
    if (!ok) return {};
    return FirstChars(value, kInstanceIdChars);
}

// Gives the maker's cable its name in the system's device list, so that other programs show it
// too. Writing the name takes administrator rights; without them the list keeps the old one.
void RenameCable(HDEVINFO set, SP_DEVINFO_DATA* device, const SystemPort& port, LogFile* log) {
    const std::string name = CableDeviceListName(port);
    if (name.empty() || name == port.friendlyName) return;
    const std::wstring wide = WideFromUtf8(name);
    const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    if (!SetupDiSetDeviceRegistryPropertyW(set, device, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(wide.c_str()),
                                           bytes)) {
        LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum could not rename %s to \"%s\" (error %lu)", port.path.c_str(),
                   name.c_str(), static_cast<unsigned long>(GetLastError()));
    }
}

bool IsPortPresentError(DWORD error) {
    for (DWORD present : kPortPresentErrors) {
        if (present == error) return true;
    }
    return false;
}

std::string ProbedPortName(uint32_t number) { return "COM" + std::to_string(number); }

}  // namespace

// Simulated instruments run on Linux pseudo-terminals; a Windows port list has none.
bool IsOwnPrivateFolder(const std::string&) { return false; }
std::string SimulatorAnnouncementFolder() { return {}; }
std::vector<SimAnnouncement> ListAnnouncedSimulators(const std::string&, LogFile*) { return {}; }

// Opened the way the driver opens a port, without sharing; the sysfs folder has no counterpart.
ProbeResult ProbePort(const std::string& path, const char*) {
    const std::wstring device = WideFromUtf8(PortDevicePath(path));
    if (device.empty()) return ProbeResult::Absent;
    HANDLE port = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return ProbeResult::Present;
    }
    return IsPortPresentError(GetLastError()) ? ProbeResult::Busy : ProbeResult::Absent;
}

bool PortIsBusy(const std::string& path, int* err) {
    int e = 0;
    const PortHandle port = OpenPortExclusive(PortDevicePath(path), &e, nullptr);
    if (err) *err = e;
    if (port == kNoPort) return true;
    ClosePortExclusive(port);
    return false;
}

// The present devices of the "Ports" class that have a COM port name, in the system's order.
bool ListSystemPorts(std::vector<SystemPort>* ports, LogFile* log) {
    if (!ports) return false;
    ports->clear();
    DeviceList devices(SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
    if (devices.set == INVALID_HANDLE_VALUE) {
        LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum could not read the system's device list (error %lu)",
                   static_cast<unsigned long>(GetLastError()));
        return false;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.set, index, &device); ++index) {
        SystemPort port;
        port.path = DevicePortName(devices.set, &device);
        // Printer ports share the class.
        if (!ComPortNumberOf(port.path, nullptr)) continue;
        port.hasFriendlyName = DeviceFriendlyName(devices.set, &device, &port.friendlyName);
        port.instanceId = DeviceInstanceId(devices.set, &device);
        RenameCable(devices.set, &device, port, log);
        ports->push_back(std::move(port));
    }
    return true;
}

// Probed ports follow the sorted list, in the order of their numbers.
uint32_t AppendProbedPorts(const CommPortEnumContext*, CommPortInfo* entries, uint32_t count, uint32_t capacity) {
    uint32_t n = count;
    for (uint32_t k = kFirstProbedPort; k <= kLastProbedPort && n < capacity; ++k) {
        if (AlreadyListed(entries, n, k)) continue;
        const std::string name = ProbedPortName(k);
        const ProbeResult found = ProbePort(name);
        if (found == ProbeResult::Absent) continue;
        DescribeProbedPort(name, k, found == ProbeResult::Busy, &entries[n++]);
    }
    return n;
}

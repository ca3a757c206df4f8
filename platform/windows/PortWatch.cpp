// The port watch of a Windows system: no descriptor to wait on, so the window asks on its timer,
// and each time the instance identifiers of the present devices of the "Ports" class are compared
// with those seen last. The setup API only reads the device list: no port is opened, and the
// maker's cable is not renamed here (the port list does that when it is made).
#include "platform/PortWatch.h"

#include <windows.h>
#include <setupapi.h>

#include <set>
#include <string>

namespace {

// GUID_DEVCLASS_PORTS, spelled out so that this file defines no GUID of devguid.h's (the port
// list's file does, and the two may be compiled together).
constexpr GUID kWatchedPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// How much of an instance identifier is compared, and how many devices at most.
constexpr DWORD kWatchedIdChars = 512;
constexpr DWORD kMostWatchedDevices = 4096;

// The present devices of the class by their instance identifiers; false when the list cannot be
// had (then nothing is said to have changed).
bool PresentPorts(std::set<std::wstring>* ids) {
    HDEVINFO set = SetupDiGetClassDevsW(&kWatchedPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; index < kMostWatchedDevices && SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        wchar_t id[kWatchedIdChars + 1] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &device, id, kWatchedIdChars, nullptr)) ids->insert(id);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

}  // namespace

struct PortWatch::State {
    std::set<std::wstring> ids;
};

PortWatch::PortWatch() : state_(std::make_unique<State>()) { PresentPorts(&state_->ids); }

PortWatch::~PortWatch() = default;

int PortWatch::Descriptor() const { return -1; }

bool PortWatch::Changed() {
    std::set<std::wstring> ids;
    if (!PresentPorts(&ids) || ids == state_->ids) return false;
    state_->ids = std::move(ids);
    return true;
}

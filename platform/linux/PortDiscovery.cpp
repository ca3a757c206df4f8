// The port list from the system: udev's tty devices and the probe of the board's ports.
#include "platform/PortDiscovery.h"

#include <libudev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortOpen.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"

namespace {

constexpr const char* kTag = "TovoSerial";

// The board's serial ports the probe tries, ttyS0 to ttyS15.
constexpr uint32_t kProbedPorts = 16;

std::string_view BaseName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool AlreadyListed(const CommPortInfo* entries, uint32_t count, const std::string& path) {
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].name == path) return true;
    }
    return false;
}

}  // namespace

bool ListUdevPorts(std::vector<SystemPort>* ports, LogFile* log) {
    if (!ports) return false;
    ports->clear();
    std::unique_ptr<udev, udev* (*)(udev*)> context(udev_new(), udev_unref);
    if (!context) {
        LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum could not read the system's device list");
        return false;
    }
    std::unique_ptr<udev_enumerate, udev_enumerate* (*)(udev_enumerate*)> walk(udev_enumerate_new(context.get()),
                                                                               udev_enumerate_unref);
    // A device list that cannot be walked is an empty one; the scan flag decides about the probe.
    if (!walk || udev_enumerate_add_match_subsystem(walk.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(walk.get()) < 0) {
        return true;
    }
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(walk.get())) {
        std::unique_ptr<udev_device, udev_device* (*)(udev_device*)> dev(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)), udev_device_unref);
        if (!dev) continue;
        // Consoles, pseudo-terminals and other virtual terminals have no device behind them.
        udev_device* parent = udev_device_get_parent(dev.get());
        const char* node = udev_device_get_devnode(dev.get());
        if (!parent || !node) continue;
        // The 8250 driver registers its ports whether or not a UART is fitted.
        const char* driver = udev_device_get_driver(parent);
        if (driver && std::strcmp(driver, "serial8250") == 0 && ProbePort(node) == ProbeResult::Absent) continue;

        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device");
        PortPropertyLookup property = [&dev](const char* name) { return udev_device_get_property_value(dev.get(), name); };
        PortPropertyLookup usbAttribute = [usb](const char* name) -> const char* {
            return usb ? udev_device_get_sysattr_value(usb, name) : nullptr;
        };
        SystemPort port;
        port.path = node;
        port.friendlyName = FriendlyNameFromProperties(property, usbAttribute);
        port.hasFriendlyName = !port.friendlyName.empty();
        port.instanceId = InstanceIdFromProperties(property, usbAttribute);
        ports->push_back(std::move(port));
    }
    return true;
}

ProbeResult ProbePort(const std::string& path, const char* sysfsTty) {
    std::string folder = sysfsTty ? sysfsTty : path.rfind("/dev/", 0) == 0 ? "/sys/class/tty" : "";
    if (!folder.empty()) {
        std::ifstream typeFile(folder + "/" + std::string(BaseName(path)) + "/type");
        int type = -1;
        if (typeFile >> type && type == PORT_UNKNOWN) return ProbeResult::Absent;
    }
    int err = 0;
    int fd = OpenPortExclusive(path, &err, nullptr);
    if (fd < 0) {
        switch (err) {
            case EBUSY:
            case EWOULDBLOCK:
            case EACCES:
            case EPERM:
                return ProbeResult::Busy;
            default:
                return ProbeResult::Absent;
        }
    }
    serial_struct info{};
    bool uart = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ClosePortExclusive(fd);
    return uart ? ProbeResult::Present : ProbeResult::Absent;
}

bool PortIsBusy(const std::string& path, int* err) {
    int e = 0;
    int fd = OpenPortExclusive(path, &e, nullptr);
    if (err) *err = e;
    if (fd < 0) return true;
    ClosePortExclusive(fd);
    return false;
}

int32_t CommPortEnum(CommPortEnumContext* context, CommPortInfo* entries, uint32_t* count, int scan) {
    if (!entries || !count) return status::kMissingArgument;
    const uint32_t capacity = *count;
    if (capacity == 0) return status::port::kListNoRoom;
    LogFile* log = context ? context->log : nullptr;
    const uint32_t start = DSMilliseconds();

    try {
        for (uint32_t i = 0; i < capacity; ++i) entries[i] = CommPortInfo{};
        *count = 0;
        std::unique_ptr<CommPortInfo[]> work(new (std::nothrow) CommPortInfo[capacity]);
        if (!work) {
            LogMessage(log, LOG_ERROR, kTag, "CommPortEnum could not allocate its working list");
            return status::kNoMemory;
        }

        std::vector<SystemPort> system;
        bool haveList = context && context->listDevices ? context->listDevices(&system) : ListUdevPorts(&system, log);
        uint32_t listed = 0;
        for (const SystemPort& port : system) {
            if (listed >= capacity) break;
            if (DescribeSystemPort(port, &work[listed])) ++listed;
        }
        for (uint32_t i = 0; i < listed; ++i) entries[i] = std::move(work[i]);
        SortPorts(entries, listed);

        for (uint32_t i = 0; i < listed; ++i) {
            int err = 0;
            if (PortIsBusy(entries[i].name, &err)) {
                MarkPortBusy(&entries[i]);
                LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum found %s busy (error %d)", entries[i].name.c_str(), err);
            }
        }

        uint32_t n = listed;
        if ((scan || !haveList) && n < capacity) {
            std::string folder = context && !context->probeFolder.empty() ? context->probeFolder : "/dev";
            for (uint32_t k = 0; k < kProbedPorts && n < capacity; ++k) {
                std::string path = folder + "/ttyS" + std::to_string(k);
                if (AlreadyListed(entries, n, path)) continue;
                ProbeResult found = ProbePort(path);
                if (found == ProbeResult::Absent) continue;
                DescribeProbedPort(path, k, found == ProbeResult::Busy, &entries[n++]);
            }
        }

        for (uint32_t i = 0; i < n; ++i) {
            ClassifyPort(&entries[i]);
            LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum lists \"%s\"", entries[i].description);
        }
        *count = n;
        LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum found %d ports (%d ms)", static_cast<int>(n),
                   static_cast<int>(DSMilliseconds() - start));
        return static_cast<int32_t>(n);
    } catch (const std::bad_alloc&) {
        *count = 0;
        LogMessage(log, LOG_ERROR, kTag, "CommPortEnum ran out of memory");
        return status::kNoMemory;
    }
}


// The ports of a Linux system: udev's tty devices, the probe of the board's ports and the
// simulated instruments that announce themselves. platform/PortDiscovery.cpp makes the list of
// them.
#include "platform/PortDiscovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "core/LogFile.h"
#include "platform/PortOpen.h"

namespace {

constexpr const char* kTag = "TovoSerial";

// The board's serial ports the probe tries, ttyS0 to ttyS15.
constexpr uint32_t kProbedPorts = 16;

// However many files the announcement folder holds, no more of them are read.
constexpr std::size_t kMostAnnouncementFiles = 256;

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

// The file's text, or false when it is no regular file of ours or longer than any announcement.
bool ReadAnnouncementFile(int folderFd, const char* name, std::string* text, const char** why) {
    // Not following a link, and not waiting for a writer should the name be a pipe.
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot be opened";
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (!ok) *why = "is no file of this user's";
    char buffer[kSimAnnouncementMaxBytes + 1];
    std::size_t got = 0;
    while (ok && got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot be read";
            ok = false;
        }
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (ok && got > kSimAnnouncementMaxBytes) {
        *why = "is too long";
        ok = false;
    }
    if (ok) text->assign(buffer, got);
    return ok;
}

// Whether the process has ended. One that has ended but that its parent has not yet collected
// (killed under a program that does not wait for its children) still answers kill(), yet it holds
// no port any more and will never take its announcement back; its state in /proc says so. Where
// /proc cannot be read, a process that answers runs.
bool ProcessHasEnded(int32_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) return false;
    // "pid (name) state ...": the name may hold anything, a ")" too, so the state follows the last.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string SimulatorAnnouncementFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return SimAnnouncementFolder(runtime ? runtime : "", static_cast<uint32_t>(::geteuid()), IsOwnPrivateFolder);
}

std::vector<SimAnnouncement> ListAnnouncedSimulators(const std::string& folder, LogFile* log) {
    std::vector<SimAnnouncement> found;
    // Anyone could have made a folder of that name in /tmp and filled it with ports of theirs.
    if (!IsOwnPrivateFolder(folder)) {
        if (::access(folder.c_str(), F_OK) == 0) {
            LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum passes over %s: not a private folder of this user",
                       folder.c_str());
        }
        return found;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return found;
    const int folderFd = ::dirfd(dir.get());
    std::size_t files = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        if (!IsSimAnnouncementFileName(item->d_name)) continue;
        if (++files > kMostAnnouncementFiles) break;
        std::string text;
        const char* why = "is malformed";
        SimAnnouncement simulator;
        if (!ReadAnnouncementFile(folderFd, item->d_name, &text, &why) || !ParseSimAnnouncement(text, &simulator)) {
            LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum passes over %s/%s: it %s", folder.c_str(), item->d_name, why);
            continue;
        }
        if (ProcessHasEnded(simulator.pid)) {
            // The simulator ended without taking its announcement back (killed, or its machine
            // went down); nobody else will tidy up after it.
            ::unlinkat(folderFd, item->d_name, 0);
            LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum removed %s/%s: process %d is gone", folder.c_str(),
                       item->d_name, static_cast<int>(simulator.pid));
            continue;
        }
        // A process of that number may be another program by now; without its port the
        // announcement is of no use either way.
        struct stat st {};
        if (::stat(simulator.port.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
            LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum passes over %s/%s: its port %s is not there", folder.c_str(),
                       item->d_name, simulator.port.c_str());
            continue;
        }
        found.push_back(std::move(simulator));
    }
    return found;
}

bool ListSystemPorts(std::vector<SystemPort>* ports, LogFile* log) {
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

uint32_t AppendProbedPorts(const CommPortEnumContext* context, CommPortInfo* entries, uint32_t count,
                           uint32_t capacity) {
    const std::string folder = context && !context->probeFolder.empty() ? context->probeFolder : "/dev";
    uint32_t n = count;
    for (uint32_t k = 0; k < kProbedPorts && n < capacity; ++k) {
        std::string path = folder + "/ttyS" + std::to_string(k);
        if (AlreadyListed(entries, n, path)) continue;
        ProbeResult found = ProbePort(path);
        if (found == ProbeResult::Absent) continue;
        DescribeProbedPort(path, k, found == ProbeResult::Busy, &entries[n++]);
    }
    return n;
}

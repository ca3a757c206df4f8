// The port watch of a Linux system: udev's monitor of the tty subsystem, which reports a device
// once udev has named it (so a list made then shows it with its friendly name). Where the monitor
// cannot be had (no netlink socket, as in some containers), the names in /sys/class/tty are
// compared on the caller's timer instead.
#include "platform/PortWatch.h"

#include <dirent.h>
#include <libudev.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// However many tty devices the system has, no more names are compared.
constexpr std::size_t kMostTtyNames = 4096;

std::set<std::string> TtyNames() {
    std::set<std::string> names;
    DIR* dir = ::opendir("/sys/class/tty");
    if (!dir) return names;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') continue;
        if (names.size() >= kMostTtyNames) break;
        names.insert(item->d_name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

struct PortWatch::State {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::set<std::string> names;  // without a monitor: the tty devices seen last

    ~State() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
    }
};

PortWatch::PortWatch() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.context = udev_new();
    if (s.context) s.monitor = udev_monitor_new_from_netlink(s.context, "udev");
    if (s.monitor && (udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "tty", nullptr) < 0 ||
                      udev_monitor_enable_receiving(s.monitor) < 0 || udev_monitor_get_fd(s.monitor) < 0)) {
        udev_monitor_unref(s.monitor);
        s.monitor = nullptr;
    }
    if (!s.monitor) s.names = TtyNames();
}

PortWatch::~PortWatch() = default;

int PortWatch::Descriptor() const { return state_->monitor ? udev_monitor_get_fd(state_->monitor) : -1; }

bool PortWatch::Changed() {
    State& s = *state_;
    if (!s.monitor) {
        std::set<std::string> names = TtyNames();
        if (names == s.names) return false;
        s.names = std::move(names);
        return true;
    }
    // The monitor's socket does not block: every report waiting is taken, then none is left.
    bool changed = false;
    while (udev_device* device = udev_monitor_receive_device(s.monitor)) {
        const char* action = udev_device_get_action(device);
        // A port that came or went, or one whose properties (and so its name in the list) changed.
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0 ||
                       std::strcmp(action, "change") == 0 || std::strcmp(action, "move") == 0)) {
            changed = true;
        }
        udev_device_unref(device);
    }
    return changed;
}

// The port list: how ports are named, described, recognised and ordered, over plain records,
// and how the list is made of what the system lists and probes. Apart from the walk of the
// system's devices (platform/linux/, platform/windows/) so that they can be checked without any
// serial hardware.
#include "platform/PortDiscovery.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"

namespace {

constexpr const char* kTag = "TovoSerial";

// How much of a friendly name and an instance identifier the system hands over.
constexpr std::size_t kSystemTextChars = 64;

// DescribeSystemPort writes this name into a description and ClassifyPort searches for it there,
// so both depend on this one spelling.
constexpr std::string_view kCableName = "Velmora WQA";
constexpr std::string_view kRadioModemName = "Velmora USB Kx4";
// DescribeSystemPort's busy marking, ClassifyPort and SimulatedPortDescription all append this
// same suffix, so every busy port's description ends the same way.
constexpr std::string_view kBusySuffix = " (busy)";
constexpr std::string_view kCutPath = "...";
// Fewer characters of a path than this tell nobody which port it is.
constexpr std::size_t kShortestPathTail = 8;

// Only '/' is taken as a separator, so a Windows name such as "COM4" is its own base name.
std::string_view BaseName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// True when text, trimmed, equals id with any 0x or 0X prefix taken off, case aside: "1A2B"
// matches "0x1a2b". An empty id never matches.
bool IsHexId(std::string_view text, std::string_view id) {
    if (id.size() > 2 && (id.substr(0, 2) == "0x" || id.substr(0, 2) == "0X")) id.remove_prefix(2);
    return !id.empty() && EqualsIgnoreCaseAscii(TrimAscii(text), id);
}

// udev's *_ENC properties keep the device's own spelling with "\xHH" escapes.
std::string DecodeUdevText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a full four-character escape is decoded; a lone or short "\x" is copied as it
        // stands. For example, "A\x20B" gives "A B".
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Turns every underscore into a blank, so "USB_Cable" reads "USB Cable".
std::string Underscores(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// Gives the value of the first of names that is present and not empty. It gives null when lookup
// is empty or when none of the names has a value.
const char* First(const PortPropertyLookup& lookup, std::initializer_list<const char*> names) {
    if (!lookup) return nullptr;
    for (const char* name : names) {
        const char* value = lookup(name);
        if (value && *value) return value;
    }
    return nullptr;
}

std::string Text(const char* value) { return value ? std::string(TrimAscii(value)) : std::string(); }

// The device's own words first (they are what the maker controls, and where the cable and the
// radio modems say what they are), then the system's database, then the sanitised form.
std::string DeviceWords(const PortPropertyLookup& property, const PortPropertyLookup& usbAttribute,
                        std::initializer_list<const char*> encoded, const char* attribute,
                        std::initializer_list<const char*> sanitised, const char* database, const std::string& id) {
    std::string words;
    if (const char* enc = First(property, encoded)) words = std::string(TrimAscii(DecodeUdevText(enc)));
    if (words.empty()) words = Text(First(usbAttribute, {attribute}));
    if (words.empty()) {
        if (const char* plain = First(property, sanitised)) words = std::string(TrimAscii(Underscores(plain)));
    }
    // Devices without a string descriptor show their hex id in its place.
    if (words.empty() || IsHexId(words, id)) words = Text(First(property, {database}));
    // When the database step runs and has no entry, the result is empty, even if the earlier steps
    // had found the hex id.
    return words;
}

void SetDescription(CommPortInfo* entry, std::string_view text) { CopyText(entry->description, text); }

// Where the cable's own mark starts in its cut friendly name: the first "[", else the end.
std::string CableMark(std::string_view cutFriendlyName) {
    // A name without "[" has no mark, and the description then shows the cable's name alone.
    const std::size_t bracket = cutFriendlyName.find('[');
    return bracket == std::string_view::npos ? std::string() : std::string(cutFriendlyName.substr(bracket));
}

// The friendly name and instance identifier as far as the system hands them over.
std::string SystemText(std::string_view text) {
    // Both the friendly name and the instance identifier go through this kSystemTextChars + 1
    // buffer with CopyText, so they share one bound.
    char bounded[kSystemTextChars + 1];
    CopyText(bounded, text);
    return bounded;
}

// text cut to at most chars bytes, never inside a UTF-8 character.
std::string CutText(std::string text, std::size_t chars) {
    if (text.size() <= chars) return text;
    std::size_t cut = chars;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

}  // namespace

// Reads the number at the end of the base name: "ttyUSB12" gives 12 and "COM4" gives 4. It is
// false when there are no trailing digits, when there are more than nine (ten could overflow 32
// bits), or when the name is digits alone, since then no family is left. *number is written only
// on success.
bool PortNumberOf(std::string_view path, uint32_t* number) {
    std::string_view name = BaseName(path);
    std::size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - digits]))) ++digits;
    if (digits == 0 || digits == name.size() || digits > 9) return false;
    uint32_t n = 0;
    for (char c : name.substr(name.size() - digits)) n = n * 10 + static_cast<uint32_t>(c - '0');
    if (number) *number = n;
    return true;
}

// Gives the base name without its trailing digits: "/dev/ttyUSB0" gives "ttyUSB" and "COM10" gives
// "COM".
std::string_view PortFamilyOf(std::string_view path) {
    std::string_view name = BaseName(path);
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    return name;
}

int PortFamilyRank(std::string_view family) {
    if (family == "ttyS") return 0;
    if (family == "ttyUSB") return 1;
    if (family == "ttyACM") return 2;
    return 3;
}

// Orders by family rank (ttyS, ttyUSB, ttyACM, then all others), then by family name, then by
// number, so ttyUSB2 comes before ttyUSB10 and COM2 before COM10. The full name breaks any
// remaining tie.
bool PortOrderLess(const CommPortInfo& a, const CommPortInfo& b) {
    std::string_view fa = PortFamilyOf(a.name);
    std::string_view fb = PortFamilyOf(b.name);
    int ra = PortFamilyRank(fa);
    int rb = PortFamilyRank(fb);
    if (ra != rb) return ra < rb;
    if (fa != fb) return fa < fb;
    if (a.number != b.number) return a.number < b.number;
    return a.name < b.name;
}

void SortPorts(CommPortInfo* entries, uint32_t count) {
    if (!entries) return;
    // The sort is stable, so entries that compare equal keep the order in which the system listed
    // them.
    std::stable_sort(entries, entries + count, PortOrderLess);
}

// Cuts the friendly name before " (COM" or before " (" plus the port's base name, whichever comes
// first: "USB Serial Port (COM4)" gives "USB Serial Port". With neither present, the name stays
// whole. The base-name search is skipped for an empty base name, since " (" alone would cut at the
// first bracket.
std::string CutFriendlyName(std::string_view friendlyName, std::string_view path) {
    std::size_t cut = friendlyName.find(" (COM");
    std::string suffix = " (" + std::string(BaseName(path));
    if (!BaseName(path).empty()) cut = std::min(cut, friendlyName.find(suffix));
    return std::string(friendlyName.substr(0, cut));
}

// Builds a Windows USB instance identifier with its ids in upper case: "abcd", "12ef" and "X1"
// give USB\VID_ABCD&PID_12EF\X1.
std::string UsbInstanceId(std::string_view vendorId, std::string_view productId, std::string_view serial) {
    return "USB\\VID_" + ToUpperAscii(vendorId) + "&PID_" + ToUpperAscii(productId) + "\\" + std::string(serial);
}

bool IsVelmoraCable(std::string_view instanceId) {
    // The cable's mark must appear after the product marker, starting nine characters on, which is
    // the serial part of an identifier built as UsbInstanceId builds it.
    std::size_t at = instanceId.find("PID_6A2C\\");
    return at != std::string_view::npos && Contains(instanceId.substr(at + 9), "VELMORA_WQA");
}

// Fills entry from a listed port. It returns false, with entry reset, when the path has no
// trailing number, and the caller then skips the port. A port without a friendly name is described
// as "<path> Communications Port". For the maker's cable, the cable's name and mark replace the
// system's words.
bool DescribeSystemPort(const SystemPort& port, CommPortInfo* entry) {
    if (!entry) return false;
    *entry = CommPortInfo{};
    uint32_t number = 0;
    if (!PortNumberOf(port.path, &number)) return false;
    entry->name = port.path;
    entry->number = number;

    const std::string friendly = SystemText(port.friendlyName);
    if (!port.hasFriendlyName || friendly.empty()) {
        SetDescription(entry, port.path + " Communications Port");
        return true;
    }
    std::string cut = CutFriendlyName(friendly, port.path);
    SetDescription(entry, port.path + " " + cut);

    if (IsVelmoraCable(SystemText(port.instanceId))) {
        // What follows a "[" tells one of the maker's cables from another; it stays visible.
        const std::string mark = CableMark(cut);
        std::string text = port.path + " " + std::string(kCableName);
        if (!mark.empty()) text += " " + mark;
        SetDescription(entry, text);
    }
    return true;
}

// Gives the name under which the maker's cable appears in the device list: the cable's name, its
// mark and " (<path>)". It is empty for any other port.
std::string CableDeviceListName(const SystemPort& port) {
    const std::string friendly = SystemText(port.friendlyName);
    if (!port.hasFriendlyName || friendly.empty() || !IsVelmoraCable(SystemText(port.instanceId))) return {};
    const std::string mark = CableMark(CutFriendlyName(friendly, port.path));
    std::string name(kCableName);
    if (!mark.empty()) name += " " + mark;
    // The port suffix always stays whole: it is what the next discovery cuts off again.
    const std::string suffix = " (" + port.path + ")";
    // The name is cut to the room the suffix leaves, then the whole is cut to
    // kPortDescriptionChars, which only takes effect when the suffix alone is longer. For example,
    // were kPortDescriptionChars 30, the suffix " (COM4)" would leave the name 23 bytes.
    const std::size_t room = kPortDescriptionChars > suffix.size() ? kPortDescriptionChars - suffix.size() : 0;
    return CutText(CutText(name, room) + suffix, kPortDescriptionChars);
}

// Only "COM" followed by digits alone passes: "COM7" gives 7, while "COM" and "COM7a" fail. More
// than nine digits fail in PortNumberOf.
bool ComPortNumberOf(std::string_view name, uint32_t* number) {
    constexpr std::string_view kComPrefix = "COM";
    if (name.size() <= kComPrefix.size() || name.substr(0, kComPrefix.size()) != kComPrefix) return false;
    const std::string_view digits = name.substr(kComPrefix.size());
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return PortNumberOf(name, number);
}

void DescribeProbedPort(const std::string& path, uint32_t number, bool busy, CommPortInfo* entry) {
    if (!entry) return;
    *entry = CommPortInfo{};
    entry->name = path;
    entry->number = number;
    SetDescription(entry, path + " Communications Port");
    if (busy) MarkPortBusy(entry);
}

void MarkPortBusy(CommPortInfo* entry) {
    if (!entry) return;
    // Appends the suffix to the description and sets the busy flag, which ClassifyPort reads
    // later.
    SetDescription(entry, std::string(entry->description) + std::string(kBusySuffix));
    entry->busy = 1;
}

// Every port starts as a direct link through a generic adapter. A description naming the maker's
// cable clears genericAdapter. A description with either radio modem name is replaced by the
// modem's own name and clears directLink. Because it rewrites the description, it re-adds the busy
// suffix from the busy flag.
void ClassifyPort(CommPortInfo* entry) {
    if (!entry) return;
    entry->directLink = 1;
    entry->genericAdapter = 1;
    std::string_view description(entry->description);
    if (Contains(description, kCableName)) {
        entry->genericAdapter = 0;
    } else if (Contains(description, "MaxStream PKG-U") || Contains(description, "Digi PKG-U")) {
        // The modem's own name goes, but a held modem must still show that it is held.
        std::string text = entry->name + " " + std::string(kRadioModemName);
        if (entry->busy) text += kBusySuffix;
        SetDescription(entry, text);
        entry->directLink = 0;
    }
}

// Builds "<vendor> <model>" from udev properties and USB attributes, each found by DeviceWords
// with its id, so that a hex id standing in for a name is looked up in the database. When one part
// is missing, the other stands alone. When the model begins with the vendor, case aside, the model
// is used alone: vendor "Maker" with model "Maker Cable" gives "Maker Cable".
std::string FriendlyNameFromProperties(const PortPropertyLookup& property, const PortPropertyLookup& usbAttribute) {
    std::string vendorId = Text(First(property, {"ID_USB_VENDOR_ID", "ID_VENDOR_ID"}));
    if (vendorId.empty()) vendorId = Text(First(usbAttribute, {"idVendor"}));
    std::string modelId = Text(First(property, {"ID_USB_MODEL_ID", "ID_MODEL_ID"}));
    if (modelId.empty()) modelId = Text(First(usbAttribute, {"idProduct"}));

    std::string model = DeviceWords(property, usbAttribute, {"ID_USB_MODEL_ENC", "ID_MODEL_ENC"}, "product",
                                    {"ID_USB_MODEL", "ID_MODEL"}, "ID_MODEL_FROM_DATABASE", modelId);
    std::string vendor = DeviceWords(property, usbAttribute, {"ID_USB_VENDOR_ENC", "ID_VENDOR_ENC"}, "manufacturer",
                                     {"ID_USB_VENDOR", "ID_VENDOR"}, "ID_VENDOR_FROM_DATABASE", vendorId);
    if (vendor.empty()) return model;
    if (model.empty()) return vendor;
    // Many products already carry their maker's name.
    if (model.size() >= vendor.size() && EqualsIgnoreCaseAscii(std::string_view(model).substr(0, vendor.size()), vendor)) {
        return model;
    }
    return vendor + " " + model;
}

std::string InstanceIdFromProperties(const PortPropertyLookup& property, const PortPropertyLookup& usbAttribute) {
    const char* bus = First(property, {"ID_BUS"});
    // A port counts as on USB when a USB vendor id is found or udev's bus is "usb". Any other port
    // gets no instance identifier, so it is never taken for the cable.
    bool onUsb = First(usbAttribute, {"idVendor"}) || First(property, {"ID_USB_VENDOR_ID"}) ||
                 (bus && std::strcmp(bus, "usb") == 0);
    if (!onUsb) return {};
    std::string vendorId = Text(First(property, {"ID_USB_VENDOR_ID", "ID_VENDOR_ID"}));
    if (vendorId.empty()) vendorId = Text(First(usbAttribute, {"idVendor"}));
    std::string productId = Text(First(property, {"ID_USB_MODEL_ID", "ID_MODEL_ID"}));
    if (productId.empty()) productId = Text(First(usbAttribute, {"idProduct"}));
    // Both ids are needed; the serial may be empty, which leaves the identifier ending in its
    // backslash.
    if (vendorId.empty() || productId.empty()) return {};
    std::string serial = Text(First(property, {"ID_USB_SERIAL_SHORT", "ID_SERIAL_SHORT"}));
    if (serial.empty()) {
        // The raw descriptor, spelled the way udev spells it in its own properties.
        serial = Text(First(usbAttribute, {"serial"}));
        for (char& c : serial) {
            if (std::isspace(static_cast<unsigned char>(c))) c = '_';
        }
    }
    return UsbInstanceId(vendorId, productId, serial);
}

// Builds "Simulated <product> <family> [<version>] (<port>)", with " (busy)" at the end for a held
// port, fitted into kPortDescriptionChars.
std::string SimulatedPortDescription(const SimAnnouncement& simulator, bool busy) {
    std::string head = "Simulated " + simulator.product + " " + simulator.family;
    if (!simulator.version.empty()) head += " " + simulator.version;
    const std::string_view tail = busy ? kBusySuffix : std::string_view();
    const std::string_view path = simulator.port;
    // For example, a 30-byte head and no tail make framed 33, so a 20-byte path fits whole when
    // kPortDescriptionChars is at least 53.
    const std::size_t framed = head.size() + 3 + tail.size();  // " (" path ")"
    if (framed + path.size() <= kPortDescriptionChars) return head + " (" + std::string(path) + ")" + std::string(tail);
    // Otherwise the path's tail is shown after "..." when at least kShortestPathTail bytes of it
    // fit; rest is then the last kPortDescriptionChars - framed - 3 bytes of the path.
    if (framed + kCutPath.size() + kShortestPathTail <= kPortDescriptionChars) {
        std::string_view rest = path.substr(path.size() - (kPortDescriptionChars - framed - kCutPath.size()));
        // From a folder boundary where the room has one, so that no folder shows half its name.
        const std::size_t slash = rest.find('/');
        // The cut keeps the slash itself, so the shown tail starts with "/", and it is taken only
        // when something follows the slash.
        if (slash != std::string_view::npos && slash + 1 < rest.size()) rest.remove_prefix(slash);
        // Nor half a character of a name outside ASCII.
        while (!rest.empty() && (static_cast<unsigned char>(rest.front()) & 0xC0) == 0x80) rest.remove_prefix(1);
        return head + " (" + std::string(kCutPath) + std::string(rest) + ")" + std::string(tail);
    }
    // The entry's name still says which port it is.
    return head.substr(0, kPortDescriptionChars - tail.size()) + std::string(tail);
}

// Builds the entry for a simulator. Its number comes from the port's trailing digits and stays 0,
// from the reset, when there are none. A radio simulator is not marked as a direct link.
void DescribeSimulatedPort(const SimAnnouncement& simulator, bool busy, CommPortInfo* entry) {
    if (!entry) return;
    *entry = CommPortInfo{};
    entry->name = simulator.port;
    PortNumberOf(simulator.port, &entry->number);
    SetDescription(entry, SimulatedPortDescription(simulator, busy));
    entry->directLink = simulator.radio ? 0 : 1;
    entry->genericAdapter = 1;
    entry->busy = busy ? 1 : 0;
    entry->simulated = 1;
}

// Adds announced simulators, in port order, after the count entries already there, up to capacity,
// and returns the new count. A simulator whose port is already listed, by hardware or by an
// earlier simulator, is skipped. When isBusy is empty, no simulator is marked busy. Nothing is
// added when entries is null.
uint32_t AppendSimulatedPorts(std::vector<SimAnnouncement> simulators,
                              const std::function<bool(const std::string& port)>& isBusy, CommPortInfo* entries,
                              uint32_t count, uint32_t capacity) {
    if (!entries) return count;
    std::stable_sort(simulators.begin(), simulators.end(),
                     [](const SimAnnouncement& a, const SimAnnouncement& b) { return a.port < b.port; });
    for (const SimAnnouncement& simulator : simulators) {
        if (count >= capacity) break;
        bool listed = false;
        for (uint32_t i = 0; i < count && !listed; ++i) listed = entries[i].name == simulator.port;
        if (listed) continue;
        DescribeSimulatedPort(simulator, isBusy && isBusy(simulator.port), &entries[count++]);
    }
    return count;
}

std::string FormatPortList(const CommPortInfo* entries, uint32_t count) {
    // The list has one description per line; a null list or a zero count gives this single line
    // instead.
    if (!entries || count == 0) return "No Comm Ports Found\n";
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view description(entries[i].description);
        const std::string& name = entries[i].name;
        // A long path can be cut from the description; the port must stay nameable. A simulator
        // shows its path in brackets after what it is.
        if (description.substr(0, name.size()) != name && description.find("(" + name + ")") == std::string_view::npos) {
            // Otherwise the line reads "<name>: <description>".
            out += name + ": ";
        }
        out += description;
        out += '\n';
    }
    return out;
}

// Lists the ports into entries: *count holds the capacity on entry and the number listed on
// return, and that number is also the result. A status is returned instead for missing arguments,
// zero capacity or a lack of memory. The order is: system ports, sorted and marked busy; then
// probed ports when scan is set or the system list failed; then classification of all ports; then
// simulators in the room that is left.
int32_t CommPortEnum(CommPortEnumContext* context, CommPortInfo* entries, uint32_t* count, int scan) {
    if (!entries || !count) return status::kMissingArgument;
    const uint32_t capacity = *count;
    if (capacity == 0) return status::port::kListNoRoom;
    LogFile* log = context ? context->log : nullptr;
    const uint32_t start = DSMilliseconds();

    try {
        // Every entry is cleared and *count zeroed first, so an early return leaves the caller an
        // empty list.
        for (uint32_t i = 0; i < capacity; ++i) entries[i] = CommPortInfo{};
        *count = 0;
        std::unique_ptr<CommPortInfo[]> work(new (std::nothrow) CommPortInfo[capacity]);
        if (!work) {
            LogMessage(log, LOG_ERROR, kTag, "CommPortEnum could not allocate its working list");
            return status::kNoMemory;
        }

        std::vector<SystemPort> system;
        const bool haveList =
            context && context->listDevices ? context->listDevices(&system) : ListSystemPorts(&system, log);
        uint32_t listed = 0;
        for (const SystemPort& port : system) {
            // Ports beyond capacity are dropped, and a port whose path has no trailing number
            // takes no slot.
            if (listed >= capacity) break;
            if (DescribeSystemPort(port, &work[listed])) ++listed;
        }
        for (uint32_t i = 0; i < listed; ++i) entries[i] = std::move(work[i]);
        SortPorts(entries, listed);

        // Busy marking here covers the system-listed ports.
        for (uint32_t i = 0; i < listed; ++i) {
            int err = 0;
            if (PortIsBusy(entries[i].name, &err)) {
                MarkPortBusy(&entries[i]);
                LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum found %s busy (error %d)", entries[i].name.c_str(), err);
            }
        }

        uint32_t n = listed;
        if (scan || !haveList) n = AppendProbedPorts(context, entries, n, capacity);

        // Runs after the busy marks, so a radio modem's replaced description still ends in "
        // (busy)".
        for (uint32_t i = 0; i < n; ++i) ClassifyPort(&entries[i]);

        // Simulators only take the room the hardware leaves.
        std::string simulators = context ? context->simulatorFolder : std::string();
        // The default announcement folder is used only when no folder is set and no listDevices
        // hook replaces the system's walk.
        if (simulators.empty() && !(context && context->listDevices)) simulators = SimulatorAnnouncementFolder();
        if (!simulators.empty() && n < capacity) {
            n = AppendSimulatedPorts(ListAnnouncedSimulators(simulators, log),
                                     [](const std::string& port) { return PortIsBusy(port); }, entries, n, capacity);
        }

        for (uint32_t i = 0; i < n; ++i) {
            LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum lists \"%s\"", entries[i].description);
        }
        *count = n;
        LogMessage(log, LOG_DETAIL, kTag, "CommPortEnum found %d ports (%d ms)", static_cast<int>(n),
                   static_cast<int>(DSMilliseconds() - start));
        return static_cast<int32_t>(n);
    } catch (const std::bad_alloc&) {
        *count = 0;
        // This is reached from any std::bad_alloc above. *count has been set to 0, so the caller
        // reads no ports.
        LogMessage(log, LOG_ERROR, kTag, "CommPortEnum ran out of memory");
        return status::kNoMemory;
    }
}

// Finding the computer's serial ports for the port list: the ports the system knows (udev, with
// names a person recognises), optionally completed by probing /dev/ttyS0../dev/ttyS15 one by
// one, sorted, busy ones marked, the maker's cable and the radio modems recognised. Simulated
// instruments (hendle-sim) that announce themselves follow the real ports, described so that
// nobody takes them for hardware.
//
// The naming, classification and ordering are plain functions over records so that they can be
// checked without a system that has any serial hardware; the udev walk and the probe feed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SimAnnouncement.h"

class LogFile;

// What the application's port list holds.
constexpr uint32_t kCommPortListCapacity = 16;
// The operator sees at most this much of a port's description.
constexpr std::size_t kPortDescriptionChars = 64;

struct CommPortInfo {
    std::string name;                                   // whole device path, as DSOpen takes it
    char description[kPortDescriptionChars + 1] = {};  // what the operator is shown
    uint32_t number = 0;        // the number the device name ends in (/dev/ttyUSB3 -> 3)
    uint8_t directLink = 0;     // 0 for a USB radio modem
    uint8_t genericAdapter = 0; // 0 for the maker's USB cable
    uint8_t busy = 0;           // could not be opened during discovery
    uint8_t simulated = 0;      // a simulated instrument's pseudo-terminal, not hardware
};

// A tty device as the system lists it.
struct SystemPort {
    std::string path;             // device node, e.g. /dev/ttyUSB0
    bool hasFriendlyName = false;
    std::string friendlyName;     // how the system calls the device (maker and model)
    std::string instanceId;       // "USB\VID_xxxx&PID_xxxx\serial" for a USB device, else empty
};

struct CommPortEnumContext {
    LogFile* log = nullptr;
    // Where the system's serial devices come from; empty means the system's own list
    // (ListSystemPorts). It returns false when there is no device list at all, and the probe then
    // runs whatever the scan flag says.
    std::function<bool(std::vector<SystemPort>* ports)> listDevices;
    // Where the probe looks for ttyS0..ttyS15; empty means /dev. Windows probes COM1..COM16,
    // which live in no folder.
    std::string probeFolder;
    // Where simulated instruments' announcements are read. Empty means the user's own folder
    // (SimulatorAnnouncementFolder) along with the system's device list, and none at all along
    // with a listDevices of a test's own: a made-up system must not meet the simulators that
    // whoever runs the tests happens to have running.
    std::string simulatorFolder;
};

// Fills entries (capacity in *count) and sets *count to the number filled. Returns that number
// (0 when nothing was found), kMissingArgument when entries or count is missing,
// status::port::kListNoRoom for a capacity of 0 (nothing on the system is touched then),
// kNoMemory when working memory cannot be had. scan also
// probes ttyS0..ttyS15 beyond the ports the system lists; it is implied when the system's list
// cannot be read. Running simulated instruments fill what room the real ports leave. A null
// context finds ports silently.
int32_t CommPortEnum(CommPortEnumContext* context, CommPortInfo* entries, uint32_t* count, int scan);

// ---- The pieces, over plain records ----

// Number the device name ends in; false when it ends in none (such a device is not a port).
bool PortNumberOf(std::string_view path, uint32_t* number);
// Device family: the device name without folder and trailing number ("/dev/ttyUSB3" -> "ttyUSB").
std::string_view PortFamilyOf(std::string_view path);
// Families in list order: serial ports on the board first (ttyS), then USB serial adapters
// (ttyUSB), then USB modems and CDC devices (ttyACM); any other family follows, alphabetically.
int PortFamilyRank(std::string_view family);
// List order: family, then number, so ttyS0 and ttyUSB0 never tie.
bool PortOrderLess(const CommPortInfo& a, const CommPortInfo& b);
// Sorts count entries into list order (entries that compare equal keep their order).
void SortPorts(CommPortInfo* entries, uint32_t count);

// The friendly name without the port suffix the system may have appended (" (COM7)" or
// " (ttyUSB0)", as a renamed cable carries it).
std::string CutFriendlyName(std::string_view friendlyName, std::string_view path);
// "USB\VID_xxxx&PID_xxxx\serial" with the ids in upper-case hex.
std::string UsbInstanceId(std::string_view vendorId, std::string_view productId, std::string_view serial);
// The maker's cable: "PID_6A2C\" and, later on, "VELMORA_WQA" in the instance identifier.
bool IsVelmoraCable(std::string_view instanceId);
// What the system's device list should call the maker's cable, so that other programs show it
// by the name this one does: "Velmora WQA [x] (COM5)" (what follows a "[" in its friendly name
// tells one cable from another), at most kPortDescriptionChars with the port's part kept whole.
// Empty when the port is not the cable or has no friendly name.
std::string CableDeviceListName(const SystemPort& port);
// A Windows port name: "COM" and its number, nothing else ("COM3" -> 3; "LPT1", "COM", "COM3x"
// are none).
bool ComPortNumberOf(std::string_view name, uint32_t* number);
// A listed device as an entry: name, number, description (friendly name or the
// "Communications Port" fallback, or the cable's own name). False when it is not a port.
bool DescribeSystemPort(const SystemPort& port, CommPortInfo* entry);
// An entry for a port the probe found.
void DescribeProbedPort(const std::string& path, uint32_t number, bool busy, CommPortInfo* entry);
// Appends " (busy)" (as far as the description's room allows) and sets busy.
void MarkPortBusy(CommPortInfo* entry);
// Sets directLink and genericAdapter from the description; a radio modem gets the name the
// instruments' documentation uses for it.
void ClassifyPort(CommPortInfo* entry);

// Friendly name and instance identifier of a tty device from its udev properties (and, where
// the udev database is missing, its USB device's sysfs attributes); lookup returns null for a
// name it does not have. The friendly name is empty when nothing names the device.
using PortPropertyLookup = std::function<const char*(const char* name)>;
std::string FriendlyNameFromProperties(const PortPropertyLookup& property, const PortPropertyLookup& usbAttribute);
std::string InstanceIdFromProperties(const PortPropertyLookup& property, const PortPropertyLookup& usbAttribute);

// A simulated instrument as the operator sees it: "Simulated Hendle HQ 1.50 (/tmp/x/ttyHendle)",
// with " (busy)" after it when held. Within kPortDescriptionChars the start up to the version
// always shows; a path that does not fit keeps its end ("(.../x/ttyHendle)"), where a port's
// name is, or goes altogether when even that has no room.
std::string SimulatedPortDescription(const SimAnnouncement& simulator, bool busy);
// An entry for a simulator: name is the port's whole path; directLink 0 for one reached over
// the radio; simulated set.
void DescribeSimulatedPort(const SimAnnouncement& simulator, bool busy, CommPortInfo* entry);
// Appends simulators after the count entries listed, in order of their port paths, as far as
// capacity goes; a port already listed is not listed again. isBusy (may be empty: none is)
// says whether another program holds a port. Returns the new count.
uint32_t AppendSimulatedPorts(std::vector<SimAnnouncement> simulators,
                              const std::function<bool(const std::string& port)>& isBusy, CommPortInfo* entries,
                              uint32_t count, uint32_t capacity);

// ---- The system ----

// The system's own list of its serial devices, in its order: on Linux udev's tty devices that
// have a device behind them (USB adapters, modems, UARTs that are really fitted), on Windows the
// present devices of the "Ports" class that have a COM port name. False when the list cannot be
// had.
bool ListSystemPorts(std::vector<SystemPort>* ports, LogFile* log);
// Probes the ports a system may have without listing them (ttyS0..ttyS15 in the context's
// probeFolder, else /dev, on Linux; COM1..COM16 on Windows) in the order of their numbers, and
// appends those found present or busy after the count entries, as far as capacity goes. A port
// the entries already hold is not probed again. Returns the new count.
uint32_t AppendProbedPorts(const CommPortEnumContext* context, CommPortInfo* entries, uint32_t count,
                           uint32_t capacity);

enum class ProbeResult { Absent, Present, Busy };
// Whether a UART really answers at path: it opens and reports a UART type, or opening it fails
// because another program holds it or we may not (then it is busy). A device node without
// hardware behind it (EIO) or no device node at all is absent, and so is a port whose sysfs
// "type" in sysfsTty says no UART is fitted (read without opening anything, so that a user
// without access to the ports does not see every unfitted ttyS as busy). sysfsTty null means
// /sys/class/tty for paths under /dev/ and no sysfs check elsewhere.
ProbeResult ProbePort(const std::string& path, const char* sysfsTty = nullptr);
// Tries to claim the port the way DSOpen does and lets it go again; true when that failed.
bool PortIsBusy(const std::string& path, int* err = nullptr);

// Whether path is a folder of the user's own that nobody else may write to, itself no link.
bool IsOwnPrivateFolder(const std::string& path);
// The user's folder of simulator announcements (core/SimAnnouncement.h, SimAnnouncementFolder).
std::string SimulatorAnnouncementFolder();
// The announcements in folder of simulators that are running now, in the folder's order. A
// folder that is not IsOwnPrivateFolder is not read; a file that is no regular file of ours,
// too long or malformed is passed over; one whose process has ended (none of that number, or one
// its parent has not collected yet) is removed; one whose port link is gone is passed over.
std::vector<SimAnnouncement> ListAnnouncedSimulators(const std::string& folder, LogFile* log);

// The list as hendle-cli prints it, one port a line; "No Comm Ports Found" when it is empty.
std::string FormatPortList(const CommPortInfo* entries, uint32_t count);

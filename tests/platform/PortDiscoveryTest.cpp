/*
 * Tests how serial ports are found, named, classified, ordered and listed, and how simulated
 * instruments that announce themselves in a folder are added after them. Pure helpers are checked
 * on their own first. CommPortEnum is then driven through a CommPortEnumContext whose device-list
 * callback, probe folder and simulator folder the fixtures point at a temporary directory, with
 * ScriptedPeer pseudo-terminals in place of real ports. A port counts as busy while another
 * SerialPort holds it open, which HeldPort arranges. The enumeration fills a fixed array:
 * system-listed ports sorted, probed ports after them, then simulators in whatever room is left.
 */
#include "platform/PortDiscovery.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Copies the names of the first count entries, so a whole list can be compared with
// ElementsAreArray in one expectation.
std::vector<std::string> Names(const CommPortInfo* entries, uint32_t count) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(entries[i].name);
    return names;
}

// Holds a port the way another program would, for as long as it lives.
struct HeldPort {
    // The open is expected to succeed here; destruction closes the port, after which the tests
    // expect it to be free again.
    explicit HeldPort(const std::string& path) { EXPECT_EQ(DSOpen(&sp, path.c_str(), 9600), 1) << path; }
    ~HeldPort() { DSClose(&sp); }
    SerialPort sp;
};

// PortNumberOf's result is ignored: a path without a trailing number simply leaves e.number as it
// was.
CommPortInfo Entry(const std::string& path) {
    CommPortInfo e;
    e.name = path;
    PortNumberOf(path, &e.number);
    return e;
}

// ---- Order ----

struct OrderCase {
    std::vector<std::string> found;
    std::vector<std::string> listed;
};

class PortOrder : public ::testing::TestWithParam<OrderCase> {};

// Entries are built from paths alone, so the order SortPorts gives rests only on the family and
// number parsed from each name.
TEST_P(PortOrder, FamilyThenNumber) {
    const OrderCase& c = GetParam();
    std::vector<CommPortInfo> entries;
    for (const auto& path : c.found) entries.push_back(Entry(path));
    SortPorts(entries.data(), static_cast<uint32_t>(entries.size()));
    EXPECT_THAT(Names(entries.data(), static_cast<uint32_t>(entries.size())), ElementsAreArray(c.listed));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortOrder,
    ::testing::Values(
        // Same number in two families: the board's port comes first, they never tie.
        OrderCase{{"/dev/ttyUSB0", "/dev/ttyS0"}, {"/dev/ttyS0", "/dev/ttyUSB0"}},
        // Numbers compare as numbers, not as text.
        OrderCase{{"/dev/ttyUSB10", "/dev/ttyUSB3", "/dev/ttyUSB2"}, {"/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB10"}},
        // ttyS, ttyUSB, ttyACM, then the others by family name.
        OrderCase{{"/dev/ttyAMA0", "/dev/ttyACM1", "/dev/rfcomm0", "/dev/ttyUSB1", "/dev/ttyS2", "/dev/ttyACM0"},
                  {"/dev/ttyS2", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/rfcomm0", "/dev/ttyAMA0"}}));

TEST(PortNames, NumberAndFamilyComeFromTheDeviceName) {
    // Starting at 99 shows that the call writes the number rather than leaving it.
    uint32_t n = 99;
    EXPECT_TRUE(PortNumberOf("/dev/ttyUSB12", &n));
    EXPECT_EQ(n, 12u);
    EXPECT_TRUE(PortNumberOf("COM7", &n));
    EXPECT_EQ(n, 7u);
    // The family is the device name without its folder and without the trailing digits.
    EXPECT_EQ(PortFamilyOf("/dev/ttyUSB12"), "ttyUSB");
    // Without a number after the family it is no port, like "COM" without a digit.
    EXPECT_FALSE(PortNumberOf("/dev/console", &n));
    EXPECT_FALSE(PortNumberOf("/dev/ttyUSB", &n));
    EXPECT_FALSE(PortNumberOf("/dev/7", &n));
}

// ---- Naming and classification ----

struct NamingCase {
    SystemPort port;
    bool busy;
    std::string description;
    int directLink;
    int genericAdapter;
};

class PortNaming : public ::testing::TestWithParam<NamingCase> {};

// The busy mark is applied before ClassifyPort, yet in the expected texts it still ends the
// description after a known device is renamed, so classification keeps it at the end.
TEST_P(PortNaming, DescriptionAndKind) {
    const NamingCase& c = GetParam();
    CommPortInfo e;
    ASSERT_TRUE(DescribeSystemPort(c.port, &e));
    EXPECT_EQ(e.name, c.port.path);
    if (c.busy) MarkPortBusy(&e);
    ClassifyPort(&e);
    EXPECT_EQ(std::string(e.description), c.description);
    EXPECT_EQ(e.directLink, c.directLink);
    EXPECT_EQ(e.genericAdapter, c.genericAdapter);
    EXPECT_EQ(e.busy, c.busy ? 1 : 0);
}

// An instance identifier in the form the system device list gives, with the product id and serial
// prefix that the naming cases treat as the maker's cable.
const std::string kCableId = "USB\\VID_0403&PID_6A2C\\VELMORA_WQA_0042";
// Long enough to push the description past 64 characters, so it must be cut.
const std::string kLongName(80, 'x');

// The description is the port path, a space and the device's own name with any trailing port-name
// bracket removed, or Communications Port when the name is empty. Recognised cables get directLink
// 1 and genericAdapter 0, radio modems get 0 and 1, and the other cases here get 1 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortNaming,
    ::testing::Values(
        NamingCase{{"COM7", true, "USB Serial Port (COM7)", ""}, false, "COM7 USB Serial Port", 1, 1},
        NamingCase{{"/dev/ttyUSB7", true, "USB Serial Port (ttyUSB7)", ""}, false, "/dev/ttyUSB7 USB Serial Port", 1, 1},
        // Only the port suffix goes; brackets that belong to the name stay.
        NamingCase{{"/dev/ttyUSB0", true, "FT232 Serial (UART) IC", ""}, false, "/dev/ttyUSB0 FT232 Serial (UART) IC", 1, 1},
        NamingCase{{"/dev/ttyS4", false, "", ""}, false, "/dev/ttyS4 Communications Port", 1, 1},
        NamingCase{{"/dev/ttyS4", true, "", ""}, false, "/dev/ttyS4 Communications Port", 1, 1},
        NamingCase{{"/dev/ttyUSB0", true, "FTDI " + kLongName, ""}, false,
                   ("/dev/ttyUSB0 FTDI " + kLongName).substr(0, 64), 1, 1},
        // The maker's cable, with and without the part that tells one cable from another.
        NamingCase{{"/dev/ttyUSB1", true, "Velmora USB Cable [A12]", kCableId}, false, "/dev/ttyUSB1 Velmora WQA [A12]", 1, 0},
        NamingCase{{"/dev/ttyUSB1", true, "Velmora USB Cable", kCableId}, false, "/dev/ttyUSB1 Velmora WQA", 1, 0},
        NamingCase{{"/dev/ttyUSB1", true, "Velmora USB Cable [A12] (ttyUSB1)", kCableId}, false,
                   "/dev/ttyUSB1 Velmora WQA [A12]", 1, 0},
        NamingCase{{"/dev/ttyUSB1", true, "Velmora USB Cable", kCableId}, true, "/dev/ttyUSB1 Velmora WQA (busy)", 1, 0},
        // A name that a renamed cable carries is recognised by the name alone.
        NamingCase{{"/dev/ttyUSB1", true, "Velmora WQA [A12]", ""}, false, "/dev/ttyUSB1 Velmora WQA [A12]", 1, 0},
        // "VELMORA_WQA" must follow the cable's product id.
        NamingCase{{"/dev/ttyUSB1", true, "Velmora USB Cable", "USB\\VID_0403&PID_6001\\VELMORA_WQA"}, false,
                   "/dev/ttyUSB1 Velmora USB Cable", 1, 1},
        NamingCase{{"/dev/ttyUSB1", true, "Velmora USB Cable", "USB\\VID_0403&PID_6A2C\\A1B2C3"}, false,
                   "/dev/ttyUSB1 Velmora USB Cable", 1, 1},
        NamingCase{{"/dev/ttyUSB1", true, "Velmora USB Cable", "VELMORA_WQA\\USB\\VID_0403&PID_6A2C\\A1"}, false,
                   "/dev/ttyUSB1 Velmora USB Cable", 1, 1},
        // Radio modems.
        NamingCase{{"/dev/ttyUSB2", true, "MaxStream PKG-U", ""}, false, "/dev/ttyUSB2 Velmora USB Kx4", 0, 1},
        NamingCase{{"/dev/ttyUSB2", true, "Digi International Digi PKG-U", ""}, false, "/dev/ttyUSB2 Velmora USB Kx4", 0, 1},
        NamingCase{{"/dev/ttyUSB2", true, "MaxStream PKG-U", ""}, true, "/dev/ttyUSB2 Velmora USB Kx4 (busy)", 0, 1}));

// A path with no trailing number is rejected, so such devices never reach the list.
TEST(PortNaming, DevicesWithoutANumberAreNotPorts) {
    CommPortInfo e;
    EXPECT_FALSE(DescribeSystemPort({"/dev/console", true, "Console", ""}, &e));
    EXPECT_FALSE(DescribeSystemPort({"/dev/ttyUSB", true, "USB Serial", ""}, &e));
}

// ---- Windows port names and the cable's name in the system's device list ----

struct ComNameCase {
    std::string name;
    bool isPort;
    uint32_t number;
};

class ComPortName : public ::testing::TestWithParam<ComNameCase> {};

// The number is checked only when the name is accepted, so rejected cases need no defined output.
TEST_P(ComPortName, OnlyComAndItsNumberArePorts) {
    uint32_t number = 0;
    EXPECT_EQ(ComPortNumberOf(GetParam().name, &number), GetParam().isPort);
    if (GetParam().isPort) EXPECT_EQ(number, GetParam().number);
}

// Only upper-case COM followed by nothing but digits is accepted, and a run of digits this long is
// rejected as well.
INSTANTIATE_TEST_SUITE_P(Cases, ComPortName,
                         ::testing::Values(ComNameCase{"COM3", true, 3}, ComNameCase{"COM10", true, 10},
                                           ComNameCase{"COM256", true, 256},
                                           // Printer ports share the device class.
                                           ComNameCase{"LPT1", false, 0}, ComNameCase{"COM", false, 0},
                                           ComNameCase{"COMx", false, 0}, ComNameCase{"COM3x", false, 0},
                                           ComNameCase{"com3", false, 0}, ComNameCase{"", false, 0},
                                           ComNameCase{"COM1234567890", false, 0}));

struct CableNameCase {
    SystemPort port;
    std::string listName;
};

class CableListName : public ::testing::TestWithParam<CableNameCase> {};

// CableDeviceListName gives the name the maker's cable should carry in the system device list, or
// an empty string when there is nothing to rename; whatever it returns must fit a description.
TEST_P(CableListName, CarriesTheCablesMarkAndItsPort) {
    const std::string name = CableDeviceListName(GetParam().port);
    EXPECT_EQ(name, GetParam().listName);
    EXPECT_LE(name.size(), kPortDescriptionChars);
}

// A 72-character mark, too long to fit after the new name whole.
const std::string kLongMark = "[" + std::string(70, 'm') + "]";

// In the long-mark case the result is the 12 characters before the mark, the first 45 characters
// of the mark (64 - 12 - 7) and the 7-character port part, 64 characters in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, CableListName,
    ::testing::Values(
        CableNameCase{{"COM5", true, "Velmora USB Cable [A12] (COM5)", kCableId}, "Velmora WQA [A12] (COM5)"},
        CableNameCase{{"COM5", true, "Velmora USB Cable (COM5)", kCableId}, "Velmora WQA (COM5)"},
        // A cable renamed before keeps its name: discovery has nothing to change then.
        CableNameCase{{"COM5", true, "Velmora WQA [A12] (COM5)", kCableId}, "Velmora WQA [A12] (COM5)"},
        // The new name is as short as a description; the mark gives way, the port's part stays.
        CableNameCase{{"COM5", true, "Velmora USB Cable " + kLongMark, kCableId},
                      "Velmora WQA " + kLongMark.substr(0, 64 - 12 - 7) + " (COM5)"},
        // Not the cable, or nothing to go on: no new name.
        CableNameCase{{"COM5", true, "Velmora USB Cable", "USB\\VID_0403&PID_6001\\VELMORA_WQA"}, ""},
        CableNameCase{{"COM5", true, "MaxStream PKG-U (COM5)", ""}, ""},
        CableNameCase{{"COM5", false, "", kCableId}, ""}));

// Listed ports are described and sorted first, and a probed one is appended after the sort, so
// COM1 follows COM10 instead of leading.
TEST(PortEnumComNames, ListedComPortsSortByNumberAndProbedOnesFollow) {
    const SystemPort listed[] = {{"COM10", true, "USB Serial Port (COM10)", ""}, {"COM3", true, "", ""}};
    CommPortInfo entries[4];
    uint32_t count = 0;
    // Each listed port must be accepted, and count grows only as entries are written.
    for (const SystemPort& port : listed) ASSERT_TRUE(DescribeSystemPort(port, &entries[count++]));
    SortPorts(entries, count);
    DescribeProbedPort("COM1", 1, false, &entries[count++]);
    // These descriptions start with their port name, so FormatPortList prints each description
    // alone on its line.
    EXPECT_EQ(FormatPortList(entries, count),
              "COM3 Communications Port\nCOM10 USB Serial Port\nCOM1 Communications Port\n");
}

struct BusyCase {
    std::size_t length;
    std::string tail;
};

class BusyMark : public ::testing::TestWithParam<BusyCase> {};

// The starting text is 13 characters of path and space plus length - 13 letters. At 20 the mark
// fits whole, at 57 it reaches exactly 64, and at 60 only " (bu" fits. At 64 nothing is added,
// though busy is still set.
TEST_P(BusyMark, StaysWithinSixtyFourCharacters) {
    CommPortInfo e;
    e.name = "/dev/ttyUSB0";
    std::string before = "/dev/ttyUSB0 " + std::string(GetParam().length - 13, 'a');
    std::strcpy(e.description, before.c_str());
    MarkPortBusy(&e);
    std::string after = e.description;
    EXPECT_EQ(e.busy, 1);
    EXPECT_EQ(after.size(), std::min<std::size_t>(64, before.size() + 7));
    EXPECT_EQ(after.substr(after.size() - GetParam().tail.size()), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyMark,
                         ::testing::Values(BusyCase{20, "a (busy)"}, BusyCase{57, "a (busy)"}, BusyCase{60, "a (bu"},
                                           BusyCase{64, "aaaa"}));

// ---- What udev tells about a device ----

struct PropertiesCase {
    std::map<std::string, std::string> properties;
    std::map<std::string, std::string> usbAttributes;
    std::string friendlyName;
    std::string instanceId;
};

// The lambda keeps a reference to the map, so the map must outlive the lookup; here the maps live
// in the test parameter for the whole test.
PortPropertyLookup From(const std::map<std::string, std::string>& values) {
    // An unknown key gives nullptr, which the functions under test read as an absent value.
    return [&values](const char* name) -> const char* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

class UdevNaming : public ::testing::TestWithParam<PropertiesCase> {};

// The first map holds the device properties from udev, and the second holds the USB device's own
// attributes, which are used when the first is empty.
TEST_P(UdevNaming, FriendlyNameAndInstanceId) {
    const PropertiesCase& c = GetParam();
    EXPECT_EQ(FriendlyNameFromProperties(From(c.properties), From(c.usbAttributes)), c.friendlyName);
    EXPECT_EQ(InstanceIdFromProperties(From(c.properties), From(c.usbAttributes)), c.instanceId);
}

// Encoded values have \x20 turned into spaces and are preferred to the plain ones, and a vendor
// value that is only the hex id gives way to the database name. In the instance id, hex ids are
// upper-cased, a missing serial leaves it ending in a backslash, and spaces in a serial become
// underscores. The third friendly name holds the vendor once, though the model already begins with
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UdevNaming,
    ::testing::Values(
        PropertiesCase{{{"ID_BUS", "usb"},
                        {"ID_VENDOR_ID", "0403"},
                        {"ID_MODEL_ID", "6001"},
                        {"ID_VENDOR_ENC", "FTDI"},
                        {"ID_MODEL_ENC", "FT232R\\x20USB\\x20UART"},
                        {"ID_MODEL", "FT232R_USB_UART"},
                        {"ID_MODEL_FROM_DATABASE", "FT232 Serial (UART) IC"},
                        {"ID_SERIAL_SHORT", "A6008isP"}},
                       {},
                       "FTDI FT232R USB UART",
                       "USB\\VID_0403&PID_6001\\A6008isP"},
        // Without string descriptors udev shows the ids; the database names the device instead.
        PropertiesCase{{{"ID_BUS", "usb"},
                        {"ID_VENDOR_ID", "1a86"},
                        {"ID_MODEL_ID", "7523"},
                        {"ID_VENDOR_ENC", "1a86"},
                        {"ID_MODEL_ENC", "USB2.0-Serial"},
                        {"ID_VENDOR_FROM_DATABASE", "QinHeng Electronics"},
                        {"ID_MODEL_FROM_DATABASE", "CH340 serial converter"}},
                       {},
                       "QinHeng Electronics USB2.0-Serial",
                       "USB\\VID_1A86&PID_7523\\"},
        PropertiesCase{{{"ID_BUS", "usb"},
                        {"ID_VENDOR_ID", "0403"},
                        {"ID_MODEL_ID", "ee18"},
                        {"ID_VENDOR", "MaxStream"},
                        {"ID_MODEL", "MaxStream_PKG-U"},
                        {"ID_SERIAL_SHORT", "MS123"}},
                       {},
                       "MaxStream PKG-U",
                       "USB\\VID_0403&PID_EE18\\MS123"},
        // No udev database (a container, udevd not running): the USB device's own attributes.
        PropertiesCase{{},
                       {{"idVendor", "0403"},
                        {"idProduct", "6a2c"},
                        {"manufacturer", "Velmora Devices"},
                        {"product", "USB Cable [B7]"},
                        {"serial", "VELMORA WQA 7"}},
                       "Velmora Devices USB Cable [B7]",
                       "USB\\VID_0403&PID_6A2C\\VELMORA_WQA_7"},
        // A card on the PCI bus has ids too, but no USB identifier.
        PropertiesCase{{{"ID_BUS", "pci"},
                        {"ID_VENDOR_ID", "0x1415"},
                        {"ID_MODEL_ID", "0xc158"},
                        {"ID_VENDOR_FROM_DATABASE", "Oxford Semiconductor Ltd"},
                        {"ID_MODEL_FROM_DATABASE", "OXPCIe952 Dual Native 950 UART"}},
                       {},
                       "Oxford Semiconductor Ltd OXPCIe952 Dual Native 950 UART",
                       ""},
        PropertiesCase{{}, {}, "", ""}));

// ---- The system ----

TEST(PortProbe, FindsOnlyWhatIsThereOrHeld) {
    // A path that does not exist is absent.
    TempDir dir;
    EXPECT_EQ(ProbePort(dir.file("ttyS3")), ProbeResult::Absent);
    // A pseudo-terminal opens but has no UART behind it.
    ScriptedPeer peer;
    EXPECT_EQ(ProbePort(peer.Path()), ProbeResult::Absent);
    // Held by another program it counts as there (and busy), as a held UART would.
    {
        HeldPort holder(peer.Path());
        // While the holder has the port, the probe's open fails and the port is reported Busy;
        // once the holder's scope ends it is Absent again, so the probe itself leaves nothing
        // claimed.
        EXPECT_EQ(ProbePort(peer.Path()), ProbeResult::Busy);
    }
    EXPECT_EQ(ProbePort(peer.Path()), ProbeResult::Absent);
}

// The second argument points ProbePort at a folder laid out like sysfs, with a type file per port
// name; all three port names link to the same held pseudo-terminal.
TEST(PortProbe, SysfsSaysWhetherAUartIsFittedWithoutOpeningThePort) {
    TempDir dir;
    ScriptedPeer peer;
    HeldPort holder(peer.Path());
    ASSERT_EQ(mkdir(dir.file("sys").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sys/ttyS1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sys/ttyS2").c_str(), 0755), 0);
    // A type of 0 makes the port Absent whatever the open would say; type 4 leaves the verdict to
    // the open, which finds the holder.
    WriteWholeFile(dir.file("sys/ttyS1/type"), "0\n");
    WriteWholeFile(dir.file("sys/ttyS2/type"), "4\n");
    ASSERT_EQ(symlink(peer.Path().c_str(), dir.file("ttyS1").c_str()), 0);
    ASSERT_EQ(symlink(peer.Path().c_str(), dir.file("ttyS2").c_str()), 0);
    ASSERT_EQ(symlink(peer.Path().c_str(), dir.file("ttyS3").c_str()), 0);
    std::string sys = dir.file("sys");
    // Forbidden or held, an unfitted port is still not there.
    EXPECT_EQ(ProbePort(dir.file("ttyS1"), sys.c_str()), ProbeResult::Absent);
    EXPECT_EQ(ProbePort(dir.file("ttyS2"), sys.c_str()), ProbeResult::Busy);
    // No sysfs entry: the open decides.
    EXPECT_EQ(ProbePort(dir.file("ttyS3"), sys.c_str()), ProbeResult::Busy);
}

// PortIsBusy reports the error of its failed attempt through err; an exclusive holder makes that
// error EWOULDBLOCK.
TEST(PortBusy, AnExclusiveHolderMakesThePortBusyAndItsCloseFreesIt) {
    ScriptedPeer peer;
    int err = -1;
    EXPECT_FALSE(PortIsBusy(peer.Path(), &err));
    {
        HeldPort holder(peer.Path());
        EXPECT_TRUE(PortIsBusy(peer.Path(), &err));
        EXPECT_EQ(err, EWOULDBLOCK);
    }
    // Closing the holder frees the port, and the last HeldPort's own open expectation checks that
    // testing left no claim behind.
    EXPECT_FALSE(PortIsBusy(peer.Path(), &err));
    // Testing the port must not leave it claimed: the driver can still have it.
    HeldPort again(peer.Path());
}

// The fixture for CommPortEnum. SetUp points the context's log and probe folder at the temporary
// directory. count starts at full capacity because the call reads it as the room available and
// writes back how many entries it filled.
class PortEnum : public ::testing::Test {
protected:
    void SetUp() override {
        context.log = &log;
        context.probeFolder = dir.path();
    }
    std::string LogText() const { return ReadWholeFile(log.Path()); }
    // A device node stand-in that opens and locks like a free port.
    std::string FreeNode(const std::string& name) {
        WriteWholeFile(dir.file(name), "");
        return dir.file(name);
    }
    // A name in the probe folder for a pseudo-terminal.
    std::string Link(const std::string& name, const std::string& target) {
        // A failed symlink is reported with errno's text, but the test carries on.
        EXPECT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0) << std::strerror(errno);
        return dir.file(name);
    }
    void SystemLists(std::vector<SystemPort> ports, bool haveList = true) {
        // The list is captured by value, so it stays valid however long the context keeps the
        // callback. listCalls counts the calls, and the return value tells CommPortEnum whether a
        // system list was available.
        context.listDevices = [this, ports, haveList](std::vector<SystemPort>* out) {
            ++listCalls;
            *out = ports;
            return haveList;
        };
    }

    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_TRACE, true};
    CommPortEnumContext context;
    CommPortInfo entries[kCommPortListCapacity];
    uint32_t count = kCommPortListCapacity;
    // Counts device-list calls, so the tests can show that early failures never ask for the list.
    int listCalls = 0;
};

// The listed ports sort by family, then number: ttyS3, ttyS10, ttyUSB0. The probed ttyS1 is
// appended after them rather than placed before ttyS3.
TEST_F(PortEnum, ListedPortsAreSortedAndScannedOnesFollowThem) {
    std::string s10 = FreeNode("ttyS10");
    std::string s3 = FreeNode("ttyS3");
    std::string usb0 = FreeNode("ttyUSB0");
    ScriptedPeer s1Peer;
    std::string s1 = Link("ttyS1", s1Peer.Path());
    // Holding ttyS1's pseudo-terminal is what makes the probe find it, as Busy.
    HeldPort holder(s1Peer.Path());
    // The listed ttyS3 is not probed a second time.
    SystemLists({{s10, false, "", ""}, {usb0, true, "FTDI FT232R USB UART", ""}, {s3, false, "", ""}});

    // A last argument of 1 asks for the probe folder to be scanned; the return value and count
    // both give the number of entries.
    ASSERT_EQ(CommPortEnum(&context, entries, &count, 1), 4);
    ASSERT_EQ(count, 4u);
    EXPECT_THAT(Names(entries, count), ElementsAreArray({s3, s10, usb0, s1}));
    EXPECT_EQ(entries[3].number, 1u);
    EXPECT_EQ(entries[3].busy, 1);
    // Long temporary paths push the description past 64 characters, so the expectation cuts it the
    // same way.
    EXPECT_EQ(std::string(entries[3].description), (s1 + " Communications Port (busy)").substr(0, 64));
    EXPECT_EQ(entries[1].busy, 0);
    // After the path and a space, a listed port's own name follows.
    EXPECT_EQ(std::string(entries[2].description).substr(usb0.size()), " FTDI FT232R USB UART");
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].directLink, 1) << i;
        EXPECT_EQ(entries[i].genericAdapter, 1) << i;
    }
    EXPECT_THAT(LogText(), HasSubstr("TovoSerial: CommPortEnum found 4 ports ("));
}

// The held listed modem is reported busy with the error from its failed exclusive open. With a
// last argument of 0, the held ttyS2 in the probe folder is never looked at.
TEST_F(PortEnum, AHeldListedPortIsMarkedBusyAndWithoutTheScanNothingIsProbed) {
    ScriptedPeer peer;
    ScriptedPeer probed;
    std::string modem = Link("ttyUSB3", peer.Path());
    Link("ttyS2", probed.Path());
    HeldPort holder(peer.Path());
    HeldPort other(probed.Path());
    SystemLists({{modem, true, "MaxStream PKG-U", ""}});

    ASSERT_EQ(CommPortEnum(&context, entries, &count, 0), 1);
    EXPECT_EQ(entries[0].number, 3u);
    EXPECT_EQ(entries[0].busy, 1);
    // A radio modem is renamed and gets directLink 0, and the busy mark still ends the text.
    EXPECT_EQ(std::string(entries[0].description), (modem + " Velmora USB Kx4 (busy)").substr(0, 64));
    EXPECT_EQ(entries[0].directLink, 0);
    EXPECT_THAT(LogText(), HasSubstr("CommPortEnum found " + modem + " busy (error " +
                                     std::to_string(EWOULDBLOCK) + ")"));
}

// When the device-list callback reports no list, probing happens even with a last argument of 0:
// the dangling ttyS0 link is not listed, but the held ttyS15 is.
TEST_F(PortEnum, WithoutADeviceListTheProbeRunsAnyway) {
    ScriptedPeer peer;
    Link("ttyS15", peer.Path());
    Link("ttyS0", dir.file("nothing-here"));
    HeldPort holder(peer.Path());
    SystemLists({}, false);
    ASSERT_EQ(CommPortEnum(&context, entries, &count, 0), 1);
    EXPECT_EQ(entries[0].name, dir.file("ttyS15"));
    EXPECT_EQ(entries[0].number, 15u);
}

// A stale name in entries[0] shows that the array is cleared even when nothing qualifies; the
// listed console has no number and is dropped.
TEST_F(PortEnum, NothingFoundIsZeroAndAClearedList) {
    entries[0].name = "left over";
    SystemLists({{dir.file("console"), true, "Console", ""}});
    ASSERT_EQ(CommPortEnum(&context, entries, &count, 1), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(entries[0].name, "");
    EXPECT_EQ(FormatPortList(entries, count), "No Comm Ports Found\n");
}

TEST_F(PortEnum, TheListStopsAtItsCapacity) {
    std::vector<SystemPort> many;
    // Names are added in descending order, ttyUSB19 first, so which sixteen survive shows that
    // entries are taken in the order the system gives them, before sorting.
    for (int i = 0; i < 20; ++i) many.push_back({FreeNode("ttyUSB" + std::to_string(19 - i)), false, "", ""});
    SystemLists(many);
    ASSERT_EQ(CommPortEnum(&context, entries, &count, 1), 16);
    EXPECT_EQ(count, 16u);
    // The first sixteen the system gave, sorted: ttyUSB4..ttyUSB19.
    EXPECT_EQ(entries[0].name, dir.file("ttyUSB4"));
    EXPECT_EQ(entries[15].name, dir.file("ttyUSB19"));
}

// With no room, or with entries or count missing, the call returns an error before asking for the
// system list, and neither the array nor count changes.
TEST_F(PortEnum, MissingArgumentsAndNoRoomTouchNothing) {
    SystemLists({{FreeNode("ttyUSB0"), false, "", ""}});
    entries[0].name = "untouched";
    count = 0;
    EXPECT_EQ(CommPortEnum(&context, entries, &count, 1), status::port::kListNoRoom);
    EXPECT_EQ(CommPortEnum(&context, nullptr, &count, 1), status::kMissingArgument);
    EXPECT_EQ(CommPortEnum(&context, entries, nullptr, 1), status::kMissingArgument);
    EXPECT_EQ(listCalls, 0);
    EXPECT_EQ(entries[0].name, "untouched");
    EXPECT_EQ(count, 0u);
    // The two negative status values are pinned here as well.
    EXPECT_EQ(status::port::kListNoRoom, -11);
    EXPECT_EQ(status::kMissingArgument, -10);
}

// A description is cut to 64 characters, so the 81-character path cannot appear in it. The list
// then prints the path, a colon and the description, while a description that starts with its own
// path is printed alone.
TEST(PortList, FormatKeepsEveryPathNameable) {
    CommPortInfo e[2];
    DescribeProbedPort("/dev/ttyS0", 0, false, &e[0]);
    std::string longPath = "/tmp/" + std::string(70, 'p') + "/ttyS1";
    DescribeProbedPort(longPath, 1, true, &e[1]);
    EXPECT_EQ(FormatPortList(e, 2), "/dev/ttyS0 Communications Port\n" + longPath + ": " +
                                        std::string(e[1].description) + "\n");
}

// The machine the tests run on may have no serial device at all, and no udev database: the real
// walk must still come back cleanly.
TEST(PortEnumLive, TheSystemsOwnListComesBackCleanly) {
    // With a null context, CommPortEnum uses the system's own list, probe and simulator folder.
    std::vector<SystemPort> ports;
    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_TRACE, true};
    ListSystemPorts(&ports, &log);
    // Every path the walk returns lies under /dev/.
    for (const auto& p : ports) EXPECT_EQ(p.path.rfind("/dev/", 0), 0u) << p.path;

    CommPortInfo entries[kCommPortListCapacity];
    uint32_t count = kCommPortListCapacity;
    int32_t rc = CommPortEnum(nullptr, entries, &count, 0);
    ASSERT_GE(rc, 0);
    // A non-negative return equals the count written back.
    EXPECT_EQ(static_cast<uint32_t>(rc), count);
    // Simulators the user has running (other tests' too) follow the hardware.
    uint32_t real = 0;
    while (real < count && !entries[real].simulated) ++real;
    // The hardware entries, those before the first simulated one, must each start their
    // description with the first 64 characters of their name and be in PortOrderLess order.
    for (uint32_t i = 0; i < real; ++i) {
        EXPECT_EQ(std::string(entries[i].description).rfind(entries[i].name.substr(0, 64), 0), 0u);
        if (i > 0) {
            EXPECT_FALSE(PortOrderLess(entries[i], entries[i - 1]));
        }
    }
    // Every entry from the first simulated one on must be simulated, so simulators never sit among
    // the hardware.
    for (uint32_t i = real; i < count; ++i) {
        EXPECT_EQ(entries[i].simulated, 1) << entries[i].name;
        EXPECT_EQ(std::string(entries[i].description).rfind("Simulated ", 0), 0u) << entries[i].description;
    }
}

// ---- Simulated instruments ----

SimAnnouncement Simulated(const std::string& port, int32_t pid = static_cast<int32_t>(getpid())) {
    // The default pid is this test process, which is running, so the announcement counts as live.
    SimAnnouncement a;
    a.pid = pid;
    a.port = port;
    a.family = "HQ";
    a.product = "Hendle";
    a.version = "1.50";
    return a;
}

// A process number that nothing has: a child that has ended and been reaped.
int32_t GonePid() {
    // The child exits at once and waitpid reaps it, so the pid belongs to a process that has ended
    // rather than to a zombie.
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return static_cast<int32_t>(pid);
}

struct SimTextCase {
    SimAnnouncement simulator;
    bool busy;
    std::string description;
};

class SimulatedPortText : public ::testing::TestWithParam<SimTextCase> {};

// The same announcement is checked twice: as text from SimulatedPortDescription, and as a full
// entry from DescribeSimulatedPort, which also sets the name, the flags and directLink from the
// radio field.
TEST_P(SimulatedPortText, SaysWhatItIsAndStaysWithinSixtyFourCharacters) {
    const SimTextCase& c = GetParam();
    const std::string text = SimulatedPortDescription(c.simulator, c.busy);
    EXPECT_EQ(text, c.description);
    EXPECT_LE(text.size(), kPortDescriptionChars);
    CommPortInfo e;
    DescribeSimulatedPort(c.simulator, c.busy, &e);
    EXPECT_EQ(std::string(e.description), c.description);
    EXPECT_EQ(e.name, c.simulator.port);
    EXPECT_EQ(e.simulated, 1);
    EXPECT_EQ(e.busy, c.busy ? 1 : 0);
    EXPECT_EQ(e.directLink, c.simulator.radio ? 0 : 1);
    EXPECT_EQ(e.genericAdapter, 1);
}

SimAnnouncement SimulatedWith(const std::string& port, const std::string& version, bool radio = false) {
    SimAnnouncement a = Simulated(port);
    a.version = version;
    a.radio = radio;
    return a;
}

// Fills the head with the widest product, a family and a version, so that no room is left for a
// path.
SimAnnouncement WidestHead() {
    SimAnnouncement a = Simulated("/tmp/x/port");
    a.product = std::string(kSimProductMaxChars, 'p');
    a.family = "PLIMMOXR";
    a.version = "12.34.56";
    return a;
}

std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// Too long to show whole after the head, so only a tail from a separator on is kept.
const std::string kLongPath = "/tmp/hendle-test-Ab12Cd/a-rather-long-folder-name/ttyHendle";
// One two-byte UTF-8 character.
const std::string kUmlaut = "\xC3\xBC";

// The head of the first cases is 25 characters, so "(", "...", 34 letters and ")" fill exactly 64
// in the 70-letter case. With the 20-character head, 39 bytes are left for the name, and only 19
// two-byte characters fit, 38 bytes. The widest head is 60 characters; when busy it is cut to 57
// so that the 7-character mark fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatedPortText,
    ::testing::Values(
        SimTextCase{Simulated("/tmp/x/port"), false, "Simulated Hendle HQ 1.50 (/tmp/x/port)"},
        SimTextCase{Simulated("/tmp/x/port"), true, "Simulated Hendle HQ 1.50 (/tmp/x/port) (busy)"},
        SimTextCase{SimulatedWith("/tmp/x/port", "", true), false, "Simulated Hendle HQ (/tmp/x/port)"},
        // Too long a path keeps its end from a folder boundary on.
        SimTextCase{Simulated(kLongPath), false, "Simulated Hendle HQ 1.50 (.../ttyHendle)"},
        SimTextCase{Simulated(kLongPath), true, "Simulated Hendle HQ 1.50 (.../ttyHendle) (busy)"},
        // A name longer than the room shows its end.
        SimTextCase{Simulated("/tmp/" + std::string(70, 'n')), false,
                    "Simulated Hendle HQ 1.50 (..." + std::string(34, 'n') + ")"},
        // A cut never splits a character.
        SimTextCase{SimulatedWith("/" + Repeat(kUmlaut, 30), ""), false,
                    "Simulated Hendle HQ (..." + Repeat(kUmlaut, 19) + ")"},
        // No room for a path at all: what the instrument is still shows whole.
        SimTextCase{WidestHead(), false, "Simulated " + std::string(32, 'p') + " PLIMMOXR 12.34.56"},
        SimTextCase{WidestHead(), true, ("Simulated " + std::string(32, 'p') + " PLIMMOXR 12.34.56").substr(0, 57) +
                                            " (busy)"}));

// Entries 0 and 1 are already filled; AppendSimulatedPorts adds after them up to a capacity of 4
// and returns the new count.
TEST(SimulatedPorts, FollowTheListedOnesInPathOrderAsFarAsThereIsRoom) {
    CommPortInfo e[4];
    DescribeProbedPort("/dev/ttyS0", 0, false, &e[0]);
    DescribeProbedPort("/dev/ttyS1", 1, false, &e[1]);
    // One announcing a port that is listed already is not listed twice.
    std::vector<SimAnnouncement> simulators = {Simulated("/tmp/b"), Simulated("/dev/ttyS1"), Simulated("/tmp/a"),
                                               Simulated("/tmp/c")};
    auto busy = [](const std::string& port) { return port == "/tmp/b"; };
    // The announcement repeating /dev/ttyS1 is skipped, and the rest are taken in path order, so
    // /tmp/a and /tmp/b fill the two free places and /tmp/c finds no room.
    ASSERT_EQ(AppendSimulatedPorts(simulators, busy, e, 2, 4), 4u);
    EXPECT_THAT(Names(e, 4), ElementsAreArray({"/dev/ttyS0", "/dev/ttyS1", "/tmp/a", "/tmp/b"}));
    EXPECT_EQ(e[1].simulated, 0);
    EXPECT_EQ(e[2].busy, 0);
    EXPECT_EQ(e[3].busy, 1);
    EXPECT_EQ(std::string(e[3].description), "Simulated Hendle HQ 1.50 (/tmp/b) (busy)");
    // With the list already full nothing is added, and a null busy test is accepted.
    EXPECT_EQ(AppendSimulatedPorts(simulators, nullptr, e, 4, 4), 4u);
}

TEST(SimulatedPorts, TheCommandLineListShowsTheirPathOnce) {
    CommPortInfo e[2];
    DescribeSimulatedPort(Simulated("/tmp/x/port"), false, &e[0]);
    DescribeSimulatedPort(Simulated(kLongPath), true, &e[1]);
    // The short path shows inside its description, so only the description is printed; the long
    // one was shortened to .../ttyHendle, so the full path comes first.
    EXPECT_EQ(FormatPortList(e, 2), "Simulated Hendle HQ 1.50 (/tmp/x/port)\n" + kLongPath +
                                        ": Simulated Hendle HQ 1.50 (.../ttyHendle) (busy)\n");
}

// Sets an environment variable for as long as it lives.
class ScopedEnv {
public:
    // Saves any earlier value before overwriting it. The name is kept as a pointer, so it must
    // outlive the object, as the string literal used here does.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Puts the earlier value back, or removes the variable if there was none.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Adds a private simulator folder to the PortEnum fixture; its 0700 mode matters because
// enumeration skips a folder that others may write to.
class SimulatorEnum : public PortEnum {
protected:
    void SetUp() override {
        PortEnum::SetUp();
        ASSERT_EQ(mkdir(sims.c_str(), 0700), 0);
        context.simulatorFolder = sims;
    }
    // An announcement in the folder, of a port linked to a pseudo-terminal that lives as long as the test.
    std::string Announce(const std::string& file, const std::string& portName, int32_t pid = getpid()) {
        // Each announcement gets its own pseudo-terminal, kept alive in peers until the fixture
        // goes, and a link to it under the temporary directory serves as the announced port.
        peers.emplace_back(std::make_unique<ScriptedPeer>());
        std::string port = dir.file(portName);
        EXPECT_EQ(symlink(peers.back()->Path().c_str(), port.c_str()), 0) << std::strerror(errno);
        // The file is written with FormatSimAnnouncement, the same form the enumeration reads
        // back.
        WriteWholeFile(sims + "/" + file, FormatSimAnnouncement(Simulated(port, pid)));
        return port;
    }
    bool Exists(const std::string& file) const { return access((sims + "/" + file).c_str(), F_OK) == 0; }

    std::string sims = dir.file("sims");
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
};

// The expected order is the listed ttyUSB0, the probed ttyS1, then the simulators sorted by path,
// simA before simB, although simB was announced first.
TEST_F(SimulatorEnum, SimulatorsFollowTheListedAndTheProbedPorts) {
    std::string usb0 = FreeNode("ttyUSB0");
    ScriptedPeer probed;
    std::string s1 = Link("ttyS1", probed.Path());
    HeldPort holder(probed.Path());
    SystemLists({{usb0, false, "", ""}});
    std::string b = Announce("100.sim", "simB");
    std::string a = Announce("101.sim", "simA");
    // An updater has the second one open.
    HeldPort updater(b);

    ASSERT_EQ(CommPortEnum(&context, entries, &count, 1), 4);
    EXPECT_THAT(Names(entries, count), ElementsAreArray({usb0, s1, a, b}));
    EXPECT_EQ(std::string(entries[2].description), SimulatedPortDescription(Simulated(a), false));
    // Only simB's port is held, so only its description carries the busy mark.
    EXPECT_EQ(std::string(entries[3].description), SimulatedPortDescription(Simulated(b), true));
    EXPECT_EQ(entries[2].simulated, 1);
    EXPECT_EQ(entries[3].busy, 1);
    EXPECT_EQ(entries[1].simulated, 0);
    // Each listed simulator is logged with its description.
    EXPECT_THAT(LogText(), HasSubstr("CommPortEnum lists \"" + SimulatedPortDescription(Simulated(a), false)));
}

// Ten files, one good. 2.sim names an ended process, 3.sim and 4.sim name a missing port and a
// plain file, 5.sim holds only a pid and a port, and 6.sim runs past the size limit. 7.sim is a
// FIFO, 8.sim is a link out of the folder, and the last two names do not end in .sim.
TEST_F(SimulatorEnum, StaleMalformedAndForeignAnnouncementsAreNotListed) {
    SystemLists({});
    std::string live = Announce("1.sim", "live");
    Announce("2.sim", "gone", GonePid());
    // The process runs, but its port is gone (or never was a terminal).
    WriteWholeFile(sims + "/3.sim", FormatSimAnnouncement(Simulated(dir.file("no-port"))));
    WriteWholeFile(sims + "/4.sim", FormatSimAnnouncement(Simulated(FreeNode("plain-file"))));
    WriteWholeFile(sims + "/5.sim", "pid=1\nport=/dev/null\n");
    WriteWholeFile(sims + "/6.sim", FormatSimAnnouncement(Simulated(live)) + std::string(5000, '#'));
    ASSERT_EQ(mkfifo((sims + "/7.sim").c_str(), 0600), 0);  // must not hang the list
    WriteWholeFile(dir.file("elsewhere"), FormatSimAnnouncement(Simulated(live)));
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (sims + "/8.sim").c_str()), 0);
    WriteWholeFile(sims + "/.9.sim.Ab12Cd", FormatSimAnnouncement(Simulated(live)));
    WriteWholeFile(sims + "/9.txt", FormatSimAnnouncement(Simulated(live)));

    ASSERT_EQ(CommPortEnum(&context, entries, &count, 0), 1);
    EXPECT_EQ(entries[0].name, live);
    // Only the one whose process is known to be gone is tidied away.
    EXPECT_FALSE(Exists("2.sim"));
    for (const char* kept : {"1.sim", "3.sim", "4.sim", "5.sim", "6.sim", "7.sim", "8.sim"}) EXPECT_TRUE(Exists(kept)) << kept;
    // The log names each rejected file with its reason, checked here for three of them.
    EXPECT_THAT(LogText(), HasSubstr("2.sim: process "));
    EXPECT_THAT(LogText(), HasSubstr("3.sim: its port " + dir.file("no-port") + " is not there"));
    EXPECT_THAT(LogText(), HasSubstr("6.sim: it is too long"));
}

// Group write permission alone, 0770, is enough for the folder to be skipped; putting back 0700
// and the real path brings the announcement back.
TEST_F(SimulatorEnum, AFolderOthersMayWriteToIsNotRead) {
    SystemLists({});
    Announce("1.sim", "live");
    ASSERT_EQ(chmod(sims.c_str(), 0770), 0);
    EXPECT_EQ(CommPortEnum(&context, entries, &count, 0), 0);
    ASSERT_EQ(chmod(sims.c_str(), 0700), 0);
    // Nor one reached through a link.
    ASSERT_EQ(symlink(sims.c_str(), dir.file("via-link").c_str()), 0);
    context.simulatorFolder = dir.file("via-link");
    // Each call writes count back, so it is reset to full capacity before the next call.
    count = kCommPortListCapacity;
    EXPECT_EQ(CommPortEnum(&context, entries, &count, 0), 0);
    context.simulatorFolder = sims;
    count = kCommPortListCapacity;
    EXPECT_EQ(CommPortEnum(&context, entries, &count, 0), 1);
}

// With 15 hardware ports one place is left, and simA takes it as first in path order; with 16 none
// is left and no simulator is listed.
TEST_F(SimulatorEnum, SimulatorsOnlyTakeTheRoomTheHardwareLeaves) {
    std::vector<SystemPort> real;
    for (int i = 0; i < 15; ++i) real.push_back({FreeNode("ttyUSB" + std::to_string(i)), false, "", ""});
    std::string a = Announce("1.sim", "simA");
    Announce("2.sim", "simB");
    SystemLists(real);
    ASSERT_EQ(CommPortEnum(&context, entries, &count, 0), 16);
    EXPECT_EQ(entries[14].name, dir.file("ttyUSB14"));
    EXPECT_EQ(entries[15].name, a);

    real.push_back({FreeNode("ttyUSB15"), false, "", ""});
    SystemLists(real);
    count = kCommPortListCapacity;
    ASSERT_EQ(CommPortEnum(&context, entries, &count, 0), 16);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(entries[i].simulated, 0) << i;
}

// With a context of its own and an empty simulatorFolder, the call reads no simulators, even
// though one runs in the default folder. A null context uses that folder, found through
// XDG_RUNTIME_DIR, and the simulator comes last.
TEST_F(SimulatorEnum, AMadeUpSystemMeetsNoSimulatorsUnlessItNamesTheirFolder) {
    // The user's own folder, as a simulator would choose it, holds a running one.
    std::string runtime = dir.file("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    ASSERT_EQ(SimulatorAnnouncementFolder(), runtime + "/hendle-sim");
    // The fixture's folder is moved to the default location, so Announce writes there.
    ASSERT_EQ(rename(sims.c_str(), SimulatorAnnouncementFolder().c_str()), 0);
    sims = SimulatorAnnouncementFolder();
    std::string port = Announce("1.sim", "sim");

    context.simulatorFolder.clear();
    SystemLists({});
    EXPECT_EQ(CommPortEnum(&context, entries, &count, 0), 0);

    // The system's own list goes with the user's simulators.
    count = kCommPortListCapacity;
    ASSERT_GE(CommPortEnum(nullptr, entries, &count, 0), 1);
    // Whatever real ports exist, the simulator must be the final entry.
    EXPECT_EQ(entries[count - 1].name, port);
    EXPECT_EQ(entries[count - 1].simulated, 1);
}

}  // namespace

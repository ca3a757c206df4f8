// The setting commands' get mode (mode 0) over any replies, one member at a time or the whole
// snapshot read of DeviceSettings. Input: byte 0 the member (see kMembers; one past the last is
// DeviceSettings), byte 1 the family, byte 2 bit 0 the newer command set, bits 1-2 the tries, bit 3
// every capability (else those of the family and version), bit 4 a radio link, bit 5 reads
// confirmed by agreeing reads, byte 3 the version above 1.00; the rest is the reply script.
//
// Text values are read whole: a value taken is never empty and never its answer's prompt. The radio
// version goes into a buffer of exactly the room the header promises, so one byte too many is seen
// by the sanitizer.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ReplyRig.h"
#include "protocol/DeviceFamily.h"
#include "protocol/DeviceLink.h"
#include "protocol/Identification.h"
#include "protocol/SettingCommands.h"
#include "protocol/Snapshot.h"

namespace {

// A text buffer of capacity bytes on the heap, filled with a marker so a missing terminator shows.
struct TextOut {
    explicit TextOut(std::size_t capacity) : size(capacity), bytes(new char[capacity]) {
        std::memset(bytes.get(), 'x', capacity);
        bytes[capacity - 1] = '\0';
    }
    void CheckTerminated(const char* what) const {
        FUZZ_CHECK(strnlen(bytes.get(), size) < size, std::string(what) + " not terminated");
    }
    std::size_t size;
    std::unique_ptr<char[]> bytes;
};

void CheckTextValue(const std::string& value, const char* what) {
    FUZZ_CHECK(!value.empty(), std::string(what) + " taken empty");
    const std::size_t first = value.find_first_not_of(" \t");
    FUZZ_CHECK(first == std::string::npos || value[first] != '>', std::string(what) + " taken from a prompt");
}

int32_t RunText(int32_t (*member)(DeviceLink*, std::string*, SettingMode), DeviceLink* link, const char* what) {
    std::string out = "unread";
    const int32_t r = member(link, &out, SettingMode::Get);
    if (r == 1) CheckTextValue(out, what);
    return r;
}

template <typename T>
int32_t RunNumber(int32_t (*member)(DeviceLink*, T*, SettingMode), DeviceLink* link) {
    std::unique_ptr<T> value(new T{});
    return member(link, value.get(), SettingMode::Get);
}

int32_t RunFive(int32_t (*member)(DeviceLink*, uint8_t*, SettingMode), DeviceLink* link) {
    std::unique_ptr<uint8_t[]> five(new uint8_t[5]);
    return member(link, five.get(), SettingMode::Get);
}

int32_t RunAdc(DeviceLink* link, int32_t table) {
    std::unique_ptr<uint8_t[]> a(new uint8_t[5]), b(new uint8_t[5]);
    return ADCcalCommand(link, table, a.get(), b.get(), SettingMode::Get);
}

int32_t RunRadio(DeviceLink* link, uint32_t mask) {
    std::unique_ptr<int32_t> channel(new int32_t{}), subchannel(new int32_t{});
    TextOut version(9);
    std::unique_ptr<uint32_t> m(new uint32_t{mask});
    const int32_t r = MSRadioCommand(link, channel.get(), subchannel.get(), version.bytes.get(), SettingMode::Get, m.get());
    if (*m & 0x1000) version.CheckTerminated("radio version");
    return r;
}

constexpr int kMembers = 28;

int32_t RunMember(int member, DeviceLink* link, uint8_t extra) {
    switch (member) {
        case 0: return RunText(NameCommand, link, "name");
        case 1: return RunText(DeviceIDCommand, link, "device id");
        case 2: return RunNumber(ReportCommand, link);
        case 3: return RunFive(DepthCommand, link);
        case 4: return RunText(SiteCommand, link, "site");
        case 5: return RunNumber(LatitudeCommand, link);
        case 6: return RunNumber(LongitudeCommand, link);
        case 7: return RunNumber(TimeZoneCommand, link);
        case 8: return RunText(SNCommand, link, "serial number");
        case 9: return RunNumber(WakeCommand, link);
        case 10: return RunNumber(PADCCommand, link);
        case 11: return RunFive(PortsCommand, link);
        case 12: return RunAdc(link, kAdcTable30);
        case 13: return RunAdc(link, kAdcTable15);
        case 14: return RunNumber(DataParameterCommand, link);
        case 15: return RunText(TovoBuildCommand, link, "build");
        case 16: return RunNumber(TraitCommand, link);
        case 17: return RunText(APNCommand, link, "apn");
        case 18: return RunText(APNUserCommand, link, "apn user");
        case 19: return RunText(APNPasswdCommand, link, "apn password");
        case 20: return RunText(AuthKeyCommand, link, "auth key");
        case 21: return RunText(HostCommand, link, "host");
        case 22: return RunNumber(IPPortCommand, link);
        case 23: return RunNumber(RmodeCommand, link);
        case 24: return RunRadio(link, 0x400);
        case 25: return RunRadio(link, 0x800);
        case 26: return RunRadio(link, 0x1000);
        case 27: return RunRadio(link, 0x1C00 & (static_cast<uint32_t>(extra) << 8 | 0x400));
        default: break;
    }
    DeviceInfo snapshot{};
    SnapshotMask mask = SnapshotMask::All();
    const int32_t r = DeviceSettings(link, &snapshot, &mask, SettingMode::Get);
    if (mask.hasAny(kSetSite)) CheckTextValue(snapshot.siteName, "snapshot site");
    if (mask.hasAny(kSetHost)) CheckTextValue(snapshot.hostName, "snapshot host");
    FUZZ_CHECK(strnlen(snapshot.radioVersion, sizeof snapshot.radioVersion) <= 8, "snapshot radio version");
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int member = data[0] % (kMembers + 1);
    const int family = data[1] % kFamilyCount;
    const uint8_t flags = data[2];
    const std::string_view script(reinterpret_cast<const char*>(data + 4), size - 4);

    DeviceLink link(nullptr);
    fuzzsupport::OpenLink(link, script, 1 + ((flags >> 1) & 3), (flags & 16) ? kLinkRadio : kLinkDirect);
    DeviceInfo& info = link.info;
    info.deviceFamily = static_cast<int8_t>(family);
    info.okStyle = flags & 1;
    info.versionNumber = 100 + data[3];
    SetCapabilities(&link);
    if (flags & 8) info.capMask = 0xFFFFFFFFu;
    link.options.confirmReads = (flags & 32) != 0;

    RunMember(member, &link, data[3]);
    fuzzsupport::CloseLink(link);
    return 0;
}

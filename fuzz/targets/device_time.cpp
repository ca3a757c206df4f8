// DeviceTime over any replies, in both modes, and the identity check and answer of EraseData.
// Input: byte 0 bit 0 an instrument that counts seconds, bit 1 the newer command set, bit 2 set
// mode (else get), bit 3 EraseData instead, bits 4-5 the tries; the rest is the reply script.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ReplyRig.h"
#include "protocol/DeviceFamily.h"
#include "protocol/DeviceLink.h"
#include "protocol/Snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);

    DeviceLink link(nullptr);
    fuzzsupport::OpenLink(link, script, 1 + ((setup >> 4) & 3));
    DeviceInfo& info = link.info;
    info.okStyle = (setup & 2) ? 1 : 0;
    info.deviceFamily = info.okStyle ? kFamilyHendle : kFamilyOrlo;
    info.versionNumber = 158;
    info.capMask = kCapClock | ((setup & 1) ? kCapClockSeconds : 0);
    info.deviceName = "snow1";

    if (setup & 8) {
        const int32_t r = EraseData(&link);
        FUZZ_CHECK(r == 1 || r < 0, "EraseData gave " + std::to_string(r));
    } else if (setup & 4) {
        int32_t seconds = 0;
        const int32_t r = DeviceTime(&link, &seconds, SettingMode::Set);
        FUZZ_CHECK(r == 1 || r < 0, "DeviceTime set gave " + std::to_string(r));
    } else {
        int32_t seconds = 12345;
        const int32_t r = DeviceTime(&link, &seconds, SettingMode::Get);
        FUZZ_CHECK(r == 1 || r < 0, "DeviceTime get gave " + std::to_string(r));
        // The count is seconds since 2000; success with anything else is a wrong clock reported
        // as a right one.
        if (r == 1) FUZZ_CHECK(seconds >= 0, "a clock read as " + std::to_string(seconds) + " seconds since 2000");
        else FUZZ_CHECK(seconds == -1, "a failed read left " + std::to_string(seconds));
    }
    fuzzsupport::CloseLink(link);
    return 0;
}

// VerCommand and ParseShowCommand over any replies. Input: the first byte chooses the set-up
// (bit 0 the mode of VerCommand, bits 1-2 the tries, bit 3 an instrument of the oldest Orlo
// generation, bit 4 ParseShowCommand asked for the name only, bit 5 a radio link); the rest is
// the reply script.
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/DeviceFamily.h"
#include "protocol/DeviceLink.h"
#include "protocol/Identification.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ReplyRig.h"

namespace {

void CheckIdentity(const DeviceInfo& info) {
    FUZZ_CHECK(info.deviceFamily >= 0 && info.deviceFamily < kFamilyCount, "deviceFamily " + std::to_string(info.deviceFamily));
    FUZZ_CHECK(info.okStyle <= 1, "okStyle " + std::to_string(info.okStyle));
    FUZZ_CHECK(strnlen(info.versionText, sizeof info.versionText) <= 20, "versionText not terminated within 20");
    FUZZ_CHECK(strnlen(info.typeName, sizeof info.typeName) < sizeof info.typeName, "typeName not terminated");
    FUZZ_CHECK(info.deviceName.find_first_of("\r\n") == std::string::npos, "deviceName holds a line break");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
    const int32_t mode = setup & 1;
    const uint32_t tries = 1 + ((setup >> 1) & 3);
    const bool oldOrlo = (setup & 8) != 0;
    const bool nameOnly = (setup & 16) != 0;
    const uint8_t kind = (setup & 32) ? kLinkRadio : kLinkDirect;

    DeviceLink link(nullptr);
    fuzzsupport::OpenLink(link, script, tries, kind);
    if (oldOrlo) {
        link.info.deviceFamily = kFamilyOrlo;
        link.info.okStyle = 0;
    }

    if (nameOnly) {
        std::string name = "unread";
        const int32_t r = ParseShowCommand(&link, &name);
        if (r == 1) FUZZ_CHECK(!name.empty() && name.find_first_of("\r\n") == std::string::npos, "name not one line");
        if (r != 1) FUZZ_CHECK(name.empty(), "a failed name read left a name");
    } else {
        const int32_t r = VerCommand(&link, mode);
        if (r == 1) {
            CheckIdentity(link.info);
        } else if (!oldOrlo) {
            FUZZ_CHECK(r < 0, "VerCommand gave " + std::to_string(r));
            FUZZ_CHECK(link.info.deviceFamily == kFamilyUnknown, "a failed identification left a family");
        }
    }
    CheckIdentity(link.info);
    fuzzsupport::CloseLink(link);
    return 0;
}

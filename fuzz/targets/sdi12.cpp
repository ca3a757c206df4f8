// The SDI-12 link over any replies of the sensor (through the reader). Input: byte 0 bits 0-2 the
// tries (1-5; 0 also tried), bit 3 a single SDISendCommand into a buffer of byte 1's size instead
// of the update's round; the rest is the reply script. The round is what an update does to a
// sensor: read its identity, version, type, serial number and calibration, convert an old
// calibration, and write it all back.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ReplyRig.h"
#include "protocol/DeviceLink.h"
#include "protocol/Sdi12Link.h"

namespace {

template <std::size_t N>
void CheckTerminated(const char (&text)[N], const char* what) {
    FUZZ_CHECK(strnlen(text, N) < N, std::string(what) + " not terminated");
}

void CheckLink(const Sdi12Link& s) {
    CheckTerminated(s.identity, "identity");
    CheckTerminated(s.calibration, "calibration");
    CheckTerminated(s.calibration2, "calibration2");
    CheckTerminated(s.serialNumber, "serial number");
    CheckTerminated(s.reply, "reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t setup = data[0];
    const std::string_view script(reinterpret_cast<const char*>(data + 2), size - 2);

    DeviceLink link(nullptr);
    fuzzsupport::OpenLink(link, script, 1);
    Sdi12Link sdi(nullptr, &link);
    sdi.tries = setup & 7;
    if (sdi.tries > 5) sdi.tries = 5;

    if (setup & 8) {
        const uint32_t capacity = data[1];
        std::unique_ptr<char[]> out(new char[capacity ? capacity : 1]);
        uint32_t got = capacity;
        uint32_t elapsed = 0;
        const int32_t r = SDISendCommand(&sdi, "0I!", capacity ? out.get() : nullptr, &got, &elapsed);
        if (capacity > 0) {
            FUZZ_CHECK(got < capacity, "copied " + std::to_string(got) + " into " + std::to_string(capacity));
            FUZZ_CHECK(strnlen(out.get(), capacity) < capacity, "reply not terminated");
        }
        (void)r;
    } else {
        SDIGetSensorInfo(&sdi);
        CheckLink(sdi);
        FUZZ_CHECK(IsSdi12Address(static_cast<unsigned char>(sdi.address)),
                   "address " + std::to_string(static_cast<unsigned char>(sdi.address)));
        SDIConvertCalibration(&sdi);
        CheckLink(sdi);
        SDISetSensorInfo(&sdi);
        CheckLink(sdi);
    }
    fuzzsupport::CloseLink(link);
    return 0;
}

// The session's own reading of an instrument over any replies: the capture of a family's
// settings one command at a time (GetInstInfo), the firmware check, the battery, the serial
// number. Input: byte 0 the type row (byte % 26), byte 1 bit 0 reads confirmed by a second read,
// bits 1-2 the tries, bits 3-4 what to do (0 the capture, 1 firmware check and battery, 2 serial
// number, 3 all of them); the rest is the reply script.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ReplyRig.h"
#include "session/InstrumentSession.h"
#include "session/SettingsCapture.h"

namespace {

template <std::size_t N>
void CheckText(const char (&text)[N], const char* what) {
    FUZZ_CHECK(strnlen(text, N) < N, std::string(what) + " not terminated");
}

void CheckSettings(const InstrumentSettings& s) {
    CheckText(s.serialNumber, "serial number");
    CheckText(s.config, "config");
    CheckText(s.fvals, "fvals");
    CheckText(s.uvals, "uvals");
    CheckText(s.adc, "adc");
    CheckText(s.sample, "sample");
    CheckText(s.usage, "usage");
    CheckText(s.adccal, "adccal");
    CheckText(s.sys, "sys");
    CheckText(s.pcUnits, "pcUnits");
    CheckText(s.name, "name");
    CheckText(s.adc15, "adc15");
    CheckText(s.adc30, "adc30");
    for (const auto& slot : s.calibration) CheckText(slot, "calibration");
    CheckText(s.location, "location");
    CheckText(s.chai, "chai");
    CheckText(s.extCal, "extCal");
    CheckText(s.tadj, "tadj");
    CheckText(s.hadj, "hadj");
    CheckText(s.calprefs, "calprefs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int row = data[0] % 26;
    const uint8_t flags = data[1];
    const std::string_view script(reinterpret_cast<const char*>(data + 2), size - 2);
    const int what = (flags >> 3) & 3;

    InstrumentSession session(nullptr);
    session.confirmTransfers = (flags & 1) != 0;
    fuzzsupport::OpenSession(session, row, script, 1 + ((flags >> 1) & 3));
    // What identification would have found; the capture consults the family and version.
    session.link.info.okStyle = 1;
    session.link.info.versionNumber = 158;

    if (what == 0 || what == 3) {
        if (!IsLoggerRow(row)) {
            const InstrumentMask mask = InstrumentMaskForRow(row, 999, 158);
            GetInstInfo(&session, mask ? mask : InstrumentMask::All());
            CheckSettings(session.settings);
        }
    }
    if (what == 1 || what == 3) {
        DPCheckFirmware(&session, (flags & 32) != 0);
        // Any reading is safe here: one below 10 % (a negative one too) stops the update.
        int32_t percent = -5;
        DPCheckBattery(&session, &percent);
    }
    if (what == 2 || what == 3) {
        char serial[16];
        std::memset(serial, 'x', sizeof serial);
        const int32_t r = DPReadSerialNumber(&session, serial, sizeof serial);
        if (r == 1) FUZZ_CHECK(strnlen(serial, sizeof serial) < sizeof serial, "serial number not terminated");
    }
    fuzzsupport::CloseLink(session.link);
    return 0;
}

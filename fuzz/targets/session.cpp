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
#include "session/SettingsFile.h"

namespace {

// Whatever bytes a capture took, the settings file holds them exactly: read back, it gives the
// same text again (no value cut, trimmed, or turned into another key).
void CheckSettingsFileHoldsThem(InstrumentSession& session, int row) {
    // Only what the row's file carries comes back from it.
    session.settings.settingsMask &= InstrumentFileMaskForRow(row);
    if (session.settings.settingsMask.none()) return;
    const std::string text = SettingsFileText(session);
    const std::string path = fuzzsupport::WriteScratchFile("captured.settings.txt", text);
    InstrumentSession back(nullptr);
    back.typeIndex = static_cast<int8_t>(row);
    SetInstrumentType(row, 999, &back.typeInfo);
    const int32_t r = ReadInfoFile(&back, path.c_str());
    fuzzsupport::RemoveScratchFile(path);
    FUZZ_CHECK(r >= 0, "the settings file of a capture does not read: " + std::to_string(r));
    back.settings.settingsMask = session.settings.settingsMask;
    FUZZ_CHECK(SettingsFileText(back) == text, "a captured value did not come back from the settings file");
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
            CheckSettingsFileHoldsThem(session, row);
        }
    }
    if (what == 1 || what == 3) {
        DPCheckFirmware(&session, (flags & 32) != 0);
        // Any reading is safe here: one below 10 % (a negative one too) stops the update.
        int32_t percent = -5;
        DPCheckBattery(&session, &percent);
    }
    if (what == 2 || what == 3) {
        std::string serial = "unread";
        const int32_t r = DPReadSerialNumber(&session, &serial);
        if (r != 1) FUZZ_CHECK(serial.empty(), "a failed read left a serial number");
    }
    fuzzsupport::CloseLink(session.link);
    return 0;
}

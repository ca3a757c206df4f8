// ReadInfoFile for every settings-file family. Input: the first byte chooses the session's type
// row (byte % 26, so the rows without a file are tried too), the rest is the file.
//
// A file that reads must read back to the same settings once written out again: what the update
// restores is what a later run would restore from the file it wrote.
#include <string>
#include <string_view>

#include "core/InstrumentTypes.h"
#include "fuzz/FuzzSupport.h"
#include "session/InstrumentSession.h"
#include "session/SettingsCapture.h"
#include "session/SettingsFile.h"
#include "session/SettingsLines.h"

namespace {

struct Read {
    int32_t result;
    std::string text;  // the file this program would write for what was read
};

Read ReadAs(int row, std::string_view file) {
    InstrumentSession session(nullptr);
    session.typeIndex = static_cast<int8_t>(row);
    SetInstrumentType(row, 999, &session.typeInfo);
    const std::string path = fuzzsupport::WriteScratchFile("settings.txt", file);
    Read read{ReadInfoFile(&session, path.c_str()), {}};
    fuzzsupport::RemoveScratchFile(path);
    if (read.result >= 0) {
        if (IsLoggerRow(row)) {
            // A logger's file is restored as a snapshot; what the restore writes back is what a
            // capture would then hold.
            session.deviceInfo.presentMask = session.fileMask;
            const std::string text(file);
            ReadKeyText(text.c_str(), "type", session.deviceInfo.typeName, sizeof session.deviceInfo.typeName);
        }
        read.text = SettingsFileText(session);
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int row = data[0] % 26;
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

    const Read first = ReadAs(row, file);
    if (first.result < 0) return 0;
    const Read again = ReadAs(row, first.text);
    FUZZ_CHECK(again.result == first.result,
               "row " + std::to_string(row) + ": the file written reads as " + std::to_string(again.result));
    FUZZ_CHECK(again.text == first.text, "row " + std::to_string(row) + ": written\n" + first.text +
                                             "\nreads back as\n" + again.text);
    return 0;
}

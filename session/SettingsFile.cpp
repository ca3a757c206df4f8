#include "session/SettingsFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/FaultHooks.h"
#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "platform/PathNames.h"
#include "platform/SerialPort.h"
#include "platform/SmallFile.h"
#include "protocol/SnapshotSettings.h"
#include "session/FileDigest.h"
#include "session/InstrumentSession.h"
#include "session/RecordSets.h"
#include "session/SessionStatus.h"
#include "session/SessionSupport.h"
#include "session/SettingRows.h"
#include "session/SettingsLines.h"

using sessionlib::Log;

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

class FileText {
public:
    FileText() {
        text_ += kSettingsFileHeader;
        text_ += "\r\n\r\n";
    }
    void Line(const char* key, const std::string& value) { text_ += SettingsLine(key, value); }
    void Text(const char* key, const char* value) { Line(key, value ? value : ""); }
    // A number that was never read is written empty, so that it is never restored as 0.
    void Signed(const char* key, long value, bool present) {
        Line(key, present ? StringPrintf("%ld", value) : std::string());
    }
    void Unsigned(const char* key, unsigned long value, bool present) {
        Line(key, present ? StringPrintf("%lu", value) : std::string());
    }
    void Five(const char* key, const uint8_t* v, bool present) {
        Line(key, present ? StringPrintf("%u %u %u %u %u", v[0], v[1], v[2], v[3], v[4])
                          : std::string());
    }
    void Degrees(const char* key, double value, bool present) {
        Line(key, present ? StringPrintf("%+.5f", value) : std::string());
    }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

// A number of the logger's snapshot, as its 32 bits.
uint32_t NumberBits(const DeviceInfo& d, const SnapshotField& f) {
    return f.number ? static_cast<uint32_t>(d.*f.number) : d.*f.word;
}

void SetNumber(DeviceInfo& d, const SnapshotField& f, long value) {
    if (f.number)
        d.*f.number = static_cast<int32_t>(value);
    else
        d.*f.word = static_cast<uint32_t>(value);
}

void WriteLogger(const InstrumentSession& s, FileText& f) {
    const DeviceInfo& d = s.deviceInfo;
    f.Text("type", d.typeName);
    for (const SnapshotSetting* setting : SnapshotFileLines()) {
        const SnapshotFileLine& line = setting->file;
        const SnapshotField& v = setting->member.field;
        const bool present = d.presentMask.hasAny(setting->bit);
        switch (line.form) {
            case FileForm::None: break;
            case FileForm::Text: f.Line(line.key, d.*v.text); break;
            case FileForm::LastText:
                if (present) f.Line(line.key, d.*v.text);
                break;
            case FileForm::Signed:
                f.Signed(line.key, static_cast<int32_t>(NumberBits(d, v)), present);
                break;
            case FileForm::Unsigned: f.Unsigned(line.key, NumberBits(d, v), present); break;
            case FileForm::Degrees: f.Degrees(line.key, d.*v.degrees, present); break;
            case FileForm::Five: f.Five(line.key, d.*v.five, present); break;
            case FileForm::Table:
                if (present) {
                    f.Five(StringPrintf("%s slopes", line.key).c_str(), d.*v.five, true);
                    f.Five(StringPrintf("%s offsets", line.key).c_str(), d.*v.offsets, true);
                }
                break;
        }
    }
}

void WriteDigitalSensor(const InstrumentSession& s, FileText& f) {
    const Sdi12Link& l = s.sdiLink;
    f.Text("type", "Digital Sensor");
    f.Text("identity", l.identity);
    f.Line("address", StringPrintf("%c", l.address));
    f.Line("addressInt", StringPrintf("%i", l.address));
    f.Text("calibration", l.calibration);
    f.Text("calibration2", l.calibration2);
    f.Text("sn", l.serialNumber);
}

void WriteInstrument(const InstrumentSession& s, FileText& f) {
    const char* code = InstrumentTypeCode(s.typeIndex);
    f.Text("type", code ? code : "");
    settingrows::FileLines lines;
    settingrows::WriteLines(s, lines);
    for (const auto& [key, value] : lines) f.Line(key.c_str(), value);
}

// Writes the whole text under a temporary name in the same folder, flushes it to the disk and
// only then puts it in place of the old file: an interrupted write never leaves half a file.
int32_t ReplaceFile(InstrumentSession* session, const char* path, const std::string& text) {
    const AtomicWriteResult written = WriteFileAtomically(path, text);
    if (!written.opened) {
        Log(session, LOG_ERROR, "WriteInfoFile got error %d trying to open settings file %s",
            written.error, path);
        return status::FromErrno(written.error);
    }
    if (written.error) {
        Log(session, LOG_ERROR, "WriteInfoFile got error %d writing settings file %s", written.error,
            path);
        return status::FromErrno(written.error);
    }
    return status::kOk;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool StartsWithNumber(const char* p) {
    if (*p == '+' || *p == '-') ++p;
    if (*p == '.') ++p;
    return *p >= '0' && *p <= '9';
}

// The element form of an export file (Port number="1" value="..."): found anywhere, the value in
// the next quotes.
bool ReadElementUnsigned(const char* text, const char* key, uint32_t* out) {
    const char* p = std::strstr(text, key);
    if (!p) return false;
    p = std::strchr(p + std::strlen(key), '"');
    if (!p) return false;
    *out = LeadingDigits(p + 1);
    return true;
}

bool ReadFive(const char* text, const char* key, uint8_t* out) {
    const char* p = PlainValueOf(text, key);
    if (!p) return false;
    unsigned v[5];
    if (std::sscanf(p, "%u %u %u %u %u", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) return false;
    // Each is one byte on the instrument: a larger number is damage, not a value to wrap.
    for (const unsigned value : v)
        if (value > 0xFF) return false;
    for (int i = 0; i < 5; ++i) out[i] = static_cast<uint8_t>(v[i]);
    return true;
}

// A position in degrees, within its row's bounds. Anything else (a number too large for a double
// reads as infinity) is damage and would be sent to the instrument as a position.
bool ReadDegrees(const char* text, const char* key, double maxDegrees, double* out) {
    const char* p = PlainValueOf(text, key);
    if (!p || !StartsWithNumber(p)) return false;
    const double value = std::strtod(p, nullptr);
    if (!std::isfinite(value) || std::fabs(value) > maxDegrees) return false;
    *out = value;
    return true;
}

bool TypeLineIs(const char* text, const char* value) {
    char type[64];
    return ReadKeyText(text, "type", type, sizeof type) && std::strcmp(type, value) == 0;
}

// Reads one setting of the logger snapshot; true when the file held it.
bool ReadLoggerLine(const char* text, const SnapshotSetting& setting, DeviceInfo& d) {
    const SnapshotFileLine& line = setting.file;
    const SnapshotField& v = setting.member.field;
    switch (line.form) {
        case FileForm::None: return false;
        case FileForm::Text:
        case FileForm::LastText: return ReadKeyText(text, line.key, &(d.*v.text));
        case FileForm::Signed:
        case FileForm::Unsigned: {
            // A number of the snapshot is read only when the file holds one.
            long value = 0;
            if (!ReadKeySigned(text, line.key, &value)) return false;
            SetNumber(d, v, value);
            return true;
        }
        case FileForm::Degrees: return ReadDegrees(text, line.key, line.maxDegrees, &(d.*v.degrees));
        case FileForm::Five: return ReadFive(text, line.key, d.*v.five);
        case FileForm::Table: {
            // A table whose first pair is 0 or 255 was never calibrated: writing it back would
            // only spoil the instrument's own defaults.
            uint8_t a[5] = {}, b[5] = {};
            if (!ReadFive(text, StringPrintf("%s slopes", line.key).c_str(), a) ||
                !ReadFive(text, StringPrintf("%s offsets", line.key).c_str(), b) || a[0] == 0 ||
                a[0] == 255 || b[0] == 0 || b[0] == 255)
                return false;
            std::memcpy(d.*v.five, a, 5);
            std::memcpy(d.*v.offsets, b, 5);
            return true;
        }
    }
    return false;
}

// The file forms of the logger rows: the type names their files carry, the capabilities a
// restore from the file alone assumes and how they read a few keys. A file gives back the
// settings its row's capture takes (the family table's snapshot mask) that have a line in it.
enum LoggerFileQuirk : uint32_t {
    // An export of the Orlix's own software keeps its ports as elements
    // (Port number="1" value="..."); a file this program wrote has them on one line.
    kPortsAsElements = 0x1,
    // A radio sub-channel means a radio, and a valid trait word: the Orlan generation adds the
    // radio to the traits it read, the Fennix (which has no trait key) takes exactly that word.
    kSubchannelAddsRadio = 0x2,
    kSubchannelIsRadio = 0x4,
};

struct LoggerFileForm {
    const char* typeNames[3];
    // Read although the capture does not take it: a file that holds it gives it back.
    SnapshotMask alsoRead;
    uint32_t capMask;
    uint32_t quirks;
};

// The Orlan generation's capture leaves the build text to the firmware, but its file gives one
// back.
constexpr LoggerFileForm kOrlanForm{{"Orlan", "Kesto", "YBLG"}, kSetBuildText, 0x707FFF7, kSubchannelAddsRadio};
constexpr LoggerFileForm kOrlixForm{{"Orlix", nullptr, nullptr}, {}, 0x474BE, kPortsAsElements};
constexpr LoggerFileForm kFennixForm{{"Fennix", nullptr, nullptr}, {}, 0x24583, kSubchannelIsRadio};

const LoggerFileForm& LoggerFormOf(int row) {
    switch (TypeSettingsOf(row).generation) {
        case LoggerGeneration::Orlan: return kOrlanForm;
        case LoggerGeneration::Orlix: return kOrlixForm;
        case LoggerGeneration::Fennix: return kFennixForm;
    }
    return kOrlanForm;
}

// The Orlix export's ports: all five elements, or none.
bool ReadPortElements(const char* text, DeviceInfo& d, SnapshotMask* mask) {
    uint32_t ports[5];
    for (int i = 0; i < 5; ++i) {
        const std::string key = StringPrintf("Port number=\"%d\" value", i + 1);
        if (!ReadElementUnsigned(text, key.c_str(), &ports[i])) return false;
    }
    for (int i = 0; i < 5; ++i) d.ports[i] = static_cast<uint8_t>(ports[i]);
    if (ports[4] > 0) *mask |= kSetPorts;
    return true;
}

int32_t ReadLogger(InstrumentSession* s, const char* text) {
    DeviceInfo& d = s->deviceInfo;
    const LoggerFileForm& form = LoggerFormOf(s->typeIndex);
    bool named = false;
    for (const char* name : form.typeNames)
        if (name && TypeLineIs(text, name)) named = true;
    if (!named) return status::kUnparsable;

    const SnapshotMask settings = (SnapshotMaskForRow(s->typeIndex) | form.alsoRead) & SnapshotFileSettings();
    SnapshotMask mask{};
    for (const SnapshotSetting* setting : SnapshotFileLines()) {
        const SnapshotMask bit = setting->bit;
        if (!settings.hasAny(bit)) continue;
        if (bit == kSetPorts && (form.quirks & kPortsAsElements) && ReadPortElements(text, d, &mask))
            continue;
        if (!ReadLoggerLine(text, *setting, d)) continue;
        mask |= bit;
        if (bit == kSetRadioSubchannel) {
            mask |= kSetTraits;
            if (form.quirks & kSubchannelAddsRadio) d.traits |= 0x4001;
            if (form.quirks & kSubchannelIsRadio) d.traits = 0x4001;
        }
    }
    d.capMask = form.capMask;
    s->fileMask = mask;
    return status::kOk;
}

int32_t ReadDigitalSensor(InstrumentSession* s, const char* text) {
    if (s->typeIndex != kTypeDigitalSensor || !TypeLineIs(text, "Digital Sensor"))
        return status::kUnparsable;
    Sdi12Link& l = s->sdiLink;
    uint32_t address = 0;
    // Anything but an SDI-12 address character (512 would become a NUL, 10 a line end) leaves the
    // factory address.
    if (ReadKeyUnsigned(text, "addressInt", &address) && IsSdi12Address(static_cast<int>(address)))
        l.address = static_cast<char>(address);
    ReadKeyText(text, "calibration", l.calibration, sizeof l.calibration);
    ReadKeyText(text, "calibration2", l.calibration2, sizeof l.calibration2);
    ReadKeyText(text, "sn", l.serialNumber, sizeof l.serialNumber);
    return status::kOk;
}

int32_t ReadInstrument(InstrumentSession* s, const char* text) {
    const int row = s->typeIndex;
    // Every row reads back each setting its capture takes and its file holds.
    const InstrumentMask fileMask = InstrumentFileMaskForRow(row);
    if (fileMask.none()) return status::kUnparsable;
    const char* code = InstrumentTypeCode(row);
    if (!code || !TypeLineIs(text, code)) return status::kUnparsable;

    s->settings.settingsMask |= settingrows::ReadLines(s, text, fileMask);
    s->settings.restoredType = static_cast<uint8_t>(row);
    return TypeSettingsOf(row).Has(kQuirkFileRestoresNothing) ? status::kNothingDone : status::kOk;
}

// The keys a file of the row saved without a digest must hold: those its writer writes whatever
// was captured (a setting not captured is written empty). An export file in the element form
// (ports as <Port .../> elements) comes from elsewhere and holds only the type and its elements.
std::vector<std::string> RequiredKeys(int row, const std::string& text) {
    if (IsLoggerRow(row) && (LoggerFormOf(row).quirks & kPortsAsElements) && text.find("<Port ") != std::string::npos)
        return {"type"};
    InstrumentSession blank(nullptr);
    blank.typeIndex = static_cast<int8_t>(row);
    return SettingsTextKeys(SettingsFileText(blank));
}

}  // namespace

std::string SettingsFileText(const InstrumentSession& session) {
    FileText f;
    const int row = session.typeIndex;
    if (IsLoggerRow(row))
        WriteLogger(session, f);
    else if (row == kTypeDigitalSensor)
        WriteDigitalSensor(session, f);
    else
        WriteInstrument(session, f);
    return f.str();
}

int32_t WriteInfoFile(InstrumentSession* session, const char* path) {
    if (!session) return status::kMissingArgument;
    if (!path || !*path) return status::kMissingArgument;
    // The digest goes after the header and its blank line, where older readers skip it.
    return ReplaceFile(session, path, SealText(SettingsFileText(*session), kSettingsFileHeaderLines));
}

SmallFileResult ReadSettingsFileBytes(const char* path, std::string* text, InstrumentSession* session) {
    SmallFileResult read;
    for (int attempt = 0; attempt < kSettingsFileReadAttempts; ++attempt) {
        if (attempt > 0) DSDelay(kSettingsFileReadPauseMs);
        read = faulthook::FileOperationFails(faulthook::FileFault::ReadSettings)
                   ? SmallFileResult{SmallFileOutcome::Failed, EIO, ""}
                   : ReadSmallFile(path, kSettingsFileMaxBytes, text);
        if (read.outcome != SmallFileOutcome::Failed || read.error == EACCES) break;
        if (session) Log(session, LOG_ERROR, "Could not read the settings file %s: %s", path, std::strerror(read.error));
    }
    return read;
}

int32_t ReadInfoFile(InstrumentSession* session, const char* path) {
    if (!session) return status::kMissingArgument;
    if (!path || !*path) return status::kMissingArgument;

    std::string whole;
    const SmallFileResult read = ReadSettingsFileBytes(path, &whole, session);
    switch (read.outcome) {
        case SmallFileOutcome::Read: break;
        // A path through a file is no missing file: something is in the way of the one named.
        case SmallFileOutcome::Missing:
            return read.error == ENOTDIR ? status::session::kSettingsFileUnreadable : status::session::kSettingsFileMissing;
        case SmallFileOutcome::NotAFile: return status::session::kSettingsFileUnreadable;
        case SmallFileOutcome::TooLarge:
            Log(session, LOG_ERROR, "The settings file %s is far too large to be one", path);
            return status::session::kSettingsFileTooLarge;
        case SmallFileOutcome::Failed:
            return read.error == EACCES ? status::session::kSettingsFileDenied : status::session::kSettingsFileUnreadable;
    }
    const Seal seal = CheckSeal(whole);
    session->settingsFileProblem.clear();
    if (seal == Seal::Broken) {
        Log(session, LOG_ERROR, "The settings file %s is damaged: its digest does not match its text", path);
        return status::session::kSettingsFileDamaged;
    }

    const int row = session->typeIndex;
    if (TypeSettingsOf(row).form == SettingsForm::None) return status::session::kNotApplicable;
    // Without a digest nothing else shows a file cut short or changed: it must be whole as its
    // writer leaves one before any of it is taken. (A text with no type line at all is no settings
    // file: the readers below say so.)
    if (seal == Seal::Missing && HasKey(whole.c_str(), "type")) {
        const std::string problem = SettingsTextProblem(whole, RequiredKeys(row, whole));
        if (!problem.empty()) {
            Log(session, LOG_ERROR, "The settings file %s (saved without a digest) is not whole: %s", path,
                problem.c_str());
            session->settingsFileProblem = problem;
            return status::session::kSettingsFileDamaged;
        }
    }
    if (IsLoggerRow(row)) return ReadLogger(session, whole.c_str());
    if (row == kTypeDigitalSensor) return ReadDigitalSensor(session, whole.c_str());
    session->settings = InstrumentSettings{};
    session->userRecords.Release();
    session->equationRecords.Release();
    return ReadInstrument(session, whole.c_str());
}

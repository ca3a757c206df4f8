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
#include <type_traits>
#include <vector>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "platform/PathNames.h"
#include "session/FileDigest.h"
#include "session/InstrumentSession.h"
#include "session/RecordSets.h"
#include "session/SessionStatus.h"
#include "session/SessionSupport.h"
#include "session/SettingRows.h"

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

// The logger snapshot's settings in the file, one row each in the file's order.
enum class LoggerValue : uint8_t {
    Text,       // written as held, whether read or not
    Signed,     // written empty when not read, so that it is never restored as 0
    Unsigned,
    Degrees,
    Five,       // five per-port values
    Table,      // a calibration table: its slopes and its offsets, written only when read
    LastText,   // a text written only when read (keys added after the first files)
};

struct LoggerKey {
    const char* key;
    SnapshotMask bit;
    LoggerValue value;
    std::string DeviceInfo::*text;              // Text, LastText
    long (*number)(const DeviceInfo&);          // Signed, Unsigned, as written
    void (*setNumber)(DeviceInfo&, long);       // Signed, Unsigned, as read
    double DeviceInfo::*degrees;                // Degrees
    uint8_t (DeviceInfo::*five)[5];             // Five; the slopes of a Table
    uint8_t (DeviceInfo::*offsets)[5];          // the offsets of a Table
    double maxDegrees = 0;                      // Degrees: the largest magnitude a position has
};

constexpr LoggerKey TextKey(const char* key, SnapshotMask bit, std::string DeviceInfo::*field,
                            LoggerValue value = LoggerValue::Text) {
    return {key, bit, value, field, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// A number as the file writes it: the instrument's 32-bit value, signed or not.
template <auto Member, typename Written>
constexpr LoggerKey NumberKey(const char* key, SnapshotMask bit, LoggerValue value) {
    LoggerKey k{key, bit, value, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    k.number = [](const DeviceInfo& d) -> long { return static_cast<long>(static_cast<Written>(d.*Member)); };
    k.setNumber = [](DeviceInfo& d, long v) {
        d.*Member = static_cast<std::remove_reference_t<decltype(d.*Member)>>(v);
    };
    return k;
}

constexpr LoggerKey DegreesKey(const char* key, SnapshotMask bit, double DeviceInfo::*field, double maxDegrees) {
    return {key, bit, LoggerValue::Degrees, nullptr, nullptr, nullptr, field, nullptr, nullptr, maxDegrees};
}

constexpr LoggerKey FiveKey(const char* key, SnapshotMask bit, uint8_t (DeviceInfo::*field)[5]) {
    return {key, bit, LoggerValue::Five, nullptr, nullptr, nullptr, nullptr, field, nullptr};
}

constexpr LoggerKey TableKey(const char* name, SnapshotMask bit, uint8_t (DeviceInfo::*slopes)[5],
                             uint8_t (DeviceInfo::*offsets)[5]) {
    return {name, bit, LoggerValue::Table, nullptr, nullptr, nullptr, nullptr, slopes, offsets};
}

using D = DeviceInfo;

constexpr LoggerKey kLoggerKeys[] = {
    TextKey("deviceid", kSetDeviceId, &D::deviceId),
    TextKey("name", kSetName, &D::deviceName),
    TextKey("sn", kSetSerialNumber, &D::serialNumber),
    NumberKey<&D::traits, int32_t>("trait", kSetTraits, LoggerValue::Signed),
    NumberKey<&D::measurementInterval, int32_t>("wake", kSetInterval, LoggerValue::Signed),
    NumberKey<&D::padc, int32_t>("padc", kSetPadc, LoggerValue::Signed),
    FiveKey("ports", kSetPorts, &D::ports),
    FiveKey("depth", kSetDepths, &D::depths),
    TableKey("ADC15", kSetAdc15, &D::adc15A, &D::adc15B),
    TableKey("ADC30", kSetAdc30, &D::adc30A, &D::adc30B),
    NumberKey<&D::radioMode, int32_t>("rmode", kSetRadioMode, LoggerValue::Signed),
    NumberKey<&D::radioChannel, int32_t>("rch", kSetRadioChannel, LoggerValue::Signed),
    NumberKey<&D::radioSubchannel, int32_t>("rsch", kSetRadioSubchannel, LoggerValue::Signed),
    NumberKey<&D::dataParameter, int32_t>("data", kSetDataParameter, LoggerValue::Signed),
    TextKey("site", kSetSite, &D::siteName),
    DegreesKey("lat", kSetLatitude, &D::latitude, 90.0),    // within 90 degrees of the equator
    DegreesKey("lon", kSetLongitude, &D::longitude, 180.0),  // within 180 of Greenwich
    NumberKey<&D::timeZone, int32_t>("timezone", kSetTimeZone, LoggerValue::Signed),
    NumberKey<&D::reportMode, uint32_t>("report", kSetReportMode, LoggerValue::Unsigned),
    TextKey("apn", kSetApn, &D::apn),
    TextKey("user", kSetApnUser, &D::apnUser),
    TextKey("passwd", kSetApnPassword, &D::apnPassword),
    TextKey("host", kSetHost, &D::hostName),
    TextKey("authkey", kSetAuthKey, &D::authKey),
    NumberKey<&D::ipPort, uint32_t>("ipport", kSetIpPort, LoggerValue::Unsigned),
    TextKey("TovoBuild", kSetBuildText, &D::buildText, LoggerValue::LastText),
};

void WriteLogger(const InstrumentSession& s, FileText& f) {
    const DeviceInfo& d = s.deviceInfo;
    f.Text("type", d.typeName);
    for (const LoggerKey& k : kLoggerKeys) {
        const bool present = d.presentMask.hasAny(k.bit);
        switch (k.value) {
            case LoggerValue::Text: f.Line(k.key, d.*k.text); break;
            case LoggerValue::LastText:
                if (present) f.Line(k.key, d.*k.text);
                break;
            case LoggerValue::Signed: f.Signed(k.key, k.number(d), present); break;
            case LoggerValue::Unsigned:
                f.Unsigned(k.key, static_cast<unsigned long>(k.number(d)), present);
                break;
            case LoggerValue::Degrees: f.Degrees(k.key, d.*k.degrees, present); break;
            case LoggerValue::Five: f.Five(k.key, d.*k.five, present); break;
            case LoggerValue::Table:
                if (present) {
                    f.Five(StringPrintf("%s slopes", k.key).c_str(), d.*k.five, true);
                    f.Five(StringPrintf("%s offsets", k.key).c_str(), d.*k.offsets, true);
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
        return -written.error;
    }
    if (written.error) {
        Log(session, LOG_ERROR, "WriteInfoFile got error %d writing settings file %s", written.error,
            path);
        return -written.error;
    }
    return status::kOk;
}

// ---------------------------------------------------------------------------------------------
// Reading

// Where the value of key starts: the key must begin a line and be followed by marker (=" for a
// plain value, *=" for an escaped one).
const char* FindMarkedValue(const char* text, const char* key, std::string_view marker) {
    if (!text || !key || !*key) return nullptr;
    const std::size_t length = std::strlen(key);
    for (const char* p = std::strstr(text, key); p; p = std::strstr(p + 1, key)) {
        const bool lineStart = p == text || p[-1] == '\n' || p[-1] == '\r';
        if (lineStart && std::strncmp(p + length, marker.data(), marker.size()) == 0) return p + length + marker.size();
    }
    return nullptr;
}

const char* FindValue(const char* text, const char* key) { return FindMarkedValue(text, key, "=\""); }
const char* FindEscapedValue(const char* text, const char* key) { return FindMarkedValue(text, key, kEscapedMark); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A value of the escaped form back to its bytes; false for a value this program never wrote.
bool Unescape(std::string_view escaped, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            out->push_back(escaped[i]);
            continue;
        }
        if (i + 2 >= escaped.size()) return false;
        const int hi = HexDigit(escaped[i + 1]), lo = HexDigit(escaped[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

uint32_t ParseDigits(const char* p) {
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    return value;
}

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
    *out = ParseDigits(p + 1);
    return true;
}

bool ReadFive(const char* text, const char* key, uint8_t* out) {
    const char* p = FindValue(text, key);
    if (!p) return false;
    unsigned v[5];
    if (std::sscanf(p, "%u %u %u %u %u", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) return false;
    // Each is one byte on the instrument: a larger number is damage, not a value to wrap.
    for (const unsigned value : v)
        if (value > 0xFF) return false;
    for (int i = 0; i < 5; ++i) out[i] = static_cast<uint8_t>(v[i]);
    return true;
}

// A number of the logger's snapshot: read only when the file holds one.
template <typename T>
bool ReadNumber(const char* text, const char* key, T* out) {
    long value = 0;
    if (!ReadKeySigned(text, key, &value)) return false;
    *out = static_cast<T>(value);
    return true;
}

// A position in degrees, within its row's bounds. Anything else (a number too large for a double
// reads as infinity) is damage and would be sent to the instrument as a position.
bool ReadDegrees(const char* text, const char* key, double maxDegrees, double* out) {
    const char* p = FindValue(text, key);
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

// Reads one key of the logger snapshot; true when the file held it.
bool ReadLoggerKey(const char* text, const LoggerKey& k, DeviceInfo& d) {
    switch (k.value) {
        case LoggerValue::Text:
        case LoggerValue::LastText: return ReadKeyText(text, k.key, &(d.*k.text));
        case LoggerValue::Signed:
        case LoggerValue::Unsigned: {
            // A number of the snapshot is read only when the file holds one.
            long value = 0;
            if (!ReadKeySigned(text, k.key, &value)) return false;
            k.setNumber(d, value);
            return true;
        }
        case LoggerValue::Degrees: return ReadDegrees(text, k.key, k.maxDegrees, &(d.*k.degrees));
        case LoggerValue::Five: return ReadFive(text, k.key, d.*k.five);
        case LoggerValue::Table: {
            // A table whose first pair is 0 or 255 was never calibrated: writing it back would
            // only spoil the instrument's own defaults.
            uint8_t a[5] = {}, b[5] = {};
            if (!ReadFive(text, StringPrintf("%s slopes", k.key).c_str(), a) ||
                !ReadFive(text, StringPrintf("%s offsets", k.key).c_str(), b) || a[0] == 0 ||
                a[0] == 255 || b[0] == 0 || b[0] == 255)
                return false;
            std::memcpy(d.*k.five, a, 5);
            std::memcpy(d.*k.offsets, b, 5);
            return true;
        }
    }
    return false;
}

// The file forms of the logger rows: the type names their files carry, the settings they hold
// and the capabilities a restore from the file alone assumes.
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
    SnapshotMask settings;
    uint32_t capMask;
    uint32_t quirks;
};

constexpr LoggerFileForm kOrlanForm{{"Orlan", "Kesto", "YBLG"},
                                    SnapshotMask{0x0FFFEFFB},
                                    0x707FFF7,
                                    kSubchannelAddsRadio};
constexpr LoggerFileForm kOrlixForm{{"Orlix", nullptr, nullptr},
                                    kSetName | kSetSerialNumber | kSetInterval | kSetPadc | kSetPorts |
                                        kSetBuildText,
                                    0x474BE,
                                    kPortsAsElements};
constexpr LoggerFileForm kFennixForm{{"Fennix", nullptr, nullptr},
                                     kSetName | kSetSerialNumber | kSetRadioChannel |
                                         kSetRadioSubchannel | kSetDataParameter,
                                     0x24583,
                                     kSubchannelIsRadio};

// Every setting a form holds has exactly one key, and no key is written twice.
constexpr bool EachSettingHasOneKey(SnapshotMask settings) {
    SnapshotMask keyed{};
    for (const LoggerKey& k : kLoggerKeys) {
        if (!k.bit.single() || keyed.hasAny(k.bit)) return false;
        keyed |= k.bit;
        for (const LoggerKey& other : kLoggerKeys)
            if (&other != &k && std::string_view(other.key) == k.key) return false;
    }
    return (settings & ~keyed).none();
}
static_assert(EachSettingHasOneKey(kOrlanForm.settings));
static_assert(EachSettingHasOneKey(kOrlixForm.settings));
static_assert(EachSettingHasOneKey(kFennixForm.settings));

const LoggerFileForm& LoggerFormOf(int row) {
    switch (row) {
        case kTypeOrln: case kTypeKesto: case kTypeYarbel: return kOrlanForm;
        case kTypeOrlix: return kOrlixForm;
        default: return kFennixForm;
    }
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

    SnapshotMask mask{};
    for (const LoggerKey& k : kLoggerKeys) {
        if (!form.settings.hasAny(k.bit)) continue;
        if (k.bit == kSetPorts && (form.quirks & kPortsAsElements) && ReadPortElements(text, d, &mask))
            continue;
        if (!ReadLoggerKey(text, k, d)) continue;
        mask |= k.bit;
        if (k.bit == kSetRadioSubchannel) {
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

}  // namespace

bool ReadKeyText(const char* text, const char* key, std::string* out) {
    if (!out) return false;
    out->clear();
    // A value ends at its line's end even without its closing quote: a line break inside it would
    // let a damaged file send the rest of the line to the instrument as a command of its own, and
    // turn what follows into part of a value. A value that holds one was written escaped.
    if (const char* p = FindValue(text, key)) {
        out->assign(p, std::strcspn(p, "\"\r\n"));
        return !out->empty();
    }
    if (const char* p = FindEscapedValue(text, key)) {
        const std::size_t length = std::strcspn(p, "\"\r\n");
        // An escaped value that does not decode is damage, never a value.
        if (p[length] != '"' || !Unescape(std::string_view(p, length), out)) {
            out->clear();
            return false;
        }
        return !out->empty();
    }
    return false;
}

bool ReadKeyText(const char* text, const char* key, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return false;
    std::string value;
    ReadKeyText(text, key, &value);
    CopyText(out, capacity, value);
    return out[0] != '\0';
}

std::string SettingsLine(std::string_view key, std::string_view value) {
    std::string line(key);
    if (value.find_first_of(std::string_view("\"\r\n\0", 4)) == std::string_view::npos) {
        line += "=\"";
        line += value;
    } else {
        line += kEscapedMark;
        for (const char c : value) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F || c == '"' || c == '%')
                line += StringPrintf("%%%02X", b);
            else
                line += c;
        }
    }
    line += "\"\r\n";
    return line;
}

bool ReadKeyUnsigned(const char* text, const char* key, uint32_t* out) {
    const char* p = FindValue(text, key);
    if (!p || !out) return false;
    *out = ParseDigits(p);
    return true;
}

bool ReadKeyDouble(const char* text, const char* key, double* out) {
    const char* p = FindValue(text, key);
    if (!p || !out) return false;
    *out = std::strtod(p, nullptr);
    return true;
}

bool ReadKeySigned(const char* text, const char* key, long* out) {
    const char* p = FindValue(text, key);
    if (!p || !out) return false;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*digits < '0' || *digits > '9') return false;
    *out = std::strtol(p, nullptr, 10);
    return true;
}

bool HasKey(const char* text, const char* key) {
    return FindValue(text, key) != nullptr || FindEscapedValue(text, key) != nullptr;
}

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

int32_t ReadInfoFile(InstrumentSession* session, const char* path) {
    if (!session) return status::kMissingArgument;
    if (!path || !*path) return status::kMissingArgument;

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        switch (errno) {
            case ENOENT: return status::session::kSettingsFileMissing;
            case EACCES: return status::session::kSettingsFileDenied;
            default: return status::session::kSettingsFileUnreadable;
        }
    }
    std::error_code regularError;
    if (!std::filesystem::is_regular_file(FileSystemPath(path), regularError)) return status::session::kSettingsFileUnreadable;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return status::session::kSettingsFileUnreadable;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return status::session::kSettingsFileUnreadable;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]);
    if (!text) return status::kNoMemory;
    const std::size_t got = std::fread(text.get(), 1, static_cast<std::size_t>(size), file.get());
    text[got] = '\0';
    file.reset();
    // A file cut short, changed or swapped is never read as settings; one written before files
    // carried a digest is.
    const Seal seal = CheckSeal(std::string(text.get(), got));
    if (seal == Seal::Broken) {
        Log(session, LOG_ERROR, "The settings file %s is damaged: its digest does not match its text", path);
        return status::session::kSettingsFileDamaged;
    }

    const int row = session->typeIndex;
    if (TypeSettingsOf(row).form == SettingsForm::None) return status::session::kNotApplicable;
    if (IsLoggerRow(row)) return ReadLogger(session, text.get());
    if (row == kTypeDigitalSensor) return ReadDigitalSensor(session, text.get());
    session->settings = InstrumentSettings{};
    session->userRecords.Release();
    session->equationRecords.Release();
    return ReadInstrument(session, text.get());
}

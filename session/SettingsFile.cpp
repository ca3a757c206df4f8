#include "session/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "serial/AtomicFile.h"
#include "session/InstrumentSession.h"
#include "session/RecordSets.h"
#include "session/SessionSupport.h"
#include "session/SettingRows.h"
#include "session/SettingsCapture.h"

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
    void Line(const char* key, const std::string& value) {
        text_ += key;
        text_ += "=\"";
        text_ += value;
        text_ += "\"\r\n";
    }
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

void WriteLogger(const InstrumentSession& s, FileText& f) {
    const DeviceInfo& d = s.deviceInfo;
    const uint32_t m = d.presentMask.bits();
    f.Text("type", d.typeName);
    f.Text("deviceid", d.deviceId);
    f.Text("name", d.deviceName);
    f.Text("sn", d.serialNumber);
    f.Signed("trait", static_cast<int32_t>(d.traits), m & 0x8);
    f.Signed("wake", d.measurementInterval, m & 0x10);
    f.Signed("padc", d.padc, m & 0x40);
    f.Five("ports", d.ports, m & 0x20);
    f.Five("depth", d.depths, m & 0x2000);
    if (m & 0x4000000) {
        f.Five("ADC15 slopes", d.adc15A, true);
        f.Five("ADC15 offsets", d.adc15B, true);
    }
    if (m & 0x2000000) {
        f.Five("ADC30 slopes", d.adc30A, true);
        f.Five("ADC30 offsets", d.adc30B, true);
    }
    f.Signed("rmode", d.radioMode, m & 0x200);
    f.Signed("rch", d.radioChannel, m & 0x400);
    f.Signed("rsch", d.radioSubchannel, m & 0x800);
    f.Signed("data", d.dataParameter, m & 0x100);
    f.Text("site", d.siteName);
    f.Degrees("lat", d.latitude, m & 0x8000);
    f.Degrees("lon", d.longitude, m & 0x10000);
    f.Signed("timezone", d.timeZone, m & 0x20000);
    f.Unsigned("report", static_cast<uint32_t>(d.reportMode), m & 0x1000000);
    f.Text("apn", d.apn);
    f.Text("user", d.apnUser);
    f.Text("passwd", d.apnPassword);
    f.Text("host", d.hostName);
    f.Text("authkey", d.authKey);
    f.Unsigned("ipport", static_cast<uint32_t>(d.ipPort), m & 0x800000);
    if (m & 0x8000000) f.Text("TovoBuild", d.buildText);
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

// Where the value of key starts: the key must begin a line and be followed by =".
const char* FindValue(const char* text, const char* key) {
    if (!text || !key || !*key) return nullptr;
    const std::size_t length = std::strlen(key);
    for (const char* p = std::strstr(text, key); p; p = std::strstr(p + 1, key)) {
        const bool lineStart = p == text || p[-1] == '\n' || p[-1] == '\r';
        if (lineStart && p[length] == '=' && p[length + 1] == '"') return p + length + 2;
    }
    return nullptr;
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

bool ReadDegrees(const char* text, const char* key, double* out) {
    const char* p = FindValue(text, key);
    if (!p || !StartsWithNumber(p)) return false;
    *out = std::strtod(p, nullptr);
    return true;
}

bool TypeLineIs(const char* text, const char* value) {
    char type[64];
    return ReadKeyText(text, "type", type, sizeof type) && std::strcmp(type, value) == 0;
}

int32_t ReadLogger(InstrumentSession* s, const char* text) {
    DeviceInfo& d = s->deviceInfo;
    const int row = s->typeIndex;
    uint32_t mask = 0;
    if (row == 3 || row == 18 || row == 19) {
        // Orlan, Kesto and Yarbel loggers share one file form; each writes its own family name.
        if (!TypeLineIs(text, "Orlan") && !TypeLineIs(text, "Kesto") && !TypeLineIs(text, "YBLG"))
            return status::kUnparsable;
        if (ReadKeyText(text, "deviceid", d.deviceId, 9)) mask |= 0x80;
        if (ReadKeyText(text, "name", d.deviceName, 9)) mask |= 0x1;
        if (ReadKeyText(text, "sn", d.serialNumber, 16)) mask |= 0x2;
        if (ReadNumber(text, "trait", &d.traits)) mask |= 0x8;
        if (ReadNumber(text, "wake", &d.measurementInterval)) mask |= 0x10;
        if (ReadNumber(text, "padc", &d.padc)) mask |= 0x40;
        if (ReadFive(text, "ports", d.ports)) mask |= 0x20;
        if (ReadFive(text, "depth", d.depths)) mask |= 0x2000;
        uint8_t a[5] = {}, b[5] = {};
        if (ReadFive(text, "ADC15 slopes", a) && ReadFive(text, "ADC15 offsets", b) &&
            a[0] != 0 && a[0] != 255 && b[0] != 0 && b[0] != 255) {
            std::memcpy(d.adc15A, a, 5);
            std::memcpy(d.adc15B, b, 5);
            mask |= 0x4000000;
        }
        if (ReadFive(text, "ADC30 slopes", a) && ReadFive(text, "ADC30 offsets", b) &&
            a[0] != 0 && a[0] != 255 && b[0] != 0 && b[0] != 255) {
            std::memcpy(d.adc30A, a, 5);
            std::memcpy(d.adc30B, b, 5);
            mask |= 0x2000000;
        }
        if (ReadKeyText(text, "TovoBuild", d.buildText, 17)) mask |= 0x8000000;
        if (ReadNumber(text, "data", &d.dataParameter)) mask |= 0x100;
        if (ReadNumber(text, "rmode", &d.radioMode)) mask |= 0x200;
        if (ReadNumber(text, "rch", &d.radioChannel)) mask |= 0x400;
        if (ReadNumber(text, "rsch", &d.radioSubchannel)) {
            mask |= 0x800 | 0x8;
            d.traits |= 0x4001;  // a radio sub-channel means a radio, and a valid trait word
        }
        if (ReadKeyText(text, "site", d.siteName, 26)) mask |= 0x4000;
        if (ReadDegrees(text, "lat", &d.latitude)) mask |= 0x8000;
        if (ReadDegrees(text, "lon", &d.longitude)) mask |= 0x10000;
        if (ReadNumber(text, "timezone", &d.timeZone)) mask |= 0x20000;
        if (ReadNumber(text, "report", &d.reportMode)) mask |= 0x1000000;
        if (ReadKeyText(text, "apn", d.apn, 36)) mask |= 0x40000;
        if (ReadKeyText(text, "user", d.apnUser, 36)) mask |= 0x80000;
        if (ReadKeyText(text, "passwd", d.apnPassword, 36)) mask |= 0x100000;
        if (ReadKeyText(text, "host", d.hostName, 64)) mask |= 0x200000;
        if (ReadKeyText(text, "authkey", d.authKey, 33)) mask |= 0x400000;
        if (ReadNumber(text, "ipport", &d.ipPort)) mask |= 0x800000;
        d.capMask = 0x707FFF7;
    } else if (row == 2) {
        if (!TypeLineIs(text, "Orlix")) return status::kUnparsable;
        if (ReadKeyText(text, "name", d.deviceName, 9)) mask |= 0x1;
        if (ReadKeyText(text, "sn", d.serialNumber, 16)) mask |= 0x2;
        if (ReadNumber(text, "wake", &d.measurementInterval)) mask |= 0x10;
        if (ReadNumber(text, "padc", &d.padc)) mask |= 0x40;
        uint32_t ports[5];
        bool element = true;
        for (int i = 0; i < 5 && element; ++i) {
            const std::string key = StringPrintf("Port number=\"%d\" value", i + 1);
            element = ReadElementUnsigned(text, key.c_str(), &ports[i]);
        }
        if (element) {
            for (int i = 0; i < 5; ++i) d.ports[i] = static_cast<uint8_t>(ports[i]);
            if (ports[4] > 0) mask |= 0x20;
        } else if (ReadFive(text, "ports", d.ports)) {
            // A file this program wrote holds the ports on one line of their own.
            mask |= 0x20;
        }
        if (ReadKeyText(text, "TovoBuild", d.buildText, 17)) mask |= 0x8000000;
        d.capMask = 0x474BE;
    } else {
        if (!TypeLineIs(text, "Fennix")) return status::kUnparsable;
        if (ReadKeyText(text, "name", d.deviceName, 9)) mask |= 0x1;
        if (ReadKeyText(text, "sn", d.serialNumber, 16)) mask |= 0x2;
        if (ReadNumber(text, "rch", &d.radioChannel)) mask |= 0x400;
        if (ReadNumber(text, "rsch", &d.radioSubchannel)) {
            mask |= 0x800 | 0x8;
            d.traits = 0x4001;
        }
        if (ReadNumber(text, "data", &d.dataParameter)) mask |= 0x100;
        d.capMask = 0x24583;
    }
    s->fileMask = SnapshotMask(mask);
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

bool ReadKeyText(const char* text, const char* key, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = '\0';
    const char* p = FindValue(text, key);
    if (!p) return false;
    // A value ends at its line's end even without its closing quote: a line break inside it would
    // let a damaged file send the rest of the line to the instrument as a command of its own, and
    // turn what follows into part of a value.
    const std::size_t length = std::strcspn(p, "\"\r\n");
    CopyText(out, capacity, std::string_view(p, length));
    return out[0] != '\0';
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

bool HasKey(const char* text, const char* key) { return FindValue(text, key) != nullptr; }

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
    return ReplaceFile(session, path, SettingsFileText(*session));
}

int32_t ReadInfoFile(InstrumentSession* session, const char* path) {
    if (!session) return status::kMissingArgument;
    if (!path || !*path) return status::kMissingArgument;

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        switch (errno) {
            case ENOENT: return status::kSettingsFileMissing;
            case EACCES: return status::kSettingsFileDenied;
            default: return status::kSettingsFileUnreadable;
        }
    }
    std::error_code regularError;
    if (!std::filesystem::is_regular_file(path, regularError)) return status::kSettingsFileUnreadable;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return status::kSettingsFileUnreadable;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return status::kSettingsFileUnreadable;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]);
    if (!text) return status::kNoMemory;
    const std::size_t got = std::fread(text.get(), 1, static_cast<std::size_t>(size), file.get());
    text[got] = '\0';
    file.reset();

    const int row = session->typeIndex;
    if (TypeSettingsOf(row).form == SettingsForm::None) return status::kSessionNotApplicable;
    if (IsLoggerRow(row)) return ReadLogger(session, text.get());
    if (row == kTypeDigitalSensor) return ReadDigitalSensor(session, text.get());
    session->settings = InstrumentSettings{};
    session->userRecords.Release();
    session->equationRecords.Release();
    return ReadInstrument(session, text.get());
}

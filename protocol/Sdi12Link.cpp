#include "protocol/Sdi12Link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/AgreeingReads.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/DeviceLink.h"

namespace {

constexpr const char* kTag = "TovoSDI12";

#define SDI_LOG(s, ...) LogMessage((s)->log, LOG_DETAIL, kTag, __VA_ARGS__)

// The wake character: a sensor asleep on the bus misses the first command after a pause.
constexpr char kWake[] = "|";
constexpr uint32_t kWakeSettleMs = 175;
constexpr uint32_t kRecoveryGapMs = 30;
constexpr uint32_t kRecoveryWaitMs = 500;
constexpr uint32_t kAttentionTries = 3;
// A second calibration shorter than this is no calibration at all.
constexpr std::size_t kMinCalibration2Length = 9;
constexpr std::size_t kMaxSnCommand = 62;

// Second-calibration defaults. They carry "a" where a reply carries the address.
constexpr const char* kCal2Early = "a 1 1.44832 1.91683 2.35961 2.991";
constexpr const char* kCal2K7Mid = "a 1 1.39619 2.03054 2.54573 2.9907";
constexpr const char* kCal2Hv6Mid = "a 1 1.4724 2.03944 2.5652 2.9907";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text of a reply after its address character and one blank that may follow it.
std::string_view AfterAddress(const char* reply) {
    std::string_view r(reply);
    if (r.empty()) return r;
    r.remove_prefix(1);
    if (!r.empty() && IsBlank(r.front())) r.remove_prefix(1);
    return r;
}

// Up to (not including) the first of the given characters.
std::string_view CutAt(std::string_view text, const char* stops) {
    std::size_t end = text.find_first_of(stops);
    return end == std::string_view::npos ? text : text.substr(0, end);
}

bool HasSecondCalibration(uint8_t type) {
    return type == kSensorWrt1 || type == kSensorWrt4 || type == kSensorHv6 || type == kSensorK7a ||
           type == kSensorK7b || type == kSensorK12b;
}

bool IsK7Family(uint8_t type) {
    return type == kSensorK7a || type == kSensorK7b || type == kSensorK12b;
}

bool WritesSecondCalibration(uint8_t type) {
    return type == kSensorWrt1 || type == kSensorHv6 || IsK7Family(type);
}

bool HasOldCalibrationForm(const Sdi12Link* s) {
    return (s->sensorType == kSensorZ9 || s->sensorType == kSensorNlf) &&
           s->sensorVersion < kSensorNewCalibrationVersion;
}

// A failure of the driver as the SDI-12 link reports it: a port that failed or is closed leaves
// the sensor as unheard as one that does not answer (kSilent); a missing buffer stays kNoMemory.
int32_t SensorStatusOf(int32_t portStatus) {
    return portStatus == status::port::kFailed ? status::sensor::kSilent : portStatus;
}

// A short write is as much a failure as a refused one: the sensor would see half a command.
int32_t WriteText(SerialPort* port, const char* text) {
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    uint32_t written = 0;
    int32_t r = DSWrite(port, text, length, &written);
    if (r >= 0 && static_cast<uint32_t>(r) < length) r = status::port::kFailed;
    return r;
}

// Replaces "-1" entries by "+0" in place: the K7 family's new firmware reads a "-1" in the first
// calibration as a real coefficient rather than as "unused". Only a whole entry counts: the tail
// of a number such as "1.5e-1" is left alone, or the coefficient would change tenfold.
// Returns whether anything changed.
bool RemoveMinusOnes(char* reply) {
    auto startsEntry = [reply](const char* p) { return p == reply || p[-1] == ' ' || p[-1] == '\t'; };
    bool changed = false;
    for (char* p = std::strstr(reply, "-1 "); p; p = std::strstr(p + 3, "-1 ")) {
        if (!startsEntry(p)) continue;
        p[0] = '+';
        p[1] = '0';
        changed = true;
    }
    std::size_t end = CutAt(reply, "\r").size();
    if (end >= 2 && reply[end - 2] == '-' && reply[end - 1] == '1' && startsEntry(reply + end - 2)) {
        reply[end - 2] = '+';
        reply[end - 1] = '0';
        changed = true;
    }
    return changed;
}

// The default second calibration for a sensor of this type and version, or null.
const char* DefaultCalibration2(uint8_t type, uint32_t version) {
    if (type == kSensorK7a || type == kSensorK7b) {
        if (version < 356) return kCal2Early;
        if (version <= 399) return kCal2K7Mid;
    } else if (type == kSensorHv6) {
        if (version < 353) return kCal2Early;
        if (version <= 401) return kCal2Hv6Mid;
    }
    return nullptr;
}

// Sensors of the middle versions may still carry the early default, which does not suit their
// firmware. Only a text that is exactly that early default is replaced: anything else is a
// calibration someone made, and losing it would be far worse than keeping a stale default.
bool IsEarlyDefault(const char* reply) {
    std::string_view text = CutAt(std::string_view(reply).substr(reply[0] ? 1 : 0), "\r\n");
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text == std::string_view(kCal2Early).substr(1);
}

bool MidVersion(uint8_t type, uint32_t version) {
    if (type == kSensorK7a || type == kSensorK7b) return version >= 356 && version <= 399;
    if (type == kSensorHv6) return version >= 353 && version <= 401;
    return false;
}

// Sends command until the sensor confirms it with "OK", up to tries times. An "ERROR" answer
// gives kRefused, silence kNoAnswer, and a failed last send its own code.
template <typename OnSendFailure>
int32_t SetWithConfirmation(Sdi12Link* s, const char* command, OnSendFailure onSendFailure) {
    int32_t result = 0;
    for (uint32_t attempt = 0; attempt < s->tries; ++attempt) {
        int32_t r = SDISendCommand(s, command, nullptr, nullptr, nullptr);
        if (r < 0) {
            onSendFailure(r);
            if (attempt + 1 == s->tries) {
                result = r;
                break;
            }
        } else if (std::strstr(s->reply, "OK")) {
            return status::kOk;
        } else if (std::strstr(s->reply, "ERROR")) {
            result = status::sensor::kRefused;
        }
        if (result == 0) result = status::sensor::kNoAnswer;
    }
    return result;
}

}  // namespace

Sdi12Link::Sdi12Link(LogFile* log_, DeviceLink* link_) : log(log_), link(link_) {}

Sdi12Link::~Sdi12Link() {
    log = nullptr;
    link = nullptr;
}

int32_t SDISendCommand(Sdi12Link* s, const char* command, char* out, uint32_t* size,
                       uint32_t* elapsedMs) {
    uint32_t start = DSMilliseconds();
    int32_t result = 0;
    bool answered = false;
    SerialPort* port = s ? s->link : nullptr;

    if (!s || !port || !command) {
        // Nothing was sent: no sensor was asked, so none can have stayed silent.
        result = status::kMissingArgument;
    } else {
        s->reply[0] = '\0';
        bool wake = true;
        for (uint32_t attempt = 0; attempt < s->tries && !answered; ++attempt) {
            int32_t r;
            if (wake) {
                r = WriteText(port, kWake);
                if (r < 0) {
                    SDI_LOG(s, "SDISendCommand got unexpected response (%d) from DCommWrite", r);
                    result = SensorStatusOf(r);
                    break;
                }
                DSDelay(kWakeSettleMs);
                DSFlush(port, FlushMode::AllInput);
                s->reply[0] = '\0';
            }

            r = WriteText(port, command);
            if (r < 0) {
                SDI_LOG(s, "SDISendCommand got unexpected response (%d) from DCommWrite", r);
                result = SensorStatusOf(r);
                break;
            }
            SDI_LOG(s, "SDISendCommand sent \"%s\"", command);

            r = DSWait(port, s->timeoutMs, '\r');
            if (r < 0) {
                SDI_LOG(s, "SDISendCommand got unexpected response (%d) from DCommWait", r);
                result = SensorStatusOf(r);
                break;
            }
            uint32_t count = 0;
            r = DSRead(port, s->reply, sizeof s->reply, &count);
            if (r < 0) {
                SDI_LOG(s, "SDISendCommand got unexpected response (%d) from DCommRead", r);
                result = SensorStatusOf(r);
                break;
            }
            if (count > 0) {
                s->reply[count - 1] = '\0';
                SDI_LOG(s, "SDISendCommand recieved \"%s\"", s->reply);
                result = static_cast<int32_t>(std::strlen(s->reply));
                answered = true;
                break;
            }

            // Silence. Knock three times and ask who is there: a sensor that answers "?!" is
            // alive and merely missed the command (or the wake character confused it).
            if (attempt == 1) result = status::sensor::kNoAnswer;
            for (int knock = 0; knock < 3 && r >= 0; ++knock) {
                r = WriteText(port, kWake);
                if (r >= 0) DSDelay(kRecoveryGapMs);
            }
            if (r >= 0) {
                DSFlush(port, FlushMode::AllInput);
                r = WriteText(port, "?!");
            }
            if (r < 0) {
                SDI_LOG(s, "SDISendCommand got unexpected response (%d) from DCommWrite", r);
                result = SensorStatusOf(r);
                break;
            }
            r = DSWait(port, kRecoveryWaitMs, '\r');
            if (r < 0) {
                SDI_LOG(s, "SDISendCommand got unexpected response (%d) from DCommWait", r);
                result = SensorStatusOf(r);
                break;
            }
            count = 0;
            r = DSRead(port, s->reply, sizeof s->reply, &count);
            if (r < 0) {
                SDI_LOG(s, "SDISendCommand got unexpected response (%d) from DCommRead", r);
                result = SensorStatusOf(r);
                break;
            }
            // What "?!" brought back is not the command's reply.
            s->reply[0] = '\0';
            if (count == 0) {
                result = status::sensor::kSilent;
                break;
            }
            wake = !wake;
        }
        if (!answered && result >= 0) result = s->tries >= 2 ? status::sensor::kNoAnswer : 0;
        if (result < 0) s->reply[0] = '\0';
    }

    if (elapsedMs) *elapsedMs = DSMilliseconds() - start;
    if (result < 0) {
        if (out && size && *size > 0) out[0] = '\0';
        if (size) *size = 0;
        return result;
    }
    if (out && size) {
        uint32_t length = static_cast<uint32_t>(result);
        uint32_t copied = 0;
        if (*size > 0) {
            copied = std::min(length, *size - 1);
            std::memcpy(out, s->reply, copied);
            out[copied] = '\0';
        }
        *size = copied;
        if (copied < length)
            SDI_LOG(s, "DeviceCommand got %d more bytes than expected (%s)",
                    static_cast<int>(length - copied), command);
    }
    return result;
}

int32_t SDIGetSensorVersion(Sdi12Link* s) {
    int32_t r = SDISendCommand(s, "?I!", nullptr, nullptr, nullptr);
    if (r < 0) {
        SDI_LOG(s, "SDIGetSensorVersion recieved error %i", r);
        return r;
    }
    std::string_view reply(s->reply);
    // Only a real address is taken: any other first byte (noise, a NUL, a line end) would be
    // written back to the sensor as its address and into the settings file.
    if (!reply.empty() && IsSdi12Address(static_cast<unsigned char>(reply[0]))) s->address = reply[0];
    CopyText(s->identity, CutAt(reply.substr(reply.empty() ? 0 : 1), "\r"));

    // Identification: address, two digits of SDI-12 version, eight of vendor, six of model,
    // then three of firmware version.
    uint32_t version = 0;
    if (reply.size() >= 20) {
        std::string_view digits = reply.substr(17, 3);
        std::size_t i = 0;
        while (i < digits.size() && IsBlank(digits[i])) ++i;
        for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
            version = version * 10 + static_cast<uint32_t>(digits[i] - '0');
    }
    s->sensorVersion = version;
    SDI_LOG(s, "SDIGetSensorVersion found sensor info: %s", s->identity);
    return static_cast<int32_t>(s->sensorVersion);
}

int32_t SDIGetSensorType(Sdi12Link* s) {
    int32_t r = SDISendCommand(s, "?X8!", nullptr, nullptr, nullptr);
    std::string_view typeText;
    if (r < 0) {
        SDI_LOG(s, "SDIGetSensorType recieved error %i", r);
    } else {
        typeText = CutAt(AfterAddress(s->reply), "\r").substr(0, 3);
    }

    if (!typeText.empty()) {
        if (typeText[0] >= '0' && typeText[0] <= '9') {
            uint32_t value = 0;
            for (char c : typeText) {
                if (c < '0' || c > '9') break;
                value = value * 10 + static_cast<uint32_t>(c - '0');
            }
            s->numericType = 1;
            s->sensorType = static_cast<uint8_t>(value);
        } else {
            s->numericType = 0;
            s->sensorType = static_cast<uint8_t>(typeText[0]);
        }
        SDI_LOG(s, "SDIGetSensorType found sensor type as \"%u\"", unsigned(s->sensorType));
        return status::kOk;
    }

    // Older sensors do not know "?X8!"; some of them name their model in the identification.
    if (s->identity[0] == '\0') SDIGetSensorVersion(s);
    std::string_view identity(s->identity);
    if (identity.find("K7A") != std::string_view::npos)
        s->sensorType = kSensorK7a;
    else if (identity.find("QX-LM") != std::string_view::npos)
        s->sensorType = kSensorQxLm;
    else if (identity.find("QX-LR") != std::string_view::npos)
        s->sensorType = kSensorQxLr;
    if (s->sensorType != 0) {
        SDI_LOG(s, "SDIGetSensorType found sensor type as \"%u\"", unsigned(s->sensorType));
        return status::kOk;
    }
    SDI_LOG(s, "SDIGetSensorType couldn't detirmine sensor type");
    return status::sensor::kTypeUnknown;
}

int32_t SDIGetSensorSN(Sdi12Link* s) {
    int32_t r = SDISendCommand(s, "?X#!", nullptr, nullptr, nullptr);
    if (r < 0) {
        SDI_LOG(s, "SDIGetSensorSN recieved error %i looking for X#", r);
        return r;
    }
    // An address alone (with or without the sensor's own line end) means no serial number.
    if (s->reply[0] == '\0' || s->reply[1] == '\r' || s->reply[1] == '\0') return 0;
    CopyText(s->serialNumber, CutAt(AfterAddress(s->reply), "\r"));
    SDI_LOG(s, "SDIGetSensorSN found SN \"%s\"", s->serialNumber);
    return status::kOk;
}

int32_t SDIGetSensorCalibration(Sdi12Link* s) {
    if (s->sensorType == kSensorTq2) {
        SDI_LOG(s, "SDIGetSensorCalibration no calibration for version TQ-2");
        return 0;
    }

    int32_t r = 0;
    for (uint32_t i = 0; i < kAttentionTries; ++i) {
        r = SDISendCommand(s, "?!", nullptr, nullptr, nullptr);
        if (r >= 0) break;
    }
    if (r < 0) SDI_LOG(s, "SDIGetSensorCalibration \"attention sequence\" recieved error %i", r);

    r = SDISendCommand(s, "?X4!", nullptr, nullptr, nullptr);
    if (r < 0) {
        SDI_LOG(s, "SDIGetSensorCalibration recieved error %i looking for X4", r);
        return r;
    }
    if (IsK7Family(s->sensorType) && RemoveMinusOnes(s->reply))
        SDI_LOG(s, "SDIGetSensorCalibration updated X4 to remove '-1'");
    // A line feed would end up inside the "?X5...!" write, so it ends the text as well.
    CopyText(s->calibration, CutAt(AfterAddress(s->reply), "\r\n"));
    SDI_LOG(s, "SDIGetSensorCalibration found calibration X4 \"%s\"", s->calibration);

    if (!HasSecondCalibration(s->sensorType)) return status::kOk;

    r = SDISendCommand(s, "?Xa!", nullptr, nullptr, nullptr);
    if (r < 0) {
        SDI_LOG(s, "SDIGetSensorCalibration recieved error %i looking for Xa", r);
        if (s->sensorType == kSensorWrt1) return r;
    }

    const char* text = s->reply;
    const char* fallback = DefaultCalibration2(s->sensorType, s->sensorVersion);
    bool set = false;
    if (r < 0 || std::strlen(s->reply) < kMinCalibration2Length) {
        if (fallback) {
            text = fallback;
            set = true;
        } else if (r < 0) {
            text = "";
        }
    } else if (fallback && MidVersion(s->sensorType, s->sensorVersion) && IsEarlyDefault(s->reply)) {
        text = fallback;
        set = true;
    }
    CopyText(s->calibration2, CutAt(AfterAddress(text), "\r\n"));
    SDI_LOG(s, "SDIGetSensorCalibration %s calibration Xa \"%s\"", set ? "set" : "found",
            s->calibration2);
    return status::kOk;
}

int32_t SDIConvertCalibration(Sdi12Link* s) {
    if (s->sensorVersion >= kSensorNewCalibrationVersion) return 0;

    float v[9] = {};
    int n = std::sscanf(s->calibration, "%f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5], &v[6], &v[7], &v[8]);
    // Nothing readable: rewriting would put a calibration of zeros into the sensor.
    if (n < 1) {
        SDI_LOG(s, "SDIConvertCalibration kept calibration \"%s\"", s->calibration);
        return 0;
    }
    float a = 0, b = 0, c = 0, m = 0;
    if (n == 9) {
        float d = v[2] - v[1];
        a = -1000.0f * v[1] / d;
        b = 1000.0f / d;
        m = (v[4] + v[5]) * 0.5f;
        // Two equal points give no slope; writing infinities would ruin the sensor's readings,
        // so the old text stays and the sensor keeps what it had.
        if (d == 0.0f || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(m)) {
            SDI_LOG(s, "SDIConvertCalibration kept calibration \"%s\"", s->calibration);
            return 0;
        }
    }
    std::string converted = StringPrintf("%0.3f %0.6e %0.6e %0.6e %0.1f %0.1f", double(v[0]),
                                         double(a), double(b), double(c), double(m), double(v[8]));
    CopyText(s->calibration, converted);
    return status::kOk;
}

namespace {

// One reading of every fact, as SDIGetSensorInfo takes it.
int32_t ReadSensorInfoOnce(Sdi12Link* s) {
    s->identity[0] = '\0';
    s->calibration[0] = '\0';
    s->calibration2[0] = '\0';
    s->serialNumber[0] = '\0';
    s->sensorVersion = 0;
    s->address = '0';
    s->sensorType = 0;

    int32_t r = SDIGetSensorVersion(s);
    if (r < 0) return r;
    SDIGetSensorType(s);
    r = SDIGetSensorSN(s);
    // A serial number that was not read would be lost with the update, not merely unknown.
    if (r < 0 && s->confirmReads) return r;
    r = SDIGetSensorCalibration(s);
    if (r < 0) return r;
    if (HasOldCalibrationForm(s)) SDIConvertCalibration(s);
    return status::kOk;
}

// What a reading found, compared whole between readings.
std::string FactsOf(const Sdi12Link& s) {
    return std::string(1, s.address) + '\0' + s.identity + '\0' + s.serialNumber + '\0' + s.calibration +
           '\0' + s.calibration2 + '\0' + std::to_string(s.sensorType) + '\0' + std::to_string(s.sensorVersion);
}

void LogSensorReadingsDiffer(void* link) {
    SDI_LOG(static_cast<Sdi12Link*>(link), "SDIGetSensorInfo: two readings differ; reading again");
}
void LogSensorNeverAgreed(void* link, int needed) {
    SDI_LOG(static_cast<Sdi12Link*>(link), "SDIGetSensorInfo: no %d readings in a row agreed in %d tries",
            needed, kMaxAgreeingReadTries);
}

}  // namespace

int32_t SDIGetSensorInfo(Sdi12Link* s) {
    if (!s->confirmReads) return ReadSensorInfoOnce(s);
    std::string kept;
    return ReadUntilAgreed([s] { return ReadSensorInfoOnce(s); }, [&] { kept = FactsOf(*s); },
                           [&] { return FactsOf(*s) == kept; },
                           ReadAgreementLog{LogSensorReadingsDiffer, LogSensorNeverAgreed, s});
}

int32_t SDICheckSensorInfo(Sdi12Link* s) {
    const char address = s->address;
    const std::string serial = s->serialNumber;
    const std::string calibration = s->calibration;
    const std::string calibration2 = s->calibration2;
    char keptIdentity[sizeof s->identity];
    std::memcpy(keptIdentity, s->identity, sizeof keptIdentity);
    const uint8_t type = s->sensorType;
    const uint32_t version = s->sensorVersion;
    const uint8_t numeric = s->numericType;

    const int32_t r = SDIGetSensorInfo(s);
    int32_t result = r;
    if (r >= 0) {
        result = status::kOk;
        auto differs = [&](const char* what, const std::string& held, const std::string& now) {
            if (held == now) return;
            SDI_LOG(s, "SDICheckSensorInfo: the sensor's %s is \"%s\", not \"%s\"", what, now.c_str(),
                    held.c_str());
            result = status::command::kPartlyDone;
        };
        differs("address", std::string(1, address), std::string(1, s->address));
        differs("serial number", serial, s->serialNumber);
        differs("calibration", calibration, s->calibration);
        s->calibration2Now.clear();
        if (WritesSecondCalibration(type)) {
            differs("second calibration", calibration2, s->calibration2);
        } else if (calibration2 != s->calibration2) {
            // Nothing writes it back: writing again cannot help, and the difference is told apart.
            SDI_LOG(s, "SDICheckSensorInfo: the sensor's second calibration is \"%s\", not \"%s\" (not written back)",
                    s->calibration2, calibration2.c_str());
            s->calibration2Now = s->calibration2;
        }
    }
    s->address = address;
    CopyText(s->serialNumber, serial);
    CopyText(s->calibration, calibration);
    CopyText(s->calibration2, calibration2);
    std::memcpy(s->identity, keptIdentity, sizeof keptIdentity);
    s->sensorType = type;
    s->sensorVersion = version;
    s->numericType = numeric;
    return result;
}

int32_t SDISetSensorInfo(Sdi12Link* s) {
    SDISetSensorSN(s);
    int32_t address = SDISetSensorAddress(s, s->address);
    int32_t calibration = SDISetSensorCalibration(s, nullptr);
    if (calibration < 0) return calibration;
    if (address < 0) return address;
    return status::kOk;
}

int32_t SDISetSensorAddress(Sdi12Link* s, char address) {
    // A sensor whose information memory was erased answers at "0"; one whose address was
    // written back before a cut answers at that address, and a command to "0" would go unheard
    // for ever. The address query is answered by any sensor on the bus.
    char current = '0';
    if (SDISendCommand(s, "?!", nullptr, nullptr, nullptr) > 0 && IsSdi12Address(static_cast<unsigned char>(s->reply[0])))
        current = s->reply[0];
    if (current == address) {
        SDI_LOG(s, "SDISetSensorAddress found the sensor at address '%c' already", address);
        return status::kOk;
    }
    char command[8];
    std::snprintf(command, sizeof command, "%cA%c!", current, address);
    int32_t r = SDISendCommand(s, command, nullptr, nullptr, nullptr);
    if (r < 0) {
        SDI_LOG(s, "SDISetSensorAddress recieved error %i", r);
        return r;
    }
    if (s->reply[0] != '\0' && s->reply[0] == address) {
        SDI_LOG(s, "SDISetSensorAddress successfully set sensor address to '%c'", address);
        return status::kOk;
    }
    SDI_LOG(s, "SDISetSensorAddress could not set sensor address to '%c'", address);
    return status::sensor::kAddressRefused;
}

int32_t SDISetSensorSN(Sdi12Link* s) {
    if (s->serialNumber[0] == '\0') {
        SDI_LOG(s, "SDISetSensorSN didn't find a valid serial number");
        return 0;
    }
    char command[kMaxSnCommand + 1];
    CopyText(command, StringPrintf("?X#%s!", s->serialNumber));
    int32_t r = SetWithConfirmation(s, command, [s](int32_t code) {
        SDI_LOG(s, "SDISetSensorSN recieved error %i setting serial number.", code);
    });
    if (r == status::kOk)
        SDI_LOG(s, "SDISetSensorSN successfully set sensor serial number to \"%s\"",
                s->serialNumber);
    return r;
}

int32_t SDISetSensorCalibration(Sdi12Link* s, const char* text) {
    if (!text) text = s->calibration;
    if (s->sensorType == kSensorTq2) {
        SDI_LOG(s, "SDISetSensorCalibration skipped TQ-2");
        return 0;
    }
    if (text[0] == '\0') {
        SDI_LOG(s, "SDISetSensorCalibration doesn't have a valid X5 calibration string");
        return 0;
    }

    std::string command = StringPrintf("?X5%s!", text);
    int32_t result = SetWithConfirmation(s, command.c_str(), [s](int32_t code) {
        SDI_LOG(s, "SDISetSensorCalibration recieved error %i for X5", code);
    });
    if (result == status::kOk)
        SDI_LOG(s, "SDISetSensorCalibration successfully set sensor X5 calibration to \"%s\"",
                text);

    if (WritesSecondCalibration(s->sensorType)) {
        // An empty second calibration was never read; writing it would wipe the sensor's own.
        if (s->calibration2[0] == '\0') {
            SDI_LOG(s, "SDISetSensorCalibration doesn't have a valid Xb calibration string");
        } else {
            command = StringPrintf("?Xb%s!", s->calibration2);
            int32_t r = SetWithConfirmation(s, command.c_str(), [s](int32_t code) {
                SDI_LOG(s, "SDISetSensorCalibration recieved error %i for Xb", code);
            });
            if (r == status::kOk)
                SDI_LOG(s,
                        "SDISetSensorCalibration successfully set sensor Xb calibration to \"%s\"",
                        s->calibration2);
            if (result == status::kOk) result = r;
        }
    }

    if (result != status::kOk) SDI_LOG(s, "SDISetSensorCalibration did not set sensor calibration");
    return result;
}

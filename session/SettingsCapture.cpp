#include "session/SettingsCapture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bsl/Sdi12Link.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "session/InstrumentSession.h"
#include "protocol/Snapshot.h"
#include "session/RecordSets.h"
#include "session/SessionSupport.h"
#include "session/SettingsFile.h"

using sessionlib::Contains;
using sessionlib::Exchange;
using sessionlib::Log;

namespace {

constexpr int32_t kGetTimeoutMs = 2000;
constexpr int32_t kSetTimeoutMs = 2000;
constexpr int32_t kSetSerialTimeoutMs = 4000;

// The order in which a capture reads the settings.
constexpr InstrumentMask kCaptureOrder[] = {
    kInstLanguage, kInstSerial, kInstContrast, kInstConfig, kInstFvals, kInstUvals, kInstUnits, kInstAdc,
    kInstSample, kInstUsage, kInstInterval, kInstAdccal, kInstWtoffset, kInstWtfactory, kInstP1offset,
    kInstSys, kInstAuto, kInstPcUnits, kInstName, kInstAdc15, kInstAdc30, kInstP3Group, kInstCalRecords,
    kInstLocation, kInstChai, kInstExtCal, kInstEquationRecords, kInstUserRecords, kInstTadj,
    kInstHadjTau, kInstPGroup,
};

// The order in which a restore writes them. The serial number goes first: it matters most.
constexpr InstrumentMask kRestoreOrder[] = {
    kInstSerial, kInstLanguage, kInstContrast, kInstFvals, kInstConfig, kInstUvals, kInstUnits, kInstAdc,
    kInstSample, kInstUsage, kInstAdccal, kInstWtoffset, kInstWtfactory, kInstP1offset, kInstSys,
    kInstAuto, kInstPcUnits, kInstName, kInstAdc15, kInstAdc30, kInstP3Group, kInstCalRecords,
    kInstLocation, kInstChai, kInstExtCal, kInstTadj, kInstHadjTau, kInstPGroup, kInstEquationRecords,
    kInstUserRecords,
};

// Row 22 keeps five single values where row 14 keeps its calibration records.
constexpr const char* kP3Names[5] = {"p3", "p5", "lwidth", "ltemp", "current"};

bool UsesPvuser(int row) { return TypeSettingsOf(row).Has(kQuirkPvuser); }

template <size_t N>
int32_t CaptureText(InstrumentSession* s, const char* command, char (&field)[N]) {
    return GetValueString(s, command, kGetTimeoutMs, field, N - 1);
}

int32_t CaptureNumber(InstrumentSession* s, const char* command, int32_t* field) {
    long value = 0;
    const int32_t r = GetValueLong(s, command, kGetTimeoutMs, &value);
    if (r > 0) *field = static_cast<int32_t>(value);
    return r;
}

// Reads the calibration records in order until the instrument says there is no next one; that
// slot is left empty. An instrument that stops answering has not said so: taking its silence for
// the end of the list would save (and later restore) only the records read before it, so the
// capture fails instead.
int32_t CaptureCalibrationRecords(InstrumentSession* s) {
    InstrumentSettings& st = s->settings;
    const bool talwick = TypeSettingsOf(s->typeIndex).Has(kQuirkCalibrationFromOne);
    const int slots = talwick ? 7 : kCalibrationSlots;
    int read = 0;
    for (int slot = 0; slot < slots; ++slot) {
        const std::string command =
            talwick ? StringPrintf("get %s%d", "-cal", slot + 1) : StringPrintf("get %s%d", "-cal ", slot);
        const int32_t r = CaptureText(s, command.c_str(), st.calibration[slot]);
        if (r < 0) {
            st.calibration[slot][0] = '\0';
            if (r == status::kPortFailed || r == status::kNoAnswer || r == status::kNothingAnswers) {
                for (int later = slot + 1; later < slots; ++later) st.calibration[later][0] = '\0';
                return r;
            }
            break;
        }
        ++read;
    }
    return read > 0 ? status::kOk : status::kUnparsable;
}

// Runs the capture step of one bit. *captured tells whether the bit's setting is now held.
int32_t CaptureStep(InstrumentSession* s, InstrumentMask bit, bool* captured) {
    InstrumentSettings& st = s->settings;
    int32_t r = status::kOk;
    switch (bit.bits()) {
        case kInstLanguage.bits(): r = CaptureNumber(s, "get -lang", &st.language); break;
        case kInstSerial.bits():
            for (int attempt = 0; attempt < 3; ++attempt) {
                r = CaptureText(s, "get -sn", st.serialNumber);
                // An instrument without a serial number answers the bare confirmation. Only the
                // bare word counts: a serial number such as "TOKYO1" merely holds those letters
                // and must be carried over like any other.
                if (r > 0 && TrimAscii(st.serialNumber) == "OK") {
                    st.serialNumber[0] = '\0';
                    r = status::kUnparsable;
                }
                if (r > 0) break;
            }
            break;
        case kInstContrast.bits(): r = CaptureNumber(s, "get -contr", &st.contrast); break;
        case kInstConfig.bits(): r = CaptureText(s, "get -config", st.config); break;
        case kInstFvals.bits(): r = CaptureText(s, "get -fvals", st.fvals); break;
        case kInstUvals.bits():
            r = CaptureText(s, UsesPvuser(s->typeIndex) ? "get -pvuser" : "get -uvals", st.uvals);
            break;
        case kInstUnits.bits(): r = CaptureNumber(s, "get -units", &st.units); break;
        case kInstAdc.bits(): r = CaptureText(s, "get -adc", st.adc); break;
        case kInstSample.bits():
            // Not every instrument of these families keeps a sample setting; its absence is
            // no failure of the capture.
            r = CaptureText(s, "get -sample", st.sample);
            *captured = r > 0;
            return status::kOk;
        case kInstUsage.bits(): r = CaptureText(s, "get -usage", st.usage); break;
        case kInstInterval.bits(): r = CaptureNumber(s, "get -int", &st.interval); break;
        case kInstAdccal.bits(): r = CaptureText(s, "get -adccal", st.adccal); break;
        case kInstWtoffset.bits(): r = CaptureText(s, "get -wtoffset", st.wtoffset); break;
        case kInstWtfactory.bits(): r = CaptureText(s, "get -wtfactory", st.wtfactory); break;
        case kInstP1offset.bits(): r = CaptureText(s, "get -p1offset", st.p1offset); break;
        case kInstSys.bits(): r = CaptureText(s, "get -sys", st.sys); break;
        case kInstAuto.bits(): r = CaptureText(s, "get -auto", st.autoSec); break;
        case kInstPcUnits.bits(): r = CaptureText(s, "get -units", st.pcUnits); break;
        case kInstName.bits(): r = CaptureText(s, "get -i", st.name); break;
        case kInstAdc15.bits(): r = CaptureText(s, "get -adc15", st.adc15); break;
        case kInstAdc30.bits(): r = CaptureText(s, "get -adc30", st.adc30); break;
        case kInstP3Group.bits(): {
            bool any = false;
            for (int slot = 0; slot < 5; ++slot) {
                const std::string command = StringPrintf("get -%s", kP3Names[slot]);
                const int32_t one = CaptureText(s, command.c_str(), st.calibration[slot]);
                if (one > 0)
                    any = true;
                else
                    r = one;
            }
            *captured = any;
            return r;
        }
        case kInstCalRecords.bits(): r = CaptureCalibrationRecords(s); break;
        case kInstLocation.bits(): r = CaptureText(s, "get -loc", st.location); break;
        case kInstChai.bits(): r = CaptureText(s, "get -x", st.chai); break;
        case kInstExtCal.bits(): r = CaptureText(s, "get -ext", st.extCal); break;
        case kInstEquationRecords.bits():
            r = GetRecords_Serial(s, &s->equationRecords, kRecordEquations);
            *captured = r > 0;
            return r;
        case kInstUserRecords.bits():
            r = GetRecords_Serial(s, &s->userRecords, kRecordUsers);
            *captured = r > 0;
            return r;
        case kInstTadj.bits(): r = CaptureText(s, "get -tadj", st.tadj); break;
        case kInstHadjTau.bits(): {
            // The time constant means nothing without the adjustment, so it is read only after
            // it. Instruments without either are no failure of the capture.
            const int32_t hadj = CaptureText(s, "get -hadj", st.hadj);
            st.tauCaptured = 0;
            if (hadj > 0 && CaptureNumber(s, "get -tau", &st.tau) > 0) st.tauCaptured = 1;
            *captured = hadj > 0;
            return status::kOk;
        }
        case kInstPGroup.bits(): {
            r = CaptureText(s, "get -p", st.fvals);
            if (TypeSettingsOf(s->typeIndex).Has(kQuirkPGroupWithPvAndC76)) {
                if (r > 0) {
                    const int32_t pv = CaptureText(s, "get -pv", st.uvals);
                    if (pv < 0) r = pv;
                }
                CaptureText(s, "get -c76", st.calprefs);
            }
            break;
        }
        default: return status::kOk;
    }
    *captured = r > 0;
    return r;
}

// One setting command; done when the reply holds "OK".
int32_t SendSetting(InstrumentSession* s, const std::string& command, int32_t timeoutMs,
                    int32_t* elapsed) {
    char reply[64];
    const int32_t r = Exchange(s, command, '>', timeoutMs, reply, sizeof reply, elapsed);
    if (r < 0) return r;
    return Contains(reply, "OK") ? status::kOk : status::kUnparsable;
}

// Keeps the worst outcome of a step made of several commands.
void Combine(int32_t* step, int32_t one) {
    if (one < 0) *step = one;
}

#define SET_TEXT(command_format, field, log_format)                                        \
    do {                                                                                   \
        r = SendSetting(s, StringPrintf(command_format, field), kSetTimeoutMs, &elapsed);  \
        if (r == status::kOk) Log(s, LOG_INFO, log_format, field, elapsed);                \
    } while (0)

#define SET_NUMBER(command_format, field, log_format)                                      \
    do {                                                                                   \
        r = SendSetting(s, StringPrintf(command_format, static_cast<long>(field)),         \
                        kSetTimeoutMs, &elapsed);                                          \
        if (r == status::kOk) Log(s, LOG_INFO, log_format, static_cast<long>(field), elapsed); \
    } while (0)

int32_t RestoreStep(InstrumentSession* s, InstrumentMask bit) {
    InstrumentSettings& st = s->settings;
    int32_t r = status::kOk;
    int32_t elapsed = 0;
    switch (bit.bits()) {
        case kInstSerial.bits():
            for (int attempt = 0; attempt < 3; ++attempt) {
                r = SendSetting(s, StringPrintf("set -sn %s\r", st.serialNumber),
                                kSetSerialTimeoutMs, &elapsed);
                if (r == status::kOk) {
                    Log(s, LOG_INFO, "SetInstInfo set device serial number to \"%s\" (%d ms)",
                        st.serialNumber, elapsed);
                    break;
                }
                if (r == status::kRejected) {
                    r = status::kNotNow;
                    break;
                }
            }
            break;
        case kInstLanguage.bits():
            SET_NUMBER("set -lang %ld\r", st.language,
                       "SetInstInfo set device language to \"%ld\" (%d ms)");
            break;
        case kInstContrast.bits():
            SET_NUMBER("set -contr %ld\r", st.contrast,
                       "SetInstInfo set device contrast to \"%ld\" (%d ms)");
            break;
        case kInstFvals.bits(): SET_TEXT("set -fvals %s\r", st.fvals, "SetInstInfo set fvals to \"%s\" (%d ms)"); break;
        case kInstConfig.bits(): SET_TEXT("set -config %s\r", st.config, "SetInstInfo set config to \"%s\" (%d ms)"); break;
        case kInstUvals.bits():
            r = SendSetting(s,
                            StringPrintf("%s %s\r",
                                         UsesPvuser(s->typeIndex) ? "set -pvuser" : "set -uvals",
                                         st.uvals),
                            kSetTimeoutMs, &elapsed);
            if (r == status::kOk)
                Log(s, LOG_INFO, "SetInstInfo set uvals/pvuser to \"%s\" (%d ms)", st.uvals,
                    elapsed);
            break;
        case kInstUnits.bits():
            SET_NUMBER("set -units %ld\r", st.units,
                       "SetInstInfo set device units to \"%ld\" (%d ms)");
            break;
        case kInstAdc.bits(): SET_TEXT("set -adc %s\r", st.adc, "SetInstInfo set adc to \"%s\" (%d ms)"); break;
        case kInstSample.bits(): SET_TEXT("set -sample %s\r", st.sample, "SetInstInfo set sample to \"%s\" (%d ms)"); break;
        case kInstUsage.bits(): SET_TEXT("set -usage %s\r", st.usage, "SetInstInfo set usage to \"%s\" (%d ms)"); break;
        case kInstAdccal.bits(): SET_TEXT("set -adccal %s\r", st.adccal, "SetInstInfo set adccal to \"%s\" (%d ms)"); break;
        case kInstWtoffset.bits(): SET_TEXT("set -wtoffset %s\r", st.wtoffset, "SetInstInfo set wtoffset to \"%s\" (%d ms)"); break;
        case kInstWtfactory.bits(): SET_TEXT("set -wtfactory %s\r", st.wtfactory, "SetInstInfo set wtfactory to \"%s\" (%d ms)"); break;
        case kInstP1offset.bits(): SET_TEXT("set -p1offset %s\r", st.p1offset, "SetInstInfo set p1offset to \"%s\" (%d ms)"); break;
        case kInstSys.bits(): SET_TEXT("set -sys %s\r", st.sys, "SetInstInfo set sys to \"%s\" (%d ms)"); break;
        case kInstAuto.bits(): SET_TEXT("set -auto %s\r", st.autoSec, "SetInstInfo set autosec to \"%s\" (%d ms)"); break;
        case kInstPcUnits.bits(): SET_TEXT("set -units %s\r", st.pcUnits, "SetInstInfo set pcUnits to \"%s\" (%d ms)"); break;
        case kInstName.bits(): SET_TEXT("set -i %s\r", st.name, "SetInstInfo set name to \"%s\" (%d ms)"); break;
        case kInstAdc15.bits(): SET_TEXT("set -adc15 %s\r", st.adc15, "SetInstInfo set adc15 to \"%s\" (%d ms)"); break;
        case kInstAdc30.bits(): SET_TEXT("set -adc30 %s\r", st.adc30, "SetInstInfo set adc30 to \"%s\" (%d ms)"); break;
        case kInstP3Group.bits(): {
            // A value that was never read is not sent: an empty one would clear the setting.
            int32_t step = status::kOk;
            if (st.calibration[0][0]) {
                SET_TEXT("set -p3 %s\r", st.calibration[0], "SetInstInfo set p3 to \"%s\" (%d ms)");
                Combine(&step, r);
            }
            if (st.calibration[1][0]) {
                SET_TEXT("set -p5 %s\r", st.calibration[1], "SetInstInfo set p5 to \"%s\" (%d ms)");
                Combine(&step, r);
            }
            if (st.calibration[2][0]) {
                SET_TEXT("set -lwidth %s\r", st.calibration[2], "SetInstInfo set lwidth to \"%s\" (%d ms)");
                Combine(&step, r);
            }
            if (st.calibration[3][0]) {
                SET_TEXT("set -ltemp %s\r", st.calibration[3], "SetInstInfo set ltemp to \"%s\" (%d ms)");
                Combine(&step, r);
            }
            if (st.calibration[4][0]) {
                SET_TEXT("set -current %s\r", st.calibration[4], "SetInstInfo set current to \"%s\" (%d ms)");
                Combine(&step, r);
            }
            r = step;
            break;
        }
        case kInstCalRecords.bits(): {
            const bool talwick = TypeSettingsOf(s->typeIndex).Has(kQuirkCalibrationFromOne);
            const int slots = talwick ? 7 : kCalibrationSlots;
            int32_t step = status::kOk;
            for (int slot = 0; slot < slots && st.calibration[slot][0]; ++slot) {
                const std::string command =
                    talwick ? StringPrintf("set %s%d %s\r", "-cal", slot + 1, st.calibration[slot])
                            : StringPrintf("set %s%d %s\r", "-cal ", slot, st.calibration[slot]);
                r = SendSetting(s, command, kSetTimeoutMs, &elapsed);
                if (r == status::kOk)
                    Log(s, LOG_INFO, "SetInstInfo set cal %d to \"%s\" (%d ms)", slot,
                        st.calibration[slot], elapsed);
                Combine(&step, r);
            }
            r = step;
            break;
        }
        case kInstLocation.bits(): SET_TEXT("set -loc %s\r", st.location, "SetInstInfo set location to \"%s\" (%d ms)"); break;
        case kInstChai.bits(): SET_TEXT("set -x %s\r", st.chai, "SetInstInfo set chai to \"%s\" (%d ms)"); break;
        case kInstExtCal.bits(): SET_TEXT("set -ext %s\r", st.extCal, "SetInstInfo set ext to \"%s\" (%d ms)"); break;
        case kInstTadj.bits(): SET_TEXT("set -tadj %s\r", st.tadj, "SetInstInfo set tadj to \"%s\" (%d ms)"); break;
        case kInstHadjTau.bits(): {
            int32_t step = status::kOk;
            if (st.tauCaptured) {
                SET_NUMBER("set -tau %ld\r", st.tau, "SetInstInfo set tau to \"%ld\" (%d ms)");
                Combine(&step, r);
            }
            SET_TEXT("set -hadj %s\r", st.hadj, "SetInstInfo set hadj to \"%s\" (%d ms)");
            Combine(&step, r);
            r = step;
            break;
        }
        case kInstPGroup.bits(): {
            int32_t step = status::kOk;
            SET_TEXT("set -p %s\r", st.fvals, "SetInstInfo set -p to \"%s\" (%d ms)");
            Combine(&step, r);
            if (TypeSettingsOf(s->typeIndex).Has(kQuirkPGroupWithPvAndC76)) {
                SET_TEXT("set -pv %s\r", st.uvals, "SetInstInfo set -pv to \"%s\" (%d ms)");
                Combine(&step, r);
                if (st.calprefs[0]) {
                    SET_TEXT("set -c76 %s\r", st.calprefs, "SetInstInfo set -c76 to \"%s\" (%d ms)");
                    // Older instruments of the family have no such setting.
                    if (r < 0 && r != status::kUnparsable) r = 0;
                    Combine(&step, r);
                }
            }
            r = step;
            break;
        }
        case kInstEquationRecords.bits():
            SendUntilOk(s, "reset -eqn\r");
            r = SetRecords_Serial(s, &s->equationRecords, kRecordEquations);
            break;
        case kInstUserRecords.bits():
            SendUntilOk(s, "reset -users\r");
            r = SetRecords_Serial(s, &s->userRecords, kRecordUsers);
            break;
        default: break;
    }
    return r;
}

#undef SET_TEXT
#undef SET_NUMBER

template <size_t N>
InstrumentMask FirstBitInOrder(const InstrumentMask (&order)[N], InstrumentMask mask) {
    for (InstrumentMask bit : order)
        if (mask.hasAny(bit)) return bit;
    return InstrumentMask{};
}

bool IsWalkFatal(int32_t r) {
    return r == status::kEchoed || r == status::kPortFailed;
}

// Settings of the logger snapshot that this instrument cannot have: asking for them fails by
// design (no capability, no radio, no modem), which is no failure of the capture.
bool LoggerSettingUnavailable(const DeviceInfo& info, SnapshotMask setting) {
    const uint32_t bit = setting.bits();
    const uint32_t cap = info.capMask;
    const bool traitsValid = (info.traits & 0x4000) != 0;
    switch (bit) {
        case 0x10: return !(cap & kCapIntervalPadc);
        case 0x40:
            return !(cap & kCapIntervalPadc) || (!info.okStyle && info.versionNumber <= 164);
        case 0x20: return !(cap & kCapPorts);
        case 0x80: case 0x2000: case 0x4000: case 0x20000: case 0x1000000:
            return !(cap & kCapExtendedSettings);
        case 0x100: return !(cap & kCapDataParameter);
        case 0x200: return !(cap & kCapRadioMode);
        case 0x400: case 0x800: case 0x1000:
            return !(cap & kCapRadio) || !traitsValid || !(info.traits & 0x1);
        case 0x8000: case 0x10000: return !(cap & kCapPosition);
        case 0x40000: case 0x80000: case 0x100000: case 0x200000: case 0x400000: case 0x800000:
            return !traitsValid || info.typeIndex != 3 || !(info.traits & 0x8);
        case 0x2000000: case 0x4000000: return !(cap & kCapCalibration);
        case 0x8000000: return !(cap & kCapBuildText);
        default: return false;
    }
}

bool OnlyUnavailableMissing(const DeviceInfo& info, SnapshotMask wanted, SnapshotMask done) {
    const SnapshotMask missing = wanted & ~done;
    for (uint32_t bit = 1; bit; bit <<= 1)
        if (missing.hasAny(SnapshotMask(bit)) && !LoggerSettingUnavailable(info, SnapshotMask(bit)))
            return false;
    return true;
}

void ClearInstrumentSettings(InstrumentSession* s) {
    s->settings = InstrumentSettings{};
    s->userRecords.Release();
    s->equationRecords.Release();
}

// Sum of a serial number's character codes: the check value in a Pelmar's config covers it.
long CharacterSum(const char* text) {
    long sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) sum += *p;
    return sum;
}

// A copy of what a restore is meant to leave on the instrument, record sets included.
struct SettingsCopy {
    InstrumentSettings settings;
    std::vector<RecordEntry> users;
    std::vector<RecordEntry> equations;
};

void CopyRecords(const RecordSet& from, std::vector<RecordEntry>* to) {
    to->clear();
    for (int32_t i = 0; from.records && i < from.count; ++i) to->push_back(from.records[i]);
}

void PutRecords(const std::vector<RecordEntry>& from, RecordSet* to) {
    to->Release();
    if (from.empty()) return;
    to->records.reset(new RecordEntry[from.size()]);
    for (std::size_t i = 0; i < from.size(); ++i) to->records[i] = from[i];
    to->count = static_cast<int32_t>(from.size());
}

SettingsCopy TakeCopy(const InstrumentSession& s) {
    SettingsCopy copy{s.settings, {}, {}};
    CopyRecords(s.userRecords, &copy.users);
    CopyRecords(s.equationRecords, &copy.equations);
    return copy;
}

void PutCopy(const SettingsCopy& copy, InstrumentSession* s) {
    s->settings = copy.settings;
    PutRecords(copy.users, &s->userRecords);
    PutRecords(copy.equations, &s->equationRecords);
}

// Each setting written back is read again; one that reads differently (a byte changed on a noisy
// line, in either direction) is written again, up to kConfirmWrites times. The comparison is of
// the settings file's text, so every setting is compared exactly as it would be saved.
constexpr int kConfirmWrites = 3;

bool IsSilence(int32_t r) {
    return r == status::kPortFailed || r == status::kNoAnswer || r == status::kNothingAnswers;
}

int32_t ConfirmRestore(InstrumentSession* s, InstrumentMask mask) {
    const SettingsCopy expected = TakeCopy(*s);
    const std::string expectedText = SettingsFileText(*s);
    int32_t result = status::kOk;
    for (InstrumentMask bit : kRestoreOrder) {
        if (!mask.hasAny(bit)) continue;
        bool same = false;
        for (int write = 0; write < kConfirmWrites && !same; ++write) {
            if (write > 0) {
                Log(s, LOG_INFO, "SetInstInfo writes setting 0x%X again: it read back differently",
                    bit.bits());
                const int32_t r = RestoreStep(s, bit);
                if (IsWalkFatal(r) || IsSilence(r)) {
                    PutCopy(expected, s);
                    return r;
                }
            }
            bool captured = false;
            const int32_t r = CaptureStep(s, bit, &captured);
            same = SettingsFileText(*s) == expectedText;
            PutCopy(expected, s);
            // An instrument that stopped answering cannot confirm anything more: say so at once
            // instead of waiting out every setting.
            if (IsSilence(r)) return r;
        }
        if (!same) {
            Log(s, LOG_ERROR, "SetInstInfo could not confirm setting 0x%X", bit.bits());
            result = status::kPartlyDone;
        }
    }
    return result;
}

}  // namespace

bool IsLoggerRow(int row) { return TypeSettingsOf(row).form == SettingsForm::Snapshot; }

uint32_t CaptureMaskForRow(int row, uint32_t typeVersion, int32_t versionNumber) {
    if (IsLoggerRow(row)) return SnapshotMaskForRow(row).bits();
    return InstrumentMaskForRow(row, typeVersion, versionNumber).bits();
}

int32_t GetInstInfo(InstrumentSession* s, InstrumentMask mask) {
    if (!s) return status::kMissingArgument;
    if (mask.none()) {
        Log(s, LOG_INFO, "GetInstInfo should be called with non-zero flags");
        return status::kNothingDone;
    }
    s->settings.restoredType = static_cast<uint8_t>(s->typeIndex);

    int32_t result = status::kOk;
    int32_t last = 0;
    int emptyNames = 0;
    while (mask) {
        if (IsWalkFatal(last)) {
            result = last;
            break;
        }
        if (last == status::kInstrumentUninitialized) {
            if (++emptyNames >= 5) {
                result = last;
                break;
            }
            // An instrument that lost its name usually lost its serial number with it.
            mask |= kInstSerial;
        } else if (last < 0) {
            result = status::kPartlyDone;
        } else {
            emptyNames = 0;
        }
        const InstrumentMask bit = FirstBitInOrder(kCaptureOrder, mask);
        if (bit.none()) break;
        bool captured = false;
        last = CaptureStep(s, bit, &captured);
        mask &= ~bit;
        if (captured) s->settings.settingsMask |= bit;
    }
    // The walk ends right after its last step; a failure there counts like any other.
    if (result > 0 && last < 0)
        result = (IsWalkFatal(last) || last == status::kInstrumentUninitialized)
                     ? last
                     : status::kPartlyDone;
    if (result < 0) Log(s, LOG_INFO, "GetInstInfo could not collect all settings");
    return result;
}

int32_t SetInstInfo(InstrumentSession* s, InstrumentMask mask) {
    if (!s) return status::kMissingArgument;
    if (mask.none()) {
        Log(s, LOG_INFO, "SetInstInfo should be called with non-zero flags");
        return status::kNothingDone;
    }
    int32_t result = status::kOk;
    int32_t last = 0;
    bool noStep = false;
    InstrumentMask previous{};
    bool first = true;
    while (mask) {
        if (last == status::kEchoed || last == status::kRelayActive ||
            last == status::kPortFailed) {
            result = last;
            break;
        }
        if (last < 0) result = status::kPartlyDone;
        if (!first && mask == previous) {
            // A setting that cannot be written back is left: say so.
            last = status::kUnparsable;
            noStep = true;
            break;
        }
        first = false;
        previous = mask;
        const InstrumentMask bit = FirstBitInOrder(kRestoreOrder, mask);
        if (bit.none()) continue;
        last = RestoreStep(s, bit);
        mask &= ~bit;
    }
    if (result > 0 && last < 0)
        result = (noStep || last == status::kEchoed || last == status::kRelayActive ||
                  last == status::kPortFailed)
                     ? last
                     : status::kPartlyDone;
    if (result < 0) Log(s, LOG_INFO, "SetInstInfo could not restore all settings");
    return result;
}

int32_t DPSaveInfo(InstrumentSession* s, const char* path) {
    if (!s) return status::kMissingArgument;
    const int row = s->typeIndex;
    int32_t result;
    SnapshotMask mask{};
    if (IsLoggerRow(row)) {
        const SnapshotMask wanted = SnapshotMaskForRow(row);
        mask = wanted;
        result = DeviceSettings(&s->link, &s->deviceInfo, &mask, 0);
        if (result == status::kInstrumentUninitialized) {
            s->captured = 0;
            s->fileMask = SnapshotMask{};
            Log(s, LOG_INFO, "DPSaveInfo does not save data for an uninitialized device");
            return result;
        }
        if (result == status::kPartlyDone && OnlyUnavailableMissing(s->deviceInfo, wanted, mask)) {
            Log(s, LOG_DETAIL, "DPSaveInfo skipped settings this instrument does not have (0x%X)",
                (wanted & ~mask).bits());
            result = status::kOk;
        }
    } else if (row == kTypeDigitalSensor) {
        result = SDIGetSensorInfo(&s->sdiLink);
    } else if (const InstrumentMask wanted =
                   InstrumentMaskForRow(row, s->typeInfo.version, s->deviceInfo.versionNumber)) {
        ClearInstrumentSettings(s);
        if (TypeSettingsOf(row).Has(kQuirkSensorZeroFirst)) {
            char reply[32];
            int32_t elapsed = 0;
            int32_t r = Exchange(s, "set -sensor 0\r", '>', 2000, reply, sizeof reply, &elapsed);
            if (r >= 0 && Contains(reply, "OK")) {
                Log(s, LOG_INFO, "DPSaveInfo set PMNV sensor type to '0' (%d ms)", elapsed);
            } else {
                if (r >= 0) r = status::kUnparsable;
                Log(s, LOG_INFO,
                    "DPSaveInfo received error %d setting PMNV sensor type to '0' (%d ms)", r,
                    elapsed);
            }
        }
        result = GetInstInfo(s, wanted);
    } else {
        result = status::kSessionNotApplicable;
    }

    if (result >= 0 || result == status::kPartlyDone) {
        s->captured = 1;
        // Only a logger's capture is a snapshot; the instrument family's is its settings mask.
        s->fileMask = mask;
        const int32_t written = WriteInfoFile(s, path);
        if (written < 0) {
            Log(s, LOG_ERROR,
                "DPSaveInfo received error %d trying to save device settings to a temp file",
                written);
            return written;
        }
        Log(s, LOG_INFO, "DPSaveInfo successfully retrieved and saved device settings to a temp file");
        return result < 0 ? result : status::kOk;
    }
    Log(s, LOG_ERROR, "DPSaveInfo received error %d trying to collect device settings", result);
    return result;
}

int32_t DPRestoreInfo(InstrumentSession* s, const char* path, const char* newSerial) {
    if (!s) return status::kMissingArgument;
    const bool haveNewSerial = newSerial && *newSerial;
    const int row = s->typeIndex;

    if (!s->captured) {
        const int32_t r = DPLoadInfo(s, path);
        if (r < 0) {
            Log(s, LOG_ERROR, "DPRestoreInfo received error %d trying to read device settings from %s",
                r, path ? path : "");
            return r;
        }
    }

    int32_t result;
    if (TypeSettingsOf(row).form == SettingsForm::None) {
        result = status::kSessionNotApplicable;
    } else if (IsLoggerRow(row)) {
        // What the instrument can take is what it says now, with its new firmware, not what the
        // file guesses or the old firmware could.
        if (s->link.info.versionNumber != 0) s->deviceInfo.capMask = s->link.info.capMask;
        SnapshotMask mask = s->fileMask;
        // An instrument with a device identifier keeps the serial number that goes with it: a
        // new one is not written, and the captured one goes back like every other setting.
        if (haveNewSerial && !mask.hasAny(kSetDeviceId)) {
            CopyText(s->deviceInfo.serialNumber, newSerial);
            mask |= kSetSerialNumber;
        }
        result = DeviceSettings(&s->link, &s->deviceInfo, &mask, 1);
        if ((result < 0 && result != status::kPartlyDone) || mask.none()) {
            Log(s, LOG_ERROR, "DPRestoreInfo received error %d trying to upload device settings",
                result);
            return result;
        }
    } else if (row == kTypeDigitalSensor) {
        // Behaviour of the writes depends on the sensor type, which the file does not carry.
        if (s->sdiLink.sensorType == 0) SDIGetSensorType(&s->sdiLink);
        // The operator's new serial number goes to the sensor like any other instrument's.
        if (haveNewSerial) CopyText(s->sdiLink.serialNumber, newSerial);
        result = SDISetSensorInfo(&s->sdiLink);
    } else {
        InstrumentSettings& st = s->settings;
        if (haveNewSerial) {
            if (TypeSettingsOf(row).Has(kQuirkConfigChecksSerial) &&
                st.settingsMask.has(kInstConfig | kInstSerial)) {
                // The config carries a check value over the serial number.
                // Read in 64 bits: the value was written with "%u" and may not fit a 32-bit
                // long, which would clamp it and corrupt the check value.
                long long check = std::strtoll(st.config, nullptr, 10);
                check -= CharacterSum(st.serialNumber);
                char fresh[16];
                CopyText(fresh, newSerial);
                check += CharacterSum(fresh);
                CopyText(st.config, StringPrintf("%u", static_cast<unsigned>(check)));
                st.settingsMask |= kInstConfig;
            }
            CopyText(st.serialNumber, newSerial);
            st.settingsMask |= kInstSerial;
        }
        result = SetInstInfo(s, st.settingsMask);
        if (s->confirmTransfers && (result >= 0 || result == status::kPartlyDone))
            result = ConfirmRestore(s, st.settingsMask);
    }
    if (result >= 0) Log(s, LOG_INFO, "DPRestoreInfo successfully restored device setting");
    return result;
}

int32_t SettingsFileMask(int row, const char* path, uint32_t* mask) {
    if (!mask) return status::kMissingArgument;
    InstrumentSession scratch(nullptr);
    scratch.typeIndex = static_cast<int8_t>(row);
    const int32_t r = ReadInfoFile(&scratch, path);
    if (r < 0) return r;
    *mask = IsLoggerRow(row)                 ? scratch.fileMask.bits()
            : row == kTypeDigitalSensor      ? 0
                                             : scratch.settings.settingsMask.bits();
    return status::kOk;
}

int32_t DPLoadInfo(InstrumentSession* s, const char* path) {
    if (!s) return status::kMissingArgument;
    const int32_t r = ReadInfoFile(s, path);
    if (r < 0) return r;
    s->captured = 1;
    if (IsLoggerRow(s->typeIndex)) s->deviceInfo.presentMask = s->fileMask;
    return r;
}

void ClearSessionSettings(InstrumentSession* s) {
    if (!s) return;
    s->deviceInfo = DeviceInfo{};
    ClearInstrumentSettings(s);
    s->captured = 0;
    s->fileMask = SnapshotMask{};
    Sdi12Link& sdi = s->sdiLink;
    sdi.address = '0';
    sdi.identity[0] = sdi.calibration[0] = sdi.calibration2[0] = sdi.serialNumber[0] = '\0';
    sdi.sensorType = 0;
    sdi.sensorVersion = 0;
    sdi.numericType = 0;
}

void HoldSerialNumberOnly(InstrumentSession* s) {
    if (!s) return;
    s->captured = 1;
    s->settings.settingsMask = kInstSerial;
    s->settings.restoredType = 0;
    s->deviceInfo.presentMask = kSetSerialNumber;
    s->fileMask = kSetSerialNumber;
}

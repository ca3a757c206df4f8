#include "session/SettingsCapture.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/FaultHooks.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"
#include "protocol/Sdi12Link.h"
#include "protocol/Snapshot.h"
#include "session/InstrumentSession.h"
#include "session/RecordSets.h"
#include "session/SessionStatus.h"
#include "session/SessionSupport.h"
#include "session/SettingRows.h"
#include "session/SettingsFile.h"
#include "protocol/ReplyText.h"
#include "protocol/SettingCommands.h"
#include "protocol/SignOn.h"
#include "protocol/SnapshotSettings.h"

using sessionlib::Contains;
using sessionlib::Exchange;
using sessionlib::Log;

namespace {

InstrumentMask FirstBitInOrder(std::span<const InstrumentMask> order, InstrumentMask mask) {
    for (InstrumentMask bit : order)
        if (mask.hasAny(bit)) return bit;
    return InstrumentMask{};
}

bool IsWalkFatal(int32_t r) {
    return r == status::command::kEchoed || r == status::port::kFailed;
}

// Settings of the logger snapshot that this instrument cannot have are no failure of the capture.
bool OnlyUnavailableMissing(const DeviceInfo& info, SnapshotMask wanted, SnapshotMask done) {
    const SnapshotMask missing = wanted & ~done;
    for (int b = 0; b < 64; ++b) {
        const SnapshotMask bit{SnapshotMask::Word{1} << b};
        if (missing.hasAny(bit) && !SnapshotSettingUnavailable(info, bit)) return false;
    }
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

// The operator's replacement serial number, at most the 15 characters an instrument takes.
std::string NewSerialNumber(const char* newSerial) { return std::string(newSerial).substr(0, 15); }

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

bool IsSilence(int32_t r) { return status::command::NothingAnswered(r); }

// The settings of mask from bit on, in the restore's order: those a restore that ends at bit has
// not confirmed.
InstrumentMask NotYetConfirmed(InstrumentMask mask, InstrumentMask bit) {
    InstrumentMask rest{};
    bool reached = false;
    for (InstrumentMask b : settingrows::RestoreOrder()) {
        reached = reached || b == bit;
        if (reached && mask.hasAny(b)) rest |= b;
    }
    return rest;
}

// Keeps, for the operator, what a refused setting was saved as and what the instrument holds now
// (held: the setting's texts as read back; a number has none, and is named alone).
void NoteRefused(InstrumentSession* s, InstrumentMask bit, const std::vector<std::pair<std::string, std::string>>& held) {
    const auto saved = settingrows::TextsOf(*s, bit);
    if (saved.empty()) {
        s->refusedSettings.push_back({settingrows::SettingName(bit), {}, {}, false});
        return;
    }
    for (const auto& [name, value] : saved) {
        RefusedSetting r{name, value, {}, false};
        for (const auto& [heldName, heldValue] : held)
            if (heldName == name) {
                r.held = heldValue;
                r.heldKnown = true;
            }
        // A text not read back (a calibration record given up) was never written.
        if (held.empty() || (r.heldKnown && r.held != r.saved)) s->refusedSettings.push_back(std::move(r));
    }
}

// A read back the instrument answered: a value, nothing, or "ERROR".
bool Answered(int32_t r) {
    return r > 0 || r == status::command::kEmptyAnswer || r == status::command::kRejected;
}

int32_t ConfirmRestore(InstrumentSession* s, InstrumentMask mask) {
    const SettingsCopy expected = TakeCopy(*s);
    const std::string expectedText = SettingsFileText(*s);
    int32_t result = status::kOk;
    for (InstrumentMask bit : settingrows::RestoreOrder()) {
        if (!mask.hasAny(bit)) continue;
        bool same = false;
        // What the instrument held after each write, while every read was answered and each held
        // the same: an instrument that keeps one value whatever is written refuses the one written
        // (a line's noise changes a write differently each time).
        std::optional<std::string> held;
        bool heldAlike = true;
        std::vector<std::pair<std::string, std::string>> heldTexts;
        for (int write = 0; write < kConfirmWrites && !same; ++write) {
            if (write > 0) {
                Log(s, LOG_INFO, "SetInstInfo writes setting 0x%llX again: it read back differently",
                    bit.hex());
                const int32_t r = settingrows::Restore(s, bit);
                if (IsWalkFatal(r) || IsSilence(r)) {
                    PutCopy(expected, s);
                    s->notRestored |= NotYetConfirmed(mask, bit);
                    return r;
                }
            }
            bool captured = false;
            int32_t r = status::kOk;
            std::string heldText;
            if (bit == kInstCalRecords) {
                // Slot by slot: a record given up leaves a gap the list's own reading stops at.
                r = settingrows::ReadBackCalRecords(s, &heldTexts);
                const auto written = settingrows::TextsOf(*s, bit);
                same = r > 0;
                for (const auto& [name, value] : heldTexts) {
                    heldText += name + '\n' + value + '\n';
                    for (const auto& [writtenName, writtenValue] : written)
                        if (writtenName == name && writtenValue != value) same = false;
                }
            } else {
                r = settingrows::Capture(s, bit, &captured);
                heldText = SettingsFileText(*s);
                same = heldText == expectedText;
                heldTexts = settingrows::TextsOf(*s, bit);
            }
            heldAlike = heldAlike && Answered(r) && (!held || *held == heldText);
            held = heldText;
            PutCopy(expected, s);
            // An instrument that stopped answering cannot confirm anything more: say so at once
            // instead of waiting out every setting.
            if (IsSilence(r)) {
                s->notRestored |= NotYetConfirmed(mask, bit);
                return r;
            }
        }
        if (!same) {
            Log(s, LOG_ERROR, "SetInstInfo could not confirm setting 0x%llX", bit.hex());
            s->notRestored |= bit;
            result = status::command::kPartlyDone;
            if (heldAlike) {
                Log(s, LOG_ERROR, "The instrument keeps setting 0x%llX as it was whatever is written: it refuses the value",
                    bit.hex());
                s->refused |= bit;
                NoteRefused(s, bit, heldTexts);
            }
        }
    }
    return result;
}

}  // namespace

int32_t GetInstInfo(InstrumentSession* s, InstrumentMask mask) {
    if (!s) return status::kMissingArgument;
    if (mask.none()) {
        Log(s, LOG_INFO, "GetInstInfo should be called with non-zero flags");
        return status::kNothingDone;
    }
    s->settings.restoredType = static_cast<uint8_t>(s->typeIndex);
    s->notCaptured = InstrumentMask{};

    int32_t result = status::kOk;
    int32_t last = 0;
    int emptyNames = 0;
    while (mask) {
        if (IsWalkFatal(last)) {
            // Nothing more is read: what is left was not captured.
            s->notCaptured |= mask;
            result = last;
            break;
        }
        if (last == status::command::kNameUnset) {
            if (++emptyNames >= 5) {
                result = last;
                break;
            }
            // An instrument that lost its name usually lost its serial number with it.
            mask |= kInstSerial;
        } else if (last < 0) {
            result = status::command::kPartlyDone;
        } else {
            emptyNames = 0;
        }
        const InstrumentMask bit = FirstBitInOrder(settingrows::CaptureOrder(), mask);
        if (bit.none()) break;
        bool captured = false;
        last = settingrows::Capture(s, bit, &captured);
        mask &= ~bit;
        if (captured) {
            s->settings.settingsMask |= bit;
        } else if (last < 0 && last != status::command::kNameUnset && last != status::command::kEmptyAnswer) {
            // An empty value (an empty name, no serial number) is a setting the instrument does
            // not have, with nothing to lose; any other failure leaves its value unknown.
            Log(s, LOG_ERROR, "GetInstInfo could not read setting 0x%llX (%d)", bit.hex(), last);
            s->notCaptured |= bit;
        }
    }
    // The walk ends right after its last step; a failure there counts like any other.
    if (result > 0 && last < 0)
        result = (IsWalkFatal(last) || last == status::command::kNameUnset)
                     ? last
                     : status::command::kPartlyDone;
    if (result < 0) Log(s, LOG_INFO, "GetInstInfo could not collect all settings");
    return SessionStatusOf(result);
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
        if (last == status::command::kEchoed || last == status::command::kRelayActive ||
            last == status::port::kFailed) {
            result = last;
            break;
        }
        if (last < 0) result = status::command::kPartlyDone;
        if (!first && mask == previous) {
            // A setting that cannot be written back is left: say so.
            last = status::kUnparsable;
            noStep = true;
            break;
        }
        first = false;
        previous = mask;
        const InstrumentMask bit = FirstBitInOrder(settingrows::RestoreOrder(), mask);
        if (bit.none()) continue;
        last = settingrows::Restore(s, bit);
        mask &= ~bit;
    }
    if (result > 0 && last < 0)
        result = (noStep || last == status::command::kEchoed || last == status::command::kRelayActive ||
                  last == status::port::kFailed)
                     ? last
                     : status::command::kPartlyDone;
    if (result < 0) Log(s, LOG_INFO, "SetInstInfo could not restore all settings");
    return SessionStatusOf(result);
}

int32_t DPReadyForLoader(InstrumentSession* s) {
    if (!s) return status::kMissingArgument;
    if (!TypeSettingsOf(s->typeIndex).Has(kQuirkSensorZeroFirst)) return status::kNothingDone;
    char reply[32];
    int32_t elapsed = 0;
    int32_t r = Exchange(s, "set -sensor 0\r", '>', 2000, reply, sizeof reply, &elapsed);
    if (r >= 0 && Contains(reply, "OK")) {
        Log(s, LOG_INFO, "DPSaveInfo set PMNV sensor type to '0' (%d ms)", elapsed);
        return status::kOk;
    }
    if (r >= 0) r = status::kUnparsable;
    Log(s, LOG_INFO, "DPSaveInfo received error %d setting PMNV sensor type to '0' (%d ms)", r, elapsed);
    return SessionStatusOf(r);
}

int32_t DPSaveInfo(InstrumentSession* s, const char* path) {
    if (!s) return status::kMissingArgument;
    // Settings read with nowhere to keep them would be read for nothing.
    if (!path || !*path) return status::kMissingArgument;
    const int row = s->typeIndex;
    int32_t result;
    SnapshotMask mask{};
    if (IsLoggerRow(row)) {
        const SnapshotMask wanted = SnapshotMaskForRow(row);
        mask = wanted;
        result = SessionStatusOf(DeviceSettings(&s->link, &s->deviceInfo, &mask, SettingMode::Get));
        if (result == status::session::kUninitialized) {
            s->captured = 0;
            s->fileMask = SnapshotMask{};
            Log(s, LOG_INFO, "DPSaveInfo does not save data for an uninitialized device");
            return result;
        }
        // Settings the instrument holds no value for were read all the same: there is nothing of
        // them to lose.
        if (result == status::command::kPartlyDone &&
            OnlyUnavailableMissing(s->deviceInfo, wanted & ~s->link.heldNoValue, mask)) {
            Log(s, LOG_DETAIL, "DPSaveInfo skipped settings this instrument does not have (0x%llX)",
                (wanted & ~mask).hex());
            result = status::kOk;
        }
    } else if (row == kTypeDigitalSensor) {
        result = SessionStatusOfSensor(SDIGetSensorInfo(&s->sdiLink));
    } else if (const InstrumentMask wanted =
                   InstrumentMaskForRow(row, s->typeInfo.version, s->deviceInfo.versionNumber)) {
        ClearInstrumentSettings(s);
        result = GetInstInfo(s, wanted);
    } else {
        result = status::session::kNotApplicable;
    }

    if (result >= 0 || result == status::command::kPartlyDone) {
        s->captured = 1;
        // Only a logger's capture is a snapshot; the instrument family's is its settings mask.
        s->fileMask = mask;
        FindUncarriableSettings(s);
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
    s->notRestored = InstrumentMask{};
    s->refused = InstrumentMask{};
    s->refusedSettings.clear();
    s->sensorLeftOnlyRefusals = false;
    s->loggerNotRestored = SnapshotMask{};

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
        result = status::session::kNotApplicable;
    } else if (IsLoggerRow(row)) {
        // What the instrument can take is what it says now, with its new firmware, not what the
        // file guesses or the old firmware could.
        if (s->link.info.versionNumber != 0) s->deviceInfo.capMask = s->link.info.capMask;
        FindUncarriableSettings(s);
        // A value the command line cannot carry is never written: it would arrive changed.
        SnapshotMask mask = s->fileMask & ~s->loggerNotCarriable;
        // An instrument with a device identifier keeps the serial number that goes with it: a
        // new one is not written, and the captured one goes back like every other setting.
        if (haveNewSerial && !mask.hasAny(kSetDeviceId)) {
            s->deviceInfo.serialNumber = NewSerialNumber(newSerial);
            mask |= kSetSerialNumber;
        }
        result = DeviceSettings(&s->link, &s->deviceInfo, &mask, SettingMode::Set);
        if ((result < 0 && result != status::command::kPartlyDone) || mask.none()) {
            Log(s, LOG_ERROR, "DPRestoreInfo received error %d trying to upload device settings",
                result);
            return SessionStatusOf(result);
        }
        // The instrument is the judge: every setting of the file is read back, and one it holds
        // as captured is restored, whether this write brought it back or the instrument kept it
        // (an Orlan before 2.00 cannot write its trait word, and keeps it through the update). A
        // write the line garbled, or one the instrument refused, is no restore.
        if (s->confirmTransfers) {
            const SnapshotMask written = (s->fileMask | mask) & ~kSetIdentity & ~s->loggerNotCarriable;
            SnapshotMask held = written;
            const int32_t check = CheckDeviceSettings(&s->link, s->deviceInfo, &held);
            s->loggerNotRestored = written & ~held;
            result = check >= 0                        ? status::kOk
                     : check == status::port::kFailed ? check
                                                       : status::command::kPartlyDone;
        }
    } else if (row == kTypeDigitalSensor) {
        // Behaviour of the writes depends on the sensor type, which the file does not carry.
        if (s->sdiLink.sensorType == 0) SDIGetSensorType(&s->sdiLink);
        // The operator's new serial number goes to the sensor like any other instrument's.
        if (haveNewSerial) CopyText(s->sdiLink.serialNumber, newSerial);
        result = SessionStatusOfSensor(SDISetSensorInfo(&s->sdiLink));
        if (s->confirmTransfers && result >= 0) {
            result = SessionStatusOfSensor(SDICheckSensorInfo(&s->sdiLink));
            // A second calibration the restore never writes (a WRT-4's) that came back otherwise
            // is beyond any run's reach: told as refused, never a restore to finish.
            const std::string& now = s->sdiLink.calibration2Now;
            if (!now.empty()) {
                s->refusedSettings.push_back({"second calibration", s->sdiLink.calibration2, now, true});
                if (result >= 0) {
                    result = status::command::kPartlyDone;
                    s->sensorLeftOnlyRefusals = true;
                }
            }
        }
    } else {
        InstrumentSettings& st = s->settings;
        if (haveNewSerial) {
            if (TypeSettingsOf(row).Has(kQuirkConfigChecksSerial) &&
                st.settingsMask.has(kInstConfig | kInstSerial)) {
                // The config carries a check value over the serial number.
                // Read in 64 bits: the value was written with "%u" and may not fit a 32-bit
                // long, which would clamp it and corrupt the check value.
                long long check = std::strtoll(st.config.c_str(), nullptr, 10);
                check -= CharacterSum(st.serialNumber.c_str());
                check += CharacterSum(NewSerialNumber(newSerial).c_str());
                st.config = StringPrintf("%u", static_cast<unsigned>(check));
                st.settingsMask |= kInstConfig;
            }
            st.serialNumber = NewSerialNumber(newSerial);
            st.settingsMask |= kInstSerial;
        }
        FindUncarriableSettings(s);
        // A value the command line cannot carry is never written: it would arrive changed.
        InstrumentMask restored = st.settingsMask & ~s->notCarriable;
        if (faulthook::On(faulthook::Fault::RestoreSkipsASetting))
            restored &= ~FirstBitInOrder(settingrows::RestoreOrder(), restored);
        result = SetInstInfo(s, restored);
        if (s->confirmTransfers && (result >= 0 || result == status::command::kPartlyDone))
            result = ConfirmRestore(s, restored);
        // A restore that broke off without knowing which settings arrived may have lost any.
        if (result < 0 && s->notRestored.none()) s->notRestored = restored;
    }
    if (result >= 0) Log(s, LOG_INFO, "DPRestoreInfo successfully restored device setting");
    return result;
}

namespace {

// Why a text cannot be written back as it is, in the operator's words; empty when it can.
std::string WhyNotCarriable(std::string_view value) {
    const std::string first = replytext::FirstUncarriable(value);
    return first.empty() ? std::string() : "it holds " + first;
}

// The longest name an instrument takes ("set -i"): the name check refuses more.
constexpr std::size_t kInstrumentNameChars = 8;

// Why the instrument would refuse a value its own firmware holds, in the operator's words; empty
// when it takes it. A name is at most 8 characters: the name check of every instrument's command
// library refuses a longer one, whatever the old firmware let in.
std::string WhyRefusedByTheInstrument(InstrumentMask bit, std::string_view value) {
    if (bit == kInstName && value.size() > kInstrumentNameChars)
        return "it is longer than the 8 characters an instrument's name may have";
    return {};
}

}  // namespace

std::vector<UncarriableSetting> FindUncarriableSettings(InstrumentSession* s) {
    std::vector<UncarriableSetting> found;
    if (!s) return found;
    s->notCarriable = InstrumentMask{};
    s->loggerNotCarriable = SnapshotMask{};
    s->calibrationNotCarriable = 0;
    const int row = s->typeIndex;
    if (IsLoggerRow(row)) {
        const DeviceInfo& d = s->deviceInfo;
        for (const SnapshotSetting& setting : SnapshotSettings()) {
            const SnapshotMask bit = setting.bit;
            if (!setting.member.field.text || !d.presentMask.hasAny(bit)) continue;
            const std::string& value = d.*setting.member.field.text;
            std::string why = WhyNotCarriable(value);
            if (why.empty() && bit == kSetName && CheckDeviceName(&s->link, value.c_str()) != status::kOk)
                why = "it is not a name the instrument takes (at most 8 letters and digits)";
            if (why.empty() && bit == kSetAuthKey && !AuthKeyCanBeWritten(value))
                why = "it is not a key of 32 hexadecimal digits";
            if (why.empty()) continue;
            s->loggerNotCarriable |= bit;
            found.push_back({setting.name, why});
        }
    } else if (TypeSettingsOf(row).form != SettingsForm::None && row != kTypeDigitalSensor) {
        for (InstrumentMask bit : settingrows::RestoreOrder()) {
            if (!s->settings.settingsMask.hasAny(bit)) continue;
            const auto texts = settingrows::TextsOf(*s, bit);
            std::string firstGivenUp;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const auto& [name, value] = texts[i];
                std::string why = WhyNotCarriable(value);
                if (why.empty()) why = WhyRefusedByTheInstrument(bit, value);
                // Calibration records are written one by one, by slot (TextsOf gives them so),
                // and an instrument keeps its list without gaps: the records before the first
                // that cannot go back still do; those after it cannot be put in their places.
                if (bit == kInstCalRecords && why.empty() && !firstGivenUp.empty())
                    why = "it comes after the " + firstGivenUp + ", and the records are kept in order without a gap";
                if (why.empty()) continue;
                if (bit == kInstCalRecords) {
                    s->calibrationNotCarriable |= 1u << i;
                    if (firstGivenUp.empty()) firstGivenUp = name;
                    if (i == 0) s->notCarriable |= bit;
                } else {
                    s->notCarriable |= bit;
                }
                found.push_back({name, why});
            }
        }
    }
    s->notCarriableNames.clear();
    for (const UncarriableSetting& u : found) s->notCarriableNames.emplace_back(u.name, u.why);
    for (const UncarriableSetting& u : found)
        Log(s, LOG_ERROR, "The %s cannot be written back as it is: %s", u.name.c_str(), u.why.c_str());
    return found;
}

std::vector<std::string> UncarriableNames(const InstrumentSession& s) {
    std::vector<std::string> names;
    for (const auto& [name, why] : s.notCarriableNames) names.push_back(name + " (" + why + ")");
    return names;
}

std::vector<std::string> SettingNamesOf(InstrumentMask mask) {
    std::vector<std::string> names;
    for (InstrumentMask bit : settingrows::RestoreOrder())
        if (mask.hasAny(bit)) names.emplace_back(settingrows::SettingName(bit));
    return names;
}

const char* LoggerSettingName(SnapshotMask bit) {
    const SnapshotSetting* setting = SnapshotSettingOf(bit);
    return setting ? setting->name : "setting";
}

namespace {

// The names of a logger's settings of mask, in the order they are written back.
std::vector<std::string> LoggerSettingNames(SnapshotMask mask) {
    std::vector<std::string> names;
    for (const SnapshotSetting& setting : SnapshotSettings())
        if (mask.hasAny(setting.bit)) names.emplace_back(setting.name);
    return names;
}

}  // namespace

std::vector<std::string> RestoredNames(const InstrumentSession& s) {
    if (!IsLoggerRow(s.typeIndex)) {
        if (s.typeIndex == kTypeDigitalSensor) return {};
        return SettingNamesOf(s.settings.settingsMask & ~s.notRestored & ~s.notCarriable);
    }
    return LoggerSettingNames(s.fileMask & ~s.loggerNotRestored & ~s.loggerNotCarriable);
}

void CapturedIdentity(const InstrumentSession& s, std::string* serialNumber, std::string* name) {
    *serialNumber = s.settings.serialNumber;
    *name = s.settings.name;
    if (IsLoggerRow(s.typeIndex)) {
        *serialNumber = s.deviceInfo.serialNumber;
        *name = s.deviceInfo.deviceName;
    } else if (s.typeIndex == kTypeDigitalSensor) {
        *serialNumber = s.sdiLink.serialNumber;
    }
}

bool SerialNumberRestored(const InstrumentSession& s, int32_t result) {
    const int row = s.typeIndex;
    if (IsLoggerRow(row)) {
        if (!s.fileMask.hasAny(kSetSerialNumber) || s.loggerNotCarriable.hasAny(kSetSerialNumber)) return false;
        return result >= 0 || (s.loggerNotRestored.any() && !s.loggerNotRestored.hasAny(kSetSerialNumber));
    }
    if (row == kTypeDigitalSensor) return result >= 0 && s.sdiLink.serialNumber[0] != '\0';
    if (!s.settings.settingsMask.hasAny(kInstSerial) || s.notCarriable.hasAny(kInstSerial)) return false;
    return result >= 0 || (s.notRestored.any() && !s.notRestored.hasAny(kInstSerial));
}

bool OnlyRefusedSettingsLeft(const InstrumentSession& s) {
    if (s.typeIndex == kTypeDigitalSensor) return s.sensorLeftOnlyRefusals;
    if (IsLoggerRow(s.typeIndex)) return false;
    return s.notRestored.any() && (s.notRestored & ~s.refused).none();
}

std::vector<std::string> NotRestoredNames(const InstrumentSession& s) {
    if (!IsLoggerRow(s.typeIndex)) return SettingNamesOf(s.notRestored);
    return LoggerSettingNames(s.loggerNotRestored);
}

int32_t SettingsFileMask(int row, const char* path, uint64_t* mask) {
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

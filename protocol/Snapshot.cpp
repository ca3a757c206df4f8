/*
 * Reads an instrument's settings into a DeviceInfo snapshot, writes a snapshot back, checks
 * written settings by reading them again, gets or sets the instrument clock and erases its data
 * memory. DeviceSettings runs a loop in which each round ServeOne serves the first setting still
 * asked for in a SettingsRun, using the rows of SnapshotSettings, with special paths for
 * identification, the older "show" answer and the radio group. When the link's options ask for it,
 * reads are repeated until they agree. A port failure leads to a new DeviceLogin, after which the
 * request as it stood before the failing setting is served again. link->info is the shared state:
 * every serve reads and fills it, Get copies it out to the snapshot, and Set first overwrites it
 * with the snapshot.
 */
#include "protocol/Snapshot.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "core/AgreeingReads.h"
#include "core/CalendarTime.h"
#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/CommandSupport.h"
#include "protocol/DeviceCommand.h"
#include "protocol/DeviceFamily.h"
#include "protocol/DeviceInfo.h"
#include "protocol/DeviceLink.h"
#include "protocol/Identification.h"
#include "protocol/SettingCommands.h"
#include "protocol/SignOn.h"
#include "protocol/SnapshotSettings.h"

namespace {

// Phases of the progress hook during a capture or restore.
constexpr int32_t kPhaseSettings = 1;
constexpr int32_t kPhaseSettingsDone = 2;

// The tag under which a re-connect stands out in the log among the port's own lines.
constexpr char kReconnectTag[] = "******";

// Settings the older command set reports together in its "show" answer.
constexpr SnapshotMask kShowSettings = kSetName | kSetSerialNumber | kSetInterval | kSetRadioMode;
// What a successful "show" reading (or identification of that generation) supplies.
constexpr SnapshotMask kShowDone = kSetName | kSetIdentity | kSetInterval | kSetRadioMode;

// The fields a "show" reading fills, as bytes two readings can be compared by (as
// SnapshotValue gives a setting's).
std::string ShowValue(const DeviceInfo& info) {
    std::string value;
    // Strings are appended whole, fixed char arrays up to their first NUL within the array, and
    // anything else as the raw bytes of its object.
    auto append = [&](const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, std::string>)
            value.append(field);
        else if constexpr (std::is_same_v<Field, char[sizeof(Field)]>)
            value.append(field, strnlen(field, sizeof field));
        else
            value.append(reinterpret_cast<const char*>(&field), sizeof field);
        // The separator keeps neighbouring fields apart, so "ab" then "c" does not compare equal
        // to "a" then "bc".
        value.push_back('\0');
    };
    append(info.deviceName);
    append(info.versionText);
    append(info.versionNumber);
    append(info.radioMode);
    append(info.measurementInterval);
    append(info.serialNumber);
    return value;
}

// Every bit a setting row serves, and the identification.
SnapshotMask ServedBits() {
    // Built once, on the first call, from the table, so later calls cost nothing.
    static const SnapshotMask bits = [] {
        SnapshotMask served = kSetIdentity;
        for (const SnapshotSetting& s : SnapshotSettings()) served |= s.bit;
        return served;
    }();
    return bits;
}

// The radio's parameters, which one member serves together: their values side by side.
std::string RadioValue(const DeviceInfo& info) {
    std::string value;
    for (const SnapshotSetting& s : SnapshotSettings())
        if (kSetRadio.hasAny(s.bit)) value += SnapshotValue(info, s);
    return value;
}

// When all four are set, ServeOne skips VerCommand and treats the identification as already
// answered.
bool IdentityKnown(const DeviceInfo& info) {
    return info.deviceFamily != kFamilyUnknown && info.okStyle != 0 && info.versionText[0] != '\0' &&
           info.versionNumber != 0;
}

// request holds the bits still to serve and loses each one as it is tried; done gains only the
// bits served with a positive result.
struct SettingsRun {
    DeviceLink* link;
    SettingMode mode;
    SnapshotMask request;
    SnapshotMask done;
    bool identified = false;  // the last round served the identification
    SnapshotMask empty{};     // settings the instrument answered with nothing (get)
};

void LogSettingReadsDiffer(void* link) {
    cmdlib::Log(static_cast<DeviceLink*>(link), LOG_INFO, "DeviceSettings: two reads differ; reading again");
}
void LogSettingNeverAgreed(void* link, int needed) {
    cmdlib::Log(static_cast<DeviceLink*>(link), LOG_ERROR,
                "DeviceSettings: no %d reads in a row agreed in %d tries", needed, kMaxAgreeingReadTries);
}

// A read of the snapshot, believed as the link's options ask: on their own, or once the reads
// agree (LinkOptions::confirmReads). value gives the fields the read fills.
template <typename Value, typename Read>
int32_t ReadBelieved(DeviceLink* link, Value value, Read read) {
    // Without confirmReads, a single read's result stands as it is.
    if (!link->options.confirmReads) return read();
    std::string kept;
    // The first lambda records the fields a read filled, and the second tells whether a later read
    // gave the same bytes; how many agreeing reads and tries are needed is up to ReadUntilAgreed.
    return ReadUntilAgreed(
        read, [&] { kept = value(link->info); }, [&] { return value(link->info) == kept; },
        ReadAgreementLog{LogSettingReadsDiffer, LogSettingNeverAgreed, link});
}

// The radio group: channel, sub-channel and radio version in one member.
int32_t ServeRadio(SettingsRun& run) {
    DeviceLink* link = run.link;
    DeviceInfo& info = link->info;
    const SnapshotMask asked = run.request & kSetRadio;
    // All radio bits leave the request at once, whatever the outcome, so the loop does not ask the
    // module again for a parameter it failed on.
    run.request &= ~kSetRadio;
    // Without a radio the module's questions would only time out, one after another.
    if (run.mode == SettingMode::Get && !((info.traits & kTraitValid) && (info.traits & kTraitRadio)))
        return status::command::kNoCommandMode;
    // The radio parameters keep the snapshot's bit numbers.
    uint32_t radioMask = static_cast<uint32_t>(asked.bits());
    auto serve = [&] {
        // Reset on every try because MSRadioCommand writes back through the pointer, and the bits
        // it leaves there are taken as served.
        radioMask = static_cast<uint32_t>(asked.bits());
        return MSRadioCommand(link, &info.radioChannel, &info.radioSubchannel, info.radioVersion,
                              run.mode, &radioMask);
    };
    const int32_t r = run.mode == SettingMode::Get ? ReadBelieved(link, RadioValue, serve) : serve();
    // Only bits that were asked count as done, even when the module reports more.
    run.done |= SnapshotMask(radioMask) & asked;
    return r;
}

// Serves the first setting still asked for; returns its result (last).
int32_t ServeOne(SettingsRun& run) {
    DeviceLink* link = run.link;
    DeviceInfo& info = link->info;
    const SettingMode mode = run.mode;
    const bool older = info.okStyle == 0;
    run.identified = false;

    // Identification comes before any setting. It is never written, so in Set it is dropped with
    // kNothingDone.
    if (run.request & kSetIdentity) {
        if (mode != SettingMode::Get) {
            run.request &= ~kSetIdentity;
            return status::kNothingDone;
        }
        const int32_t r = IdentityKnown(info) ? status::kOk : VerCommand(link, 0);
        run.identified = true;
        // With okStyle 1 the identification covers only itself; otherwise it also stands for the
        // "show" settings, and on success marks kShowDone.
        if (info.okStyle == 1) {
            run.request &= ~kSetIdentity;
            if (r > 0) run.done |= kSetIdentity;
        } else {
            // The oldest generation read its "show" answer while being identified.
            run.request &= ~(kShowSettings | kSetIdentity);
            if (r > 0) run.done |= kShowDone;
        }
        return r;
    }

    // On the older command set, a single "show" reading serves name, serial number, interval and
    // radio mode together.
    if (mode == SettingMode::Get && older && (run.request & kShowSettings)) {
        run.request &= ~kShowSettings;
        const int32_t r = ReadBelieved(link, ShowValue, [&] { return ParseShowCommand(link, nullptr); });
        if (r > 0) run.done |= kShowDone;
        return r;
    }

    // The table's order decides which setting is served first.
    const SnapshotSetting* row = nullptr;
    for (const SnapshotSetting& candidate : SnapshotSettings())
        if (run.request.hasAny(candidate.bit)) {
            row = &candidate;
            break;
        }
    // Bits no row serves are cleared, so the request empties and the loop stops.
    if (!row) {
        run.request = SnapshotMask{};
        return status::kNothingDone;
    }

    // A row without a serve function is taken as the radio group.
    if (!row->member.serve) return ServeRadio(run);

    run.request &= ~row->bit;
    auto serve = [&] { return row->member.serve(link, info, mode); };
    auto value = [row](const DeviceInfo& read) { return SnapshotValue(read, *row); };
    // Kept whole so a failed read can put back the field it touched.
    const DeviceInfo before = info;
    const int32_t r = mode == SettingMode::Get ? ReadBelieved(link, value, serve) : serve();
    if (r > 0) run.done |= row->bit;
    // A read not believed leaves nothing of itself behind: the value an earlier, doubted read put
    // there would otherwise be kept and written back. An instrument that holds no value has none.
    if (mode == SettingMode::Get && r < 0)
        CopySnapshotValue(info, r == status::command::kEmptyAnswer ? DeviceInfo{} : before, *row);
    // Collected so DeviceSettings can report, through heldNoValue, the settings that hold nothing.
    if (r == status::command::kEmptyAnswer) run.empty |= row->bit;
    // Rows marked forgetOnFailure drop their present bit, so the snapshot does not claim a value
    // it could not read.
    if (r < 0 && row->forgetOnFailure) info.presentMask &= ~row->bit;
    return r;
}

// pending can include kSetIdentity and kSetTraits, which total does not count: with total 3 and
// pending 5 this gives 0, not -2.
int32_t Settled(int32_t total, int32_t pending) {
    const int32_t settled = total - pending;
    return settled < 0 ? 0 : settled;
}

}  // namespace

// Reads the asked settings into a separate DeviceInfo and compares each with the snapshot. On
// return, mask holds the settings that matched, and the result is kOk only when every asked
// setting did.
int32_t CheckDeviceSettings(DeviceLink* link, const DeviceInfo& snapshot, SnapshotMask* mask) {
    if (!link || !mask) return status::kMissingArgument;
    const DeviceInfo kept = link->info;
    // Identification is never compared, and bits that no row serves are dropped before reading.
    const SnapshotMask asked = *mask & ServedBits() & ~kSetIdentity;
    DeviceInfo read{};
    SnapshotMask readMask = asked;
    const int32_t r = DeviceSettings(link, &read, &readMask, SettingMode::Get);
    // The read filled link->info as it went; restoring it leaves the link's view of the instrument
    // as it was before the check.
    link->info = kept;
    // A partial read is still compared, because readMask tells which settings were actually read.
    if (r < 0 && r != status::command::kPartlyDone) {
        *mask = SnapshotMask{};
        return r;
    }
    // The radio's parameters are read as one, but each is written and compared on its own.
    SnapshotMask same{};
    for (const SnapshotSetting& setting : SnapshotSettings()) {
        if (!asked.hasAny(setting.bit)) continue;
        // A setting that was not read counts as different and is logged, like one with a different
        // value.
        if (readMask.hasAny(setting.bit) && SnapshotValue(read, setting) == SnapshotValue(snapshot, setting)) {
            same |= setting.bit;
        } else {
            cmdlib::Log(link, LOG_ERROR, "CheckDeviceSettings: setting 0x%llX is not as it was written",
                        setting.bit.hex());
        }
    }
    *mask = same;
    return same == asked ? status::kOk : status::command::kPartlyDone;
}

// The first row whose bit overlaps the setting decides; a row without an unavailable test, or no
// matching row at all, gives false.
bool SnapshotSettingUnavailable(const DeviceInfo& info, SnapshotMask setting) {
    for (const SnapshotSetting& row : SnapshotSettings())
        if (row.bit.hasAny(setting)) return row.unavailable && row.unavailable(info);
    return false;
}

// mask is in and out: in, the settings wanted; out, the settings served. In Get, link->info is
// filled and copied to snapshot; in Set, the snapshot's values are sent.
int32_t DeviceSettings(DeviceLink* link, DeviceInfo* snapshot, SnapshotMask* mask, SettingMode mode) {
    if (!link || !snapshot || !mask) return status::kMissingArgument;
    if (mode != SettingMode::Get && mode != SettingMode::Set) return status::command::kInvalidValue;
    DeviceInfo& info = link->info;

    const SnapshotMask asked = *mask;
    SettingsRun run{link, mode, asked & ServedBits(), SnapshotMask{}, false};
    if (mode == SettingMode::Set) {
        // Identity and capabilities come from the snapshot: it says what the settings were for.
        info = *snapshot;
    } else {
        // A known version number counts as identified; otherwise identification is served first.
        if (info.versionNumber != 0)
            run.done |= kSetIdentity;
        else
            run.request |= kSetIdentity;
        // The trait word tells whether a radio is fitted at all.
        if ((run.request & kSetRadio) && !(info.presentMask & kSetTraits)) run.request |= kSetTraits;
    }

    // Only the caller's bits count toward progress, not identity or traits added here.
    const int32_t total = asked.count();
    int32_t result = status::kOk;
    int32_t last = status::kNothingDone;
    SnapshotMask remembered{};
    int32_t rememberedResult = status::kOk;
    uint32_t reconnects = 0;

    for (;;) {
        const int32_t pending = run.request.count();
        // A false return from Progress means cancelled; whatever was served so far is still
        // reported in mask and, in Get, in snapshot.
        if (!cmdlib::Progress(link, total, Settled(total, pending), kPhaseSettings)) {
            cmdlib::Log(link, LOG_DETAIL,
                        "DeviceSettings canceled by user after getting %d of %d settings",
                        Settled(total, pending), total);
            cmdlib::Progress(link, total, Settled(total, pending), kPhaseSettingsDone);
            *mask = run.done;
            if (mode == SettingMode::Get) {
                info.presentMask |= run.done;
                *snapshot = info;
            }
            return status::command::kCancelled;
        }
        // Any of these three results ends the run at once, and it becomes the overall result.
        if (last == status::command::kEchoed || last == status::command::kRelayActive || last == status::command::kNameUnset) {
            result = last;
            break;
        }
        // Any failed setting turns the overall result into kPartlyDone, unless something later
        // replaces it; the 100 ms pause comes before the next command.
        if (last < 0) {
            result = status::command::kPartlyDone;
            DSDelay(100);
        }
        if (last == status::port::kFailed) {
            // Re-login is tried at most link->tries times in a row, and never on a radio link.
            if (reconnects >= link->tries || link->connectParams.linkKind == kLinkRadio) {
                result = status::port::kFailed;
                break;
            }
            ++reconnects;
            // A stored baud index of 0 is replaced by the resting index (9600 baud).
            int8_t baudIndex = static_cast<int8_t>(
                link->connectParams.baudIndex ? link->connectParams.baudIndex : kBaudIndexResting);
            const int32_t login = DeviceLogin(link, link->connectParams.user,
                                              link->connectParams.password, &baudIndex);
            // On success, the baud index the login settled on is kept, and the request and result
            // go back to how they stood before the setting that met the silence.
            if (login > 0) {
                link->connectParams.baudIndex = static_cast<uint8_t>(baudIndex);
                LogMessage(link->cmdLog, LOG_DETAIL, kReconnectTag,
                           "DeviceSettings re-connected to device");
                // The setting that met the silence is served again.
                run.request = remembered;
                result = rememberedResult;
            } else if (login == status::command::kNothingAnswers) {
                result = status::port::kFailed;
                break;
            }
            if (run.request.none()) break;
        } else {
            // A request unchanged since the previous round means no progress, so the loop ends
            // rather than spinning. remembered holds the request from before this round's serve.
            if (run.request.none() || run.request == remembered) break;
            remembered = run.request;
            rememberedResult = result;
            reconnects = 0;
        }

        last = ServeOne(run);
        // Only a kNotSupported answer to identification ends the run; on any other setting it just
        // counts as a failure.
        if (run.identified && last == status::command::kNotSupported) {
            cmdlib::Log(link, LOG_DETAIL, "DeviceSettings: old Tessbox model 007 not supported");
            result = status::command::kNotSupported;
            break;
        }
    }

    // If nothing was served, nothing failed and something was asked, the instrument lacks the
    // capability.
    if (run.done.none() && result == status::kOk && asked.any()) result = status::command::kNoCapability;
    *mask = run.done;
    // Settings that answered empty and were never served later are what heldNoValue reports.
    if (mode == SettingMode::Get) link->heldNoValue = run.empty & ~run.done;
    if (mode == SettingMode::Get) {
        info.presentMask |= run.done;
        *snapshot = info;
    }
    cmdlib::Progress(link, total, total, kPhaseSettingsDone);
    return result;
}

namespace {

// Accepts "Y-M-D h:m:s"; a second of 60 is allowed, and years outside 1970 to 2200 are rejected.
bool ReadClock(const char* text, std::tm* fields) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;
    // A clock that reports month 13 has lost its time; do not let the conversion roll it over.
    if (year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    *fields = std::tm{};
    fields->tm_year = year - 1900;
    fields->tm_mon = month - 1;
    fields->tm_mday = day;
    fields->tm_hour = hour;
    fields->tm_min = minute;
    fields->tm_sec = second;
    return true;
}

// A null or zero seconds means "now": local time is used, and its count since 2000 is written back
// when seconds is not null. Any other value is a count since 2000, read as UTC.
int32_t SetClock(DeviceLink* link, int32_t* seconds) {
    const DeviceInfo& info = link->info;
    int64_t count = 0;
    std::tm fields{};
    if (seconds && *seconds != 0) {
        // An instrument's clock cannot go back before 2000.
        if (*seconds < 0) return status::command::kInvalidValue;
        count = *seconds;
        // For example, *seconds = 86400 gives the fields of 2000-01-02 00:00:00.
        const std::time_t utc = static_cast<std::time_t>(count + kUnixTimeOf2000);
        fields = UtcCalendarTime(utc);
    } else {
        errno = 0;
        const std::time_t now = DSSystemTime();
        if (now == static_cast<std::time_t>(-1)) {
            cmdlib::Log(link, LOG_ERROR, "DeviceTime failed to get system time with error %d", errno);
            return status::kUnparsable;
        }
        // The time zone offset is added, so the count follows local wall-clock time, as the
        // instrument keeps it.
        count = static_cast<int64_t>(DSTimeZoneOffset()) + now - kUnixTimeOf2000;
        if (seconds) *seconds = static_cast<int32_t>(count);
        fields = LocalCalendarTime(now);
    }

    char reply[48];
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    // The last answer is confirmed by "OK" anywhere in it, or, on the older command set, by any
    // '>'.
    auto finalConfirmed = [&](const char* text) {
        return std::strstr(text, "OK") || (info.okStyle == 0 && std::strchr(text, '>'));
    };

    // An instrument that counts seconds takes the whole moment in one command.
    if (info.capMask & kCapClockSeconds) {
        const std::string command = StringPrintf("set -sec %lu\r", static_cast<unsigned long>(count));
        int32_t r = DeviceCommand(link, command.c_str(), '>', 1500, reply, &length, &elapsed);
        if (r >= 0 && !finalConfirmed(reply)) r = status::kUnparsable;
        if (r < 0) return r;
        cmdlib::Log(link, LOG_DETAIL, "DeviceTime set device tovoseconds to %d (%d ms)",
                    static_cast<int>(count), elapsed);
        return status::kOk;
    }

    const std::string time =
        StringPrintf("set -t %d:%d:%d\r", fields.tm_hour, fields.tm_min, fields.tm_sec);
    int32_t r = DeviceCommand(link, time.c_str(), '>', 1500, reply, &length, &elapsed);
    // The time answer is checked more strictly than finalConfirmed: okStyle 1 needs "OK", and
    // others need "\r>".
    if (r >= 0 && !(info.okStyle == 1 ? std::strstr(reply, "OK") : std::strstr(reply, "\r>")))
        r = status::kUnparsable;
    // A date without its time would leave the clock wrong while reporting success.
    if (r < 0) return r;
    cmdlib::Log(link, LOG_DETAIL, "DeviceTime set device time to %d:%02d:%02d (%d ms)", fields.tm_hour,
                fields.tm_min, fields.tm_sec, elapsed);

    const std::string date = StringPrintf("set -d %d-%d-%d\r", fields.tm_year + 1900,
                                          fields.tm_mon + 1, fields.tm_mday);
    // DeviceCommand took length by pointer, so it is reset to the full buffer before the buffer is
    // reused.
    length = sizeof reply;
    r = DeviceCommand(link, date.c_str(), '>', 1500, reply, &length, &elapsed);
    if (r >= 0 && !finalConfirmed(reply)) r = status::kUnparsable;
    if (r < 0) return r;
    cmdlib::Log(link, LOG_DETAIL, "DeviceTime set device date to %d-%d-%d (%d ms)",
                fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, elapsed);
    return status::kOk;
}

int32_t GetClock(DeviceLink* link, int32_t* seconds, int32_t* elapsed) {
    const DeviceInfo& info = link->info;
    const bool counting = (info.capMask & kCapClockSeconds) != 0;
    // A seconds count when the instrument supports it; otherwise the text clock, asked by a
    // command that depends on okStyle.
    const char* command = counting ? "get -sec\r" : info.okStyle == 1 ? "get -t\r" : "time\r";
    char reply[48];
    uint32_t length = sizeof reply;
    const int32_t r = DeviceCommand(link, command, '>', 3000, reply, &length, elapsed);
    // Every command failure is reported as kUnparsable, not as its own code.
    if (r < 0) return status::kUnparsable;

    if (counting) {
        unsigned long value = 0;
        if (std::sscanf(reply, "%lu", &value) != 1) return status::kUnparsable;
        // A value of 3000000000 turns negative in 32 bits and is refused, as is any value wider
        // than 32 bits.
        const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(value));
        if (count < 0 || value > 0xFFFFFFFFul) {
            *seconds = 0;
            return status::kUnparsable;
        }
        *seconds = count;
        cmdlib::Log(link, LOG_DETAIL, "DeviceTime found device date/timr %ld TovoSeconds (%d ms)",
                    static_cast<long>(count), *elapsed);
        return status::kOk;
    }

    static constexpr char kLabel[] = "Date\\Time:";
    const char* at = std::strstr(reply, kLabel);
    // The label is optional: when it is missing, parsing starts at the beginning of the reply.
    at = at ? at + sizeof kLabel - 1 : reply;
    std::tm fields{};
    if (!ReadClock(at, &fields)) return status::kUnparsable;
    const std::tm shown = fields;
    // The instrument shows local wall-clock time; read it in this computer's current season.
    const std::time_t now = DSSystemTime();
    // tm_isdst is taken from the current local time, so mktime does not guess; a clock read across
    // a change of season uses today's season.
    fields.tm_isdst = LocalCalendarTime(now).tm_isdst;
    const std::time_t t = std::mktime(&fields);
    if (t == static_cast<std::time_t>(-1)) {
        *seconds = 0;
        return status::kUnparsable;
    }
    // The same local count since 2000 that SetClock sends.
    const int64_t count = static_cast<int64_t>(DSTimeZoneOffset()) + t - kUnixTimeOf2000;
    // The count is seconds since 2000 in 32 bits: a clock before 2000 or past 2068 cannot be
    // given as one, and a wrapped count would pass for a valid, wrong time.
    if (count < 0 || count > INT32_MAX) {
        *seconds = 0;
        return status::kUnparsable;
    }
    *seconds = static_cast<int32_t>(count);
    cmdlib::Log(link, LOG_DETAIL, "DeviceTime found device date/time %d-%d-%d %d:%02d:%02d or %ld (%d ms)",
                shown.tm_year + 1900, shown.tm_mon + 1, shown.tm_mday, shown.tm_hour, shown.tm_min,
                shown.tm_sec, static_cast<long>(count), *elapsed);
    return status::kOk;
}

}  // namespace

// Without the clock capability, seconds becomes -1 and the result is kNoCapability; any mode other
// than Get or Set returns kInvalidValue.
int32_t DeviceTime(DeviceLink* link, int32_t* seconds, SettingMode mode) {
    if (!link) return status::kMissingArgument;
    if (!(link->info.capMask & kCapClock)) {
        if (seconds) *seconds = -1;
        return status::command::kNoCapability;
    }
    int32_t elapsed = 0;
    int32_t result = status::command::kInvalidValue;
    if (mode == SettingMode::Set) {
        // For Set the time is measured here, while for Get GetClock reports its own command time
        // through elapsed.
        const uint32_t start = DSMilliseconds();
        result = SetClock(link, seconds);
        elapsed = static_cast<int32_t>(DSMilliseconds() - start);
    } else if (mode == SettingMode::Get) {
        result = seconds ? GetClock(link, seconds, &elapsed) : status::kMissingArgument;
        if (result < 0 && seconds) *seconds = -1;
    }
    if (result < 0)
        cmdlib::Log(link, LOG_ERROR, "DeviceTime failed with error %d (%d ms)", result, elapsed);
    return result;
}

// The erase goes ahead only when the instrument's freshly read name equals info.deviceName; the
// older command set ends its answer with '!' rather than '>'.
int32_t EraseData(DeviceLink* link) {
    if (!link) return status::kMissingArgument;
    DeviceInfo& info = link->info;

    std::string name;
    int32_t identity = 0;
    char waitChar = '>';
    if (info.okStyle == 1) {
        identity = NameCommand(link, &name, SettingMode::Get);
    } else {
        identity = ParseShowCommand(link, &name);
        waitChar = '!';
    }
    // An answer without a name proves nothing about which instrument this is.
    if (identity > 0 && name.empty()) identity = status::kUnparsable;
    if (identity <= 0) {
        cmdlib::Log(link, LOG_ERROR, "EraseData failed checking the identity of device (error %d)",
                    identity);
        return status::command::kWrongInstrument;
    }
    if (info.deviceName != name) {
        cmdlib::Log(link, LOG_ERROR, "EraseData: Identity mismatch. Class: %s, Device: %s",
                    info.deviceName.c_str(), name.c_str());
        return status::command::kWrongInstrument;
    }

    char reply[32];
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    // The 17 s wait leaves the data memory time to finish erasing before its answer.
    int32_t r = DeviceCommand(link, "yes\r", waitChar, 17000, reply, &length, &elapsed);
    if (r >= 0) {
        if (std::strstr(reply, "OK")) {
            cmdlib::Log(link, LOG_DETAIL, "InitializeDevice erased device data (%d ms)", elapsed);
            return status::kOk;
        }
        // A reply without "OK" is a data memory failure if it says "DataFlash FAIL", and
        // unreadable otherwise.
        r = std::strstr(reply, "DataFlash FAIL") ? status::command::kDataMemoryFailed : status::kUnparsable;
    } else if (r == status::command::kRejected || status::command::NoReply(r)) {
        // The data memory holds the instrument up for as long as it struggles with the erase.
        r = status::command::kDataMemoryFailed;
    }
    if (r == status::command::kDataMemoryFailed)
        cmdlib::Log(link, LOG_ERROR, "EraseData failed due to a broken DataFlash (%d ms)", elapsed);
    else
        cmdlib::Log(link, LOG_ERROR, "EraseData failed with error %d (%d ms)", r, elapsed);
    return r;
}

/*
 * Reads and writes single instrument settings over a DeviceLink. Most settings take one "get ..."
 * or "set ...\r" exchange, and the radio parameters take several. Most public members check the
 * link first, then a capability gate that fails quietly with kNoCapability, then the argument and
 * the mode. Only after that do they send a command and parse or confirm the answer. Many members
 * only pass a constant row (TextDef, IntDef, PositionDef) to a shared exchange routine, so a new
 * setting of those shapes needs a row and a one-line member. Failures go through Finish or a local
 * logger and come back as negative codes. MSRadioCommand reports which radio parameters succeeded
 * through a bit mask, and TraitCommand can fall back on it to learn whether a radio is fitted.
 */
#include "protocol/SettingCommands.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/CommandSupport.h"
#include "protocol/DeviceCommand.h"
#include "protocol/DeviceFamily.h"
#include "protocol/DeviceLink.h"
#include "protocol/RadioConfig.h"
#include "protocol/ReplyText.h"
#include "protocol/SignOn.h"

namespace {

// Default wait for the '>' prompt in ordinary get and set exchanges.
constexpr int32_t kTimeoutMs = 1500;
// Longer wait used for every radio-parameter question and for the closing "term" on the older
// command set.
constexpr int32_t kRadioTimeoutMs = 2000;
// Default reply capacity for Ask and SetWith. Rows and members raise it to 64, 96 or 128, and Ask
// clamps any request to kLargestReply.
constexpr uint32_t kReplyCapacity = 32;

// The largest reply capacity any member asks for, terminator included.
constexpr uint32_t kLargestReply = 128;

// One buffer sized for the largest capacity, so the same struct serves every member. result and
// elapsed come back from DeviceCommand, and elapsed feeds the log lines even when the exchange
// failed.
struct Reply {
    char text[kLargestReply] = {};
    int32_t result = 0;
    int32_t elapsed = 0;
};

// One exchange; the reply text is always terminated, empty on failure.
int32_t Ask(DeviceLink* link, const std::string& command, Reply& reply,
            uint32_t capacity = kReplyCapacity, int32_t timeoutMs = kTimeoutMs) {
    // Clamping keeps DeviceCommand inside text: a request for 200 bytes becomes 128.
    if (capacity > sizeof reply.text) capacity = sizeof reply.text;
    // length carries the room available into DeviceCommand and is read again afterwards to spot an
    // empty answer.
    uint32_t length = capacity;
    // Cleared before sending, so an exchange that fails before any byte arrives leaves an empty
    // text and not the previous member's answer.
    reply.text[0] = '\0';
    reply.result =
        DeviceCommand(link, command.c_str(), '>', timeoutMs, reply.text, &length, &reply.elapsed);
    if (length == 0 && reply.result != status::command::kEmptyAnswer) reply.text[0] = '\0';
    return reply.result;
}

// True when any bit of capability is present in capMask, so a mask of several bits passes if one
// of them matches.
bool Has(const DeviceLink* link, uint32_t capability) {
    return (link->info.capMask & capability) != 0;
}

bool Contains(const char* text, const char* what) { return std::strstr(text, what) != nullptr; }

// Members that the older command set confirms with its bare prompt.
bool ConfirmedOkOrPrompt(const DeviceLink* link, const char* reply) {
    // okStyle 1 wants "OK" in the reply. Any other okStyle accepts a CR followed by the prompt as
    // the confirmation.
    return link->info.okStyle == 1 ? Contains(reply, "OK") : Contains(reply, "\r>");
}

// Sends a set command: 1 when confirmed, kUnparsable when the reply does not confirm it, or the failed
// exchange's code.
int32_t SetWith(DeviceLink* link, const std::string& command, Reply& reply, bool okOrPrompt,
                uint32_t capacity = kReplyCapacity) {
    // A failed exchange's own code passes through unchanged, so callers can tell a transport
    // failure from an answer that did not confirm.
    const int32_t r = Ask(link, command, reply, capacity);
    if (r < 0) return r;
    const bool confirmed =
        okOrPrompt ? ConfirmedOkOrPrompt(link, reply.text) : Contains(reply.text, "OK");
    return confirmed ? status::kOk : status::kUnparsable;
}

// Where a value begins in a reply.
enum class From {
    Blank,   // after leading white space
    LineEnd, // just after the first CR, or the start when there is none
    Start,
};

// Returns a pointer into the same buffer. Nothing is copied or changed.
const char* ValueAt(const char* reply, From from) {
    switch (from) {
        // Example: "  42\r>" gives "42\r>".
        case From::Blank:
            while (*reply && std::isspace(static_cast<unsigned char>(*reply))) ++reply;
            return reply;
        // Example: "x\r17\r>" gives "17\r>", so a number after the first line break is found even
        // when the first line is not blank.
        case From::LineEnd: {
            const char* cr = std::strchr(reply, '\r');
            return cr ? cr + 1 : reply;
        }
        case From::Start: break;
    }
    return reply;
}

// A text value read whole from an answer. 1 read; kEmptyAnswer the instrument holds no value there
// (nothing between the answer's line breaks, or its prompt where the value should be);
// kUnparsable the answer stops inside the value. The destination is changed only when a value was
// read.
int32_t ReadWholeText(const std::string& reply, std::string* dst) {
    std::string value;
    // On a parse failure dst is left untouched and the caller sees kUnparsable.
    if (!replytext::WholeValue(reply, &value)) return status::kUnparsable;
    // The prompt is never part of a value: an instrument without the setting shows just ">".
    // Blanks alone are a value like any other.
    const std::size_t first = value.find_first_not_of(" \t");
    // Example: "  >" gives kEmptyAnswer. A value of blanks only has no non-blank character, so
    // first is npos and the blanks are returned as the value.
    if (value.empty() || (first != std::string::npos && value[first] == '>')) return status::command::kEmptyAnswer;
    *dst = std::move(value);
    return status::kOk;
}

// One exchange whose answer is a text value: the whole answer, never cut to a reply capacity.
int32_t AskText(DeviceLink* link, const std::string& command, std::string* reply, int32_t* elapsed,
                int32_t timeoutMs = kTimeoutMs) {
    // This overload has no capacity, unlike Ask, so a long text answer reaches ReadWholeText
    // whole.
    return DeviceCommand(link, command, '>', timeoutMs, reply, elapsed);
}

// %d skips leading white space by itself. From therefore matters where non-blank text comes before
// the first CR, which only LineEnd steps over.
bool ReadInt(const char* reply, From from, int32_t* value) {
    // *value is written only after a successful conversion, so a failed read leaves the caller's
    // number as it was.
    int v = 0;
    if (std::sscanf(ValueAt(reply, from), "%d", &v) != 1) return false;
    *value = v;
    return true;
}

// A text to set: sent whole, as the instrument gave it. The command line carries printable ASCII
// only (a CR or LF would end it early and have the rest taken as a command of its own, and the
// firmware drops every other byte), so a value holding anything else is refused, never sent
// changed.
bool TextToSend(const std::string& value) { return replytext::Carriable(value); }

// A secret (a modem's password, its key) is never written to the log, in any form.
constexpr const char* kHiddenValue = "***";

// Only Get and Set pass. Any other SettingMode value is refused with kInvalidValue by the callers.
bool ValidMode(SettingMode mode) { return mode == SettingMode::Get || mode == SettingMode::Set; }

// Ends a member: logs the failure line for a failed result (the silent capability gate excepted)
// and hands the result back.
int32_t Finish(DeviceLink* link, const char* member, int32_t result, int32_t elapsed) {
    // Non-negative results and kNoCapability pass through without a log line, so gated members
    // that end through Finish stay quiet. Every other negative code is logged at error level with
    // the member name and elapsed time.
    if (result < 0 && result != status::command::kNoCapability)
        cmdlib::Log(link, LOG_ERROR, "%s failed with error %d (%d ms)", member, result, elapsed);
    return result;
}

// Guards every member shares: a missing link or value, an unknown mode.
int32_t CheckArguments(DeviceLink* link, const void* value, SettingMode mode, const char* member) {
    // The link is not checked here. Every caller tests it first, because Finish needs the link to
    // log through.
    if (!value) return Finish(link, member, status::kMissingArgument, 0);
    if (!ValidMode(mode)) return Finish(link, member, status::command::kInvalidValue, 0);
    return status::kOk;
}

// All three must hold: the trait word carries kTraitValid, the family is Orlan, and the modem
// trait bit is set.
bool Cellular(const DeviceLink* link) {
    const DeviceInfo& info = link->info;
    return (info.traits & kTraitValid) && info.deviceFamily == kFamilyOrlan &&
           (info.traits & kTraitModem);
}

// Which instruments have a setting. Without it a member sends nothing and logs nothing.
enum class Gate : uint8_t {
    Always,
    Capability,  // the capability bit of the row
    Cellular,    // an Orlan with a cellular modem
};

// The trailing false covers a Gate value outside the three listed, so such a row is treated as
// closed.
bool Open(const DeviceLink* link, Gate gate, uint32_t capability) {
    switch (gate) {
        case Gate::Always: return true;
        case Gate::Capability: return Has(link, capability);
        case Gate::Cellular: return Cellular(link);
    }
    return false;
}

// A member whose value is one text: its row holds the command option, the capacity of the set
// command's reply, the gate, the words of its log lines ("<member> set <setWhat> to ...",
// "<member> found <foundWhat> ...") and whether the value is a secret the log must not show. The
// value is read whole, wherever it starts after the answer's line break: blanks at its ends are
// the instrument's own.
struct TextDef {
    // Used as the name in the log lines and in Finish's failure line.
    const char* member;
    const char* option;       // "-site": "get -site", "set -site <value>"
    // Limits only the set command's reply. The get path reads the whole answer through AskText.
    uint32_t capacity;        // of the set command's reply
    Gate gate;
    uint32_t capability;
    const char* setWhat;
    const char* foundWhat;
    // When true, both log lines show kHiddenValue in place of the value.
    bool secret = false;
};

// A member whose value is one whole number ("<member> set <setWhat> <value><unit>",
// "<member> found <foundWhat> <value><unit>", "<member> could not find <missingWhat>").
struct IntDef {
    const char* member;
    const char* setOption;    // "set <setOption> <value>"
    // A whole command with its CR, kept apart from setOption because the older PADC row asks with
    // "hertz\r" instead of "get -p".
    const char* getCommand;
    // Where ReadInt starts looking for the number in the get answer.
    From from;
    // Code returned, and logged through Finish, when the get answer holds no integer.
    int32_t notFound;
    // Passed to SetWith: true lets the older command set confirm with a bare prompt.
    bool okOrPrompt;
    Gate gate;
    uint32_t capability;
    const char* setWhat;
    const char* foundWhat;
    const char* missingWhat;
    const char* unit;
};

// A position member: degrees with five decimals; an empty value clears the position.
struct PositionDef {
    const char* member;
    const char* option;       // "lat": "get -lat", "set -lat <value>"
    const char* what;         // "latitude"
};

int32_t TextExchange(DeviceLink* link, const TextDef& def, std::string* value, SettingMode mode) {
    // Non-null only for secret rows. Both the set and the found log lines use it in place of the
    // value.
    const char* shown = def.secret ? kHiddenValue : nullptr;
    if (mode == SettingMode::Set) {
        // Refused before anything is sent, and logged with an elapsed time of 0.
        if (!TextToSend(*value)) return Finish(link, def.member, status::command::kInvalidValue, 0);
        Reply reply;
        const int32_t r =
            SetWith(link, StringPrintf("set %s %s\r", def.option, value->c_str()), reply, false, def.capacity);
        if (r < 0) return Finish(link, def.member, r, reply.elapsed);
        cmdlib::Log(link, LOG_DETAIL, "%s set %s to \"%s\" (%d ms)", def.member, def.setWhat,
                    shown ? shown : value->c_str(), reply.elapsed);
        return status::kOk;
    }
    std::string reply;
    int32_t elapsed = 0;
    // The answer is read whole, so a host name longer than the row's capacity is not cut.
    const int32_t r = AskText(link, StringPrintf("get %s\r", def.option), &reply, &elapsed);
    if (r < 0) return Finish(link, def.member, r, elapsed);
    // ReadWholeText writes *value only on success. On kEmptyAnswer or kUnparsable the caller's
    // string is unchanged.
    const int32_t read = ReadWholeText(reply, value);
    if (read < 0) return Finish(link, def.member, read, elapsed);
    cmdlib::Log(link, LOG_DETAIL, "%s found %s \"%s\" (%d ms)", def.member, def.foundWhat,
                shown ? shown : value->c_str(), elapsed);
    return status::kOk;
}

int32_t TextSetting(DeviceLink* link, const TextDef& def, std::string* value, SettingMode mode) {
    // A missing link returns without a log line, since there is no link to log through.
    if (!link) return status::kMissingArgument;
    // The gate comes before CheckArguments, so an instrument without the setting gets
    // kNoCapability even for a null value, and nothing is logged.
    if (!Open(link, def.gate, def.capability)) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, value, mode, def.member); r < 0) return r;
    return TextExchange(link, def, value, mode);
}

int32_t IntExchange(DeviceLink* link, const IntDef& def, int32_t* value, SettingMode mode) {
    Reply reply;
    if (mode == SettingMode::Set) {
        // Example: *value 60 on the "-w" row sends "set -w 60\r".
        const int32_t r =
            SetWith(link, StringPrintf("set %s %d\r", def.setOption, *value), reply, def.okOrPrompt);
        if (r < 0) return Finish(link, def.member, r, reply.elapsed);
        cmdlib::Log(link, LOG_DETAIL, "%s set %s %d%s (%d ms)", def.member, def.setWhat, *value,
                    def.unit, reply.elapsed);
        return status::kOk;
    }
    // getCommand already ends in CR, and the answer is capped at kReplyCapacity.
    const int32_t r = Ask(link, def.getCommand, reply);
    if (r < 0) return Finish(link, def.member, r, reply.elapsed);
    int32_t found = 0;
    // A missing number first logs a detail line naming missingWhat. It then returns the row's
    // notFound code through Finish: kUnparsable for most rows, kEmptyAnswer for the IP port.
    if (!ReadInt(reply.text, def.from, &found)) {
        cmdlib::Log(link, LOG_DETAIL, "%s could not find %s (%d ms)", def.member, def.missingWhat,
                    reply.elapsed);
        return Finish(link, def.member, def.notFound, reply.elapsed);
    }
    *value = found;
    cmdlib::Log(link, LOG_DETAIL, "%s found %s %d%s (%d ms)", def.member, def.foundWhat, found,
                def.unit, reply.elapsed);
    return status::kOk;
}

int32_t IntSetting(DeviceLink* link, const IntDef& def, int32_t* value, SettingMode mode) {
    if (!link) return status::kMissingArgument;
    if (!Open(link, def.gate, def.capability)) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, value, mode, def.member); r < 0) return r;
    return IntExchange(link, def, value, mode);
}

int32_t PositionSetting(DeviceLink* link, const PositionDef& def, double* value, SettingMode mode) {
    if (!link) return status::kMissingArgument;
    // Both position members share the fixed kCapPosition gate instead of a row gate.
    if (!Has(link, kCapPosition)) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, value, mode, def.member); r < 0) return r;
    Reply reply;
    if (mode == SettingMode::Set) {
        // NaN and infinity are refused before sending, because %+.5f would print "nan" or "inf"
        // into the command.
        if (!std::isfinite(*value)) return Finish(link, def.member, status::command::kInvalidValue, 0);
        // An empty value clears the position on the instrument; 0.0 is how a snapshot says unset.
        const std::string command = *value != 0.0
                                        ? StringPrintf("set -%s %+.5f\r", def.option, *value)
                                        : StringPrintf("set -%s \r", def.option);
        // Examples: 51.5 sends "set -lat +51.50000\r", and 0.0 sends "set -lat \r". -0.0 compares
        // equal to 0.0, so it also clears.
        const int32_t r = SetWith(link, command, reply, false);
        if (r < 0) return Finish(link, def.member, r, reply.elapsed);
        // A cleared position is logged as +0.00000.
        cmdlib::Log(link, LOG_DETAIL, "%s set %s to %+.5f (%d ms)", def.member, def.what, *value,
                    reply.elapsed);
        return status::kOk;
    }
    const int32_t r = Ask(link, StringPrintf("get -%s\r", def.option), reply);
    if (r < 0) return Finish(link, def.member, r, reply.elapsed);
    double found = 0;
    // Leading blanks are skipped first. An answer with no number, or one that sscanf reads as nan
    // or inf, counts as no position and returns kEmptyAnswer. *value is left unchanged.
    if (std::sscanf(ValueAt(reply.text, From::Blank), "%lf", &found) != 1 || !std::isfinite(found)) {
        cmdlib::Log(link, LOG_DETAIL, "%s could not find device %s (%d ms)", def.member, def.what,
                    reply.elapsed);
        return Finish(link, def.member, status::command::kEmptyAnswer, reply.elapsed);
    }
    *value = found;
    cmdlib::Log(link, LOG_DETAIL, "%s found device %s %+.5f (%d ms)", def.member, def.what, found,
                reply.elapsed);
    return status::kOk;
}

// The rows of the members that are one value each.
constexpr TextDef kDeviceId{"DeviceIDCommand", "-devid", kReplyCapacity, Gate::Capability,
                            kCapExtendedSettings, "DeviceID", "DeviceID"};
constexpr TextDef kSite{"SiteCommand", "-site", kReplyCapacity, Gate::Capability,
                        kCapExtendedSettings, "site", "site name"};
constexpr TextDef kBuildText{"TovoBuildCommand", "-build", kReplyCapacity, Gate::Capability,
                             kCapBuildText, "TovoBuild number", "TovoBuild info"};
// The cellular rows raise the set-reply capacity to 64 (96 for the host). Their capability of 0 is
// never read, because Gate::Cellular tests the device info instead.
constexpr TextDef kApn{"APNCommand", "-apn", 64, Gate::Cellular, 0, "APN", "APN"};
constexpr TextDef kApnUser{"APNUserCommand", "-user", 64, Gate::Cellular, 0, "APN user name",
                           "APN user name"};
// The only TextDef row marked secret, so neither log line shows the password.
constexpr TextDef kApnPassword{"APNPasswdCommand", "-passwd", 64, Gate::Cellular, 0, "APN password",
                               "APN password", true};
constexpr TextDef kHost{"HostCommand", "-host", 96, Gate::Cellular, 0, "remote host name",
                        "the remote host name"};

// Reads the number after leading blanks. Set is confirmed by "OK" only.
constexpr IntDef kReport{"ReportCommand", "-report", "get -report\r", From::Blank,
                         status::kUnparsable, false, Gate::Capability, kCapExtendedSettings,
                         "report mode to", "device report mode", "device report mode", ""};
constexpr IntDef kTimeZone{"TimeZoneCommand", "-tz", "get -tz\r", From::Blank, status::kUnparsable,
                           false, Gate::Capability, kCapExtendedSettings, "time zone to",
                           "device time zone", "device time zone", ""};
// The interval is read after the first CR, and set accepts "OK" or, on the older command set, the
// bare prompt.
constexpr IntDef kWake{"WakeCommand", "-w", "get -w\r", From::LineEnd, status::kUnparsable, true,
                       Gate::Capability, kCapIntervalPadc, "device measurement interval to",
                       "device measurement interval", "device measurement interval", ""};
// The older command set calls the PADC "-p" and reports it to "hertz".
constexpr IntDef kPadc{"PADCCommand", "-padc", "get -padc\r", From::LineEnd, status::kUnparsable,
                       true, Gate::Capability, kCapIntervalPadc, "device PADC", "device PADC",
                       "device PADC value", " Hz"};
// Shares its member name with kPadc, so the log and Finish lines read "PADCCommand" either way.
// Set sends "set -p <n>\r", and get sends just "hertz\r".
constexpr IntDef kPadcOlder{"PADCCommand", "-p", "hertz\r", From::LineEnd, status::kUnparsable,
                            true, Gate::Capability, kCapIntervalPadc, "device PADC", "device PADC",
                            "device PADC value", " Hz"};
constexpr IntDef kDataParameter{"DataParameterCommand", "-data", "get -data\r", From::Start,
                                status::kUnparsable, false, Gate::Capability, kCapDataParameter,
                                "data parameter to", "data parameter", "device data parameter", ""};
// The only IntDef row whose missing number gives kEmptyAnswer instead of kUnparsable.
constexpr IntDef kIpPort{"IPPortCommand", "-ipport", "get -ipport\r", From::Blank,
                         status::command::kEmptyAnswer, false, Gate::Cellular, 0, "ipport to",
                         "device ipport", "device ipport", ""};
// The radio mode is read from the very start of the answer, and set may be confirmed by the bare
// prompt.
constexpr IntDef kRadioMode{"RmodeCommand", "-r", "get -r\r", From::Start, status::kUnparsable, true,
                            Gate::Capability, kCapRadioMode, "rmode to", "rmode", "device rmode", ""};

// The option has no dash. PositionSetting adds it when building "get -lat" and "set -lat".
constexpr PositionDef kLatitude{"LatitudeCommand", "lat", "latitude"};
constexpr PositionDef kLongitude{"LongitudeCommand", "long", "longitude"};

// Five per-port values. Returns the count read (0..5) into *count.
bool ReadFive(const char* reply, uint8_t out[5], int* count) {
    int v[5] = {};
    int n = std::sscanf(reply, "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    // sscanf returns EOF (negative) when input ends before the first conversion, for example on an
    // empty reply. Clamping keeps the logged count at 0.
    if (n < 0) n = 0;
    *count = n;
    // out is written only when all five numbers were read. A partial answer leaves the caller's
    // array as it was.
    if (n < 5) return false;
    // One byte per port on the instrument; anything outside it means "not set".
    for (int i = 0; i < 5; ++i) out[i] = (v[i] < 0 || v[i] > 255) ? 255 : static_cast<uint8_t>(v[i]);
    return true;
}

// The cast keeps a byte above 127 from reaching isxdigit as a negative int, which the standard
// leaves undefined.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int32_t NameCommand(DeviceLink* link, std::string* name, SettingMode mode) {
    static constexpr const char* kMember = "NameCommand";
    // NameCommand has no capability gate. Every instrument is asked.
    if (!link) return status::kMissingArgument;
    if (int32_t r = CheckArguments(link, name, mode, kMember); r < 0) return r;
    if (mode == SettingMode::Set) {
        // CheckDeviceName's code wins when it fails. Only a name it accepts is tested for
        // carriability, and that failure gives kNameBadCharacter. The line is logged directly so
        // that the refused name appears in it.
        const int32_t check = CheckDeviceName(link, name->c_str());
        if (check != status::kOk || !TextToSend(*name)) {
            const int32_t refused = check != status::kOk ? check : status::command::kNameBadCharacter;
            cmdlib::Log(link, LOG_ERROR, "NameCommand: \"%s\" is an illegal device name (error %d)",
                        name->c_str(), refused);
            return refused;
        }
        Reply reply;
        // okOrPrompt is true, so on the older command set a bare prompt confirms the new name.
        const int32_t r = SetWith(link, StringPrintf("set -i %s\r", name->c_str()), reply, true);
        if (r < 0) return Finish(link, kMember, r, reply.elapsed);
        cmdlib::Log(link, LOG_DETAIL, "NameCommand set device name to \"%s\" (%d ms)", name->c_str(),
                    reply.elapsed);
        return status::kOk;
    }
    std::string reply;
    int32_t elapsed = 0;
    int32_t r = AskText(link, "get -i\r", &reply, &elapsed);
    // An instrument that was never named answers with nothing at all; nothing can be restored
    // to it by name, which stops a capture.
    if (r == status::command::kEmptyAnswer) r = status::command::kNameUnset;
    // Runs after the remap, so an unnamed instrument is logged and returned as kNameUnset.
    if (r < 0) return Finish(link, kMember, r, elapsed);
    // The name is read whole: a name longer than a device name may be, or one with blanks, is
    // still the instrument's, and is found unfit to be written back before anything changes.
    const int32_t read = ReadWholeText(reply, name);
    // Every read failure is returned as kUnparsable, including an answer that is only the prompt,
    // which ReadWholeText reports as kEmptyAnswer.
    if (read < 0) {
        cmdlib::Log(link, LOG_DETAIL, "NameCommand couldn't find device name (%d ms)", elapsed);
        return Finish(link, kMember, status::kUnparsable, elapsed);
    }
    cmdlib::Log(link, LOG_DETAIL, "NameCommand found device named \"%s\" (%d ms)", name->c_str(), elapsed);
    return status::kOk;
}

int32_t DeviceIDCommand(DeviceLink* link, std::string* deviceId, SettingMode mode) {
    return TextSetting(link, kDeviceId, deviceId, mode);
}

int32_t ReportCommand(DeviceLink* link, int32_t* reportMode, SettingMode mode) {
    return IntSetting(link, kReport, reportMode, mode);
}

int32_t DepthCommand(DeviceLink* link, uint8_t* depths, SettingMode mode) {
    static constexpr const char* kMember = "DepthCommand";
    if (!link) return status::kMissingArgument;
    if (!Has(link, kCapExtendedSettings)) {
        // Without the capability, Get fills all five ports with 255, the same "not set" value
        // ReadFive stores, and Set leaves the array alone. depths is tested here because
        // CheckArguments has not yet run.
        if (depths && mode == SettingMode::Get) std::memset(depths, 255, 5);
        return status::command::kNoCapability;
    }
    if (int32_t r = CheckArguments(link, depths, mode, kMember); r < 0) return r;
    Reply reply;
    if (mode == SettingMode::Set) {
        // Each byte is promoted to int for %d, so 255 goes out as "255".
        const int32_t r = SetWith(link,
                                  StringPrintf("set -depth %d %d %d %d %d\r", depths[0], depths[1],
                                               depths[2], depths[3], depths[4]),
                                  reply, false);
        if (r < 0) return Finish(link, kMember, r, reply.elapsed);
        cmdlib::Log(link, LOG_DETAIL, "DepthCommand set depths to %d %d %d %d %d (%d ms)", depths[0],
                    depths[1], depths[2], depths[3], depths[4], reply.elapsed);
        return status::kOk;
    }
    const int32_t r = Ask(link, "get -depth\r", reply);
    if (r < 0) return Finish(link, kMember, r, reply.elapsed);
    int count = 0;
    // On a short answer ReadFive leaves depths unchanged, and the log line reports how many of the
    // five were found.
    if (!ReadFive(reply.text, depths, &count)) {
        cmdlib::Log(link, LOG_DETAIL, "DepthCommand only found %d of %d port depths (%d ms)", count,
                    5, reply.elapsed);
        return Finish(link, kMember, status::kUnparsable, reply.elapsed);
    }
    cmdlib::Log(link, LOG_DETAIL, "DepthCommand: depths are %d %d %d %d %d (%d ms)", depths[0],
                depths[1], depths[2], depths[3], depths[4], reply.elapsed);
    return status::kOk;
}

int32_t SiteCommand(DeviceLink* link, std::string* siteName, SettingMode mode) {
    return TextSetting(link, kSite, siteName, mode);
}

int32_t LatitudeCommand(DeviceLink* link, double* latitude, SettingMode mode) {
    return PositionSetting(link, kLatitude, latitude, mode);
}

int32_t LongitudeCommand(DeviceLink* link, double* longitude, SettingMode mode) {
    return PositionSetting(link, kLongitude, longitude, mode);
}

int32_t TimeZoneCommand(DeviceLink* link, int32_t* timeZone, SettingMode mode) {
    if (!link) return status::kMissingArgument;
    if (!Open(link, kTimeZone.gate, kTimeZone.capability)) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, timeZone, mode, kTimeZone.member); r < 0) return r;
    // The substitution is written into the caller's variable, so after the call *timeZone holds
    // the number that was sent. Integer division truncates toward zero: 5400 gives 6, and -1000
    // gives -1.
    if (mode == SettingMode::Set && *timeZone == kTimeZoneOfComputer)
        *timeZone = DSTimeZoneOffset() / 900;
    return IntExchange(link, kTimeZone, timeZone, mode);
}

int32_t TimeZoneValueCommand(DeviceLink* link, int32_t* timeZone, SettingMode mode) {
    if (!link) return status::kMissingArgument;
    if (!Open(link, kTimeZone.gate, kTimeZone.capability)) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, timeZone, mode, kTimeZone.member); r < 0) return r;
    // Unlike TimeZoneCommand, the value is sent exactly as given, kTimeZoneOfComputer included.
    return IntExchange(link, kTimeZone, timeZone, mode);
}

int32_t SNCommand(DeviceLink* link, std::string* serialNumber, SettingMode mode) {
    static constexpr const char* kMember = "SNCommand";
    if (!link) return status::kMissingArgument;
    // Setting the serial number is offered only where okStyle is 1. Elsewhere Set returns
    // kNoCapability before any argument check and without a log line, while Get works on every
    // instrument.
    if (mode == SettingMode::Set && link->info.okStyle != 1) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, serialNumber, mode, kMember); r < 0) return r;
    if (mode == SettingMode::Set) {
        if (!TextToSend(*serialNumber)) return Finish(link, kMember, status::command::kInvalidValue, 0);
        Reply reply;
        // The serial number follows "-sn " verbatim, once TextToSend has accepted it.
        const int32_t r = SetWith(link, "set -sn " + *serialNumber + "\r", reply, false);
        if (r < 0) return Finish(link, kMember, r, reply.elapsed);
        cmdlib::Log(link, LOG_DETAIL, "SNCommand set device serial number to \"%s\" (%d ms)",
                    serialNumber->c_str(), reply.elapsed);
        return status::kOk;
    }
    // Some instruments answer the first question after a restart with nothing; ask again.
    int32_t result = status::kUnparsable;
    int32_t elapsed = 0;
    // A tries count of 0 is treated as 1, so the question is always asked at least once.
    const uint32_t tries = link->tries ? link->tries : 1;
    for (uint32_t attempt = 0; attempt < tries; ++attempt) {
        std::string reply;
        const int32_t r = AskText(link, "get -sn\r", &reply, &elapsed);
        // Any failure other than an empty answer ends the retries at once with that code.
        if (r < 0 && r != status::command::kEmptyAnswer) {
            result = r;
            break;
        }
        // Only a positive exchange result whose text reads whole ends the loop with success. An
        // empty answer or unreadable text moves on to the next try with result kUnparsable.
        if (r > 0 && ReadWholeText(reply, serialNumber) == status::kOk) {
            cmdlib::Log(link, LOG_DETAIL, "SNCommand found device serial number \"%s\" (%d ms)",
                        serialNumber->c_str(), elapsed);
            return status::kOk;
        }
        result = status::kUnparsable;
    }
    // elapsed is the last try's time. When every try was empty or unreadable, kUnparsable is
    // logged and returned.
    return Finish(link, kMember, result, elapsed);
}

int32_t WakeCommand(DeviceLink* link, int32_t* interval, SettingMode mode) {
    if (!link) return status::kMissingArgument;
    if (!Open(link, kWake.gate, kWake.capability)) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, interval, mode, kWake.member); r < 0) return r;
    // A negative interval is refused before sending and logged through Finish.
    if (mode == SettingMode::Set && *interval < 0) return Finish(link, kWake.member, status::command::kInvalidValue, 0);
    return IntExchange(link, kWake, interval, mode);
}

int32_t PADCCommand(DeviceLink* link, int32_t* padc, SettingMode mode) {
    if (!link) return status::kMissingArgument;
    if (!Open(link, kPadc.gate, kPadc.capability)) return status::command::kNoCapability;
    // okStyle 0 selects the older row. Any other okStyle uses "-padc".
    const bool older = link->info.okStyle == 0;
    const IntDef& def = older ? kPadcOlder : kPadc;
    if (int32_t r = CheckArguments(link, padc, mode, def.member); r < 0) return r;
    // Firmware of the older command set up to 1.64 has no PADC at all.
    if (older && link->info.versionNumber <= 164) {
        if (mode == SettingMode::Get) *padc = -1;
        return status::command::kNoCapability;
    }
    // A negative PADC is refused before sending.
    if (mode == SettingMode::Set && *padc < 0) return Finish(link, def.member, status::command::kInvalidValue, 0);
    return IntExchange(link, def, padc, mode);
}

int32_t PortsCommand(DeviceLink* link, uint8_t* ports, SettingMode mode) {
    static constexpr const char* kMember = "PortsCommand";
    if (!link) return status::kMissingArgument;
    if (!Has(link, kCapPorts)) {
        // Without the ports capability, Get zero-fills all five bytes, where DepthCommand fills
        // with 255 instead.
        if (ports && mode == SettingMode::Get) std::memset(ports, 0, 5);
        return status::command::kNoCapability;
    }
    if (int32_t r = CheckArguments(link, ports, mode, kMember); r < 0) return r;
    Reply reply;
    if (mode == SettingMode::Set) {
        const int32_t r = SetWith(link,
                                  StringPrintf("set -ports %d %d %d %d %d\r", ports[0], ports[1],
                                               ports[2], ports[3], ports[4]),
                                  reply, false);
        if (r < 0) return Finish(link, kMember, r, reply.elapsed);
        cmdlib::Log(link, LOG_DETAIL, "PortsCommand set ports to %d %d %d %d %d (%d ms)", ports[0],
                    ports[1], ports[2], ports[3], ports[4], reply.elapsed);
        return status::kOk;
    }
    const int32_t r = Ask(link, "get -ports\r", reply);
    if (r < 0) return Finish(link, kMember, r, reply.elapsed);
    int count = 0;
    if (!ReadFive(reply.text, ports, &count)) {
        cmdlib::Log(link, LOG_DETAIL, "PortsCommand only found %d of %d ports (%d ms)", count, 5,
                    reply.elapsed);
        return Finish(link, kMember, status::kUnparsable, reply.elapsed);
    }
    cmdlib::Log(link, LOG_DETAIL, "PortsCommand: ports are %d %d %d %d %d (%d ms)", ports[0],
                ports[1], ports[2], ports[3], ports[4], reply.elapsed);
    return status::kOk;
}

int32_t ADCcalCommand(DeviceLink* link, int32_t table, uint8_t* a, uint8_t* b, SettingMode mode) {
    if (!link) return status::kMissingArgument;
    // Only the two table constants map to an option. Any other table leaves name null and is
    // refused just below.
    const char* name = table == kAdcTable30 ? "-adc30" : table == kAdcTable15 ? "-adc15" : nullptr;
    // Logs every code it returns with the table option, or "?" when the table is unknown. Unlike
    // Finish, it does not skip kNoCapability.
    auto fail = [&](int32_t code, int32_t ms) {
        cmdlib::Log(link, LOG_ERROR, "ADCcalCommand (%s) failed with error %d (%d ms)",
                    name ? name : "?", code, ms);
        return code;
    };
    // The table, the pointers and the mode are all checked before the capability, so bad arguments
    // are logged even on an instrument without calibration, which then returns quietly.
    if (!name) return fail(status::command::kInvalidValue, 0);
    if (!a || !b) return fail(status::kMissingArgument, 0);
    if (!ValidMode(mode)) return fail(status::command::kInvalidValue, 0);
    if (!Has(link, kCapCalibration)) return status::command::kNoCapability;

    constexpr uint32_t kCapacity = 128;
    Reply reply;
    if (mode == SettingMode::Set) {
        // A single-pair instrument sends one pair and its checksum. Others send all five pairs.
        const bool single = Has(link, kCapSingleCalPair);
        unsigned sum = 0;
        // Each a[i] + b[i] is added as an int, so the sum cannot overflow a byte before the
        // modulo.
        for (int i = 0; i < (single ? 1 : 5); ++i) sum += a[i] + b[i];
        // Example: single pair a0=100, b0=200 gives 300 % 256 = 44, so "set -adc30 100 200 44\r"
        // is sent.
        const unsigned check = sum % 256;
        const std::string command =
            single ? StringPrintf("set %s %u %u %u\r", name, a[0], b[0], check)
                   : StringPrintf("set %s %u %u %u %u %u %u %u %u %u %u %u\r", name, a[0], b[0],
                                  a[1], b[1], a[2], b[2], a[3], b[3], a[4], b[4], check);
        const int32_t r = SetWith(link, command, reply, false, kCapacity);
        if (r < 0) return fail(r, reply.elapsed);
        cmdlib::Log(link, LOG_DETAIL, "ADCcalCommand set %s %u %u %u %u %u %u %u %u %u %u %u (%d ms)",
                    name, a[0], b[0], a[1], b[1], a[2], b[2], a[3], b[3], a[4], b[4], check,
                    reply.elapsed);
        return status::kOk;
    }

    // A reply capacity of 128 leaves room for eleven numbers.
    const int32_t r = Ask(link, StringPrintf("get %s\r", name), reply, kCapacity);
    if (r < 0) return fail(r, reply.elapsed);
    // Up to eleven unsigned numbers: A0 B0 A1 B1 ... A4 B4 and the checksum.
    unsigned long values[11] = {};
    int count = 0;
    const char* at = reply.text;
    // Reads at most eleven numbers. Scanning stops at the first non-digit after blanks (the
    // prompt, a sign or text), so a twelfth number is never read.
    while (count < 11) {
        while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
        if (!std::isdigit(static_cast<unsigned char>(*at))) break;
        char* end = nullptr;
        errno = 0;
        // On overflow strtoul returns ULONG_MAX, which falls in the above-254 branch below, and
        // errno is not read afterwards.
        values[count++] = std::strtoul(at, &end, 10);
        at = end;
    }
    // Only the single-pair (3 numbers) and five-pair (11 numbers) shapes are accepted. Five
    // numbers, for example, are unparsable and a and b stay untouched.
    if (count != 11 && count != 3) {
        cmdlib::Log(link, LOG_DETAIL, "ADCcalCommand only found %d of %d cal %s factors (%d ms)", count,
                    11, name, reply.elapsed);
        return fail(status::kUnparsable, reply.elapsed);
    }
    const int pairs = count == 11 ? 5 : 1;
    // The checksum is the last number read in either shape.
    const unsigned long received = values[count - 1];
    bool valid = true;
    unsigned sum = 0;
    for (int i = 0; i < pairs * 2; ++i) {
        const unsigned long v = values[i];
        // The narrowing cast is kept only for factors 1..254, and the branch below replaces the
        // others.
        uint8_t stored = static_cast<uint8_t>(v);
        // A factor of 0 or above 254 is the mark of an uncalibrated channel.
        if (v == 0 || v > 254) {
            valid = false;
            stored = v == 0 ? 0 : 255;
        }
        (i % 2 == 0 ? a : b)[i / 2] = stored;
        sum += stored;
    }
    // A single-pair instrument sums its one pair; the unused slots are not part of its table.
    if (received != sum % 256) valid = false;
    cmdlib::Log(link, LOG_DETAIL,
                "ADCcalCommand found (%s) %s %u %u %u %u %u %u %u %u %u %u %u (%d ms)",
                valid ? "valid" : "not valid", name, a[0], b[0], a[1], b[1], a[2], b[2], a[3], b[3],
                a[4], b[4], static_cast<unsigned>(received), reply.elapsed);
    // An uncalibrated or mismatched table is logged and returned as kNoCapability, with a and b
    // already written.
    if (!valid) return fail(status::command::kNoCapability, reply.elapsed);
    return status::kOk;
}

int32_t DataParameterCommand(DeviceLink* link, int32_t* dataParameter, SettingMode mode) {
    return IntSetting(link, kDataParameter, dataParameter, mode);
}

int32_t TovoBuildCommand(DeviceLink* link, std::string* buildText, SettingMode mode) {
    return TextSetting(link, kBuildText, buildText, mode);
}

int32_t TraitCommand(DeviceLink* link, uint32_t* traits, SettingMode mode) {
    static constexpr const char* kMember = "TraitCommand";
    if (!link) return status::kMissingArgument;
    if (int32_t r = CheckArguments(link, traits, mode, kMember); r < 0) return r;
    const DeviceInfo& info = link->info;
    Reply reply;
    if (mode == SettingMode::Set) {
        // The set gate returns kNotNow through Finish, so it is logged, unlike the quiet
        // kNoCapability gates.
        if (!Has(link, kCapExtendedSettings)) return Finish(link, kMember, status::command::kNotNow, 0);
        // A word without its valid bit says nothing about the instrument; writing it would clear
        // the radio and modem traits the instrument really has.
        if (!(*traits & kTraitValid)) return Finish(link, kMember, status::command::kInvalidValue, 0);
        // Only the low byte is sent, inverted. Example: traits with a low byte of 5 sends "set
        // -trait 250\r".
        const int32_t r = SetWith(link, StringPrintf("set -trait %u\r", 255u - (*traits & 0xFFu)),
                                  reply, false);
        if (r < 0) return Finish(link, kMember, r, reply.elapsed);
        cmdlib::Log(link, LOG_DETAIL, "TraitCommand set trait to %d (%d ms)",
                    static_cast<int>(*traits), reply.elapsed);
        return status::kOk;
    }

    constexpr uint32_t kRadioFitted = kTraitValid | kTraitRadio;
    // Every Fennix is reported as radio-fitted without asking the instrument.
    if (info.deviceFamily == kFamilyFennix) {
        *traits = kRadioFitted;
        cmdlib::Log(link, LOG_DETAIL, "TraitCommand: set trait to %d for Fennix",
                    static_cast<int>(*traits));
        return status::kOk;
    }
    // Example: an answer of 250 gives 255 - 250 = 5, and kTraitValid is then ORed in. A value
    // outside 0..255 is unparsable.
    if (Has(link, kCapReadTraits)) {
        const int32_t r = Ask(link, "get -trait\r", reply);
        if (r < 0) return Finish(link, kMember, r, reply.elapsed);
        int32_t value = 0;
        // The instrument keeps its traits inverted in one byte.
        if (!ReadInt(reply.text, From::Start, &value) || value < 0 || value > 255)
            return Finish(link, kMember, status::kUnparsable, reply.elapsed);
        *traits = (255u - static_cast<uint32_t>(value)) | kTraitValid;
        cmdlib::Log(link, LOG_DETAIL, "TraitCommand: found %d (%d ms)", static_cast<int>(*traits),
                    reply.elapsed);
        return status::kOk;
    }
    // No radio capability means a valid word with no radio trait. Nothing is sent and nothing is
    // logged.
    if (!Has(link, kCapRadio)) {
        *traits = kTraitValid;
        return status::kOk;
    }
    // A conversation carried over the radio link proves a radio is fitted.
    if (link->connectParams.linkKind == kLinkRadio) {
        *traits = kRadioFitted;
        cmdlib::Log(link, LOG_DETAIL, "TraitCommand (emulated): knows %d", static_cast<int>(*traits));
        return status::kOk;
    }
    // No trait byte: whether a radio answers tells whether one is fitted.
    char version[9] = {};
    uint32_t mask = kRadioVersionBit;
    // Only the version is asked for. MSRadioCommand leaves in mask the bits it managed to read,
    // and version holds 9 bytes, matching the copy size used there.
    const int32_t r = MSRadioCommand(link, nullptr, nullptr, version, SettingMode::Get, &mask);
    *traits = (mask & kRadioVersionBit) ? kRadioFitted : kTraitValid;
    // traits is written from the mask before r is looked at, so a failed question still leaves a
    // traits word, and the member then returns kNothingDone instead of r.
    if (r < 0) return status::kNothingDone;
    cmdlib::Log(link, LOG_DETAIL, "TraitCommand (emulated): found %d", static_cast<int>(*traits));
    return status::kOk;
}

int32_t APNCommand(DeviceLink* link, std::string* apn, SettingMode mode) {
    return TextSetting(link, kApn, apn, mode);
}

int32_t APNUserCommand(DeviceLink* link, std::string* apnUser, SettingMode mode) {
    return TextSetting(link, kApnUser, apnUser, mode);
}

int32_t APNPasswdCommand(DeviceLink* link, std::string* apnPassword, SettingMode mode) {
    return TextSetting(link, kApnPassword, apnPassword, mode);
}

int32_t AuthKeyCommand(DeviceLink* link, std::string* authKey, SettingMode mode) {
    static constexpr const char* kMember = "AuthKeyCommand";
    constexpr std::size_t kKeyDigits = 32;
    constexpr uint32_t kCapacity = 64;
    if (!link) return status::kMissingArgument;
    // The cellular gate is quiet: any other instrument gets kNoCapability with no log line.
    if (!Cellular(link)) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, authKey, mode, kMember); r < 0) return r;
    if (mode == SettingMode::Set) {
        // A key is exactly 32 hexadecimal digits. A longer text is refused, not cut: the digits
        // after the 32nd would be lost without a word.
        if (!AuthKeyCanBeWritten(*authKey)) return Finish(link, kMember, status::command::kInvalidValue, 0);
        Reply reply;
        // The key follows "-authkey " verbatim, once AuthKeyCanBeWritten has accepted it.
        const int32_t r = SetWith(link, "set -authkey " + *authKey + "\r", reply, false, kCapacity);
        if (r < 0) return Finish(link, kMember, r, reply.elapsed);
        // The key itself never reaches the log, in the set line or in either found line.
        cmdlib::Log(link, LOG_DETAIL, "AuthKeyCommand set authkey to \"%s\" (%d ms)", kHiddenValue,
                    reply.elapsed);
        return status::kOk;
    }
    // Earlier modem firmware calls the same key its "teakey".
    bool asTeakey = false;
    std::string reply;
    int32_t elapsed = 0;
    int32_t r = AskText(link, "get -authkey\r", &reply, &elapsed);
    // Only kRejected leads to the "teakey" question. Any other failure ends the member, and after
    // the second question elapsed is that question's time.
    if (r == status::command::kRejected) {
        asTeakey = true;
        r = AskText(link, "get -teakey\r", &reply, &elapsed);
    }
    if (r < 0) return Finish(link, kMember, r, elapsed);
    // The key read back is not checked for 32 hexadecimal digits, so a key found here may still
    // fail AuthKeyCanBeWritten later.
    const int32_t read = ReadWholeText(reply, authKey);
    if (read < 0) return Finish(link, kMember, read, elapsed);
    static_assert(kKeyDigits == 32);
    if (asTeakey)
        cmdlib::Log(link, LOG_DETAIL, "AuthKeyCommand found authkey (as teakey) \"%s\" (%d ms)",
                    kHiddenValue, elapsed);
    else
        cmdlib::Log(link, LOG_DETAIL, "AuthKeyCommand found authkey \"%s\" (%d ms)", kHiddenValue,
                    elapsed);
    return status::kOk;
}

bool AuthKeyCanBeWritten(std::string_view key) {
    // Exactly 32 characters: 31 or 33 are refused. isxdigit accepts both upper and lower case.
    if (key.size() != 32) return false;
    for (const char c : key)
        if (!IsHex(c)) return false;
    return true;
}

int32_t HostCommand(DeviceLink* link, std::string* hostName, SettingMode mode) {
    return TextSetting(link, kHost, hostName, mode);
}

int32_t IPPortCommand(DeviceLink* link, int32_t* ipPort, SettingMode mode) {
    return IntSetting(link, kIpPort, ipPort, mode);
}

int32_t RmodeCommand(DeviceLink* link, int32_t* radioMode, SettingMode mode) {
    constexpr int32_t kKestoMode = 16;
    if (!link) return status::kMissingArgument;
    if (!Open(link, kRadioMode.gate, kRadioMode.capability)) return status::command::kNoCapability;
    if (int32_t r = CheckArguments(link, radioMode, mode, kRadioMode.member); r < 0) return r;
    // The family check comes after the gate and the arguments. For a Kesto, Set sends nothing and
    // still returns kOk, and Get writes kKestoMode.
    if (link->info.deviceFamily == kFamilyKesto) {
        // A Kesto's radio mode is fixed by its hardware and it knows no "-r" option.
        if (mode == SettingMode::Get) *radioMode = kKestoMode;
        cmdlib::Log(link, LOG_DETAIL, "RmodeCommand found an Kesto that is always mode %d", kKestoMode);
        return status::kOk;
    }
    return IntExchange(link, kRadioMode, radioMode, mode);
}

namespace {

// The value of a radio answer starts after "OK" and its line end, or at the start without them.
const char* RadioValue(const char* reply) {
    // Example: "OK\r0003" finds the K and skips it and the CR, giving "0003". With no K the whole
    // reply is the value.
    const char* k = std::strchr(reply, 'K');
    if (!k) return reply;
    const std::size_t rest = std::strlen(k);
    // Steps at most up to the terminator, so a reply ending in 'K' gives an empty value.
    return k + (rest < 2 ? rest : 2);
}

bool FourHexDigits(const char* word) {
    // Exactly four characters, each a hexadecimal digit.
    if (std::strlen(word) != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!IsHex(word[i])) return false;
    return true;
}

// Outcome of one radio parameter.
enum class RadioParam { Done, Failed, NoRadio };

}  // namespace

// On entry *mask selects the radio version, channel and subchannel bits to handle. On return it
// holds the bits that succeeded, and there are three routes: over the radio link itself, through
// "term" on the older command set, and direct questions otherwise.
int32_t MSRadioCommand(DeviceLink* link, int32_t* channel, int32_t* subchannel, char* version,
                       SettingMode mode, uint32_t* mask) {
    // mask is required because it is both the request and the answer.
    if (!link || !mask) return status::kMissingArgument;
    if (!ValidMode(mode)) {
        *mask = 0;
        return status::command::kInvalidValue;
    }
    if (!Has(link, kCapRadio)) {
        *mask = 0;
        return status::command::kNoCapability;
    }
    const DeviceInfo& info = link->info;

    // The radio is carrying this conversation, so nothing can be set and the version cannot be
    // asked.
    if (link->connectParams.linkKind == kLinkRadio) {
        // The instrument's radio is carrying this very conversation.
        if (mode == SettingMode::Set) {
            cmdlib::Log(link, LOG_DETAIL,
                        "MSRadioCommand can't set radio parameters while connected over the radio");
            *mask = 0;
            return status::command::kNotNow;
        }
        // With configureRadio, the channel and subchannel come from the link's connect parameters
        // and nothing is sent. The mask reports both bits whatever the caller asked for.
        if (link->connectParams.configureRadio) {
            if (channel) *channel = link->connectParams.radioParam1;
            if (subchannel) *subchannel = link->connectParams.radioParam2;
            if (version) version[0] = '\0';
            *mask = kRadioChannelBit | kRadioSubchannelBit;
            cmdlib::Log(link, LOG_DETAIL,
                        "MSRadioCommand knows the RCH is %d and RSCH is %d (can't get RVER)",
                        link->connectParams.radioParam1, link->connectParams.radioParam2);
            return status::kOk;
        }
        *mask = kRadioChannelBit | kRadioSubchannelBit;
        // The caller's wanted bits are replaced by both channel bits, and no version buffer is
        // passed to Kx4Config.
        const int32_t r = Kx4Config(link, channel, subchannel, nullptr, SettingMode::Get, mask);
        if (version) version[0] = '\0';
        cmdlib::Log(link, LOG_DETAIL,
                    "MSRadioCommand asked the Kx4 and found the RCH is %d and RSCH is %d (can't get RVER)",
                    channel ? *channel : -1, subchannel ? *subchannel : -1);
        return r;
    }

    // The older command set takes a separate route, and only an Orlo continues on it.
    if (info.okStyle == 0) {
        // On the older command set only an Orlo reaches its radio module, through "term". Any
        // other family has no radio to ask: that is no silence, and nothing is sent.
        if (info.deviceFamily != kFamilyOrlo) {
            *mask = 0;
            return status::command::kNoRadio;
        }
        static constexpr char kTerm[] = "term\r";
        uint32_t written = 0;
        // Written raw, without waiting for a prompt. sizeof - 1 leaves out the string terminator.
        DSWrite(link, kTerm, sizeof kTerm - 1, &written);
        cmdlib::MonitorSent(link, kTerm);
        // Kx4Config runs between an opening "term" and a closing one, with a fixed 500 ms pause on
        // each side. The closing one waits for the '>' prompt.
        DSDelay(500);
        const int32_t r = Kx4Config(link, channel, subchannel, version, mode, mask);
        DSDelay(500);
        uint32_t length = 0;
        int32_t elapsed = 0;
        // The closing answer is discarded and its result ignored. The member returns Kx4Config's
        // result.
        DeviceCommand(link, kTerm, '>', kRadioTimeoutMs, nullptr, &length, &elapsed);
        return r;
    }

    // Only parameters both asked for in the mask and given a pointer are handled below.
    const uint32_t wanted = *mask;
    const uint32_t tries = link->tries ? link->tries : 1;
    uint32_t done = 0;
    uint32_t failed = 0;
    // Starts as success. Each parameter may overwrite it, and a later success puts back the value
    // it found.
    int32_t result = status::kOk;
    bool noRadio = false;
    Reply reply;

    if (mode == SettingMode::Set) {
        // An Orlo must answer with two OKs separated by CRs. Other families need one "OK".
        const char* confirm = info.deviceFamily == kFamilyOrlo ? "OK\r\rOK" : "OK";
        auto setParam = [&](uint32_t bit, const char* format, int32_t value) {
            // A try that failed before one that came through does not make the parameter fail.
            const int32_t before = result;
            // Example: with tries 3, the first try times out (result takes its code) and the
            // second confirms, so result returns to its earlier value and the done bit is set.
            for (uint32_t attempt = 0; attempt < tries; ++attempt) {
                const int32_t r =
                    Ask(link, StringPrintf(format, static_cast<unsigned>(value)), reply, kReplyCapacity,
                        kRadioTimeoutMs);
                if (r < 0) {
                    result = r;
                    continue;
                }
                // "No Radio" ends this parameter at once with no further tries. In Set mode the
                // subchannel is still attempted afterwards.
                if (Contains(reply.text, "No Radio")) {
                    result = status::command::kNoRadio;
                    failed |= bit;
                    return RadioParam::NoRadio;
                }
                if (Contains(reply.text, confirm)) {
                    done |= bit;
                    result = before;
                    return RadioParam::Done;
                }
                // An answer without the confirmation counts as kUnparsable and is tried again.
                result = status::kUnparsable;
            }
            failed |= bit;
            return RadioParam::Failed;
        };
        // Values go out as uppercase hexadecimal: channel 10 sends "set -rch A\r".
        if ((wanted & kRadioChannelBit) && channel &&
            setParam(kRadioChannelBit, "set -rch %X\r", *channel) == RadioParam::Done)
            cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand set rch to %d (%d ms)", *channel,
                        reply.elapsed);
        if ((wanted & kRadioSubchannelBit) && subchannel &&
            setParam(kRadioSubchannelBit, "set -rsch %X\r", *subchannel) == RadioParam::Done)
            cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand set rsch to %d (%d ms)", *subchannel,
                        reply.elapsed);
    } else {
        // Asks one parameter up to `tries` times; accept() reads and checks the value.
        auto getParam = [&](uint32_t bit, const char* command, auto accept) {
            const int32_t before = result;
            for (uint32_t attempt = 0; attempt < tries; ++attempt) {
                const int32_t r = Ask(link, command, reply, kReplyCapacity, kRadioTimeoutMs);
                // An empty answer is recorded as kNothingDone and retried.
                if (r == status::command::kEmptyAnswer) {
                    // No radio answered this time; a module that is slow to wake gets its tries.
                    result = status::kNothingDone;
                    continue;
                }
                if (r < 0) {
                    result = r;
                    continue;
                }
                if (Contains(reply.text, "No Radio")) {
                    result = status::command::kNoRadio;
                    noRadio = true;
                    failed |= bit;
                    return RadioParam::NoRadio;
                }
                // accept sees only the text after the "OK" line. A Failed verdict leaves result
                // unchanged and simply tries again.
                const RadioParam p = accept(RadioValue(reply.text));
                if (p == RadioParam::NoRadio) {
                    result = status::command::kNoRadio;
                    noRadio = true;
                    failed |= bit;
                    return p;
                }
                if (p == RadioParam::Done) {
                    done |= bit;
                    result = before;
                    return p;
                }
            }
            failed |= bit;
            return RadioParam::Failed;
        };

        // The version is asked first. A version meaning no radio sets noRadio, and then the
        // channel and subchannel are not asked.
        if ((wanted & kRadioVersionBit) && version) {
            const RadioParam p = getParam(kRadioVersionBit, "get -rver\r", [&](const char* value) {
                char word[9];
                // %8s reads at most eight characters, leaving room for the terminator in word.
                if (std::sscanf(value, "%8s", word) != 1) return RadioParam::Failed;
                // A version word beginning with "00" empties version and reports NoRadio.
                if (std::strncmp(word, "00", 2) == 0) {
                    version[0] = '\0';
                    return RadioParam::NoRadio;
                }
                if (!FourHexDigits(word)) return RadioParam::Failed;
                // Copies with word's size of 9, so the caller's version buffer must hold at least
                // nine bytes.
                CopyText(version, sizeof word, word);
                return RadioParam::Done;
            });
            if (p == RadioParam::Done)
                cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand found rver %s (%d ms)", version,
                            reply.elapsed);
            else if (p == RadioParam::Failed)
                cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand could not find rver (%d ms)",
                            reply.elapsed);
        }
        if (!noRadio && (wanted & kRadioChannelBit) && channel) {
            const RadioParam p = getParam(kRadioChannelBit, "get -rch\r", [&](const char* value) {
                unsigned v = 0;
                // Read as hexadecimal. Anything above 6 is rejected, so an answer of "A" fails
                // every try.
                if (std::sscanf(value, "%x", &v) != 1 || v > 6) return RadioParam::Failed;
                *channel = static_cast<int32_t>(v);
                return RadioParam::Done;
            });
            if (p == RadioParam::Done)
                cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand found rch %d (%d ms)", *channel,
                            reply.elapsed);
            else if (p == RadioParam::Failed)
                cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand could not find rch (%d ms)",
                            reply.elapsed);
        }
        if (!noRadio && (wanted & kRadioSubchannelBit) && subchannel) {
            const RadioParam p = getParam(kRadioSubchannelBit, "get -rsch\r", [&](const char* value) {
                unsigned v = 0;
                // The subchannel is hexadecimal up to 0xFFFF.
                if (std::sscanf(value, "%x", &v) != 1 || v > 0xFFFF) return RadioParam::Failed;
                *subchannel = static_cast<int32_t>(v);
                return RadioParam::Done;
            });
            if (p == RadioParam::Done)
                cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand found rsch %d (%d ms)", *subchannel,
                            reply.elapsed);
            else if (p == RadioParam::Failed)
                cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand could not find rsch (%d ms)",
                            reply.elapsed);
        }
    }

    // When nothing was done and the outcome was no radio or no answer, only a detail line is
    // logged and that code is returned. Otherwise a failure with some success becomes kPartlyDone.
    // Example: the channel is read but the subchannel times out, giving kPartlyDone with the mask
    // holding the channel bit.
    if ((result != status::kNothingDone && result != status::command::kNoRadio) || done) {
        if (result < 0 || failed) {
            if (done)
                result = status::command::kPartlyDone;
            else if (result > 0)
                result = status::kUnparsable;  // answered, but nothing asked for was understood
            cmdlib::Log(link, LOG_ERROR, "MSRadioCommand failed with error %d setting %d (%d ms)",
                        result, static_cast<int>(failed), reply.elapsed);
        }
    } else {
        cmdlib::Log(link, LOG_DETAIL, "MSRadioCommand couldn't find a radio (%d ms)", reply.elapsed);
    }
    *mask = done;
    // With failed bits but a positive result, answers came back and none was accepted, so the
    // result was turned into kUnparsable above.
    return result;
}

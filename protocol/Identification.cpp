/*
 * Identifies the instrument on a link and fills the identity part of link->info. VerCommand sends
 * "get -ver\r" and, from an answer such as "ORLN 1.58", stores the version text and the version
 * number (158). It looks up the upper-cased family code through SetFamily, then calls
 * SetCapabilities, which reads the family and version just set. An instrument that rejects the
 * command twice is taken as the oldest Orlo (okStyle 0), whose identity ParseShowCommand reads
 * from the labelled lines of "show\r". A failed identification resets family, style and version,
 * so no earlier identity survives it.
 */
#include "protocol/Identification.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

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
#include "protocol/DeviceLink.h"

namespace {

// The index is stored even when DeviceFamilyAt refuses it; the type name is then left empty.
void SetFamily(DeviceInfo& info, int index) {
    info.deviceFamily = static_cast<int8_t>(index);
    const DeviceFamily* family = DeviceFamilyAt(index);
    CopyText(info.typeName, family ? family->displayName : "");
}

// True only for a one-character text made of c, such as "\r" or ">".
bool IsLoneCharacter(const char* text, char c) { return text[0] == c && text[1] == '\0'; }

// Where a "Label:" value of the status report begins: `skip` characters after the label's start,
// but never past the end of the text (a label at the very end has no value).
const char* LabelValue(const char* text, const char* label, std::size_t skip) {
    const char* at = std::strstr(text, label);
    if (!at) return nullptr;
    std::size_t rest = std::strlen(at);
    // For a reply ending in "Radio:", rest is 6 and skip is 7, so the value is the empty text at
    // the terminator and the sscanf on it fails.
    return at + (skip < rest ? skip : rest);
}

}  // namespace

void SetCapabilities(DeviceLink* link) {
    if (!link) return;
    DeviceInfo& info = link->info;
    const int32_t v = info.versionNumber;
    uint32_t caps = 0;
    int32_t limit = 0;
    // Families without a case here (unknown, unknown logger, Marlet, Generic) get 0x1005 and a
    // limit of 0.
    switch (info.deviceFamily) {
        case kFamilyOrlo:
            // For Orlo, only the command-set style decides: the newer style gets 0x371F, the
            // oldest 0x331C.
            caps = info.okStyle == 1 ? 0x371F : 0x331C;
            limit = 3384;
            break;
        case kFamilyOrlan:
            caps = 0x7737;
            // Each test only adds bits, so they accumulate with the version; at 118 the mask is
            // 0x7737|0x80|0x40|0x8800|0x70000|0xC00000 = 0xC7FFF7, and 200 also adds
            // kCapExtendedSettings.
            if (v >= 105) caps |= 0x80;
            if (v >= 108) caps |= 0x40;
            if (v >= 112) caps |= 0x8800;
            if (v >= 114) caps |= 0x70000;
            if (v >= 118) caps |= 0xC00000;
            if (v >= 119) caps |= 0x200000;
            if (v >= 200) caps |= 0x1000000;
            if (v >= 202) caps |= 0x4000000;
            limit = 0x9000;
            break;
        case kFamilyFennix:
            caps = 0x4503;
            if (v >= 105) caps |= 0x80;
            if (v >= 109) caps |= 0x20000;
            limit = 0x7000;
            break;
        case kFamilyOrlix:
            caps = 0x74BE;
            if (v >= 204) caps |= 0x40000;
            limit = 3348;
            break;
        // Both Plimmo families keep a limit of 0.
        case kFamilyPlimmoComm: caps = 0x3007; break;
        case kFamilyPlimmoCalibrator: caps = 0x10026; break;
        case kFamilyHendle:
            caps = 0x1D3083;
            limit = 5000;
            break;
        case kFamilyKesto:
            caps = 0x5E3FFF7;
            limit = 0x9000;
            break;
        case kFamilyYblg:
            caps = 0x7C3F6F7;
            limit = 0x9000;
            break;
        default: caps = 0x1005; break;
    }
    // The mask is replaced whole rather than merged, so no bit from an earlier identification
    // survives.
    info.capMask = caps;
    info.familyLimit = limit;
}

int32_t ParseShowCommand(DeviceLink* link, std::string* destination) {
    if (!link) return status::kMissingArgument;
    // Asked for the name only, the answer is the name or a failure: never a success that left
    // the destination as it was, and never a change to the link's snapshot.
    if (destination) destination->clear();
    DeviceInfo& info = link->info;
    // Any identity other than the oldest Orlo is refused before anything is sent, so VerCommand
    // sets okStyle 0 and the Orlo family before calling this.
    if (info.deviceFamily != kFamilyOrlo || info.okStyle == 1) {
        cmdlib::Log(link, LOG_ERROR,
                    "ParseShowCommand doesn't work with devices running \"new\" firmware.");
        return status::command::kInvalidValue;
    }

    std::string answer;
    int32_t elapsed = 0;
    // The reply ends at the '>' prompt within 1500 ms and is taken into a string of any length.
    const int32_t r = DeviceCommand(link, "show\r", '>', 1500, &answer, &elapsed);
    const char* reply = answer.c_str();
    int errors = 0;
    // In name-only mode, a failed exchange or a reply without "ID:" ends here: a negative exchange
    // code is passed on, anything else becomes kUnparsable.
    if (destination && (r <= 0 || !std::strstr(reply, "ID:"))) {
        cmdlib::Log(link, LOG_ERROR, "ParseShowCommand found no device name (%d, %d ms)", r, elapsed);
        return r < 0 ? r : status::kUnparsable;
    }

    if (r > 0) {
        // The skip of 4 passes "ID:" and the one character after it.
        if (const char* v = LabelValue(reply, "ID:", 4)) {
            // The name is the rest of its line, whole: one longer than a device name may be is
            // still the instrument's.
            while (*v == ' ') ++v;
            // For example, "ID:  STATION12\r\n" gives "STATION12". In name-only mode an empty name
            // is kUnparsable rather than a success.
            const std::string word(v, std::strcspn(v, "\r\n"));
            const bool found = !word.empty();
            if (destination) {
                if (!found) return status::kUnparsable;
                *destination = word;
                return status::kOk;
            }
            // Each field that fails to read adds its own bit to errors (1 name, 2 version, 4
            // radio, 8 wake, 16 resets), so the logged sum tells which failed; 6 means version and
            // radio.
            if (found)
                info.deviceName = word;
            else
                errors += 1;
        }
        if (const char* v = LabelValue(reply, "Version:", 9)) {
            char word[21];
            int major = 0, minor = 0, patch = 0;
            // The first word is taken, at most 20 characters, which fits versionText. In "1.58"
            // each %1d takes exactly one digit, giving 1, 5 and 8, or 158.
            if (std::sscanf(v, "%20s", word) == 1) {
                CopyText(info.versionText, word);
                uint32_t number = 0;
                if (std::sscanf(word, "%d.%1d%1d", &major, &minor, &patch) == 3 &&
                    VersionNumberOf(major, minor, patch, &number))
                    info.versionNumber = static_cast<int32_t>(number);
                else
                    errors += 2;
            } else {
                errors += 2;
            }
        }
        // Firmware before 1.10 reports settings this program cannot restore faithfully.
        if (info.versionNumber < 110) return status::command::kNotSupported;
        // Radio mode, the wake interval (into measurementInterval) and the reset count (into
        // deviceCounter) are read only past the version gate.
        if (const char* v = LabelValue(reply, "Radio:", 7))
            if (std::sscanf(v, "%d", &info.radioMode) != 1) errors += 4;
        if (const char* v = LabelValue(reply, "Wake:", 6))
            if (std::sscanf(v, "%d", &info.measurementInterval) != 1) errors += 8;
        if (const char* v = LabelValue(reply, "Resets:", 8))
            if (std::sscanf(v, "%d", &link->deviceCounter) != 1) errors += 16;
    }

    // The serial number is cleared on every path that passes the version gate, whether or not the
    // read succeeds.
    info.serialNumber.clear();  // this generation has no serial number

    // On any failure the values this read may have filled are reset, and versionNumber becomes -1
    // as documented for a bad "show".
    if (r <= 0 || errors != 0) {
        cmdlib::Log(link, LOG_ERROR, "ParseShowCommand failed with errors %d and %d (%d ms)", r,
                    errors, elapsed);
        info.deviceName.clear();
        info.versionText[0] = '\0';
        info.versionNumber = -1;
        info.measurementInterval = -1;
        info.radioMode = 0;
        return status::kUnparsable;
    }
    cmdlib::Log(link, LOG_ERROR, "ParseShowCommand found %s:%s:%d:%d:%d (%d ms)", info.deviceName.c_str(),
                info.versionText, info.radioMode, info.measurementInterval, link->deviceCounter,
                elapsed);
    return status::kOk;
}

int32_t VerCommand(DeviceLink* link, int32_t mode) {
    if (!link) return status::kMissingArgument;
    DeviceInfo& info = link->info;
    // A link already known to hold the oldest Orlo goes straight to "show", whatever the mode,
    // without asking "get -ver".
    if (info.deviceFamily == kFamilyOrlo && info.okStyle == 0) return ParseShowCommand(link, nullptr);

    // A radio link gets twice the reply time-out of a direct one.
    const int32_t timeout = link->connectParams.linkKind == kLinkRadio ? 800 : 400;
    int32_t result = status::kOk;
    int barePrompts = 0;
    bool identified = false;
    int32_t elapsed = 0;

    // There are tries+3 attempts, so 6 with the default 3 tries on a direct link. Bare prompts can
    // restart the count.
    for (uint32_t attempt = 0; attempt < link->tries + 3; ++attempt) {
        char reply[32];
        uint32_t length = sizeof reply;
        const int32_t r = DeviceCommand(link, "get -ver\r", '>', timeout, reply, &length, &elapsed);
        // An empty reply must read as empty text, because the tests below look at reply[0] and
        // reply[1].
        if (length == 0) reply[0] = '\0';

        // With a single try configured, a port failure does not end the loop as it does further
        // down; all 4 attempts are still made.
        if (link->tries == 1 && r == status::port::kFailed) {
            result = status::port::kFailed;
            continue;
        }
        // Any reply whose second character is a prompt is taken as an echo of the command, and the
        // command is asked again.
        if (reply[0] != '\0' && reply[1] == '>') {
            result = status::command::kEchoed;
            continue;
        }
        // On a bare line end or prompt, the loop waits one time-out and restarts the attempt
        // count. The third such answer ends the loop with kUnparsable.
        if (IsLoneCharacter(reply, '\r') || IsLoneCharacter(reply, '>')) {
            result = status::kUnparsable;
            if (++barePrompts > 2) break;
            DSDelay(static_cast<uint32_t>(timeout));
            attempt = 0;  // the loop's step makes the next attempt number 1
            continue;
        }
        // Only successful exchanges and rejections are parsed; any other code goes to the port
        // check or is kept as the result.
        if (r > 0 || r == status::command::kRejected) {
            // A '.' marks a version answer.
            if (std::strchr(reply, '.')) {
                const char* text = reply;
                while (*text == '\r') ++text;
                const char* cr = std::strchr(text, '\r');
                // Without a line end the answer is incomplete, so the loop waits 400 ms and asks
                // again.
                if (!cr) {
                    DSDelay(400);
                    continue;
                }
                std::size_t n = static_cast<std::size_t>(cr - text);
                // At most 20 characters of the first non-empty line are kept.
                CopyText(info.versionText, std::string_view(text, n < 20 ? n : 20));
                char code[sizeof info.versionText];
                int major = 0, minor = 0, patch = 0;
                uint32_t number = 0;
                // For example, "ORLN 1.58" gives the code "ORLN" with 1, 5 and 8, so 4 items and
                // 158.
                const int items = std::sscanf(info.versionText, "%22s %d.%1d%1d", code, &major, &minor, &patch);
                // Without its patch digit the version reads as x.y0 ("KST 2.1" is 2.10).
                if (items < 3 || !VersionNumberOf(major, minor, patch, &number)) {
                    result = status::kUnparsable;
                    DSDelay(400);
                    continue;
                }
                info.versionNumber = static_cast<int32_t>(number);
                info.okStyle = 1;
                // The code is upper-cased because FindDeviceFamily compares exactly, so "orln"
                // still finds Orlan.
                for (char* c = code; *c; ++c)
                    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
                // A code not in the table gives family 0, and SetCapabilities then applies its
                // default mask.
                SetFamily(info, FindDeviceFamily(code));
                SetCapabilities(link);
                result = status::kOk;
                identified = true;
                cmdlib::Log(link, LOG_DETAIL, "VerCommand found \"%s\" ver %d (%d ms)",
                            info.versionText, info.versionNumber, elapsed);
                break;
            }
            if (std::strchr(reply, '+')) {
                const char* text = reply;
                while (*text == '\r') ++text;
                // A '+' followed by at least three more characters marks the resident loader. A
                // shorter '+' answer is asked again.
                if (text[0] == '+' && std::strlen(text) >= 4) {
                    result = status::command::kLoaderActive;
                    break;
                }
                continue;
            }
            if (std::strchr(reply, '$')) {
                // The first '$' waits 3 s and asks again; a second one ends the loop with
                // kLoaderWaiting.
                if (result == status::command::kLoaderWaiting) break;
                result = status::command::kLoaderWaiting;
                DSDelay(3000);
                continue;
            }
            if (r == status::command::kRejected) {
                // The first rejection, with no earlier failure recorded, is retried after 400 ms.
                // The next rejection, or a first one after another failure, identifies the oldest
                // Orlo.
                if (result == status::kOk) {
                    result = status::kUnparsable;
                    DSDelay(400);
                    continue;
                }
                // Rejected twice: only the oldest generation of Orlo refuses "get -ver".
                info.okStyle = 0;
                SetFamily(info, kFamilyOrlo);
                cmdlib::Log(link, LOG_DETAIL, "VerCommand found Orlo with old firmware (%d ms)", elapsed);
                // The result of the "show" read is not checked, so the identification succeeds
                // whatever it returns.
                if (mode == 0) ParseShowCommand(link, nullptr);
                SetCapabilities(link);
                result = status::kOk;
                identified = true;
                break;
            }
            // Any other answer is logged and the command is asked again.
            result = status::kUnparsable;
            cmdlib::Log(link, LOG_DETAIL, "VerCommand couldn't decipher \"%s\" (%d ms)", reply, elapsed);
            continue;
        }
        // A port failure ends the loop at once, except in the single-try case above.
        if (r == status::port::kFailed) {
            result = status::port::kFailed;
            break;
        }
        // Any other code is kept, and the loop goes on.
        result = r;
    }

    // Running out of attempts on half-read answers must not pass for an identification.
    if (result == status::kOk && !identified) result = status::kUnparsable;

    // A failure resets the identity, so a later call sees an unknown family with okStyle 0 and no
    // version.
    if (result < 0) {
        cmdlib::Log(link, LOG_ERROR, "VerCommand failed with error %d (%d ms)", result, elapsed);
        info.okStyle = 0;
        info.deviceFamily = kFamilyUnknown;
        info.versionText[0] = '\0';
        info.versionNumber = 0;
    }
    return result;
}

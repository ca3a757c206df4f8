/*
 * Signs the host on to an instrument and off again, moving both ends between the instrument's
 * resting rate of 9600 baud and a faster one. DeviceLogin first puts the host at 9600. On a radio
 * link it then runs QueryCommand and LoginCommand, with one SendWake train between two rounds; on
 * a direct link it runs VerCommand and may switch rates with SetBaudCommand before the host
 * follows. DisconnectDevice undoes this: it returns a direct instrument to 9600 or logs out over
 * radio, clears the link's DeviceInfo and counter, and closes the port unless it is to be kept
 * open at 9600. The progress hook can cancel the query loop and the wake train.
 */
#include "protocol/SignOn.h"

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
#include "protocol/DeviceLink.h"
#include "protocol/Identification.h"

namespace {

// The index into this table is the baud index callers pass. Index 0 holds no rate and index 1
// (1200) has no instrument code, so the instrument can never be switched to either (see
// DirectLogin).
constexpr uint32_t kBaudTable[kBaudIndexCount] = {0,     1200,   9600,   19200, 38400,
                                                   57600, 115200, 230400, 460800};
// The rate the instrument returns to, and the one every sign-on starts from on both ends.
constexpr uint32_t kRestingRate = 9600;

// Words the instrument's command language owns; a device named like one would be ambiguous.
constexpr const char* kReservedWords[] = {
    "ERROR", "Unsupported", "volt", "show", "yes",  "hertz",  "time", "dump", "erase",
    "login", "logout",      "query", "help", "temp", "scan",   "term", "ping", "post",
    "get",   "set",         "teltst", "ack", "nack", "OK",    "boot",
};

// Progress phases.
constexpr int32_t kPhaseWakeSent = 1;
constexpr int32_t kPhaseWakeDone = 2;
constexpr int32_t kPhaseQueryTry = 4;

}  // namespace

// An out-of-range index returns 0, which BaudRateCode then rejects like any other unknown rate;
// index 6, for example, gives 115200.
uint32_t BaudRateForIndex(int index) {
    if (index < 0 || index >= kBaudIndexCount) return 0;
    return kBaudTable[index];
}

// Maps a rate to the digit sent in "set -baud": 9600 is 0 and each listed rate after it takes the
// next digit, so 115200 sends 4. Any other rate, 0 and 1200 among them, gives -1.
int32_t BaudRateCode(uint32_t rate) {
    switch (rate) {
        case 9600: return 0;
        case 19200: return 1;
        case 38400: return 2;
        case 57600: return 3;
        case 115200: return 4;
        case 230400: return 5;
        case 460800: return 6;
        default: return -1;
    }
}

// Checks run in order: empty, longer than 8, a reserved word (whole and case-sensitive), then each
// character; the first failing rule's code is returned, so "HELP" passes the reserved-word check
// while "help" does not. The link is not used.
int32_t CheckDeviceName(const DeviceLink*, const char* name) {
    if (!name || !*name) return status::command::kNameEmpty;
    if (std::strlen(name) > 8) return status::command::kNameTooLong;
    for (const char* word : kReservedWords)
        if (std::strcmp(name, word) == 0) return status::command::kNameReserved;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        const unsigned char c = *p;
        // Space, control codes, DEL and 255 are caught before the file-name set and the high-byte
        // test, so 255 gives kNameBadCharacter rather than kNameHighCharacter.
        if (c < 32 || c == ' ' || c == 127 || c == 255) return status::command::kNameBadCharacter;
        if (std::strchr("?\\\"/<>*|:;,", c)) return status::command::kNameFileCharacter;
        if (c > 127) return status::command::kNameHighCharacter;
    }
    return status::kOk;
}

// Mode 1 reads the instrument's name into buffer, which needs room for 9 bytes. Any larger mode is
// buffer's size, and the answer up to the '>' prompt is read into it. A zero or negative mode, or
// a null link or buffer, returns kMissingArgument with nothing sent.
int32_t QueryCommand(DeviceLink* link, char* buffer, int32_t mode) {
    if (!link || !buffer || mode <= 0) return status::kMissingArgument;

    // Every query below is a single try; the attempts are counted here instead.
    const uint32_t attempts = link->tries;
    link->tries = 1;
    int32_t last = status::port::kFailed;
    int32_t elapsed = 0;

    // With link->tries at 0 the loop never runs, and the result is kNoAnswer.
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (!cmdlib::Progress(link, static_cast<int32_t>(attempts), static_cast<int32_t>(attempt + 1),
                              kPhaseQueryTry)) {
            last = status::command::kCancelled;
            break;
        }
        if (mode == 1) {
            char reply[180];
            uint32_t length = sizeof reply;
            last = DeviceCommand(link, "\rquery\r", '\r', 3000, reply, &length, &elapsed);
            if (last > 0) {
                // Only the answer's first line, cut to 8 characters, is taken as the name;
                // "SITE12345\r>" becomes "SITE1234".
                std::size_t n = std::strcspn(reply, "\r");
                CopyText(buffer, 9, std::string_view(reply, n < 8 ? n : 8));
                // A name the checker refuses leads to another try; if no try yields a valid one,
                // last still holds the final exchange's positive code.
                if (CheckDeviceName(link, buffer) == status::kOk) break;
                continue;
            }
        } else {
            // length goes in as buffer's room, and DeviceCommand reads up to the '>' prompt.
            uint32_t length = static_cast<uint32_t>(mode);
            last = DeviceCommand(link, "\rquery\r", '>', 3000, buffer, &length, &elapsed);
            if (last > 0) break;
        }
        // Hearing our own "query" back means an echo, and further tries would hear the same, so
        // the loop stops.
        if (last == status::command::kEchoed) break;
    }
    // This restore runs on every path out of the loop, cancel included, before any return.
    link->tries = attempts;

    if (last > 0) {
        cmdlib::Log(link, LOG_DETAIL, "QueryCommand heard from: %s (%d ms)", buffer, elapsed);
        DSDelay(2500);  // the instrument needs the pause before it takes the next command
        return status::kOk;
    }
    if (last == status::command::kCancelled) {
        cmdlib::Log(link, LOG_DETAIL, "QueryCommand canceled by user");
        return status::command::kCancelled;
    }
    if (last == status::command::kEchoed) {
        cmdlib::Log(link, LOG_ERROR,
                    "QueryCommand is hearing \"query\" -- a relay must be active (%d ms)", elapsed);
        return status::command::kRelayActive;
    }
    if (last == status::port::kFailed) {
        cmdlib::Log(link, LOG_DETAIL, "QueryCommand didn't get any answers after %d tries (%d ms)",
                    static_cast<int>(attempts), elapsed);
        return status::command::kNoAnswer;
    }
    cmdlib::Log(link, LOG_ERROR, "QueryCommand failed with error %d (%d ms)", last, elapsed);
    return last;
}

// A null or empty name sends a bare "login"; a name over 8 characters is refused before anything
// is sent.
int32_t LoginCommand(DeviceLink* link, const char* name) {
    if (!link) return status::kMissingArgument;
    const std::size_t n = name ? std::strlen(name) : 0;
    if (n > 8) {
        cmdlib::Log(link, LOG_ERROR, "LoginCommand: Device name %s is wrong length (%d characters)",
                    name, static_cast<int>(n));
        return status::command::kNameTooLong;
    }
    const std::string command = n ? StringPrintf("login %s\r", name) : std::string("login\r");
    char reply[10];
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    const int32_t r = DeviceCommand(link, command.c_str(), '>', 1500, reply, &length, &elapsed);
    // An answer counts only if it holds the '>' prompt, and silence (kEmptyAnswer) counts as
    // success too.
    if (r > 0) return std::strchr(reply, '>') ? status::kOk : status::kUnparsable;
    if (r == status::command::kEmptyAnswer) return status::kOk;
    return r;
}

int32_t SendWake(DeviceLink* link) { return SendWakeTrain(link, kWakePackets); }

// Sends packets single carriage returns about 55 ms apart. When the link asks for progress, the
// hook is called on every 18th packet.
int32_t SendWakeTrain(DeviceLink* link, int32_t packets) {
    if (!link) return status::kMissingArgument;
    cmdlib::MonitorSent(link, "\r<Sending Query Mode wake sequence...>\r");
    bool hookTooSlow = false;
    for (int32_t sent = 0; sent < packets; ++sent) {
        uint32_t pause = 55;
        // Packets 0, 18, 36 and so on call the hook; once a call has taken more than 54 ms, the
        // hook is not called again in this train.
        if (link->options.reportProgress && !hookTooSlow && sent % 18 == 0) {
            const uint32_t before = DSMilliseconds();
            if (!cmdlib::Progress(link, packets, sent, kPhaseWakeSent)) {
                cmdlib::Log(link, LOG_DETAIL, "SendWake canceled by user after sending %d of %d packets",
                            sent, packets);
                return status::command::kCancelled;
            }
            // The hook's own time comes out of the pause so the train keeps its pace.
            const uint32_t took = DSMilliseconds() - before;
            // A hook that takes 20 ms leaves a 35 ms pause, and one that takes 60 ms leaves none.
            if (took > 54) {
                hookTooSlow = true;
                pause = 0;
            } else {
                pause = 55 - took;
            }
        }
        uint32_t written = 0;
        DSWrite(link, "\r", 1, &written);
        DSDelay(pause);
    }
    if (hookTooSlow)
        cmdlib::Log(link, LOG_DETAIL, "SendWake executing too slow to send status (PIG status)!");
    cmdlib::Log(link, LOG_DETAIL, "SendWake sent %d packets", packets);
    if (link->options.reportProgress) cmdlib::Progress(link, packets, packets, kPhaseWakeDone);
    return status::kOk;
}

// Only an instrument whose okStyle is 1 takes a rate change; any other gets kNoCapability with
// nothing sent.
int32_t SetBaudCommand(DeviceLink* link, uint32_t rate) {
    if (!link) return status::kMissingArgument;
    if (link->info.okStyle != 1) {
        cmdlib::Log(link, LOG_DETAIL, "SetBaudCommand: device (%s) can't change baud rate",
                    link->info.deviceName.c_str());
        return status::command::kNoCapability;
    }
    int32_t code = BaudRateCode(rate);
    uint32_t effectiveRate = rate;
    // An unknown rate is sent as code 0, so the instrument goes to 9600. The caller's rate is
    // still the one compared against 9600 in the kFailed case below.
    if (code < 0) {
        cmdlib::Log(link, LOG_DETAIL, "SetBaudCommand: unsupported baud rate %d, using 9600",
                    static_cast<int>(rate));
        code = 0;
        effectiveRate = kRestingRate;
    }
    const std::string command = StringPrintf("set -baud %d\r", code);

    int32_t result = status::port::kFailed;
    int32_t elapsed = 0;
    // Each try waits up to 1500 ms for the 'K' of "OK". Failed exchanges are tried again (kFailed
    // too, unless the target is the resting rate), and the last code is returned.
    for (uint32_t attempt = 0; attempt < link->tries; ++attempt) {
        char reply[32];
        uint32_t length = sizeof reply;
        const int32_t r = DeviceCommand(link, command.c_str(), 'K', 1500, reply, &length, &elapsed);
        if (r == status::port::kFailed) {
            // Going back to rest, an instrument that already dropped to 9600 cannot hear us.
            if (rate == kRestingRate) {
                result = status::kOk;
                break;
            }
            result = status::port::kFailed;
            // At 9600, a lost answer gets an extra 1500 ms before the next try.
            if (link->baud == kRestingRate) DSDelay(1500);
            continue;
        }
        if (r < 0) {
            result = r;
            continue;
        }
        if (std::strstr(reply, "OK")) {
            cmdlib::Log(link, LOG_DETAIL, "SetBaudCommand set device baud rate to %d (%d ms)",
                        static_cast<int>(effectiveRate), elapsed);
            result = status::kOk;
            break;
        }
        // An answer with neither "OK" nor a prompt ends the tries as kUnparsable, while a bare
        // prompt is tried again.
        if (!std::strstr(reply, "\r>")) {
            cmdlib::Log(link, LOG_DETAIL, "SetBaudCommand failed: heard: %s (%d ms)", reply, elapsed);
            result = status::kUnparsable;
            break;
        }
        result = status::kUnparsable;
        cmdlib::Log(link, LOG_DETAIL, "SetBaudCommand failed (heard prompt): trying again (%d ms)",
                    elapsed);
    }
    if (result < 0)
        cmdlib::Log(link, LOG_ERROR, "SetBaudCommand failed with error %d (%d ms)", result, elapsed);
    // The 100 ms pause follows every outcome, success or failure.
    DSDelay(100);
    return result;
}

namespace {

// Runs at most two rounds, with a wake train only after the first. An empty name is learned first
// through QueryCommand, and the name heard stays in name, so the second round goes straight to
// login. A successful login stores up to 8 characters of the name as info.deviceName.
int32_t RadioLogin(DeviceLink* link, char* name, int8_t* baudIndex) {
    DeviceInfo& info = link->info;
    int32_t result = status::kOk;
    for (int round = 0; round < 2; ++round) {
        bool askLogin = true;
        if (name[0] == '\0') {
            char heard[9] = {};
            const int32_t r = QueryCommand(link, heard, 1);
            if (r > 0) {
                CopyText(name, 9, heard);
            } else if (status::command::NoReply(r)) {
                result = r;
                askLogin = false;
            } else if (r == status::command::kCancelled) {
                return status::command::kCancelled;
            } else {
                result = r;
                break;
            }
        }
        if (askLogin) {
            const int32_t r = LoginCommand(link, name);
            if (r > 0) {
                info.deviceName.assign(name, strnlen(name, 8));
                result = status::kOk;
                break;
            }
            // Only kFailed from login leads to another round; any other failure ends the loop.
            if (r != status::port::kFailed) {
                result = r;
                break;
            }
            result = r;
        }
        if (round == 0 && SendWake(link) == status::command::kCancelled) return status::command::kCancelled;
    }

    // Results are mapped in order (no reply, then echo, then any other error), and a positive
    // result with no name stored still counts as nothing listening.
    if (status::command::NoReply(result)) {
        cmdlib::Log(link, LOG_DETAIL, "DeviceLogin: nothing is listening over the radio");
        return status::command::kNothingAnswers;
    }
    if (result == status::command::kEchoed) {
        cmdlib::Log(link, LOG_ERROR, "DeviceLogin thinks a relay must be active");
        return status::command::kRelayActive;
    }
    if (result < 0) {
        cmdlib::Log(link, LOG_DETAIL, "DeviceLogin failed with error %d", result);
        return result;
    }
    if (info.deviceName.empty()) {
        cmdlib::Log(link, LOG_DETAIL, "DeviceLogin: nothing is listening over the radio");
        return status::command::kNothingAnswers;
    }
    *baudIndex = kBaudIndexResting;
    cmdlib::Log(link, LOG_DETAIL, "DeviceLogin communicating with a device running %s at %d baud",
                info.versionText, static_cast<int>(link->baud));
    return status::kOk;
}

// Direct sign-on. A kFailed exchange from VerCommand means nothing is listening; any other
// non-positive code is returned as it is.
int32_t DirectLogin(DeviceLink* link, int8_t* baudIndex) {
    const int32_t r = VerCommand(link, 1);
    if (r == status::port::kFailed) {
        cmdlib::Log(link, LOG_DETAIL, "DeviceLogin: nothing is listening over the serial port");
        return status::command::kNothingAnswers;
    }
    if (r <= 0) {
        cmdlib::Log(link, LOG_DETAIL, "DeviceLogin failed with error %d", r);
        return r;
    }

    // Only with bit 0 of capMask can the rate change. Otherwise, and whenever the rate stays,
    // *baudIndex becomes kBaudIndexResting.
    if (link->info.capMask & 0x1) {
        // Index 6 gives 115200 and code 4, so the instrument gets "set -baud 4" and, once it
        // confirms, the host follows to 115200. Index 0 or 1 has no code, so both ends stay at
        // 9600.
        const int index = *baudIndex;
        const uint32_t rate = BaudRateForIndex(index);
        if (BaudRateCode(rate) < 0) {
            // The instrument has no code for this rate and would stay at 9600 while the host
            // moved: the two ends would no longer hear each other.
            cmdlib::Log(link, LOG_DETAIL, "DeviceLogin: baud index %d has no rate the device can take; "
                        "staying at 9600", index);
            *baudIndex = kBaudIndexResting;
        } else if (rate == link->baud) {
            *baudIndex = kBaudIndexResting;
        } else {
            // The instrument moves first and the host after, so the "OK" is still heard at the old
            // rate; a refusal leaves both ends at 9600.
            const int32_t s = SetBaudCommand(link, rate);
            if (s <= 0) {
                cmdlib::Log(link, LOG_DETAIL, "DeviceLogin: device didn't change baud rate (error %d)", s);
                *baudIndex = kBaudIndexResting;
            } else {
                // If the host cannot follow, the two ends no longer match, so the login reports
                // that nothing answers. On success *baudIndex keeps the index asked for.
                const int32_t h = DSHostBaud(link, rate);
                if (h < 0) {
                    cmdlib::Log(link, LOG_ERROR, "DeviceLogin: host reports it can't change baud (error %d)", h);
                    return status::command::kNothingAnswers;
                }
            }
        }
    } else {
        *baudIndex = kBaudIndexResting;
    }
    cmdlib::Log(link, LOG_DETAIL, "DeviceLogin communicating with a device running %s at %d baud",
                link->info.versionText, static_cast<int>(link->baud));
    return status::kOk;
}

}  // namespace

// baudIndex goes in as the rate index wanted and comes out as kBaudIndexResting when the rate was
// not changed. The password is not used. On a radio link an empty name is filled in from the
// query.
int32_t DeviceLogin(DeviceLink* link, char* name, const char* /*password*/, int8_t* baudIndex) {
    if (!link || !name || !baudIndex) return status::kMissingArgument;
    // Every sign-on starts at 9600 on both ends.
    if (link->baud != kRestingRate) {
        const int32_t r = DSHostBaud(link, kRestingRate);
        if (r < 0) {
            cmdlib::Log(link, LOG_DETAIL, "DeviceLogin: host reports it can't change baud (error %d)", r);
            return status::command::kNothingAnswers;
        }
    }
    if (link->connectParams.linkKind == kLinkRadio) return RadioLogin(link, name, baudIndex);
    return DirectLogin(link, baudIndex);
}

// With no link open this returns kNothingDone. On a radio link, quiet skips the logout and the
// result stays kNoAnswer, yet the info is still cleared and the port handled as usual.
int32_t DisconnectDevice(DeviceLink* link, bool quiet) {
    if (!link) return status::kMissingArgument;
    const uint8_t kind = link->connectParams.linkKind;
    if (kind == kLinkNone) return status::kNothingDone;
    int32_t result = status::command::kNoAnswer;

    if (kind != kLinkRadio) {
        // The instrument returns to its resting rate; what it answers changes nothing here.
        if (link->baud != kRestingRate) SetBaudCommand(link, kRestingRate);
        result = status::kOk;
    } else if (!quiet && link->replyBuffer) {
        // Each round flushes input, sends "logout" and, 100 ms later, the login line, then reads
        // up to 31 bytes. Silence counts as disconnected; any answer starts another round.
        const std::string login = StringPrintf("login %s\r", link->info.deviceName.c_str());
        for (uint32_t round = 0; round < link->tries; ++round) {
            DSFlush(link, FlushMode::AllInput);
            link->replyBuffer.get()[0] = '\0';
            uint32_t written = 0;
            DSWrite(link, "logout\r", 7, &written);
            cmdlib::MonitorSent(link, "logout\r");
            DSDelay(100);
            DSWrite(link, login.c_str(), static_cast<uint32_t>(login.size()), &written);
            cmdlib::MonitorSent(link, login.c_str());
            uint32_t got = 0;
            DSRead(link, link->replyBuffer.get(), 31, &got);
            if (got == 0) {
                result = status::kOk;
                break;
            }
            link->replyBuffer.get()[got] = '\0';
            cmdlib::Log(link, LOG_DETAIL, "DisconnectDevice: Device didn't disconnect, retrying");
        }
    }

    // Cleared on every path past the no-link check, whatever the instrument answered.
    link->info = DeviceInfo{};
    link->deviceCounter = 0;

    // Keeping the port open needs the host back at 9600; if that fails, the port is closed and the
    // link marked unconnected.
    if (link->options.keepPortOpen) {
        const int32_t r = DSHostBaud(link, kRestingRate);
        if (r < 0) {
            DSClose(link);
            link->connectParams.linkKind = kLinkNone;
            cmdlib::Log(link, LOG_ERROR,
                        "DisconnectDevice: Error setting host baud rate; can't keep port open (error %d)", r);
        }
    } else {
        DSClose(link);
        link->connectParams.linkKind = kLinkNone;
    }
    // A non-positive result is returned without a log line here.
    if (result > 0) cmdlib::Log(link, LOG_DETAIL, "DisconnectDevice successful");
    return result;
}

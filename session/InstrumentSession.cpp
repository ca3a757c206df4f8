/*
 * Carries the update workflow's conversations with one instrument: connecting and identifying it,
 * logging in and out, checking its firmware and battery, setting its clock, erasing its data and
 * reading single values. Each step either goes through the command library (DeviceSettings,
 * DeviceTime, EraseData) or sends a text command and looks for words in the reply, choosing by the
 * session's type row. DPConnect comes first: it configures the link and fills typeIndex, typeInfo
 * and the version fields that later steps choose by. Most failures go back through
 * SessionStatusOf.
 */
#include "session/InstrumentSession.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/AgreeingReads.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/Connection.h"
#include "protocol/DeviceCommand.h"
#include "protocol/SignOn.h"
#include "protocol/ReplyText.h"
#include "protocol/Snapshot.h"
#include "session/SessionStatus.h"
#include "session/SessionSupport.h"

namespace sessionlib {

// Formats in two passes: the first, on a copy of the arguments, only measures, and the second
// fills a buffer one byte longer for the terminator, which is then cut off. The text is passed on
// as a %s argument, so percent signs in it are not read as formats again. A formatting error logs
// an empty line.
void Log(const InstrumentSession* session, uint32_t level, const char* format, ...) {
    if (!session || !session->log) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    LogMessage(session->log, level, kSessionTag, "%s", text.c_str());
}

// False when either pointer is null.
bool Contains(const char* text, const char* needle) {
    return text && needle && std::strstr(text, needle) != nullptr;
}

// The reply is emptied first, so a failed exchange leaves an empty string rather than whatever the
// buffer held; length carries the capacity in to DeviceCommand.
int32_t Exchange(InstrumentSession* session, const std::string& command, char waitChar,
                 int32_t timeoutMs, char* reply, uint32_t capacity, int32_t* elapsedMs) {
    uint32_t length = capacity;
    if (reply && capacity) reply[0] = '\0';
    return DeviceCommand(&session->link, command.c_str(), waitChar, timeoutMs, reply, &length,
                         elapsedMs);
}

int32_t Exchange(InstrumentSession* session, const std::string& command, char waitChar,
                 int32_t timeoutMs, std::string* reply, int32_t* elapsedMs) {
    return DeviceCommand(&session->link, command, waitChar, timeoutMs, reply, elapsedMs);
}

}  // namespace sessionlib

using sessionlib::Contains;
using sessionlib::Exchange;
using sessionlib::Log;

namespace {

// The access code every instrument that needs a login accepts.
constexpr const char* kAccessCode = "*5827";
// Unix time of 2000-01-01 00:00 UTC: instruments count their clock from there.
constexpr long kEpoch2000 = 946684800L;

}  // namespace

// port -1 marks the link as having no port open; sdiLink is given link's address and the same log.
InstrumentSession::InstrumentSession(LogFile* logFile)
    : link(logFile), sdiLink(logFile, &link), log(logFile) {
    link.port = -1;
}

InstrumentSession::~InstrumentSession() = default;

// Configures the link, connects, reads only the identification and parses its version text into
// typeInfo. The session's type and version fields are set only once all of that gets past the
// checks below.
int32_t DPConnect(InstrumentSession* session, const char* portName, int32_t baudIndex,
                  int32_t tries, InstrumentTypeInfo* typeInfo) {
    if (!session) return status::kMissingArgument;
    if (!portName || !*portName || !typeInfo) return status::kMissingArgument;

    LinkOptions options;
    options.keepPortOpen = false;
    // A negative try count is taken as 0.
    options.triesDirect = tries < 0 ? 0 : static_cast<uint32_t>(tries);
    options.triesRadio = 0;
    options.reportProgress = false;
    options.echoMode = kEchoNone;
    options.extraWaitMs = 0;
    options.confirmReads = session->confirmTransfers;
    session->sdiLink.confirmReads = session->confirmTransfers;
    int32_t result = DeviceOptions(&session->link, &options, SettingMode::Set);
    if (result < 0) {
        Log(session, LOG_ERROR, "DPConnect received error %d trying to configure Plimmo_Prototcol",
            result);
        return SessionStatusOf(result);
    }

    ConnectRequest request;
    request.portName = portName;
    request.linkKind = kLinkDirect;
    request.baudIndex = static_cast<uint8_t>(baudIndex);

    DeviceInfo snapshot{};
    result = ConnectDevice(&session->link, &request);
    if (result >= 0) {
        SnapshotMask mask = kSetIdentity;
        result = DeviceSettings(&session->link, &snapshot, &mask, SettingMode::Get);
    }
    if (result >= 0) result = ParseVersionString(snapshot.versionText, typeInfo);

    // The order matters: an unsupported firmware is reported first, and a loader that answers is
    // passed back as its own code rather than mapped.
    if (result > 0 && !typeInfo->supported) {
        Log(session, LOG_ERROR, "DPConnect this firmware version is not supported");
        return status::session::kNotSupported;
    }
    if (result == status::command::kNothingAnswers) {
        Log(session, LOG_INFO, "DPConnect couldn't connect.");
        return result;
    }
    if (result == status::command::kLoaderActive || result == status::command::kLoaderWaiting) {
        Log(session, LOG_INFO, "DPConnect found the TovoBSL listening (%d)", result);
        return result;
    }
    // An unparsable version or an echo is reported as not supported, not as the raw code.
    if (result == status::kUnparsable || result == status::command::kEchoed) {
        Log(session, LOG_ERROR, "DPConnect this device must not be supported");
        return status::session::kNotSupported;
    }
    if (result < 0) {
        Log(session, LOG_ERROR, "DPConnect received error %d trying to connect to device", result);
        return SessionStatusOf(result);
    }

    session->deviceInfo.deviceFamily = snapshot.deviceFamily;
    session->deviceInfo.versionNumber = snapshot.versionNumber;
    CopyText(session->deviceInfo.versionText, snapshot.versionText);
    session->deviceInfo.okStyle = 1;
    session->typeIndex = typeInfo->type;
    session->typeInfo = *typeInfo;
    Log(session, LOG_INFO, "DPConnect successfully connected to device");
    return result;
}

// Types the login line, sends line ends and waits up to 6 s for the prompt, up to three times; an
// answer holding OK or the access code's digits ends the loop. Pauses of 300 ms before and 1 s
// after bracket the whole login.
int32_t DPLogin(InstrumentSession* session) {
    if (!session) return status::kMissingArgument;
    DSDelay(300);

    const std::string login = StringPrintf("login %s", kAccessCode);
    int32_t result = status::session::kLoginRefused;
    int32_t elapsed = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Input left from an earlier attempt is flushed so it is not taken for this attempt's
        // answer.
        DSFlush(&session->link, FlushMode::AllInput);
        // Typed one character at a time: the instrument's line editor drops what comes faster.
        for (char c : login) {
            uint32_t written = 0;
            // At 100 ms per character, each attempt spends over a second typing before the line
            // ends go out.
            DSWrite(&session->link, &c, 1, &written);
            DSDelay(100);
        }
        DSDelay(10);
        char reply[32];
        result = Exchange(session, "\r\n\r", '>', 6000, reply, sizeof reply, &elapsed);
        if (result > 0 && (Contains(reply, "OK") || Contains(reply, "5827"))) {
            result = status::kOk;
            break;
        }
    }
    if (result < 0) {
        result = status::session::kLoginRefused;
        Log(session, LOG_ERROR, "DPConnect couldn't log into the device (%d ms)", elapsed);
    } else {
        // At the error level on purpose: whether the login worked shows at every log level.
        Log(session, LOG_ERROR, "DPConnect successfully logged into the device (%d ms)", elapsed);
        result = status::kOk;
    }
    DSDelay(1000);
    return result;
}

// The logout line goes only to types that need a login and only when asked; its answer is not
// checked, so the disconnect follows either way.
int32_t DPLogout(InstrumentSession* session, bool sendLogout) {
    if (!session) return status::kMissingArgument;
    if (session->typeInfo.needsLogin && sendLogout) {
        char reply[32];
        int32_t elapsed = 0;
        Exchange(session, "logout\r", '>', 2000, reply, sizeof reply, &elapsed);
    }
    session->link.options.keepPortOpen = false;
    const int32_t result = DisconnectDevice(&session->link, false);
    DSDelay(100);
    return SessionStatusOf(result);
}

// Sends "post", or "post -init" when postInit, up to three times with 1 s between; a good or
// corrupt verdict returns at once, otherwise the last failure is returned.
int32_t DPCheckFirmware(InstrumentSession* session, bool postInit) {
    if (!session) return status::kMissingArgument;
    const char* command = postInit ? "post -init\r" : "post\r";
    int32_t result = status::kUnparsable;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) DSDelay(1000);
        char reply[64];
        int32_t elapsed = 0;
        const int32_t r = Exchange(session, command, '>', 7000, reply, sizeof reply, &elapsed);
        // A result of 0 is treated as a failure here, like a negative one.
        if (r <= 0) {
            result = SessionStatusOf(r);
            Log(session, LOG_ERROR,
                "DPCheckFirmware can't determine firmware code status (error %d)", r);
        } else if (Contains(reply, "Code Good!")) {
            Log(session, LOG_INFO, "DPCheckFirmware: Device reports good firmware code!");
            return status::kOk;
        } else if (Contains(reply, "Code Corrupt!")) {
            Log(session, LOG_ERROR, "DPCheckFirmware: Device reports corrupt firmware code!");
            return status::session::kCodeCorrupt;
        } else {
            result = status::kUnparsable;
            Log(session, LOG_ERROR, "DPCheckFirmware can't determine firmware code status");
        }
    }
    return result;
}

// How a type erases its data is looked up by typeIndex: the command library's EraseData, the "yes"
// command, or nothing (not applicable).
int32_t DPEraseData(InstrumentSession* session) {
    if (!session) return status::kMissingArgument;
    switch (DataEraseOf(session->typeIndex)) {
        case DataErase::CommandLibrary: return SessionStatusOf(EraseData(&session->link));
        case DataErase::YesCommand: break;
        case DataErase::None: return status::session::kNotApplicable;
    }
    char reply[32];
    int32_t elapsed = 0;
    int32_t result = Exchange(session, "yes\r", '>', 17000, reply, sizeof reply, &elapsed);
    if (result >= 0) {
        // OK is looked for before the flash failure, so a reply holding both counts as erased.
        if (Contains(reply, "OK")) {
            Log(session, LOG_INFO, "DPEraseData erased device data (%d ms)", elapsed);
            return status::kOk;
        }
        if (Contains(reply, "DataFlash FAIL")) {
            Log(session, LOG_ERROR, "DPEraseData failed due to a broken DataFlash (%d ms)",
                elapsed);
            return status::session::kDataFlashFailed;
        }
        // An answer with neither word is unparsable; an exchange failure keeps its own code.
        result = status::kUnparsable;
    }
    Log(session, LOG_ERROR, "DPEraseData failed with error %d (%d ms)", result, elapsed);
    return SessionStatusOf(result);
}

// percent is -1 after a failed exchange and left as it was when the answer has no leading integer.
// sscanf skips leading blanks, so " 87" gives 87, while an answer starting with other text fails.
int32_t DPCheckBattery(InstrumentSession* session, int32_t* percent) {
    if (!session || !percent) return status::kMissingArgument;
    char reply[32];
    int32_t elapsed = 0;
    const int32_t r = Exchange(session, "get -batt\r", '>', 2000, reply, sizeof reply, &elapsed);
    if (r < 0) {
        *percent = -1;
        return SessionStatusOf(r);
    }
    int value = 0;
    if (std::sscanf(reply, "%d", &value) == 1) {
        *percent = value;
        Log(session, LOG_INFO, "DPCheckBattery: %d%% battery (%d ms)", value, elapsed);
        return status::kOk;
    }
    Log(session, LOG_ERROR, "DPCheckBattery failed to parse battery power (%d ms)", elapsed);
    return status::kUnparsable;
}

// Sets the clock by sending local seconds since 2000 in a command or through DeviceTime, as the
// type's ClockSetting says; a type without setClock is not applicable.
int32_t DPSetTime(InstrumentSession* session) {
    if (!session) return status::kMissingArgument;
    if (!session->typeInfo.setClock) return status::session::kNotApplicable;

    // Every way a family's clock is set is a case below; anything else is no clock set.
    int32_t result = status::kUnparsable;
    int32_t elapsed = 0;
    long sent = 0;
    switch (ClockSettingOf(session->typeIndex)) {
        case ClockSetting::SecCommand: {
            errno = 0;
            // The session's clock hook replaces the system time when given; errno is cleared first
            // so the log shows the clock's own error.
            const std::time_t now = session->clock ? session->clock() : DSSystemTime();
            if (now == static_cast<std::time_t>(-1)) {
                Log(session, LOG_ERROR, "DPSetTime failed to get system time with error %d",
                    errno);
                return status::kUnparsable;
            }
            // The instrument's clock counts local seconds since 2000. Summed in 64 bits: where
            // long has 32, the seconds since 1970 no longer fit it from 2038 on.
            const long count =
                static_cast<long>(static_cast<int64_t>(now) + DSTimeZoneOffset() - kEpoch2000);
            // Example: now 946771200 (one day after 2000 began, UTC) with an offset of 3600 gives
            // 946771200 + 3600 − 946684800 = 90000.
            char reply[32];
            result = Exchange(session, StringPrintf("set -sec %ld\r", count), '>', 20000, reply,
                              sizeof reply, &elapsed);
            if (result >= 0) result = Contains(reply, "OK") ? status::kOk : status::kUnparsable;
            sent = count;
            break;
        }
        case ClockSetting::CommandLibrary: {
            // seconds 0 in Set mode asks DeviceTime for now; sent stays 0, so the log shows 0 on
            // this path.
            int32_t seconds = 0;
            result = DeviceTime(&session->link, &seconds, SettingMode::Set);
            break;
        }
    }
    if (result > 0)
        Log(session, LOG_DETAIL, "DPSetTime set the time to: %ld", sent);
    else
        Log(session, LOG_DETAIL, "DPSetTime got error %d (%d ms)", result, elapsed);
    return SessionStatusOf(result);
}

namespace {

// Up to three tries for a whole, non-empty value; each attempt starts from an empty text. On
// failure text is left empty and the last attempt's result is returned.
int32_t ReadValueString(InstrumentSession* session, const char* command, int32_t timeoutMs,
                        std::string* text) {
    if (!session || !command || !text) return status::kMissingArgument;
    const std::string line = StringPrintf("%s\r", command);

    int32_t result = status::kUnparsable;
    int32_t elapsed = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        text->clear();
        std::string reply;
        const int32_t r = Exchange(session, line, '>', timeoutMs, &reply, &elapsed);
        if (r < 0) {
            result = r;
            continue;
        }
        // A reply holding "Error" anywhere is taken as refused.
        if (Contains(reply.c_str(), "Error")) {
            // Refused, not garbled: the instrument has no such setting or will not say.
            result = status::command::kRejected;
            continue;
        }
        // The value is the answer's whole text, however long, with its blanks and whatever line
        // breaks it holds; an answer that stops inside it holds no value.
        if (!replytext::WholeValue(reply, text)) {
            text->clear();
            result = status::kUnparsable;
            continue;
        }
        if (text->empty()) {
            result = status::kUnparsable;
            if (reply.size() > replytext::LeadLength(reply) && reply[replytext::LeadLength(reply)] == '>')
                Log(session, LOG_INFO,
                    "GetValueString found a leading prompt character executing command \"%s\" (%d ms)",
                    command, elapsed);
            continue;
        }
        result = status::kOk;
        break;
    }
    if (result == status::kOk) {
        Log(session, LOG_INFO, "GetValueString found %s \"%s\" (%d ms)", command, text->c_str(), elapsed);
    } else {
        // Nothing half-read may pass for a value.
        text->clear();
        Log(session, LOG_INFO, "GetValueString received error %d executing command \"%s\" (%d ms)",
            result, command, elapsed);
    }
    return result;
}

// Like ReadValueString, but parses a whole number; value is written only after a number has been
// read.
int32_t ReadValueLong(InstrumentSession* session, const char* command, int32_t timeoutMs,
                      long* value) {
    if (!session || !command || !value) return status::kMissingArgument;
    std::string line = StringPrintf("%s\r", command);
    if (line.size() > 511) line.resize(511);

    int32_t result = status::kUnparsable;
    int32_t elapsed = 0;
    long number = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        char reply[512];
        const int32_t r = Exchange(session, line, '>', timeoutMs, reply, sizeof reply, &elapsed);
        if (r < 0) {
            result = r;
            continue;
        }
        // Everything up to the first carriage return and one line feed after it is skipped. With
        // "get x\r\n300 s>", p points at "300", strtol stops at the blank and 300 is kept.
        const char* p = std::strchr(reply, '\r');
        p = p ? p + 1 : reply;
        if (*p == '\n') ++p;
        // The value must be a whole number: "12" reads (also "12 s": words after a blank are the
        // instrument's), but "1x2" (a byte hit on the line) or "12.5" does not.
        char* end = nullptr;
        // Cleared so an out-of-range number (ERANGE from strtol) is rejected.
        errno = 0;
        const long parsed = std::strtol(p, &end, 10);
        if (end && end != p && errno == 0 &&
            (*end == '\0' || *end == '\r' || *end == '\n' || *end == '>' || *end == ' ' || *end == '\t')) {
            number = parsed;
            result = status::kOk;
            break;
        }
        result = status::kUnparsable;
    }
    if (result == status::kOk) {
        *value = number;
        Log(session, LOG_INFO, "GetValueLong found %s \"%ld\" (%d ms)", command, number, elapsed);
    } else {
        Log(session, LOG_INFO, "GetValueLong received error %d executing command \"%s\" (%d ms)",
            result, command, elapsed);
    }
    return result;
}

// A read taken only once its reads agree (core/AgreeingReads.h), when the session confirms its
// transfers.
template <typename Read, typename Keep, typename Same>
int32_t ReadConfirmed(InstrumentSession* session, const char* command, Read read, Keep keep, Same same) {
    // Without confirmation one read is the answer; with it, ReadUntilAgreed repeats read, keep
    // storing a result and same comparing the next one with it. The log hooks capture nothing and
    // get the session and command through note's address.
    if (!session->confirmTransfers) return read();
    struct Note {
        InstrumentSession* session;
        const char* command;
    } note{session, command};
    return ReadUntilAgreed(
        read, keep, same,
        ReadAgreementLog{
            [](void* c) {
                auto* n = static_cast<Note*>(c);
                Log(n->session, LOG_INFO, "Two reads of \"%s\" differ; reading it again", n->command);
            },
            [](void* c, int needed) {
                auto* n = static_cast<Note*>(c);
                Log(n->session, LOG_ERROR, "No %d reads of \"%s\" in a row agreed in %d tries", needed,
                    n->command, kMaxAgreeingReadTries);
            },
            &note});
}

}  // namespace

// keep copies the text into previous and same compares the next read with it; a failed read leaves
// text empty.
int32_t GetValueString(InstrumentSession* session, const char* command, int32_t timeoutMs,
                       std::string* text) {
    if (!session || !command || !text) return status::kMissingArgument;
    std::string previous;
    const int32_t r = ReadConfirmed(
        session, command, [&] { return ReadValueString(session, command, timeoutMs, text); },
        [&] { previous = *text; }, [&] { return previous == *text; });
    if (r < 0) text->clear();
    return SessionStatusOf(r);
}

// Reads go into current, so value changes only when the confirmed read ends in kOk.
int32_t GetValueLong(InstrumentSession* session, const char* command, int32_t timeoutMs,
                     long* value) {
    if (!session || !command || !value) return status::kMissingArgument;
    long current = 0;
    long previous = 0;
    const int32_t r = ReadConfirmed(
        session, command, [&] { return ReadValueLong(session, command, timeoutMs, &current); },
        [&] { previous = current; }, [&] { return previous == current; });
    if (r == status::kOk) *value = current;
    return SessionStatusOf(r);
}

// Chooses by type row: a logger reads only its serial-number setting through DeviceSettings, a
// digital sensor asks over the SDI link, and other types that save settings and whose instrument
// mask has kInstSerial send "get -sn"; any other type is not applicable. serial stays empty until
// a read succeeds.
int32_t DPReadSerialNumber(InstrumentSession* session, std::string* serial) {
    if (!session || !serial) return status::kMissingArgument;
    serial->clear();
    const int row = session->typeIndex;
    int32_t r;
    if (IsLoggerRow(row)) {
        DeviceInfo snapshot{};
        SnapshotMask mask = kSetSerialNumber;
        r = SessionStatusOf(DeviceSettings(&session->link, &snapshot, &mask, SettingMode::Get));
        // With only this bit asked for, the bit still set in mask means the serial number was read
        // even when the result is not 1.
        if (r > 0 || (mask & kSetSerialNumber)) {
            *serial = snapshot.serialNumber;
            r = status::kOk;
        }
    } else if (row == kTypeDigitalSensor) {
        r = SessionStatusOfSensor(SDIGetSensorSN(&session->sdiLink));
        if (r > 0) *serial = session->sdiLink.serialNumber;
    } else if (session->typeInfo.saveSettings &&
               InstrumentMaskForRow(row, session->typeInfo.version, session->deviceInfo.versionNumber)
                   .has(kInstSerial)) {
        std::string text;
        r = GetValueString(session, "get -sn", 2000, &text);
        // An instrument without a serial number answers the bare confirmation, or nothing at all
        // before its prompt.
        if (r > 0 && TrimAscii(text) == "OK") text.clear();
        // An empty answer gives an empty serial and success.
        if (r == status::command::kEmptyAnswer) {
            text.clear();
            r = status::kOk;
        }
        if (r > 0) *serial = text;
    } else {
        return status::session::kNotApplicable;
    }
    if (r > 0) {
        Log(session, LOG_INFO, "DPReadSerialNumber read \"%s\"", serial->c_str());
        return status::kOk;
    }
    Log(session, LOG_ERROR, "DPReadSerialNumber received error %d", r);
    return r;
}

// revision gets the first non-blank character of the answer (" B\r\n" gives 'B'), or stays '\0'
// when there is none; on success the exchange's own result is returned, unmapped.
int32_t DPReadHardwareRevision(InstrumentSession* session, char* revision) {
    if (!session || !revision) return status::kMissingArgument;
    *revision = '\0';
    char reply[32] = {};
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    const int32_t r = DeviceCommand(&session->link, "get -hver\r", '>', 1500, reply, &length, &elapsed);
    if (r <= 0) return SessionStatusOf(r);
    for (uint32_t i = 0; i < sizeof reply && reply[i]; ++i) {
        const char c = reply[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') {
            *revision = c;
            break;
        }
    }
    return r;
}

// Up to three tries of 7 s, pausing 1 s after each try without OK, the last one included; a final
// answer without OK is unparsable, and a final exchange failure keeps its mapped code.
int32_t SendUntilOk(InstrumentSession* session, const char* commandText) {
    if (!session || !commandText) return status::kMissingArgument;
    int32_t result = status::kUnparsable;
    for (int attempt = 0; attempt < 3; ++attempt) {
        char reply[128];
        int32_t elapsed = 0;
        result = Exchange(session, commandText, '>', 7000, reply, sizeof reply, &elapsed);
        if (result >= 0 && Contains(reply, "OK")) return status::kOk;
        // The command text ends in its carriage return; the log line shows it as sent.
        Log(session, LOG_ERROR, "\"%s\" failed with error %d (%d ms)", commandText, result,
            elapsed);
        DSDelay(1000);
    }
    // An answer without the confirmation is no success, whatever its length.
    return result >= 0 ? status::kUnparsable : SessionStatusOf(result);
}

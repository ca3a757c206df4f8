#include "bsl/LoaderLink.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "bsl/BslStatus.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortStatus.h"

namespace {

constexpr const char* kTag = "TovoBSL";
constexpr uint32_t kCommandWaitMs = 1000;
constexpr uint32_t kProbeCapacity = 31;  // characters read from a probe or the boot command

// Reads what arrived (at most kProbeCapacity characters) as text. Negative on a driver failure.
int32_t ReadProbe(HostBSL* bsl, char (&text)[kProbeCapacity + 1]) {
    uint32_t count = 0;
    const int32_t rc = DSRead(bsl, text, kProbeCapacity, &count);
    text[rc < 0 ? 0 : count] = '\0';
    return rc < 0 ? rc : static_cast<int32_t>(count);
}

// Whether the first count bytes hold needle; replies may carry NUL bytes from line noise.
bool Holds(const char* text, int32_t count, std::string_view needle) {
    return count > 0 && std::string_view(text, static_cast<std::size_t>(count)).find(needle) !=
                            std::string_view::npos;
}

int32_t Send(HostBSL* bsl, std::string_view bytes) {
    uint32_t written = 0;
    const int32_t rc = DSWrite(bsl, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    if (rc < 0) return rc;
    return written == bytes.size() ? rc : status::port::kFailed;
}

}  // namespace

int32_t BSLCommand(HostBSL* bsl, char letter, const char* payload, uint32_t count, char waitFor,
                   char* reply, uint32_t* elapsedMs) {
    if (elapsedMs) *elapsedMs = 0;
    if (!bsl) return status::kMissingArgument;
    if (!bsl->portHeld) return status::port::kFailed;
    if (count > kBslMaxPayload) return status::bsl::kBadRequest;
    if (!reply || (letter != 'g' && (!payload || count == 0))) return status::kMissingArgument;
    if (!payload) count = 0;

    char* frame = bsl->frame.data();
    frame[0] = letter;
    uint32_t sum = 46 + static_cast<unsigned char>(letter);
    for (uint32_t i = 0; i < count; ++i) {
        frame[1 + i] = payload[i];
        sum += static_cast<unsigned char>(payload[i]);
    }
    const int tail = std::snprintf(frame + 1 + count, kBslBufferSize - 1 - count, "%c%04X\r", '.',
                                   sum % 65535);
    const uint32_t frameLength = 1 + count + static_cast<uint32_t>(tail);

    const uint32_t start = DSMilliseconds();
    DSFlush(bsl, FlushMode::AllInput);

    int32_t failure = 0;
    uint32_t got = 0;
    const int32_t written = Send(bsl, std::string_view(frame, frameLength));
    if (written < 0) {
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLCommand got unexpected response (%d) from DCommWrite",
                   written);
        failure = written;
    } else {
        // A wait that merely timed out is no failure: whatever arrived is still read below.
        const int32_t waited = DSWait(bsl, kCommandWaitMs, waitFor);
        if (waited < 0) {
            LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLCommand got unexpected response (%d) from DCommWait",
                       waited);
            failure = waited;
        } else {
            const int32_t read = DSRead(bsl, reply, kBslReplyCapacity, &got);
            if (read < 0) {
                LogMessage(bsl->bslLog, LOG_ERROR, kTag,
                           "BSLCommand got unexpected response (%d) from DCommRead", read);
                failure = read;
                got = 0;
            }
        }
    }
    reply[got] = '\0';
    if (got == 0 && failure == 0) failure = status::port::kFailed;
    if (elapsedMs) *elapsedMs = DSMilliseconds() - start;

    // The second character only counts when it was really received: the buffer may still hold a
    // "+" from the previous reply, and an empty answer must never pass for an acknowledgement.
    if ((got >= 1 && reply[0] == '+') || (got >= 2 && reply[1] == '+')) return static_cast<int32_t>(got);
    if (got >= 1 && (reply[0] == '-' || reply[0] == '?')) return status::bsl::kRefused;
    return failure ? failure : status::bsl::kRefused;
}

int32_t BSLCommandWords(HostBSL* bsl, char letter, const uint32_t* numbers, uint32_t count,
                        char waitFor, char* reply, uint32_t* elapsedMs, bool extended) {
    if (elapsedMs) *elapsedMs = 0;
    if (count > kBslMaxNumbers) return status::bsl::kBadRequest;
    if (count > 0 && !numbers) return status::kMissingArgument;
    // Five-digit numbers would need up to 640 characters; nothing longer than one frame may be
    // built, so the limit is on the digits, whatever the count.
    char payload[kBslMaxPayload + 16];
    uint32_t length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, extended ? "%05X" : "%04X", numbers[i]);
        if (n <= 0 || length + static_cast<uint32_t>(n) > kBslMaxPayload) return status::bsl::kBadRequest;
        std::memcpy(payload + length, digits, static_cast<std::size_t>(n));
        length += static_cast<uint32_t>(n);
    }
    return BSLCommand(bsl, letter, payload, length, waitFor, reply, elapsedMs);
}

int32_t BSLCheck(HostBSL* bsl, const char* portName, uint32_t baud) {
    if (!bsl) return status::kMissingArgument;
    if (bsl->portHeld) {
        const int32_t rc = DSHostBaud(bsl, baud);
        if (rc < 0) return rc;
    } else {
        if (!portName || !*portName) return status::kMissingArgument;
        const int32_t rc = DSOpen(bsl, portName, baud);
        if (rc < 0) {
            LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLCheck received error while opening serial port (%d)", rc);
            return rc;
        }
        bsl->portHeld = true;
    }

    DSDelay(1000);
    DSFlush(bsl, FlushMode::AllInput);
    const int32_t sent = Send(bsl, "\r");
    if (sent < 0) return sent;
    DSDelay(200);
    char answer[kProbeCapacity + 1];
    const int32_t got = ReadProbe(bsl, answer);
    if (got < 0) return got;

    if (Holds(answer, got, "?")) {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLCheck found the TovoBSL already active");
        return status::bsl::kLoaderActive;
    }
    if (Holds(answer, got, "$")) {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLCheck found the TovoBSL waiting for a connection");
        return status::bsl::kLoaderWaiting;
    }
    LogMessage(bsl->bslLog, LOG_DETAIL, kTag, "BSLCheck didn't get a response from the TovoBSL");
    return status::port::kFailed;
}

namespace {

// Phase one: ask the running firmware to start its loader. Sets accepted when the firmware (or a
// waiting loader) took the command, and silent when the attempt that decided the result heard
// nothing at all.
int32_t BootLoader(HostBSL* bsl, uint32_t loaderBaud, uint32_t* attempt, bool* accepted, bool* silent) {
    int32_t result = status::bsl::kNoLoader;
    for (*attempt = 1; *attempt <= bsl->tries; ++*attempt) {
        const bool last = *attempt == bsl->tries;
        DSFlush(bsl, FlushMode::AllInput);
        if (loaderBaud != kBslFirmwareBaud) {
            const int32_t rc = DSHostBaud(bsl, kBslFirmwareBaud);
            if (rc < 0) return rc;
        }
        const int32_t sent = Send(bsl, "boot REMM\r");
        if (sent < 0) return sent;
        DSDelay(750);
        char answer[kProbeCapacity + 1];
        const int32_t got = ReadProbe(bsl, answer);
        if (got < 0) return got;
        *silent = got == 0;

        if (Holds(answer, got, "ERROR")) {
            result = status::bsl::kLoaderError;
            if (!last) DSDelay(kBslRetryPauseMs);
            continue;
        }
        if (Holds(answer, got, "TovoBSL MISSING")) return status::bsl::kNoLoader;
        if (Holds(answer, got, "?")) return status::bsl::kLoaderActive;
        if (got > 0) {
            // An earlier "ERROR" must not outlive a later success: the loader is running now.
            *accepted = true;
            return status::kOk;
        }
        result = status::bsl::kNoLoader;
        if (!last) DSDelay(kBslRetryPauseMs);
    }
    *attempt = bsl->tries;
    return result;
}

// Phase two: at the loader's rate, wait for its "$" and open a conversation with "P". Sets silent
// as phase one does.
int32_t OpenConversation(HostBSL* bsl, uint32_t loaderBaud, uint32_t* attempt, bool* silent) {
    if (loaderBaud != kBslFirmwareBaud) {
        const int32_t rc = DSHostBaud(bsl, loaderBaud);
        if (rc < 0) return rc;
    }
    int32_t result = status::bsl::kNoLoader;
    for (*attempt = 1; *attempt <= bsl->tries; ++*attempt) {
        int32_t rc = Send(bsl, "\r");
        if (rc < 0) return rc;
        DSDelay(100);
        char answer[kProbeCapacity + 1];
        int32_t got = ReadProbe(bsl, answer);
        if (got < 0) return got;
        *silent = got == 0;
        if (got == 0 || answer[0] != '$') {
            result = status::bsl::kNoLoader;
            continue;
        }
        DSFlush(bsl, FlushMode::AllInput);
        rc = Send(bsl, "P");
        if (rc < 0) return rc;
        DSDelay(100);
        got = ReadProbe(bsl, answer);
        if (got < 0) return got;
        if (Holds(answer, got, "#")) return status::kOk;
        result = status::bsl::kLoaderError;
        if (*attempt < bsl->tries) DSDelay(kBslRetryPauseMs);
    }
    *attempt = bsl->tries;
    return result;
}

}  // namespace

int32_t BSLInvocation(HostBSL* bsl, uint32_t loaderBaud) {
    if (!bsl) return status::kMissingArgument;
    int32_t result = status::bsl::kNoUsableAnswer;
    uint32_t attempt = 0;
    bool silent = false;
    if (bsl->tries > 0) {
        bool accepted = false;
        result = BootLoader(bsl, loaderBaud, &attempt, &accepted, &silent);
        if (accepted) {
            silent = false;
            result = OpenConversation(bsl, loaderBaud, &attempt, &silent);
        }
    }
    // An instrument that fell silent (unplugged, its battery gone) is not one without a loader:
    // the operator must hear which of the two it is.
    bsl->loaderSilent = result == status::bsl::kNoLoader && silent;

    if (result > 0) {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLInvocation successful (%d tries)", static_cast<int>(attempt));
        return result;
    }
    if (result == status::bsl::kLoaderActive) {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLInvocation found the TovoBSL already active");
        return status::kOk;
    }
    LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLInvocation failed with error %d", result);
    return result;
}

int32_t BSLConnect(HostBSL* bsl, const char* portName, uint32_t loaderBaud, bool reportProgress,
                   uint32_t tries) {
    if (!bsl) return status::kMissingArgument;
    if (!portName || !*portName) {
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLConnect failed to connect to device (error %d)",
                   status::kMissingArgument);
        return status::kMissingArgument;
    }
    bsl->reportProgress = reportProgress;
    bsl->tries = tries;
    bsl->loaderSilent = false;
    bsl->portNeverOpened = false;

    const int32_t opened = DSOpen(bsl, portName, kBslFirmwareBaud);
    if (opened < 0) {
        bsl->portNeverOpened = true;
        bsl->portHeld = false;  // an open port is closed by a reopen, even one that then fails
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLConnect received error while opening serial port (%d)",
                   opened);
        return opened;
    }
    bsl->portHeld = true;
    DSDelay(1000);

    int32_t result = status::bsl::kNoUsableAnswer;
    for (uint32_t attempt = 1; attempt <= tries; ++attempt) {
        result = BSLInvocation(bsl, loaderBaud);
        if (result < 0) {
            // The firmware did not start a loader; perhaps one is already there at the loader's
            // rate: in conversation (a run that was interrupted without a power cut), or waiting
            // for one (a loader that came up at its own rate after the power went, and so never
            // heard "boot" sent at the firmware's).
            const bool silent = bsl->loaderSilent;
            const int32_t check = BSLCheck(bsl, portName, loaderBaud);
            // Silent only when the loader's rate heard nothing either.
            bsl->loaderSilent = silent && check == status::port::kFailed;
            if (check == status::bsl::kLoaderWaiting) {
                LogMessage(bsl->bslLog, LOG_INFO, kTag,
                           "BSLConnect opens a conversation with the TovoBSL waiting at %u baud",
                           static_cast<unsigned>(loaderBaud));
                uint32_t opening = 0;
                bool unanswered = false;
                result = OpenConversation(bsl, loaderBaud, &opening, &unanswered);
                if (result < 0) {
                    LogMessage(bsl->bslLog, LOG_ERROR, kTag,
                               "BSLConnect could not open a conversation with the waiting TovoBSL (error %d)",
                               result);
                    break;
                }
            } else if (check == status::bsl::kLoaderActive) {
                result = status::kOk;
            } else {
                break;
            }
        }

        char reply[kBslReplyCapacity + 1] = {};
        const int32_t rc = BSLCommand(bsl, 'g', nullptr, 0, '\r', reply, nullptr);
        if (rc < 0 || std::strstr(reply, "ERROR")) {
            result = rc < 0 ? rc : status::bsl::kLoaderError;
            if (attempt < tries) DSDelay(kBslRetryPauseMs);
            continue;
        }
        int version = 0;
        // A stray carriage return may lead the reply; it is acknowledged all the same. Only a
        // positive number is a version: "+-112+" from line noise or a wrong device must not come
        // back as one of this program's own failure codes.
        if (std::sscanf(reply, " +%d+", &version) == 1 && version > 0) {
            bsl->loaderVersion = version;
            result = version;
            break;
        }
    }

    if (result != status::bsl::kNoLoader) bsl->loaderSilent = false;
    if (result < 0) {
        BSLClose(bsl);
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLConnect failed to connect to device (error %d)", result);
    } else {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLConnect connected to device running TovoBSL version %d",
                   result);
    }
    return result;
}

int32_t BSLClose(HostBSL* bsl) { return bsl ? bsl->ReleasePort() : 0; }

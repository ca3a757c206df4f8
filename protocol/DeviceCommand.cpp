#include "protocol/DeviceCommand.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/CommandSupport.h"
#include "protocol/DeviceLink.h"
#include "protocol/ReplyText.h"

namespace {

// Each hook belongs to the thread that set it: updates of several instruments run side by side,
// one thread each, and one update's watcher must not see another's commands.
CommandMonitor& Monitor() {
    thread_local CommandMonitor monitor;
    return monitor;
}

ProgressHook& Hook() {
    thread_local ProgressHook hook;
    return hook;
}

// What one read may bring into the link's reply buffer (one byte stays for the terminator).
constexpr uint32_t kReplyReadLimit = 2048;

}  // namespace

void SetCommandMonitor(CommandMonitor monitor) { Monitor() = std::move(monitor); }
void SetProgressHook(ProgressHook hook) { Hook() = std::move(hook); }

namespace cmdlib {

void Log(const DeviceLink* link, uint32_t level, const char* format, ...) {
    if (!link || !link->cmdLog) return;
    va_list args;
    va_start(args, format);
    char stackBuf[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, copy);
    va_end(copy);
    std::string text;
    if (n >= static_cast<int>(sizeof stackBuf)) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(n));
    } else if (n > 0) {
        text.assign(stackBuf, static_cast<std::size_t>(n));
    }
    va_end(args);
    LogMessage(link->cmdLog, level, link->portName.c_str(), "%s", text.c_str());
}

void MonitorSent(const DeviceLink* link, const char* text) {
    if (link && Monitor() && (link->options.echoMode & kEchoCommands))
        Monitor()(*link, text, true);
}

void MonitorReceived(const DeviceLink* link, const char* text) {
    if (link && Monitor() && (link->options.echoMode & kEchoReplies))
        Monitor()(*link, text, false);
}

bool Progress(const DeviceLink* link, int32_t total, int32_t done, int32_t phase) {
    if (!link || !link->options.reportProgress || !Hook()) return true;
    return Hook()(total, done, phase);
}

}  // namespace cmdlib

namespace {

// Whether a command holds anything but line ends.
bool HasText(const char* command) {
    for (; *command; ++command)
        if (*command != '\r' && *command != '\n') return true;
    return false;
}

// Reads the rest of an answer whose prompt came, but not after a line break: a value may hold a
// ">" of its own, and an answer that arrives in pieces (bytes with gaps, not handed over whole)
// has met only that one. Waits on for the closing prompt while the time-out lasts; got counts the
// bytes in buffer.
int32_t ReadToClosingPrompt(DeviceLink* link, char* buffer, uint32_t* got, uint32_t start,
                            uint32_t wait) {
    while (*got < kReplyReadLimit && !replytext::Closed(std::string_view(buffer, *got))) {
        const uint32_t spent = DSMilliseconds() - start;
        if (spent >= wait) break;
        const int32_t r = DSWait(link, wait - spent, '>');
        if (r < 0) return r;
        uint32_t more = 0;
        const int32_t read = DSRead(link, buffer + *got, kReplyReadLimit - *got, &more);
        if (read < 0) return read;
        if (more > kReplyReadLimit - *got) more = kReplyReadLimit - *got;
        *got += more;
        if (r == 0 || more == 0) break;  // timed out: what arrived is the answer
    }
    return status::kOk;
}

// One exchange with its tries, as DeviceCommand describes it. The reply stays in the link's
// buffer, *received bytes of it (terminated after them).
int32_t Exchange(DeviceLink* link, const char* command, char waitChar, int32_t timeoutMs,
                 uint32_t* received, int32_t* elapsedMs) {
    char* buffer = link->replyBuffer.get();
    const uint32_t start = DSMilliseconds();
    const uint32_t commandLength = static_cast<uint32_t>(std::strlen(command));
    const uint32_t wait =
        (timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0u) + link->options.extraWaitMs;
    int32_t result = status::kOk;
    uint32_t silentTries = 0;
    *received = 0;

    for (uint32_t attempt = 0; attempt < link->tries; ++attempt) {
        DSFlush(link, FlushMode::AllInput);
        buffer[0] = '\0';
        *received = 0;
        const uint32_t attemptStart = DSMilliseconds();

        uint32_t written = 0;
        int32_t r = DSWrite(link, command, commandLength, &written);
        if (r < 0) {
            cmdlib::Log(link, LOG_DETAIL, "DeviceCommand got unexpected response (%d) from DCommWrite", r);
            result = r;
            break;
        }
        cmdlib::MonitorSent(link, command);

        // A time-out is not a failure here: whatever arrived is still read below.
        r = DSWait(link, wait, waitChar);
        if (r < 0) {
            cmdlib::Log(link, LOG_DETAIL, "DeviceCommand got unexpected response (%d) from DCommWait", r);
            result = r;
            break;
        }

        uint32_t got = 0;
        r = DSRead(link, buffer, kReplyReadLimit, &got);
        if (r < 0) {
            cmdlib::Log(link, LOG_DETAIL, "DeviceCommand got unexpected response (%d) from DCommRead", r);
            result = r;
            break;
        }
        if (got > kReplyReadLimit) got = kReplyReadLimit;
        if (got > 0 && waitChar == '>') {
            r = ReadToClosingPrompt(link, buffer, &got, attemptStart, wait);
            if (r < 0) {
                cmdlib::Log(link, LOG_DETAIL, "DeviceCommand got unexpected response (%d) from DCommRead", r);
                result = r;
                break;
            }
        }
        if (got == 0) {
            ++silentTries;
            DSDelay(50);
            result = status::command::kNoAnswer;
            continue;
        }
        buffer[got] = '\0';
        *received = got;
        cmdlib::MonitorReceived(link, buffer);

        // An echo is the command's own text coming back. A command of line ends alone (the login's
        // "\r\n\r", a wake) has none: an answer's own line ends may hold the same bytes.
        if (HasText(command) && std::strstr(buffer, command)) {
            cmdlib::Log(link, LOG_ERROR,
                        "DeviceCommand is hearing echoed commands -- device is broken? Relay active?");
            result = status::command::kEchoed;
            break;
        }
        if (std::strstr(buffer, "ERROR") || std::strchr(buffer, '?') ||
            std::strstr(buffer, "Unsupported")) {
            result = status::command::kRejected;
            continue;
        }
        result = status::kOk;
        break;
    }

    if (elapsedMs) *elapsedMs = static_cast<int32_t>(DSMilliseconds() - start);
    if (silentTries == link->tries) result = status::port::kFailed;
    if (result < 0) return result;
    if (replytext::IsEmptyAnswer(std::string_view(buffer, *received))) {
        cmdlib::Log(link, LOG_DETAIL, "DeviceCommand: device returned empty answer");
        return status::command::kEmptyAnswer;
    }
    return static_cast<int32_t>(*received);
}

// The arguments every form of the exchange needs; kOk when they are there.
int32_t CheckExchange(DeviceLink* link, const char* command) {
    if (!link || !command || !*command) return status::kMissingArgument;
    if (!link->replyBuffer) return status::kNoMemory;
    return status::kOk;
}

}  // namespace

int32_t DeviceCommand(DeviceLink* link, const char* command, char waitChar, int32_t timeoutMs,
                      char* reply, uint32_t* replyLength, int32_t* elapsedMs) {
    if (elapsedMs) *elapsedMs = 0;
    // An empty command would "echo" inside every reply; a missing length cannot be honoured.
    int32_t checked = replyLength ? CheckExchange(link, command) : status::kMissingArgument;
    if (checked < 0) {
        if (reply && replyLength && *replyLength) reply[0] = '\0';
        if (replyLength) *replyLength = 0;
        return checked;
    }

    uint32_t received = 0;
    const int32_t result = Exchange(link, command, waitChar, timeoutMs, &received, elapsedMs);
    if (result < 0 && result != status::command::kEmptyAnswer) {
        if (reply && *replyLength) reply[0] = '\0';
        *replyLength = 0;
        return result;
    }

    const char* buffer = link->replyBuffer.get();
    if (reply && *replyLength) {
        CopyText(reply, *replyLength, std::string_view(buffer, strnlen(buffer, received)));
        uint32_t stored = static_cast<uint32_t>(std::strlen(reply));
        *replyLength = stored;
        if (stored < received)
            cmdlib::Log(link, LOG_DETAIL, "DeviceCommand got %d more bytes than expected (%s)",
                        static_cast<int>(received - stored), command);
    }
    return result;
}

int32_t DeviceCommand(DeviceLink* link, const std::string& command, char waitChar, int32_t timeoutMs,
                      std::string* reply, int32_t* elapsedMs) {
    if (elapsedMs) *elapsedMs = 0;
    if (reply) reply->clear();
    const int32_t checked = CheckExchange(link, command.c_str());
    if (checked < 0) return checked;
    uint32_t received = 0;
    const int32_t result = Exchange(link, command.c_str(), waitChar, timeoutMs, &received, elapsedMs);
    if (reply && (result >= 0 || result == status::command::kEmptyAnswer))
        reply->assign(link->replyBuffer.get(), received);
    return result;
}

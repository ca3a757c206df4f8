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

int32_t DeviceCommand(DeviceLink* link, const char* command, char waitChar, int32_t timeoutMs,
                      char* reply, uint32_t* replyLength, int32_t* elapsedMs) {
    if (elapsedMs) *elapsedMs = 0;
    // An empty command would "echo" inside every reply; a missing length cannot be honoured.
    if (!link || !command || !*command || !replyLength) {
        if (reply && replyLength && *replyLength) reply[0] = '\0';
        if (replyLength) *replyLength = 0;
        return status::kMissingArgument;
    }
    char* buffer = link->replyBuffer.get();
    if (!buffer) {
        if (reply && *replyLength) reply[0] = '\0';
        *replyLength = 0;
        return status::kNoMemory;
    }

    const uint32_t start = DSMilliseconds();
    const uint32_t commandLength = static_cast<uint32_t>(std::strlen(command));
    const uint32_t wait =
        (timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0u) + link->options.extraWaitMs;
    int32_t result = status::kOk;
    uint32_t silentTries = 0;
    uint32_t received = 0;

    for (uint32_t attempt = 0; attempt < link->tries; ++attempt) {
        DSFlush(link, FlushMode::AllInput);
        buffer[0] = '\0';
        received = 0;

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
        if (got == 0) {
            ++silentTries;
            DSDelay(50);
            result = status::command::kNoAnswer;
            continue;
        }
        if (got > kReplyReadLimit) got = kReplyReadLimit;
        buffer[got] = '\0';
        received = got;
        cmdlib::MonitorReceived(link, buffer);

        if (std::strstr(buffer, command)) {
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

    const int32_t elapsed = static_cast<int32_t>(DSMilliseconds() - start);
    if (elapsedMs) *elapsedMs = elapsed;
    if (silentTries == link->tries) result = status::port::kFailed;

    if (result < 0) {
        if (reply && *replyLength) reply[0] = '\0';
        *replyLength = 0;
        return result;
    }

    if (reply && *replyLength) {
        CopyText(reply, *replyLength, std::string_view(buffer, strnlen(buffer, received)));
        uint32_t stored = static_cast<uint32_t>(std::strlen(reply));
        *replyLength = stored;
        if (stored < received)
            cmdlib::Log(link, LOG_DETAIL, "DeviceCommand got %d more bytes than expected (%s)",
                        static_cast<int>(received - stored), command);
    }

    if (buffer[0] == '\r' && buffer[1] == '\r' && buffer[2] == '>') {
        cmdlib::Log(link, LOG_DETAIL, "DeviceCommand: device returned empty answer");
        return status::command::kEmptyAnswer;
    }
    return static_cast<int32_t>(received);
}

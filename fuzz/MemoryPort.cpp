// The serial driver of the fuzz targets: the interface of platform/SerialPort.h over a line in
// memory whose far end plays the fuzzer's script (fuzz/MemoryPort.h), on a virtual clock.
//
// The receive buffer, readPending, the flush, DSWait and DSDelay are the real driver's own
// (platform/SerialPortCommon.cpp), because the protocol code above relies on them to the byte;
// this file provides what it needs of a system (platform/SerialPortSystem.h) over the line in
// memory, and the open, close, write and line rate, which touch nothing real.
#include "fuzz/MemoryPort.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortErrors.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortSystem.h"

using namespace portsys;

namespace {

// Any descriptor number will do: nothing is ever opened.
constexpr int kFakeDescriptor = 1000;
constexpr uint32_t kClockStart = 0x10000;
constexpr std::size_t kKeptWrites = 4096;

struct Event {
    enum Kind { Data, Pause, Failure } kind = Data;
    std::string bytes;
};

struct FarEnd {
    std::vector<std::vector<Event>> replies;
    std::size_t nextReply = 0;
    std::deque<Event> line;
    uint64_t clock = kClockStart;
    uint64_t written = 0;
    uint32_t writes = 0;
    std::string lastWrites;
};

FarEnd& Far() {
    static FarEnd far;
    return far;
}

std::vector<Event> ParseReply(std::string_view text) {
    std::vector<Event> events;
    std::string data;
    auto flushData = [&] {
        if (!data.empty()) events.push_back(Event{Event::Data, std::move(data)});
        data.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' && i + 1 < text.size() && (text[i + 1] == '.' || text[i + 1] == '!')) {
            flushData();
            events.push_back(Event{text[i + 1] == '.' ? Event::Pause : Event::Failure, {}});
            ++i;
            continue;
        }
        data.push_back(text[i]);
    }
    flushData();
    return events;
}

// What arrived on the line so far goes; what the far end sends after a pause is still to come.
void DiscardArrived() {
    auto& line = Far().line;
    while (!line.empty() && line.front().kind == Event::Data) line.pop_front();
}

bool KnownRate(uint32_t baud) {
    static const uint32_t kRates[] = {300,   600,   1200,   1800,   2400,   4800,   9600,
                                      19200, 38400, 57600, 115200, 230400, 460800, 921600};
    for (uint32_t r : kRates)
        if (r == baud) return true;
    return false;
}

}  // namespace

namespace memport {

void Load(const uint8_t* data, std::size_t size) {
    FarEnd& far = Far();
    far = FarEnd{};
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    for (std::string_view reply : SplitReplies(script)) far.replies.push_back(ParseReply(reply));
}

std::vector<std::string_view> SplitReplies(std::string_view script) {
    std::vector<std::string_view> replies;
    for (;;) {
        const std::size_t end = script.find(kReplyEnd);
        if (end == std::string_view::npos) {
            replies.push_back(script);
            return replies;
        }
        replies.push_back(script.substr(0, end));
        script.remove_prefix(end + kReplyEnd.size());
    }
}

uint64_t BytesWritten() { return Far().written; }
uint32_t Writes() { return Far().writes; }
uint32_t VirtualMs() { return static_cast<uint32_t>(Far().clock); }
const std::string& LastWrites() { return Far().lastWrites; }

}  // namespace memport

// Time passes only here: what a real port would spend waiting is added to the clock at once.
uint64_t portsys::MonotonicMs() { return Far().clock; }
bool portsys::HasMillisecondClock() { return true; }
void portsys::SleepMs(uint64_t ms) { Far().clock += ms; }

// One read of the port: what waits, else nothing after a read's time-out. A failure in the script
// is a failed read, as an unplugged adapter's.
long portsys::ReadOnce(PortHandle, char* dst, std::size_t room, int* err) {
    if (room == 0) return 0;
    FarEnd& far = Far();
    if (far.line.empty()) {
        far.clock += kReadTimeoutMs;
        return 0;
    }
    Event& front = far.line.front();
    switch (front.kind) {
        case Event::Pause:
            far.line.pop_front();
            far.clock += kReadTimeoutMs;
            return 0;
        case Event::Failure:
            far.line.pop_front();
            *err = EIO;
            return -1;
        case Event::Data:
            break;
    }
    const std::size_t n = front.bytes.size() < room ? front.bytes.size() : room;
    std::memcpy(dst, front.bytes.data(), n);
    front.bytes.erase(0, n);
    if (front.bytes.empty()) far.line.pop_front();
    // About a byte's time at 9600 baud: a line that keeps talking still moves the clock.
    far.clock += 1;
    return static_cast<long>(n);
}

// Bytes, or a failure, are there for the next read at once; a pause in the script, or a silent
// line, lets the time go by.
bool portsys::WaitForInput(PortHandle, uint32_t ms) {
    const std::deque<Event>& line = Far().line;
    if (!line.empty() && line.front().kind != Event::Pause) return true;
    SleepMs(ms);
    return false;
}

void portsys::PurgeInput(PortHandle) { DiscardArrived(); }

int32_t DSOpen(SerialPort* sp, const char* name, uint32_t baud) {
    if (!sp) return status::port::kFailed;
    if (sp->port >= 0) {
        DSClose(sp);
        SleepMs(100);
    }
    sp->portName = name ? name : "";
    if (sp->portName.empty()) return PortErrorStatus(ENOENT);
    sp->baud = baud ? baud : 9600;
    if (!KnownRate(sp->baud)) return PortErrorStatus(EINVAL);
    DiscardArrived();

    sp->readBuffer.fill('\0');
    sp->readPending = 0;
    sp->port = kFakeDescriptor;
    LogMessage(sp->log, LOG_DETAIL, sp->portName.c_str(),
               "DSOpen successfully opened and configured comm port at %d baud", static_cast<int>(sp->baud));
    return status::kOk;
}

int32_t DSClose(SerialPort* sp) {
    if (!sp || sp->port < 0) return status::kNothingDone;
    sp->port = -1;
    return status::kOk;
}

int32_t DSWrite(SerialPort* sp, const void* data, uint32_t length, uint32_t* count) {
    if (count) *count = 0;
    if (!sp || sp->port < 0) return status::port::kFailed;
    if (!data && length > 0) return status::port::kFailed;

    FarEnd& far = Far();
    far.written += length;
    ++far.writes;
    far.lastWrites.append(static_cast<const char*>(data), length);
    if (far.lastWrites.size() > kKeptWrites) far.lastWrites.erase(0, far.lastWrites.size() - kKeptWrites);
    far.clock += length / 10;
    if (far.nextReply < far.replies.size()) {
        for (Event& e : far.replies[far.nextReply]) far.line.push_back(std::move(e));
        ++far.nextReply;
    }
    if (count) *count = length;
    return static_cast<int32_t>(length);
}

int32_t DSHostBaud(SerialPort* sp, uint32_t baud) {
    if (!sp) return status::port::kNeverOpened;
    if (baud == sp->baud) return 0;
    if (sp->portName.empty()) return status::port::kNeverOpened;
    if (sp->port < 0) return PortErrorStatus(EBADF);
    if (!KnownRate(baud)) return PortErrorStatus(EINVAL);
    sp->baud = baud;
    return 1;
}

// A fixed zone east of UTC, so that clock arithmetic is not hidden behind an offset of zero.
int32_t DSTimeZoneOffset() { return 3600; }

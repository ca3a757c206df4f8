// The port the fuzz targets talk to: a line in memory whose far end plays the fuzzer's script
// (fuzz/MemoryPort.h), on a virtual clock, installed as the thread's port system
// (platform/PortSystem.h). The serial driver above it is the real one, to the byte.
#include "fuzz/MemoryPort.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/Status.h"
#include "platform/PortErrors.h"
#include "platform/PortSystem.h"
#include "platform/SerialPort.h"

namespace {

// Any descriptor number will do: nothing is ever opened.
constexpr PortHandle kFakeDescriptor = 1000;
constexpr uint32_t kClockStart = 0x10000;
constexpr std::size_t kKeptWrites = 4096;
constexpr uint32_t kReadTimeoutMs = 100;

struct Event {
    enum Kind { Data, Pause, Failure } kind = Data;
    std::string bytes;
};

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

bool KnownRate(uint32_t baud) {
    static const uint32_t kRates[] = {300,   600,   1200,   1800,   2400,   4800,   9600,
                                      19200, 38400, 57600, 115200, 230400, 460800, 921600};
    for (uint32_t r : kRates)
        if (r == baud) return true;
    return false;
}

class MemoryPort final : public PortSystem {
public:
    std::vector<std::vector<Event>> replies;
    std::size_t nextReply = 0;
    std::deque<Event> line;
    uint64_t clock = kClockStart;
    uint64_t written = 0;
    uint32_t writes = 0;
    std::string lastWrites;

    // Time passes only here: what a real port would spend waiting is added to the clock at once.
    uint64_t MonotonicMs() override { return clock; }
    bool HasMillisecondClock() override { return true; }
    void SleepMs(uint64_t ms) override { clock += ms; }
    // 2026-06-01 12:00:00 UTC when the script starts, moving with the virtual clock.
    int64_t UtcSeconds() override { return 1780315200 + static_cast<int64_t>((clock - kClockStart) / 1000); }
    // A fixed zone east of UTC, so that clock arithmetic is not hidden behind an offset of zero.
    int32_t TimeZoneOffset() override { return 3600; }

    // One read of the port: what waits, else nothing after a read's time-out. A failure in the
    // script is a failed read, as an unplugged adapter's.
    long ReadOnce(PortHandle, char* dst, std::size_t room, int* err) override {
        if (room == 0) return 0;
        if (line.empty()) {
            clock += kReadTimeoutMs;
            return 0;
        }
        Event& front = line.front();
        switch (front.kind) {
            case Event::Pause:
                line.pop_front();
                clock += kReadTimeoutMs;
                return 0;
            case Event::Failure:
                line.pop_front();
                *err = EIO;
                return -1;
            case Event::Data:
                break;
        }
        const std::size_t n = front.bytes.size() < room ? front.bytes.size() : room;
        std::memcpy(dst, front.bytes.data(), n);
        front.bytes.erase(0, n);
        if (front.bytes.empty()) line.pop_front();
        // About a byte's time at 9600 baud: a line that keeps talking still moves the clock.
        clock += 1;
        return static_cast<long>(n);
    }

    // Bytes, or a failure, are there for the next read at once; a pause in the script, or a
    // silent line, lets the time go by.
    bool WaitForInput(PortHandle, uint32_t ms) override {
        if (!line.empty() && line.front().kind != Event::Pause) return true;
        SleepMs(ms);
        return false;
    }

    void PurgeInput(PortHandle) override { DiscardArrived(); }

    int32_t OpenDevice(SerialPort* sp, const std::string& path, uint32_t baud, PortHandle* port) override {
        if (path.empty()) return PortErrorStatus(ENOENT);
        sp->baud = baud ? baud : 9600;
        if (!KnownRate(sp->baud)) return PortErrorStatus(EINVAL);
        DiscardArrived();
        *port = kFakeDescriptor;
        return status::kOk;
    }
    int CloseDevice(SerialPort*, PortHandle) override { return 0; }

    int WriteDevice(PortHandle, const void* data, uint32_t length, uint32_t* count, bool* timedOut) override {
        *timedOut = false;
        written += length;
        ++writes;
        lastWrites.append(static_cast<const char*>(data), length);
        if (lastWrites.size() > kKeptWrites) lastWrites.erase(0, lastWrites.size() - kKeptWrites);
        clock += length / 10;
        if (nextReply < replies.size()) {
            for (Event& e : replies[nextReply]) line.push_back(std::move(e));
            ++nextReply;
        }
        *count = length;
        return 0;
    }

    int SetDeviceRate(PortHandle, uint32_t baud) override { return KnownRate(baud) ? 0 : EINVAL; }

private:
    // What arrived on the line so far goes; what the far end sends after a pause is still to come.
    void DiscardArrived() {
        while (!line.empty() && line.front().kind == Event::Data) line.pop_front();
    }
};

MemoryPort& Far() {
    static MemoryPort far;
    return far;
}

}  // namespace

namespace memport {

void Load(const uint8_t* data, std::size_t size) {
    MemoryPort& far = Far();
    far.replies.clear();
    far.nextReply = 0;
    far.line.clear();
    far.clock = kClockStart;
    far.written = 0;
    far.writes = 0;
    far.lastWrites.clear();
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    for (std::string_view reply : SplitReplies(script)) far.replies.push_back(ParseReply(reply));
    InstallPortSystem(&far);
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

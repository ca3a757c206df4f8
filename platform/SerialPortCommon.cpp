// The serial driver's portable half, the same on every system: the receive buffer that DSWait
// fills and DSRead hands out, DSFlush, the waits and delays that let a window handle its events,
// the millisecond clock and the event pump. What it needs of the system is in
// platform/SerialPortSystem.h.
#include "platform/SerialPort.h"

#include <cstring>
#include <functional>
#include <utility>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortStatus.h"
#include "platform/PortSystem.h"
#include "platform/SerialPortSystem.h"

using portsys::kDriverTag;
using portsys::kReadTimeoutMs;
using portsys::Tag;

namespace {

// Delays from this length on keep the window alive.
constexpr uint32_t kPumpingDelayMs = 170;
// How often a pumping delay lets the window handle its events.
constexpr uint32_t kPumpSliceMs = 10;
// The longest a serial wait goes without letting the window handle its events, however its bytes
// come: one command after another, or an answer that trickles in at the line rate, would
// otherwise freeze the window for a second and more.
constexpr uint64_t kPumpEveryMs = 50;
// A long wait that keeps reading nothing pauses between its reads: from this empty read on, when
// its time-out is above kPausingWaitMs, for kPauseBetweenReadsMs each time.
constexpr uint32_t kEmptyReadsBeforePause = 6;
constexpr uint32_t kPausingWaitMs = 400;
constexpr uint32_t kPauseBetweenReadsMs = 200;

// The pump of the thread that installed it (see SetEventPump), and when it last returned.
thread_local std::function<void()> tPump;
thread_local uint64_t tLastPumpMs = 0;

bool IsClosed(const SerialPort* sp) { return sp->port == kNoPort; }

PortSystem& System() { return ActivePortSystem(); }
uint64_t MonotonicMs() { return System().MonotonicMs(); }
void SleepMs(uint64_t ms) { System().SleepMs(ms); }

void PumpIfDue() {
    if (MonotonicMs() - tLastPumpMs >= kPumpEveryMs) RunEventPump();
}

uint64_t SliceOf(uint64_t left) { return left < kPumpSliceMs ? left : kPumpSliceMs; }

// The pause of a long wait between two reads: the window handles its events as in DSDelay, but
// the pause ends as soon as bytes are waiting. An answer that comes during it is read at once
// instead of lying unread until the pause is over; the bytes on the line are the same either way.
void PauseUntilInput(PortHandle port, uint32_t ms) {
    const uint64_t start = MonotonicMs();
    for (;;) {
        const uint64_t elapsed = MonotonicMs() - start;
        if (elapsed >= ms) return;
        if (System().WaitForInput(port, static_cast<uint32_t>(SliceOf(ms - elapsed)))) return;
        if (MonotonicMs() - start >= ms) return;
        RunEventPump();
    }
}

}  // namespace

void SetEventPump(std::function<void()> pump) { tPump = std::move(pump); }

void RunEventPump() {
    if (!tPump) return;
    // Called on a copy: the pump may well land in another delay, or change the pump.
    const std::function<void()> pump = tPump;
    pump();
    tLastPumpMs = MonotonicMs();
}

SerialPort::~SerialPort() { DSClose(this); }

int32_t DSRead(SerialPort* sp, char* dst, uint32_t capacity, uint32_t* count) {
    if (count) *count = 0;
    if (!sp) return status::port::kFailed;
    if (!dst) capacity = 0;

    uint32_t delivered = 0;
    uint32_t n = static_cast<uint32_t>(strnlen(sp->readBuffer.data(), kReadBufferSize));
    if (n > 0) {
        if (capacity < n) {
            n = capacity;
            sp->readPending = 1;
        }
        if (n) std::memcpy(dst, sp->readBuffer.data(), n);
        delivered = n;
        if (count) *count = delivered;
        sp->readBuffer[0] = '\0';
        LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSRead read %d bytes from gReadBuffer", static_cast<int>(n));
    }
    if (sp->readPending) {
        sp->readPending = 0;
        return static_cast<int32_t>(delivered);
    }
    if (IsClosed(sp)) {
        LogMessage(sp->log, LOG_ERROR, kDriverTag, "DSRead tried to read from a closed port");
        return status::port::kFailed;
    }

    int err = 0;
    long got = System().ReadOnce(sp->port, dst ? dst + delivered : nullptr, capacity - delivered, &err);
    if (got < 0) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSRead ReadFile failed (error %d)", err);
        return status::port::kFailed;
    }
    delivered += static_cast<uint32_t>(got);
    if (count) *count = delivered;
    LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSRead read %d btyes", static_cast<int>(delivered));
    return static_cast<int32_t>(delivered);
}

int32_t DSFlush(SerialPort* sp, FlushMode mode) {
    if (!sp) return 0;
    if (mode == FlushMode::AllInput && !IsClosed(sp)) System().PurgeInput(sp->port);
    sp->readBuffer[0] = '\0';
    // An emptied buffer holds no answer; a stale flag would make the next read skip the port.
    sp->readPending = 0;
    return 0;
}

int32_t DSWait(SerialPort* sp, uint32_t timeoutMs, char ch) {
    if (!sp || IsClosed(sp)) {
        LogMessage(sp ? sp->log : nullptr, LOG_ERROR, kDriverTag, "DSWait tried to operate on a closed port");
        return status::port::kFailed;
    }
    if (!System().HasMillisecondClock()) {
        DSDelay(timeoutMs);
        sp->readPending = 0;
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSWait forced to wait msTimeout (%d ms)",
                   static_cast<int>(timeoutMs));
        return 0;
    }

    const uint64_t start = MonotonicMs();
    char* buffer = sp->readBuffer.data();
    uint32_t pos = 0;
    uint32_t room = kReadBufferSize - 1;
    uint32_t emptyReads = 0;
    uint64_t lastEmptyElapsed = 0;
    for (;;) {
        PumpIfDue();
        long got;
        int err = 0;
        if (room == 0) {
            // A full buffer can take nothing more; wait out a read's worth of time so the time
            // limit still applies without spinning.
            SleepMs(kReadTimeoutMs);
            got = 0;
        } else {
            got = System().ReadOnce(sp->port, buffer + pos, room, &err);
        }
        if (got < 0) {
            LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSWait ReadFile failed (error %d)", err);
            return status::port::kFailed;
        }
        if (got > 0) {
            pos += static_cast<uint32_t>(got);
            room -= static_cast<uint32_t>(got);
            buffer[pos] = '\0';
            // Searched over the bytes, not as a C string, so line noise containing a NUL cannot
            // hide the terminator behind it.
            if (std::memchr(buffer, ch, pos)) {
                sp->readPending = 1;
                LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSWait found '%c' in %d ms", ch,
                           static_cast<int>(lastEmptyElapsed));
                // As an unsigned byte: a character above 0x7F must not look like a failure.
                return static_cast<unsigned char>(ch);
            }
            continue;
        }
        uint64_t elapsed = MonotonicMs() - start;
        lastEmptyElapsed = elapsed;
        if (elapsed > timeoutMs) {
            LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSWait read %d bytes, but never found '%c' in %d ms",
                       static_cast<int>(pos), ch, static_cast<int>(elapsed));
            return 0;
        }
        ++emptyReads;
        if (emptyReads >= kEmptyReadsBeforePause && timeoutMs > kPausingWaitMs) {
            PauseUntilInput(sp->port, kPauseBetweenReadsMs);
        }
    }
}

int32_t DSDelay(uint32_t ms) {
    if (ms < kPumpingDelayMs) {
        SleepMs(ms);
        return 0;
    }
    const uint64_t start = MonotonicMs();
    for (;;) {
        uint64_t elapsed = MonotonicMs() - start;
        if (elapsed >= ms) return 0;
        SleepMs(SliceOf(ms - elapsed));
        if (MonotonicMs() - start >= ms) return 0;
        RunEventPump();
    }
}

uint32_t DSMilliseconds() { return static_cast<uint32_t>(MonotonicMs()); }

int32_t DSTimeZoneOffset() { return System().TimeZoneOffset(); }

std::time_t DSSystemTime() { return static_cast<std::time_t>(System().UtcSeconds()); }

/*
 * Provides the per-thread port system that sends the updater's serial calls to in-memory
 * VirtualLine objects, and the lines' timing model. The first Install on a thread creates a
 * ThreadLines and keeps it in a thread_local pointer. It maps handles from kFirstHandle on to
 * lines and holds one virtual clock. That clock moves only when the host sleeps, reads or waits
 * for input. Write hands each byte to the plugged instrument and queues its reply bytes with
 * arrival times taken from frame times and pacing. Read and WaitForInput jump the clock to those
 * arrivals, and each byte in either direction is folded into the transcript hash.
 */
#include "tests/support/VirtualLine.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortErrors.h"
#include "platform/SerialPort.h"
#include "sim/Line.h"
#include "sim/State.h"

namespace {

// At rejects any handle below this, so a zero or small handle never maps to a line.
constexpr PortHandle kFirstHandle = 7000;
// The monotonic start, 0x10000 ms, expressed in nanoseconds.
constexpr uint64_t kStartNs = 0x10000ull * 1000000;
// A read with nothing due within this window moves the clock forward by exactly this much and
// returns 0.
constexpr uint64_t kReadTimeoutNs = 100ull * 1000000;
constexpr const char* kTag = "virtual-line";

// Open and SetRate reject any rate not listed here with EINVAL; 14400, for example, fails.
bool KnownRate(uint32_t baud) {
    static const uint32_t kRates[] = {1200,  1800,  2400,   4800,   9600,   19200,
                                      38400, 57600, 115200, 230400, 460800};
    for (uint32_t r : kRates)
        if (r == baud) return true;
    return false;
}

// The virtual ports' lock files: one folder for this process, gone when it ends.
struct VirtualLockFolder {
    std::filesystem::path path;
    VirtualLockFolder() {
        std::error_code ec;
        // The process id in the folder name keeps the lock files of different test processes
        // apart.
        path = std::filesystem::temp_directory_path(ec) / ("hendle-virtual-locks-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path, ec);
    }
    ~VirtualLockFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const VirtualLockFolder& LockFolder() {
    // A function-local static is made at the first PortLockPath call, and its destructor removes
    // the folder at process exit.
    static const VirtualLockFolder folder;
    return folder;
}

// The ports and the clock of a thread whose lines are installed: its port system.
class ThreadLines final : public PortSystem {
public:
    uint64_t nowNs = kStartNs;
    // Uninstall sets a slot to null instead of erasing it, so the handles of the other lines stay
    // valid.
    std::vector<VirtualLine*> lines;  // a port's handle is kFirstHandle + its place here
    // The wall clock read wallAt when the virtual time was wallSetNs.
    int64_t wallAt = VirtualLine::kEpoch;
    uint64_t wallSetNs = kStartNs;

    // Whole seconds since the last set: with wallAt at kEpoch and 2.5 s of virtual time passed,
    // this gives kEpoch + 2, because the division truncates.
    int64_t Wall() const { return wallAt + static_cast<int64_t>((nowNs - wallSetNs) / 1000000000ull); }

    uint64_t MonotonicMs() override { return nowNs / 1000000; }
    bool HasMillisecondClock() override { return true; }
    // No real sleep happens: the virtual clock jumps forward at once.
    void SleepMs(uint64_t ms) override { nowNs += ms * 1000000; }
    int64_t UtcSeconds() override { return Wall(); }
    int32_t TimeZoneOffset() override {
        // The same zone the simulated instruments' host clock is read in.
        const std::time_t t = static_cast<std::time_t>(Wall());
        std::tm local{};
        // If localtime_r fails, the offset is 0, as for UTC.
        if (!localtime_r(&t, &local)) return 0;
        return static_cast<int32_t>(local.tm_gmtoff);
    }

    long ReadOnce(PortHandle port, char* dst, std::size_t room, int* err) override {
        VirtualLine* line = At(port);
        if (!line) {
            *err = EBADF;
            return -1;
        }
        return line->Read(dst, room, err);
    }
    bool WaitForInput(PortHandle port, uint32_t ms) override {
        VirtualLine* line = At(port);
        // Returning true makes the caller read, and that read reports EBADF.
        if (!line) return true;  // the next read says what is wrong
        return line->WaitForInput(ms);
    }
    void PurgeInput(PortHandle port) override {
        if (VirtualLine* line = At(port)) line->Purge();
    }
    int32_t OpenDevice(SerialPort* sp, const std::string& path, uint32_t baud, PortHandle* port) override {
        // The first installed line whose path matches wins; empty slots are skipped.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i] || lines[i]->Path() != path) continue;
            const int32_t r = lines[i]->Open(sp, baud);
            if (r == status::kOk) *port = kFirstHandle + static_cast<PortHandle>(i);
            return r;
        }
        // When no line has the path, the same log message and ENOENT status are produced as for a
        // device that does not exist.
        LogMessage(sp->log, LOG_ERROR, sp->portName.c_str(), "DSOpen failed to open comm port (error %d)", ENOENT);
        return PortErrorStatus(ENOENT);
    }
    int CloseDevice(SerialPort*, PortHandle port) override {
        if (VirtualLine* line = At(port)) line->Close();
        return 0;
    }
    int WriteDevice(PortHandle port, const void* data, uint32_t length, uint32_t* written, bool* timedOut) override {
        VirtualLine* line = At(port);
        *timedOut = false;
        *written = 0;
        return line ? line->Write(data, length, written, timedOut) : EBADF;
    }
    int SetDeviceRate(PortHandle port, uint32_t baud) override {
        VirtualLine* line = At(port);
        return line ? line->SetRate(baud) : EBADF;
    }
    // A virtual port's name means something only in this process: two test programs that each
    // name their line "/virtual/hendle-port" must not wait for each other's lock.
    std::string PortLockPath(const std::string& portPath) override {
        std::string name;
        // Every character other than a letter, digit, '-' or '.' becomes '_', so
        // "/virtual/hendle-port" gives "_virtual_hendle-port.lock" in this process's lock folder.
        for (unsigned char c : portPath) name += std::isalnum(c) || c == '-' || c == '.' ? static_cast<char>(c) : '_';
        return (LockFolder().path / (name + ".lock")).string();
    }

private:
    VirtualLine* At(PortHandle port) const {
        if (port < kFirstHandle) return nullptr;
        const std::size_t i = static_cast<std::size_t>(port - kFirstHandle);
        return i < lines.size() ? lines[i] : nullptr;
    }
};

// Owned by the thread: created by its first Install and deleted when its last line is uninstalled.
thread_local ThreadLines* tLines = nullptr;

ThreadLines& Lines() {
    // Time only moves for a thread that has lines; a line asked before it is installed sees the
    // start of the thread's time.
    static thread_local ThreadLines idle;
    // The idle instance is never installed as the port system; it only answers clock questions.
    return tLines ? *tLines : idle;
}

}  // namespace

VirtualLine::VirtualLine(std::string path) : path_(std::move(path)) {}

VirtualLine::~VirtualLine() { Uninstall(); }

// A second Install of the same line does nothing. The host clock lambda calls Lines() each time,
// so it reads whatever clock the calling thread has at that moment.
void VirtualLine::Install() {
    if (installed_) return;
    if (!tLines) {
        tLines = new ThreadLines;
        InstallPortSystem(tLines);
        sim::SetHostClock([] { return Lines().Wall(); });
    }
    // The handle is kFirstHandle plus the index: the second line installed gets 7001.
    tLines->lines.push_back(this);
    installed_ = true;
}

void VirtualLine::Uninstall() {
    if (!installed_ || !tLines) return;
    // The place stays empty, so the other lines keep their handles.
    std::replace(tLines->lines.begin(), tLines->lines.end(), this, static_cast<VirtualLine*>(nullptr));
    installed_ = false;
    // The thread's state is removed only when every slot is empty; the next Install starts again
    // from kStartNs and kEpoch.
    if (std::all_of(tLines->lines.begin(), tLines->lines.end(), [](VirtualLine* l) { return l == nullptr; })) {
        InstallPortSystem(nullptr);
        sim::SetHostClock(nullptr);
        delete tLines;
        tLines = nullptr;
    }
}

// Returns a reference so callers move the thread's shared clock in place.
uint64_t& VirtualLine::Now() const { return Lines().nowNs; }

uint64_t VirtualLine::NowMs() const { return Now() / 1000000; }

int64_t VirtualLine::WallSeconds() const { return Lines().Wall(); }

void VirtualLine::SetWallClock(int64_t utcSeconds) {
    Lines().wallAt = utcSeconds;
    // Wall counts seconds from this moment; before Install, this sets the idle clock.
    Lines().wallSetNs = Now();
}

void VirtualLine::Connect(sim::InstrumentState state, const sim::FaultOptions& faults, bool radioLink,
                          const sim::Variant& variant) {
    auto instrument = std::make_unique<sim::Instrument>(std::move(state), radioLink, log_, variant);
    instrument->SetFaults(faults);
    instrument->PowerUp();
    // Plug resets owned_, so the new instrument is handed to owned_ only afterwards; assigning
    // first would let Plug destroy it.
    Plug(instrument.get());
    owned_ = std::move(instrument);
}

void VirtualLine::Plug(sim::Instrument* instrument) {
    instrument_ = instrument;
    owned_.reset();
    // Whatever the last instrument was still sending stops with it.
    toHost_.clear();
    // Resetting answerBytes_ restarts the paced gap sequence for the new instrument.
    answerBytes_ = 0;
}

void VirtualLine::Disconnect(sim::InstrumentState* state) {
    // The state is copied before Plug(nullptr) can destroy an owned instrument.
    if (instrument_ && state) *state = instrument_->state();
    Plug(nullptr);
}

void VirtualLine::PowerCycle(const sim::FaultOptions& faults) {
    if (!instrument_) return;
    instrument_->SetFaults(faults);
    instrument_->PowerUp();
    toHost_.clear();
    answerBytes_ = 0;
}

sim::SimSnapshot VirtualLine::Snapshot() const {
    sim::SimSnapshot snap;
    if (instrument_) {
        snap = instrument_->Snapshot();
        snap.running = !instrument_->poweredOff();
    }
    return snap;
}

// With steps_ at 10, DieAtStep(3) sets dieAt_ to 13, the third step from now; 0 cancels.
void VirtualLine::DieAtStep(uint64_t step) { dieAt_ = step ? steps_ + step : 0; }

void VirtualLine::Step() {
    if (dead_) return;
    ++steps_;
    if (dieAt_ != 0 && steps_ == dieAt_) {
        // dead_ is set before the throw, so later Steps return at once until Revive.
        dead_ = true;
        LogMessage(log_, LOG_INFO, kTag, "The host dies at step %llu", static_cast<unsigned long long>(steps_));
        throw HostDied{steps_};
    }
}

void VirtualLine::HostStep() { Step(); }

void VirtualLine::Revive() {
    dead_ = false;
    dieAt_ = 0;
    // Revive also closes the port, so the new host must open it again; steps_ keeps counting.
    open_ = false;
}

void VirtualLine::Mix(uint64_t value) {
    // FNV-1a over the eight bytes.
    for (int i = 0; i < 8; ++i) {
        hash_ ^= (value >> (8 * i)) & 0xFF;
        hash_ *= 1099511628211ull;
    }
}

void VirtualLine::SettleArrived() {
    // Arrival times never decrease along the queue, because each reply starts no earlier than
    // toHostFreeNs_; so the first byte still to come ends the scan.
    for (InFlight& b : toHost_) {
        if (b.arrivalNs > Now()) break;
        if (!b.settled) {
            // Each byte is decoded at the rate the host had while it arrived; bytes still to come
            // are decoded at whatever rate is set when they are read.
            b.byte = sim::AsReceived(b.byte, b.rate, hostRate_);
            b.settled = true;
        }
    }
}

// Only bytes that have already arrived are dropped; bytes still on the line arrive later.
void VirtualLine::DropArrived() {
    while (!toHost_.empty() && toHost_.front().arrivalNs <= Now()) toHost_.pop_front();
}

long VirtualLine::Read(char* dst, std::size_t room, int* err) {
    uint64_t& now = Now();
    if (!open_) {
        *err = EBADF;
        return -1;
    }
    // A read with no room returns 0 without moving the clock.
    if (room == 0) return 0;
    if (dead_) {
        // A dead line never delivers anything, so every read just times out.
        now += kReadTimeoutNs;
        return 0;
    }
    // Nothing waiting: the read waits up to its time-out for the first byte.
    if (toHost_.empty() || toHost_.front().arrivalNs > now) {
        // With now at 0: a first byte due at 40 ms moves the clock to 40 ms and the read goes on;
        // one due at 150 ms moves the clock to 100 ms and the read returns 0.
        if (toHost_.empty() || toHost_.front().arrivalNs > now + kReadTimeoutNs) {
            now += kReadTimeoutNs;
            return 0;
        }
        now = toHost_.front().arrivalNs;
    }
    std::size_t n = 0;
    // Takes only bytes that have already arrived, up to room; later bytes stay queued.
    while (n < room && !toHost_.empty() && toHost_.front().arrivalNs <= now) {
        const InFlight b = toHost_.front();
        toHost_.pop_front();
        const uint8_t got = b.settled ? b.byte : sim::AsReceived(b.byte, b.rate, hostRate_);
        dst[n++] = static_cast<char>(got);
        // The 0x100 marks bytes going to the host, while bytes sent by the host are hashed as
        // rate<<16|byte, so the same byte hashes differently in each direction.
        Mix(uint64_t{0x100} | got);
    }
    return static_cast<long>(n);
}

bool VirtualLine::WaitForInput(uint32_t ms) {
    uint64_t& now = Now();
    const uint64_t until = now + uint64_t{ms} * 1000000;
    // A dead line never reports input, yet the wait still uses up its time.
    if (!dead_ && !toHost_.empty() && toHost_.front().arrivalNs <= until) {
        // The clock only moves forward: a byte that is already due leaves now as it is.
        if (toHost_.front().arrivalNs > now) now = toHost_.front().arrivalNs;
        return true;
    }
    now = until;
    return false;
}

void VirtualLine::Purge() { DropArrived(); }

int32_t VirtualLine::Open(SerialPort* sp, uint32_t baud) {
    const char* tag = sp->portName.c_str();
    if (portGone && portGone()) {
        LogMessage(sp->log, LOG_ERROR, tag, "DSOpen failed to open comm port (error %d)", ENOENT);
        return PortErrorStatus(ENOENT);
    }
    if (open_) {
        LogMessage(sp->log, LOG_ERROR, tag, "DSOpen failed to open comm port (error %d)", EBUSY);
        return PortErrorStatus(EBUSY);
    }
    // A baud of 0 means 9600.
    const uint32_t rate = baud ? baud : 9600;
    if (!KnownRate(rate)) {
        LogMessage(sp->log, LOG_ERROR, tag, "DSOpen failed to apply DCB on comm port (error %d)", EINVAL);
        return PortErrorStatus(EINVAL);
    }
    sp->baud = rate;
    hostRate_ = rate;
    open_ = true;
    // A port opened anew starts with an empty input queue.
    DropArrived();
    return status::kOk;
}

void VirtualLine::Close() { open_ = false; }

int VirtualLine::Write(const void* data, uint32_t length, uint32_t* written, bool* timedOut) {
    *timedOut = false;
    *written = 0;
    if (!open_) return EBADF;
    // Only a write to an open port counts as a step, and Step may throw HostDied before any byte
    // is sent.
    Step();
    *written = length;
    // A dead line reports every byte as written but swallows them.
    if (dead_) return 0;
    const uint64_t now = Now();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint64_t hostByteNs = sim::ByteTimeNanos(hostRate_);
    for (uint32_t i = 0; i < length; ++i) {
        // The byte leaves once the line is free and is through after its frame.
        const uint64_t start = toInstrumentFreeNs_ > now ? toInstrumentFreeNs_ : now;
        const uint64_t through = start + hostByteNs;
        toInstrumentFreeNs_ = through;
        ++bytesOut_;
        Mix(uint64_t{hostRate_} << 16 | bytes[i]);
        // Bytes sent to an absent or switched-off instrument still use line time and still enter
        // the hash.
        if (!instrument_ || instrument_->poweredOff()) continue;
        uint8_t sent = bytes[i];
        instrument_->PassLine(sim::LineDirection::ToInstrument, &sent, 1, hostRate_);
        sim::Instrument::Output out = instrument_->Receive(sent, hostRate_);
        if (out.reply.empty()) continue;
        // An instrument that has not measured a rate yet answers at the one it heard.
        const uint32_t rate = out.replyRate ? out.replyRate : hostRate_;
        const uint64_t byteNs = sim::ByteTimeNanos(rate);
        // A reply cannot start before the byte that triggered it is through, nor before the
        // previous reply has finished.
        const uint64_t from = toHostFreeNs_ > through ? toHostFreeNs_ : through;
        const sim::ReplyPacing& pacing = instrument_->variant().pacing;
        if (!pacing.paced) {
            // A USB serial adapter hands the host what it received in packets, so an answer
            // arrives whole, once its last byte is through.
            toHostFreeNs_ = from + byteNs * out.reply.size();
            for (char c : out.reply) {
                uint8_t b = static_cast<uint8_t>(c);
                instrument_->PassLine(sim::LineDirection::ToHost, &b, 1, rate);
                toHost_.push_back(InFlight{toHostFreeNs_, b, rate});
            }
            answerBytes_ += out.reply.size();
            continue;
        }
        // Paced: each byte is the host's once its stop bit is through, after its own gap.
        sim::AnswerGaps gaps(pacing, &answerBytes_);
        uint64_t at = from;
        for (char c : out.reply) {
            // Each byte arrives after its gap plus its own frame time, so arrival times keep
            // increasing.
            at += gaps.Next() + byteNs;
            uint8_t b = static_cast<uint8_t>(c);
            instrument_->PassLine(sim::LineDirection::ToHost, &b, 1, rate);
            toHost_.push_back(InFlight{at, b, rate});
        }
        toHostFreeNs_ = at;
    }
    return 0;
}

int VirtualLine::SetRate(uint32_t baud) {
    if (!open_) return EBADF;
    if (!KnownRate(baud)) return EINVAL;
    // Bytes that have already arrived are decoded at the old rate before the rate changes.
    SettleArrived();
    hostRate_ = baud;
    return 0;
}

// A simulated instrument on a line in memory, in virtual time. The lines installed on a thread are
// the ports that thread sees (they become its port system, platform/PortSystem.h, with one virtual
// clock for all of them): the updater's serial driver opens a line by its path, and every byte it
// writes reaches the instrument (sim/Instrument.h) after its time on the line at the rate it was
// sent at; the instrument's answers come back the same way (whole, once their last byte is through,
// or byte by byte with the gaps of a paced instrument, sim/Variant.h). Nothing sleeps: the clock moves only
// when the host waits, and then straight to the next byte's arrival, so a whole update takes
// milliseconds of processor time. The same instruments, faults and host make the same run, byte
// for byte.
//
// Two faults belong to the line rather than to the instrument: the host dying at a chosen step
// (HostDied is thrown from inside the driver; from then on the line is dead and nothing the host
// sends arrives, as after kill -9), and an instrument unplugged or swapped for another.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/PortSystem.h"
#include "sim/Instrument.h"

class LogFile;

// Thrown from the line's driver calls when the host dies: the test catches it where it runs the
// updater, and nothing of the updater runs after it but the unwinding of its objects.
struct HostDied {
    uint64_t step = 0;
};

class VirtualLine {
public:
    // The wall clock starts at kEpoch (UTC seconds), the monotonic clock at 0x10000 ms, when the
    // first line of a thread is installed.
    static constexpr int64_t kEpoch = 1780315200;  // 2026-06-01 12:00:00 UTC

    explicit VirtualLine(std::string path = "/virtual/hendle-port");
    ~VirtualLine();
    VirtualLine(const VirtualLine&) = delete;
    VirtualLine& operator=(const VirtualLine&) = delete;

    // Makes this line one of the calling thread's ports, and the thread's virtual clock the
    // simulated instruments' host clock; once the last line of the thread is uninstalled (or
    // destroyed), the operating system's ports and clock are back. A line is used on the thread
    // that installed it.
    void Install();
    void Uninstall();

    const std::string& Path() const { return path_; }

    // Plugs in a new instrument with this state and powers it up. Any instrument on the line goes.
    void Connect(sim::InstrumentState state, const sim::FaultOptions& faults = {}, bool radioLink = false,
                 const sim::Variant& variant = {});
    // Plugs in an instrument the caller keeps, as it is (a cable moved from one instrument to
    // another changes nothing on either); null unplugs. Any instrument on the line goes.
    void Plug(sim::Instrument* instrument);
    // Unplugs the instrument (its state kept in *state when given); the line is silent after it.
    void Disconnect(sim::InstrumentState* state = nullptr);
    // Power off and on, with new faults: what an operator does after a cut.
    void PowerCycle(const sim::FaultOptions& faults = {});
    bool Connected() const { return instrument_ != nullptr; }
    sim::Instrument& Instrument() { return *instrument_; }
    const sim::Instrument& Instrument() const { return *instrument_; }
    // The instrument as it is now (also after a cut).
    sim::SimSnapshot Snapshot() const;

    // Asked at every open of the port: true makes that open fail as a port that is gone (its
    // link removed, its adapter unplugged) does.
    std::function<bool()> portGone;

    // The host dies at its step-th step from now (1: the next); 0: never. A step is a write to the
    // line, or a step the test counts itself (HostStep).
    void DieAtStep(uint64_t step);
    // Counts one step of the host that is not a write to the line; dies there when it is due.
    void HostStep();
    uint64_t Steps() const { return steps_; }
    bool HostDead() const { return dead_; }
    // A new host on the same line: what an operator starts after the old one died.
    void Revive();

    // The thread's virtual time.
    uint64_t NowMs() const;
    int64_t WallSeconds() const;
    // The thread's wall clock reads utcSeconds now, and runs on from there (the line is installed).
    void SetWallClock(int64_t utcSeconds);
    // A fingerprint of everything that crossed the line (bytes, their direction, rate and time).
    uint64_t TranscriptHash() const { return hash_; }
    uint64_t BytesToInstrument() const { return bytesOut_; }

    void SetLog(LogFile* log) { log_ = log; }

    // ---- What the thread's port system asks of the line ----
    long Read(char* dst, std::size_t room, int* err);
    bool WaitForInput(uint32_t ms);
    void Purge();
    int32_t Open(SerialPort* sp, uint32_t baud);
    void Close();
    int Write(const void* data, uint32_t length, uint32_t* written, bool* timedOut);
    int SetRate(uint32_t baud);

private:
    // A byte on its way to the host: as it left the instrument (noise included), the rate it was
    // sent at and when its stop bit is through. Once the host's rate is fixed for it, decoded.
    struct InFlight {
        uint64_t arrivalNs;
        uint8_t byte;
        uint32_t rate;
        bool settled = false;
    };

    // One step of the host; throws HostDied when it is the one to die at.
    void Step();
    void Mix(uint64_t value);
    // Bytes that arrived while the host listened at its present rate keep what it made of them.
    void SettleArrived();
    void DropArrived();

    std::string path_;
    bool installed_ = false;
    LogFile* log_ = nullptr;
    std::unique_ptr<sim::Instrument> owned_;
    sim::Instrument* instrument_ = nullptr;

    uint64_t& Now() const;

    uint64_t toInstrumentFreeNs_ = 0;  // the host's line is busy sending until then
    uint64_t toHostFreeNs_ = 0;        // the instrument's line is busy sending until then
    std::deque<InFlight> toHost_;

    bool open_ = false;
    uint32_t hostRate_ = 9600;

    uint64_t steps_ = 0;
    uint64_t dieAt_ = 0;
    bool dead_ = false;

    uint64_t hash_ = 1469598103934665603ull;
    uint64_t bytesOut_ = 0;
    uint64_t answerBytes_ = 0;  // the instrument's since it was plugged in or powered: its gaps' index
};

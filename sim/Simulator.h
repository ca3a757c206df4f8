// One simulated instrument on a pseudo-terminal: its application firmware, its resident loader,
// its flash and its stored state. hendle-sim runs it until a signal; tests run it on a thread of
// their own process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/SimAnnouncement.h"
#include "sim/Instrument.h"
#include "sim/Pty.h"
#include "sim/State.h"

class LogFile;

namespace sim {

struct SimOptions {
    std::string portPath;             // link to the pseudo-terminal; empty: none (Path() gives the device)
    std::string family = "HQ";        // for an instrument without a state file
    std::string version = "1.50";
    std::string statePath;            // empty: nothing is kept
    std::optional<int> battery;       // percent; given, it replaces the stored value (default 80)
    std::optional<char> hardware;     // revision letter; given, replaces the stored one (default 'C')
    // Digital-sensor reader only: the type and firmware version of the SDI-12 sensor behind it.
    // Given, a sensor of another type or version is replaced by a new one (default K7A 356).
    std::optional<int> sensorType;
    std::optional<int> sensorVersion;
    bool baudEmulation = false;       // pace every byte at the line rate (10 bits a byte)
    bool radioLink = false;           // reached over the radio: query, login, logout and wake
    // How its firmware and loader do what the protocols leave open (sim/Variant.h); a paced
    // instrument's answers reach the pseudo-terminal byte by byte, each after its gap.
    Variant variant;
    FaultOptions faults;
    LogFile* log = nullptr;           // wire trace and events; null is silent
    // Where the instrument announces its port to the updater's port list while it has power
    // (sim/Announcement.h); empty: it is not announced.
    std::string announceFolder;
};

class Simulator {
public:
    explicit Simulator(SimOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Loads or makes the instrument, powers it up, opens the pseudo-terminal and starts playing on
    // a thread. 1 on success; negative with a reason in error.
    int32_t Start(std::string* error = nullptr);
    // Stops the thread, saves the state and closes the pseudo-terminal (removing the link).
    void Stop();

    // The path the updater opens.
    std::string Path() const;
    // The announcement file while one is written (empty when announceFolder is).
    std::string AnnouncementPath() const;
    bool Running() const { return running_.load(); }
    SimSnapshot Snapshot() const;
    void SetFaults(const FaultOptions& faults);

private:
    int32_t PrepareState(InstrumentState* state, std::string* error);
    void Loop();
    // false once the instrument has lost power
    bool HandleByte(uint8_t sent, uint32_t hostRate);
    void Send(const std::string& bytes, uint32_t rate);
    bool SaveLocked();
    // Writes the announcement when what it says has changed (the firmware's version follows the
    // flash); takes it back when the power is gone.
    void AnnounceLocked();
    void WithdrawLocked();

    SimOptions options_;
    Pty pty_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};

    mutable std::mutex mu_;  // guards everything below
    std::optional<Instrument> instrument_;
    FaultOptions faults_;
    uint64_t sentBytes_ = 0;  // since power-up: where the pacing's gaps are drawn
    // At the line rate: when the host's bytes read so far are all through the line. A late
    // wake-up shortens the next wait instead of adding to the line's time.
    std::chrono::steady_clock::time_point receivedThrough_{};
    std::string lastError_;
    std::string announcePath_;
    std::optional<SimAnnouncement> announced_;
    std::string announceError_;
};

}  // namespace sim

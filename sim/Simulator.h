// One simulated instrument on a pseudo-terminal: its application firmware, its resident loader,
// its flash and its stored state. hendle-sim runs it until a signal; tests run it on a thread of
// their own process.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/SimAnnouncement.h"
#include "sim/Application.h"
#include "sim/Loader.h"
#include "sim/Noise.h"
#include "sim/Pty.h"
#include "sim/State.h"

class LogFile;

namespace sim {

// Fault switches. 0 means off. A cut is a loss of power: the instrument carries out the command,
// sends nothing more, saves its state and stops (the process exits; in a test, the thread ends).
// Counts run from the start of this run (power-up); a restart through "V" does not reset them.
// Further faults (dropped bytes, refused frames, echo) belong here too.
struct FaultOptions {
    int cutAtErase = 0;    // after the N-th "X" command of this run
    int cutAtWrite = 0;    // after the N-th "W" command of this run
    // As the N-th "V" of this run restarts the program: the vector segment is committed, so the
    // new program is whole in flash, and the power goes before the "+" is sent. The next power-up
    // runs the new program with what the information memory holds.
    int cutAtRestart = 0;
    // After the N-th application command of this run: each line the firmware's line editor ends
    // with a carriage return (empty lines, refused and too long ones included; a wake train is
    // one command per carriage return) and each SDI-12 command the digital-sensor reader passes
    // to its sensor. Not counted: loader frames, bytes the firmware skips (noise, a wrong rate:
    // a carriage return sent at the wrong rate never arrives as one), bytes the radio module
    // takes, and lines swallowed while the firmware is silent.
    int cutAtCommand = 0;
    // Line noise in both directions: each byte, from the host before the instrument reads it and
    // from the instrument on its way to the host, is hit with this probability and arrives with
    // one bit flipped. Reproducible: the same seed hits the same byte positions.
    double noiseRate = 0.0;
    uint64_t noiseSeed = 1;
    // The application goes silent at the first line starting with this text, for silentLines
    // lines (that one included), then answers again at 9600 baud.
    std::string silenceAt;
    int silentLines = 0;
};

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
    FaultOptions faults;
    LogFile* log = nullptr;           // wire trace and events; null is silent
    // Where the instrument announces its port to the updater's port list while it has power
    // (sim/Announcement.h); empty: it is not announced.
    std::string announceFolder;
};

struct SimSnapshot {
    bool running = false;
    bool cut = false;              // stopped by a cut
    Loader::Phase loaderPhase = Loader::Phase::Waiting;
    uint32_t lineRate = 0;         // the rate the instrument listens at now (0: loader not yet measured)
    int erases = 0, writes = 0, restarts = 0;
    int commands = 0;              // application commands handled (as cutAtCommand counts them)
    uint64_t bytesIn = 0, bytesOut = 0;       // bytes on the line each way
    // The same bytes by the line rate they crossed at (bits per second to bytes): how long the
    // line was busy, for timing runs. A byte sent at a rate the other end does not listen at
    // still took its time on the line, at the rate it was sent at.
    std::map<uint32_t, uint64_t> bytesInByRate, bytesOutByRate;
    uint64_t noisyIn = 0, noisyOut = 0;       // of those, hit by line noise
    std::string cutAfter;          // what the power went after: "write 5", "restart 1", ...
    std::string lastError;         // last failure to save the state file
    std::string announceError;     // last failure to write the announcement
    InstrumentState state;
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
    int32_t PrepareState(std::string* error);
    void PowerUp();
    void Loop();
    // false once the instrument has lost power
    bool HandleByte(uint8_t sent, uint32_t hostRate);
    void Send(const std::string& bytes, uint32_t rate);
    // The bytes as the line delivers them, noise and all; index counts that direction's bytes.
    // rate is the one the bytes were sent at.
    void PassLineLocked(LineDirection direction, uint8_t* data, std::size_t n, uint32_t rate);
    void CutLocked(const std::string& after);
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
    InstrumentState state_;
    std::optional<Application> app_;
    Loader loader_;
    FaultOptions faults_;
    bool cut_ = false;
    std::string cutAfter_;
    int erases_ = 0, writes_ = 0, restarts_ = 0, commands_ = 0;
    uint64_t bytesIn_ = 0, bytesOut_ = 0, noisyIn_ = 0, noisyOut_ = 0;
    std::map<uint32_t, uint64_t> bytesInByRate_, bytesOutByRate_;
    std::string lastError_;
    std::string announcePath_;
    std::optional<SimAnnouncement> announced_;
    std::string announceError_;
};

// A new instrument of a family: the generator's image of that version in its flash, distinctive
// settings, 120 stored measurements and a clock a little off. typeIndex must be a real row.
int32_t MakeFreshInstrument(int typeIndex, const std::string& version, InstrumentState* state,
                            std::string* error);

}  // namespace sim

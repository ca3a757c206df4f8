// The simulated instrument itself, without a line or a clock of its own: its application firmware,
// its resident loader, its flash, its stored state and the faults it can suffer. It takes bytes as
// they reach it and gives back what it sends. hendle-sim (sim/Simulator.h) puts it on a
// pseudo-terminal with a thread; the tests' virtual line drives it in virtual time, in the
// updater's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "sim/Application.h"
#include "sim/Loader.h"
#include "sim/Noise.h"
#include "sim/State.h"
#include "sim/Variant.h"

class LogFile;

namespace sim {

// Fault switches. 0 means off. A cut is a loss of power: the instrument carries out the command,
// sends nothing more, saves its state and stops (the process exits; in a test, the thread ends).
// Counts run from the start of this run (power-up); a restart through "V" does not reset them.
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
    // The application goes silent in the update's restore (once the loader has restarted the
    // program in this run), at the command that writes the serial number or at the first that
    // changes a setting, for silentCommands lines (as above, that one included): without
    // carrying it out, or, with silenceCarriesOut, once it has (its answer is the first thing
    // lost). A command the host sent that may or may not have landed, and an instrument that
    // stays powered, its state as it was, while nothing answers.
    enum class RestoreSilence { Off, AtSerialNumber, AtFirstChange };
    RestoreSilence silentInRestore = RestoreSilence::Off;
    int silentCommands = 0;
    bool silenceCarriesOut = false;
};

// What a test or a person can see of the instrument: its counts and its state.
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

// What the instrument keeps when it is set up for a run: the options that describe the hardware
// at hand, applied to a state made new or loaded.
struct HardwareOptions {
    std::optional<int> battery;       // percent; given, it replaces the stored value
    std::optional<char> hardware;     // revision letter; given, replaces the stored one
    // Digital-sensor reader only: the type and firmware version of the SDI-12 sensor behind it.
    // Given, a sensor of another type or version is replaced by a new one.
    std::optional<int> sensorType;
    std::optional<int> sensorVersion;
};
void ApplyHardwareOptions(const HardwareOptions& options, InstrumentState* state);

class Instrument {
public:
    // The instrument with this state, not yet powered (PowerUp starts it). radioLink: reached over
    // the radio (query, login, logout and wake go through its module). variant: how its firmware
    // and loader do what the command language and the loader's protocol leave open
    // (sim/Variant.h); its pacing is for the line that carries it to play.
    Instrument(InstrumentState state, bool radioLink, LogFile* log, const Variant& variant = {});

    // Power-up: the program in flash runs, or the loader waits when there is none. Counts and the
    // cut start afresh.
    void PowerUp();

    const InstrumentState& state() const { return state_; }
    InstrumentState& state() { return state_; }
    bool poweredOff() const { return cut_; }
    // The rate it reads at now (0 while its loader has not measured one).
    uint32_t ListeningRate() const;
    void SetFaults(const FaultOptions& faults);
    const FaultOptions& faults() const { return faults_; }
    const Variant& variant() const { return variant_; }
    // The rate its loader reads at when it has a fixed one (the family's loader rate); 0 when it
    // learns the host's.
    uint32_t FixedLoaderRate() const;

    struct Output {
        std::string reply;      // what it sends in answer, at replyRate
        uint32_t replyRate = 0; // 0: the rate it heard (a loader that has measured none yet)
        bool changed = false;   // its stored state changed
    };
    // One byte as it left the host, sent at hostRate (after the line's noise). Nothing happens once
    // the power is gone.
    Output Receive(uint8_t sent, uint32_t hostRate);

    // The line's noise on bytes of one direction, sent at rate: counted, hit as the seed says,
    // changed in place.
    void PassLine(LineDirection direction, uint8_t* data, std::size_t n, uint32_t rate);

    // Its counts and state; running and the file errors are the carrier's to fill.
    SimSnapshot Snapshot() const;
    // Its counts alone, without a copy of its flash.
    struct Counts {
        int erases = 0, writes = 0, restarts = 0, commands = 0;
    };
    Counts CountsNow() const { return {erases_, writes_, restarts_, commands_}; }
    // Called with each application command's number once it was carried out (a test's way to
    // learn where in an update something happens).
    void WatchCommands(std::function<void(int)> watch) { watchCommands_ = std::move(watch); }

private:
    // The program in flash starts, else the loader; powerUp: as the power comes (not as the
    // loader's restart after the vectors).
    void StartProgram(bool powerUp);
    void Cut(const std::string& after);
    // The restore's silence, when the command just carried out is the one it waits for.
    void SilenceInRestore(Output* result);

    LogFile* log_ = nullptr;
    Variant variant_;
    InstrumentState state_;
    Application app_;
    Loader loader_;
    FaultOptions faults_;
    bool cut_ = false;
    std::string cutAfter_;
    int erases_ = 0, writes_ = 0, restarts_ = 0, commands_ = 0;
    uint64_t bytesIn_ = 0, bytesOut_ = 0, noisyIn_ = 0, noisyOut_ = 0;
    // Bytes on the line by rate, each direction's latest rate counted on its own until the rate
    // changes (a map lookup for every byte was a large part of a sweep's time).
    struct ByRate {
        std::map<uint32_t, uint64_t> counted;
        uint32_t rate = 0;
        uint64_t pending = 0;

        void Add(uint32_t r, uint64_t n) {
            if (r != rate) {
                if (pending) counted[rate] += pending;
                rate = r;
                pending = 0;
            }
            pending += n;
        }
        std::map<uint32_t, uint64_t> All() const {
            std::map<uint32_t, uint64_t> all = counted;
            if (pending) all[rate] += pending;
            return all;
        }
    };
    ByRate bytesInByRate_, bytesOutByRate_;
    std::function<void(int)> watchCommands_;
    // The settings before the restore's command, while its silence waits for one (see
    // FaultOptions::silentInRestore), and whether it has struck in this run.
    nlohmann::json settingsBeforeCommand_;
    bool restoreSilenceStruck_ = false;
};

// A new instrument of a family: the generator's image of that version in its flash, distinctive
// settings, 120 stored measurements and a clock a little off. typeIndex must be a real row.
int32_t MakeFreshInstrument(int typeIndex, const std::string& version, InstrumentState* state,
                            std::string* error);

}  // namespace sim

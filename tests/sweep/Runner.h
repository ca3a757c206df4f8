// Runs a scenario (tests/sweep/Scenario.h): the updater's own workflow (app/Updater) against
// simulated instruments on a virtual line (tests/support/VirtualLine.h), in this thread, in virtual
// time, and the checks after every run. The checks look at the instruments, not at what the updater
// believes it did:
//
//   - a run that reports success leaves the instrument running the new firmware with good code,
//     every setting it had before exactly as it was (not cut, trimmed or otherwise changed), its
//     clock set and its data erased (where its family does so);
//   - an instrument holding a text the command language cannot carry back is never updated: every
//     run stops before the loader and leaves it exactly as it was;
//   - no instrument ever holds a setting that another instrument of the scenario had;
//   - while an instrument's settings are not all back on it, a settings file in the working folder
//     still holds them (or the file the scenario damaged is still there);
//   - a run that never reached the loader leaves the settings as they were, and a stop before any
//     change leaves the whole instrument as it was;
//   - reruns that do exactly what the way on says (at most three; the command again, with the
//     arguments the last result names when it names some) finish the update; where the scenario
//     took something the update cannot do without (a damaged file, another instrument's record),
//     they stop the same way each time, without touching the instrument's flash again.
//
// And the checks of what each run says (its UpdateResult), against what the sweep knows:
//
//   - a run that a power cut or the operator's stop ended names, as the step it ended in, the step
//     it was in when the fault struck;
//   - its progress never goes back;
//   - exit status 5 only where the same command finishes the update (it does), 6 only where the
//     arguments the result names are needed (the same command without them does not finish it)
//     and finish it (they do); never 5 or 6 once the update is done or the instrument unchanged,
//     and a run that says it left the instrument unchanged did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/UpdateResult.h"
#include "sim/Instrument.h"
#include "tests/sweep/Instruments.h"
#include "tests/sweep/Scenario.h"

namespace sweep {

// What a run is started with beyond its port: the arguments a script adds to name the update to
// finish (--finish SERIAL, --finish-record FILE). A window has none.
struct Command {
    std::string finishSerial;
    std::string finishRecord;
    bool operator==(const Command&) const = default;
    // As the command line takes them ("--finish \"HQ2407135\""); empty when there are none.
    std::string Text() const;
};

// One run of the updater in a scenario.
struct RunReport {
    std::size_t number = 0;      // its place among the scenario's runs, from 1
    std::string instrument;      // "A", "B"
    std::string folder;          // "work", "other"
    Command command;
    // A person answered the run's questions of whose update it is (a window, or a terminal without
    // --yes); else a script with --yes, as a line controller runs it.
    bool person = false;
    int32_t result = 0;
    bool hostDied = false;
    // What the run came to (Updater::LastResult()); a run whose host died has none.
    bool ended = false;
    UpdateResult last;
    // The scenario's fault that ended the run where it struck: what it was ("the power cut", "the
    // operator's stop") and the step the update was in at that moment. Empty when none did.
    std::string struck;
    std::string struckIn;
    std::string stopEffect;      // after a stop: "before-any-change", "loader-stops", "too-late"
    std::vector<std::string> said;  // every message and question, "caption: text"
    int erases = 0, writes = 0, restarts = 0, commands = 0;  // on the instrument, during the run
    uint64_t operatorCalls = 0;
};

struct Outcome {
    std::vector<std::string> violations;
    std::vector<RunReport> runs;
    uint64_t transcriptHash = 0;  // everything that crossed the line, with its timing
    std::string folder;           // the scenario's folder, when kept
    std::vector<std::string> instruments;  // each instrument as drawn: "A: instrument: ...; values: ..."
};

struct RunnerOptions {
    // The virtual line's port path: unique per thread, since the updater locks ports by name.
    std::string linePath = "/virtual/sweep-port";
    // Keep the scenario's folder (working folders, logs) instead of removing it.
    bool keepFolder = false;
    // What the instruments' settings are drawn from.
    Values values = Values::Full;
    // Changes the first instrument's drawn settings before its first run (tests).
    std::function<void(nlohmann::json& settings)> editSettings;
    // Changes what run number `run` (from 1) came to before anything reads it (tests: an updater
    // whose result says something else than what it did).
    std::function<void(std::size_t run, UpdateResult& result)> editResult;
    // Changes where run number `run` puts the progress bar before the sweep sees it (tests).
    std::function<int(std::size_t run, int position)> editProgress;
};

Outcome RunScenario(const Scenario& scenario, const RunnerOptions& options = {});

// Where the points of a family's clean update fall.
struct Points {
    bool updates = false;   // the family's instruments can be updated at all (old versions are refused)
    int commands = 0, erases = 0, writes = 0, restarts = 0;
    uint64_t steps = 0;     // the host's steps: writes to the line and calls to the operator
    uint64_t events = 0;    // calls to the operator
    // Where a silence in the restore strikes: at the command that writes the serial number back
    // (where the update erased it), else at the restore's first change of a setting; Off where
    // the restore changes nothing.
    sim::FaultOptions::RestoreSilence restoreSilence = sim::FaultOptions::RestoreSilence::Off;
};
Points CountPoints(const Family& family);

// The sweep's zone: Central European time, whose clocks go forward an hour on the last Sunday of
// March and back on the last Sunday of October (a rule, so no zone database is needed).
// hendle-sweep runs in it, so that the clocks the updates set are read with daylight saving.
constexpr const char* kSweepZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// Where a scenario's wall clock starts (UTC seconds), from its seed: for one in four, a few
// seconds to two and a half minutes before the zone's clocks change, in spring or autumn, so
// that its updates run, and set the instrument's clock, across the change; else the first of
// June at noon (summer time).
int64_t ScenarioStart(uint64_t seed);

// Every scenario of a family.
std::vector<Scenario> EveryScenario(const Family& family, const Points& points);

}  // namespace sweep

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
//   - plain reruns of the same update (at most three) finish it; where the scenario took something
//     the update cannot do without (a damaged file, another instrument's record), they stop the
//     same way each time, without touching the instrument's flash again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/sweep/Instruments.h"
#include "tests/sweep/Scenario.h"

namespace sweep {

// One run of the updater in a scenario.
struct RunReport {
    std::string instrument;      // "A", "B"
    std::string folder;          // "work", "other"
    int32_t result = 0;
    bool hostDied = false;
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
};

Outcome RunScenario(const Scenario& scenario, const RunnerOptions& options = {});

// Where the points of a family's clean update fall.
struct Points {
    bool updates = false;   // the family's instruments can be updated at all (old versions are refused)
    int commands = 0, erases = 0, writes = 0, restarts = 0;
    uint64_t steps = 0;     // the host's steps: writes to the line and calls to the operator
    uint64_t events = 0;    // calls to the operator
};
Points CountPoints(const Family& family);

// Every scenario of a family.
std::vector<Scenario> EveryScenario(const Family& family, const Points& points);

}  // namespace sweep

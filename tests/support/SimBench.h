// One bench for the tests that update a simulated instrument: the instrument on a pseudo-terminal
// in a folder of its own, with its state file (so a cut can be followed by a power-up that finds
// it where the cut left it), and a working folder for the updater beside it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/Simulator.h"
#include "sim/State.h"
#include "tests/support/TempDir.h"

class SimBench {
public:
    explicit SimBench(std::string family = "HQ", std::string version = "1.50");
    ~SimBench();
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    std::string Port() const { return dir_.file("port"); }
    std::string StatePath() const { return dir_.file("state.json"); }
    std::string Work() const { return dir_.file("work"); }
    std::string File(const std::string& name) const { return dir_.file(name); }

    // The options every start uses; tests add faults or pacing. The second form starts an
    // instrument of another family or version on the same bench.
    sim::SimOptions Options() const;
    sim::SimOptions Options(const std::string& family, const std::string& version) const;
    // Powers the instrument up (from its state file when there is one). Fails the test when it
    // cannot.
    void Start(const sim::FaultOptions& faults = {});
    void Start(const sim::SimOptions& options);
    // Power off and on again, without faults: what an operator does after a cut.
    void PowerCycle() { Start(sim::FaultOptions{}); }
    void Stop();
    bool Running() const { return sim_ && sim_->Running(); }

    sim::Simulator& Sim() { return *sim_; }
    // The instrument as it is now (from the running simulator, else from its state file).
    sim::InstrumentState State() const;
    // Writes the state file of a new instrument of the bench's family that the next Start finds,
    // after edit has changed it.
    void Prepare(const std::function<void(sim::InstrumentState&)>& edit);
    // Powers the instrument off and puts every setting in its state file back to its factory
    // value, as the erase of the information memory during an update does; the next Start finds
    // it so.
    void ResetSettingsToFactory();

private:
    std::string family_;
    std::string version_;
    TempDir dir_;
    std::unique_ptr<sim::Simulator> sim_;
};

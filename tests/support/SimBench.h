// One bench for the tests that update a simulated instrument: the instrument in a folder of its own,
// with its state file (so a cut can be followed by a power-up that finds it where the cut left it),
// and a working folder for the updater beside it.
//
// The instrument is on a virtual line (tests/support/VirtualLine.h) by default: the updater runs in
// the test's thread against it in virtual time, and a whole update takes milliseconds. The bench
// installs the line on the thread that makes it, for as long as it lives. A test that runs the
// real programs (which open a device) puts the instrument on a pseudo-terminal instead (Line::Pty),
// where it answers from a thread of its own in real time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/Simulator.h"
#include "sim/State.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualLine.h"

class SimBench {
public:
    enum class Line { Virtual, Pty };

    explicit SimBench(std::string family = "HQ", std::string version = "1.50", Line line = Line::Virtual);
    ~SimBench();
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    // The port the updater opens: the virtual line's, or the pseudo-terminal's link.
    std::string Port() const;
    std::string StatePath() const { return dir_.file("state.json"); }
    std::string Work() const { return dir_.file("work"); }
    std::string File(const std::string& name) const { return dir_.file(name); }

    // The instrument every start makes plays this variant (sim/Variant.h; default: none).
    void SetVariant(const sim::Variant& variant) { variant_ = variant; }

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
    // Power off; the state file keeps the instrument.
    void Stop();
    bool Running() const;

    // The counts and the state of the instrument while it is powered (and after a cut).
    sim::SimSnapshot Snapshot() const;
    // The instrument as it is now (while powered, else from its state file).
    sim::InstrumentState State() const;
    // Writes the state file of a new instrument of the bench's family that the next Start finds,
    // after edit has changed it.
    void Prepare(const std::function<void(sim::InstrumentState&)>& edit);
    // Powers the instrument off and changes it as it is now (a measurement taken since an update).
    void Edit(const std::function<void(sim::InstrumentState&)>& edit);
    // Powers the instrument off and puts every setting in its state file back to its factory
    // value, as the erase of the information memory during an update does; the next Start finds
    // it so.
    void ResetSettingsToFactory();

    // The virtual line (null on a pseudo-terminal) and the simulator (null on a virtual line).
    VirtualLine* Virtual() { return line_.get(); }
    sim::Simulator* Pty() { return sim_.get(); }

private:
    std::string family_;
    std::string version_;
    sim::Variant variant_;
    TempDir dir_;
    std::unique_ptr<VirtualLine> line_;
    std::unique_ptr<sim::Simulator> sim_;
};

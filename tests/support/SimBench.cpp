/*
 * Runs a simulated instrument for the update tests, either on a virtual line made and installed by
 * the constructor or as a sim::Simulator on a pseudo-terminal, with its state file in the bench's
 * temporary folder. Every Start first calls Stop, then loads the state file or makes a fresh
 * instrument and connects it to the line. On a virtual line, Stop saves the instrument's state
 * back to the file before disconnecting. Edit and ResetSettingsToFactory call Stop first, so they
 * change exactly what the instrument held, and the next Start finds their changes.
 */
#include "tests/support/SimBench.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/InstrumentTypes.h"
#include "core/Text.h"
#include "sim/Application.h"
#include "sim/Instrument.h"

SimBench::SimBench(std::string family, std::string version, Line line)
    : family_(std::move(family)), version_(std::move(version)) {
    // The updater's working folder exists before any test runs it.
    std::filesystem::create_directories(Work());
    if (line == Line::Virtual) {
        // A path of its own: the updater locks a port by its name, and benches may run side by side.
        line_ = std::make_unique<VirtualLine>(dir_.file("virtual-port"));
        line_->Install();
    }
}

SimBench::~SimBench() { Stop(); }

// Without a virtual line, this is the same "port" path that Options gives the simulator as
// portPath.
std::string SimBench::Port() const { return line_ ? line_->Path() : dir_.file("port"); }

sim::SimOptions SimBench::Options() const { return Options(family_, version_); }

sim::SimOptions SimBench::Options(const std::string& family, const std::string& version) const {
    sim::SimOptions o;
    o.portPath = dir_.file("port");
    o.statePath = StatePath();
    o.family = family;
    o.version = version;
    o.variant = variant_;
    return o;
}

void SimBench::Start(const sim::FaultOptions& faults) {
    sim::SimOptions o = Options();
    o.faults = faults;
    Start(o);
}

void SimBench::Start(const sim::SimOptions& options) {
    Stop();
    if (!line_) {
        sim_ = std::make_unique<sim::Simulator>(options);
        std::string error;
        // ASSERT returns from Start on failure, leaving sim_ set to the simulator that did not
        // start.
        ASSERT_EQ(sim_->Start(&error), 1) << error;
        return;
    }
    // As hendle-sim powers up: from the state file, else a new instrument of the options' family.
    sim::InstrumentState state;
    std::string error;
    // A negative result is an error that fails the test; 0 means no instrument was loaded, so a
    // fresh one is made below.
    const int32_t loaded = sim::LoadStateFile(StatePath(), &state, &error);
    ASSERT_GE(loaded, 0) << error;
    if (loaded == 0) {
        // The family is matched case-insensitively here (it is upper-cased first); a type of 0 or
        // less means it is unknown.
        const int type = FindInstrumentTypeByCode(ToUpperAscii(options.family).c_str());
        ASSERT_GT(type, 0) << options.family;
        ASSERT_EQ(sim::MakeFreshInstrument(type, options.version, &state, &error), 1) << error;
        state.battery = 80;
        state.hardware = 'C';
    }
    sim::ApplyHardwareOptions({options.battery, options.hardware, options.sensorType, options.sensorVersion}, &state);
    line_->SetLog(options.log);
    line_->Connect(std::move(state), options.faults, options.radioLink, options.variant);
}

void SimBench::Stop() {
    if (sim_) sim_->Stop();
    sim_.reset();
    if (line_ && line_->Connected()) {
        std::string error;
        // EXPECT rather than ASSERT, so that the line is still disconnected when saving fails.
        EXPECT_EQ(sim::SaveStateFile(line_->Instrument().state(), StatePath(), &error), 1) << error;
        line_->Disconnect();
    }
}

bool SimBench::Running() const {
    if (line_) return line_->Connected() && !line_->Instrument().poweredOff();
    return sim_ && sim_->Running();
}

sim::SimSnapshot SimBench::Snapshot() const {
    if (line_) return line_->Snapshot();
    sim::SimSnapshot none;
    return sim_ ? sim_->Snapshot() : none;
}

sim::InstrumentState SimBench::State() const {
    // A live instrument comes first, then the simulator's snapshot, and only then the state file.
    if (line_ && line_->Connected()) return line_->Instrument().state();
    if (sim_) return sim_->Snapshot().state;
    sim::InstrumentState s;
    std::string error;
    EXPECT_EQ(sim::LoadStateFile(StatePath(), &s, &error), 1) << error;
    return s;
}

void SimBench::Prepare(const std::function<void(sim::InstrumentState&)>& edit) {
    int row = 0;
    // Exact, case-sensitive match of the bench's family against every type code; row stays 0 when
    // none matches.
    for (int i = kTypeFirst; i <= kTypeLast; ++i)
        if (family_ == InstrumentTypeCode(i)) row = i;
    ASSERT_NE(row, 0) << family_;
    sim::InstrumentState s;
    std::string error;
    ASSERT_EQ(sim::MakeFreshInstrument(row, version_, &s, &error), 1) << error;
    if (edit) edit(s);
    ASSERT_EQ(sim::SaveStateFile(s, StatePath(), &error), 1) << error;
}

void SimBench::Edit(const std::function<void(sim::InstrumentState&)>& edit) {
    Stop();
    // Stop has disconnected the line and dropped the simulator, so on a virtual line this reads
    // the file Stop has just saved.
    sim::InstrumentState s = State();
    edit(s);
    std::string error;
    ASSERT_EQ(sim::SaveStateFile(s, StatePath(), &error), 1) << error;
}

void SimBench::ResetSettingsToFactory() {
    Stop();
    sim::InstrumentState s;
    std::string error;
    ASSERT_EQ(sim::LoadStateFile(StatePath(), &s, &error), 1) << error;
    // Only the settings are replaced; every other part of the loaded state is saved back
    // unchanged.
    s.settings = sim::MakeProfile(s.typeIndex).factorySettings(s);
    ASSERT_EQ(sim::SaveStateFile(s, StatePath(), &error), 1) << error;
}

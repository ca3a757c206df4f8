#include "tests/support/SimBench.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/InstrumentTypes.h"
#include "sim/Application.h"

SimBench::SimBench(std::string family, std::string version)
    : family_(std::move(family)), version_(std::move(version)) {
    std::filesystem::create_directories(Work());
}

SimBench::~SimBench() { Stop(); }

sim::SimOptions SimBench::Options() const { return Options(family_, version_); }

sim::SimOptions SimBench::Options(const std::string& family, const std::string& version) const {
    sim::SimOptions o;
    o.portPath = Port();
    o.statePath = StatePath();
    o.family = family;
    o.version = version;
    return o;
}

void SimBench::Start(const sim::FaultOptions& faults) {
    sim::SimOptions o = Options();
    o.faults = faults;
    Start(o);
}

void SimBench::Start(const sim::SimOptions& options) {
    Stop();
    sim_ = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_EQ(sim_->Start(&error), 1) << error;
}

void SimBench::Stop() {
    if (sim_) sim_->Stop();
    sim_.reset();
}

sim::InstrumentState SimBench::State() const {
    if (sim_) return sim_->Snapshot().state;
    sim::InstrumentState s;
    std::string error;
    EXPECT_EQ(sim::LoadStateFile(StatePath(), &s, &error), 1) << error;
    return s;
}

void SimBench::Prepare(const std::function<void(sim::InstrumentState&)>& edit) {
    int row = 0;
    for (int i = kTypeFirst; i <= kTypeLast; ++i)
        if (family_ == InstrumentTypeCode(i)) row = i;
    ASSERT_NE(row, 0) << family_;
    sim::InstrumentState s;
    std::string error;
    ASSERT_EQ(sim::MakeFreshInstrument(row, version_, &s, &error), 1) << error;
    if (edit) edit(s);
    ASSERT_EQ(sim::SaveStateFile(s, StatePath(), &error), 1) << error;
}

void SimBench::ResetSettingsToFactory() {
    Stop();
    sim::InstrumentState s;
    std::string error;
    ASSERT_EQ(sim::LoadStateFile(StatePath(), &s, &error), 1) << error;
    s.settings = sim::MakeProfile(s.typeIndex).factorySettings(s);
    ASSERT_EQ(sim::SaveStateFile(s, StatePath(), &error), 1) << error;
}

// The workflow in this process against a simulated reader, where the operator's side can be
// asserted event by event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/Updater.h"
#include "core/Status.h"
#include "sim/Simulator.h"
#include "sim/State.h"
#include "tests/app/FakeOperator.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::string kCaption = "Hendle Firmware Updater";

// A reader left in its loader with nothing but a settings file that cannot be read: the update
// stops before anything is erased, so the instrument waits for a run that has its settings.
TEST(UpdaterWithSim, AResumeWithAnUnreadableSettingsFileChangesNothing) {
    TempDir dir;
    sim::InstrumentState state;
    std::string error;
    ASSERT_EQ(sim::MakeFreshInstrument(14, "1.50", &state, &error), 1) << error;
    state.flash.EraseAll();
    ASSERT_EQ(sim::SaveStateFile(state, dir.file("state.json"), &error), 1) << error;
    sim::SimOptions o;
    o.portPath = dir.file("port");
    o.statePath = dir.file("state.json");
    sim::Simulator simulator(o);
    ASSERT_EQ(simulator.Start(&error), 1) << error;
    ASSERT_EQ(simulator.Snapshot().state.mode, sim::Mode::Loader);

    FakeOperator op;
    UpdaterOptions uo;
    uo.workFolder = dir.file("work");
    Updater u(&op, uo);
    WriteWholeFile(u.settingsPath, "not a settings file\r\n");
    UpdateRequest request;
    request.port = o.portPath;
    EXPECT_EQ(u.timerStartTimer(request), status::kSettingsFileUnusable);
    EXPECT_THAT(op.Captions(), ElementsAre("Settings Error"));
    EXPECT_EQ(op.Of('T')[0].text, "Your Hendle is waiting in its firmware loader: an update of it was interrupted.\n"
                                  "Its settings file\n" + u.settingsPath + "\ncould not be read [Error -30].\n\n"
                                  "Nothing was changed on your Hendle. Run the updater with the working folder of "
                                  "the interrupted update, or contact Velmora for help.");
    EXPECT_EQ(simulator.Snapshot().erases, 0);
    EXPECT_EQ(simulator.Snapshot().state.mode, sim::Mode::Loader);
    EXPECT_EQ(ReadWholeFile(u.settingsPath), "not a settings file\r\n");
}

// A reader in its loader with a settings file but no record of the update (left by an earlier
// version of this program): the update resumes at the loader without any check or capture, with
// every status and milestone of that path, and brings the settings in the file back.
TEST(UpdaterWithSim, AResumeFromTheLoaderWithoutARecordUsesTheSettingsFileThere) {
    SimBench bench;
    sim::FaultOptions cut;
    cut.cutAtWrite = 40;
    bench.Start(cut);
    const nlohmann::json settings = bench.State().settings;
    UpdaterOptions uo;
    uo.workFolder = bench.Work();
    UpdateRequest request;
    request.port = bench.Port();
    {
        FakeOperator op;
        Updater u(&op, uo);
        EXPECT_LT(u.timerStartTimer(request), 0);
        ASSERT_EQ(std::remove(u.recordPath.c_str()), 0);
    }
    bench.PowerCycle();

    FakeOperator op;
    Updater u(&op, uo);
    ASSERT_EQ(u.timerStartTimer(request), status::kOk);
    EXPECT_TRUE(op.Captions().empty());
    EXPECT_EQ(bench.State().identity, "HQ 1.58");
    EXPECT_EQ(bench.State().settings, settings);

    std::vector<std::string> statuses;
    for (const auto& e : op.Of('S')) statuses.push_back(e.text);
    ASSERT_EQ(statuses.size(), 9u);
    EXPECT_THAT(std::vector<std::string>(statuses.begin(), statuses.end() - 1),
                ElementsAre("Connecting to Hendle...", "Starting the firmware loader...",
                            "Erasing firmware memory...", "Uploading new firmware code...",
                            "Restarting the Hendle, please wait...",
                            "Checking new firmware...", "Restoring settings...", "Erasing old data..."));
    EXPECT_THAT(statuses.back(),
                ::testing::MatchesRegex("Successfully updated firmware in [0-9]+ seconds\\."));

    // The milestones: answered +2, the loader at 6 and +2, one step per erase report, the upload
    // from 21, then 92 and three steps of 2 to 100.
    std::vector<int> p = op.Positions();
    p.erase(std::unique(p.begin(), p.end()), p.end());
    ASSERT_GE(p.size(), 12u);
    EXPECT_THAT(std::vector<int>(p.begin(), p.begin() + 5), ElementsAre(0, 2, 6, 8, 9));
    EXPECT_THAT(std::vector<int>(p.end() - 5, p.end()), ElementsAre(92, 94, 96, 98, 100));
    EXPECT_NE(std::find(p.begin(), p.end(), 21), p.end());
    EXPECT_FALSE(std::filesystem::exists(u.settingsPath));
    EXPECT_THAT(ReadWholeFile(u.errorsPath), HasSubstr("TovoBSL Host: Finished updating device in "));
}

}  // namespace

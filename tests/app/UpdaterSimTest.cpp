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
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::string kCaption = "Hendle Firmware Updater";

// A reader left in its loader by an update cut after the erase, and a settings file beside it that
// cannot be read back: the update resumes at the loader without any check or capture, ends well,
// and the file (the only copy of those settings) is kept and named instead of being deleted.
TEST(UpdaterWithSim, AResumedUpdateKeepsASettingsFileItCouldNotRestore) {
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
    u.portName = o.portPath;
    WriteWholeFile(u.settingsPath, "not a settings file\r\n");

    ASSERT_EQ(u.timerStartTimer(), status::kOk);
    EXPECT_EQ(simulator.Snapshot().state.identity, "HQ 1.58");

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

    EXPECT_THAT(op.Captions(), ElementsAre("Settings Error", "Settings File Kept"));
    EXPECT_EQ(op.Of('T')[0].text, "The " + kCaption + " failed to restore the settings for your Hendle.\n\n"
                                  "Please try again.\n\n[Error -30]");
    ASSERT_FALSE(u.keptSettingsPath.empty());
    EXPECT_FALSE(std::filesystem::exists(u.settingsPath));
    EXPECT_EQ(ReadWholeFile(u.keptSettingsPath), "not a settings file\r\n");
    EXPECT_EQ(op.Of('T')[1].text, "The " + kCaption + " could not write all the saved settings back to your "
                                  "Hendle.\nThe file that holds them was kept as:\n" + u.keptSettingsPath +
                                  "\n\nPlease check the settings of your Hendle against it.");
    EXPECT_EQ(op.Of('T')[1].value, kTellInformation);
    const std::string log = ReadWholeFile(u.errorsPath);
    EXPECT_THAT(log, HasSubstr("TovoBSL Host: Kept the settings file " + u.settingsPath + " as " +
                               u.keptSettingsPath + ": the settings were not all restored"));
    EXPECT_THAT(log, HasSubstr("TovoBSL Host: Finished updating device in "));
}

}  // namespace

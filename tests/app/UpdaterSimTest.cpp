// The workflow in this process against a simulated reader, where the operator's side can be
// asserted event by event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "bsl/BslStatus.h"
#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "firmware/Generator.h"
#include "session/SettingsCapture.h"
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
    SimBench bench;
    ASSERT_NO_FATAL_FAILURE(bench.Prepare([](sim::InstrumentState& s) { s.flash.EraseAll(); }));
    ASSERT_NO_FATAL_FAILURE(bench.Start());
    SimBench& simulator = bench;
    ASSERT_EQ(simulator.Snapshot().state.mode, sim::Mode::Loader);

    FakeOperator op;
    UpdaterOptions uo;
    uo.workFolder = bench.Work();
    Updater u(&op, uo);
    WriteWholeFile(u.settingsPath, "not a settings file\r\n");
    UpdateRequest request;
    request.port = bench.Port();
    EXPECT_EQ(u.timerStartTimer(request), status::update::kSettingsFileUnusable);
    EXPECT_THAT(op.Captions(), ElementsAre("Settings Error"));
    EXPECT_EQ(op.Of('T')[0].text, "Your Hendle is waiting in its firmware loader: an update of it was interrupted.\n"
                                  "Its settings file\n" + u.settingsPath + "\ncould not be read [Error -30].\n\n"
                                  "Nothing was changed on your Hendle. Run the updater with the working folder of "
                                  "the interrupted update, or contact Velmora for help.\n\n"
                                  // What it is left as follows; the unusable file is not offered as
                                  // the way on, and running again alone would not finish it.
                                  "Your Hendle has no working firmware now. Keep it connected and powered.");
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

    // The reader in its loader cannot show whose it is, so the settings file found without its
    // record is offered to the person, who picks it.
    FakeOperator op;
    op.picks = {0};
    Updater u(&op, uo);
    ASSERT_EQ(u.timerStartTimer(request), status::kOk);
    EXPECT_THAT(op.Captions(), ElementsAre("Unfinished Updates"));
    EXPECT_THAT(op.Of('C')[0].choices,
                ElementsAre("Hendle HQ2407135 (\"HQ-SIM7\"): the settings in Hendle.settings.txt, whose update record "
                            "is lost or damaged",
                            "None of these: leave it in its loader"));
    EXPECT_EQ(bench.State().identity, "HQ 1.58");
    EXPECT_EQ(bench.State().settings, settings);

    std::vector<std::string> statuses;
    for (const auto& e : op.Of('S')) statuses.push_back(e.text);
    ASSERT_EQ(statuses.size(), 10u);
    EXPECT_THAT(std::vector<std::string>(statuses.begin(), statuses.end() - 1),
                ElementsAre("Connecting to Hendle...",
                            "Finishing the interrupted update of Hendle HQ2407135 (\"HQ-SIM7\")...",
                            "Starting the firmware loader...",
                            "Erasing firmware memory...", "Uploading new firmware code...",
                            "Restarting the Hendle, please wait...",
                            "Checking new firmware...", "Restoring settings...", "Erasing old data..."));
    EXPECT_THAT(statuses.back(),
                ::testing::MatchesRegex("Successfully updated firmware in [0-9]+ seconds\\.\n"
                                        "Your Hendle now runs 1\\.58, and its settings were restored\\."));

    // The milestones: answered +2, the loader at 6 and +2, the erase's reports spread up to 21,
    // the upload from 21, then 92 and three steps of 2 to 100.
    std::vector<int> p = op.Positions();
    p.erase(std::unique(p.begin(), p.end()), p.end());
    ASSERT_GE(p.size(), 12u);
    EXPECT_THAT(std::vector<int>(p.begin(), p.begin() + 5), ElementsAre(0, 2, 6, 8, 9));
    EXPECT_THAT(std::vector<int>(p.end() - 5, p.end()), ElementsAre(92, 94, 96, 98, 100));
    EXPECT_NE(std::find(p.begin(), p.end(), 21), p.end());
    EXPECT_FALSE(std::filesystem::exists(u.settingsPath));
    EXPECT_THAT(ReadWholeFile(u.errorsPath), HasSubstr("TovoBSL Host: Finished updating device in "));
}

// Settings read from the instrument but not saved are a problem of this computer: the box keeps
// the usual text, then says where the file should have gone and why it could not, and the update
// stops in every mode instead of going on without settings it could have had.
TEST(UpdaterWithSim, SettingsThatCannotBeSavedStopTheUpdateAndSayWhy) {
    struct {
        bool factory;
        bool replaceFolder;  // the working folder becomes a file; else a folder takes the file's name
        int error;
        const char* words;
    } cases[] = {
        {false, true, ENOTDIR, "Not a directory"},
        {true, false, EISDIR, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        SimBench bench;
        bench.Start();
        const sim::InstrumentState before = bench.State();
        FakeOperator op;
        UpdaterOptions uo;
        uo.workFolder = bench.Work();
        uo.factory = c.factory;
        uo.logPath = bench.File("log.txt");
        Updater u(&op, uo);
        op.onEvent = [&](const FakeOperator::Event* e) {
            if (!e || e->what != 'S' || e->text != "Saving settings for this Hendle...") return;
            if (c.replaceFolder) {
                std::filesystem::remove_all(bench.Work());
                WriteWholeFile(bench.Work(), "in the way");
            } else {
                std::filesystem::create_directory(u.settingsPath);
            }
        };
        UpdateRequest request;
        request.port = bench.Port();
        EXPECT_EQ(u.timerStartTimer(request), -(status::kSystemErrorBase + c.error));
        // With the working folder gone, the update history in it could not be written either:
        // told once, after the failure.
        if (c.replaceFolder)
            EXPECT_THAT(op.Captions(), ElementsAre("Settings Error", "Update History"));
        else
            EXPECT_THAT(op.Captions(), ElementsAre("Settings Error"));
        EXPECT_EQ(op.Of('T')[0].text,
                  "This " + kCaption + " could not retrieve the settings from your Hendle.\nPlease try again or "
                  "contact Velmora for help.\n\nThe settings were read from your Hendle, but they could not be "
                  "saved to\n" + u.settingsPath + "\n(" + c.words + ").\nNothing on your Hendle was changed.");
        const sim::SimSnapshot snap = bench.Snapshot();
        EXPECT_EQ(snap.erases, 0);
        EXPECT_EQ(snap.state.mode, sim::Mode::Application);
        EXPECT_EQ(snap.state.identity, before.identity);
        EXPECT_EQ(snap.state.settings, before.settings);
        EXPECT_THAT(ReadWholeFile(bench.File("log.txt")),
                    HasSubstr("TovoBSL Host: Could not save the settings to " + u.settingsPath + " (error " +
                              std::to_string(c.error) + ")"));
    }
}

// A person who accepts the loss of a setting that could not be read loses that one alone: every
// setting that was read goes back.
TEST(UpdaterWithSim, GoingOnWithoutAnUnreadSettingLosesThatSettingAlone) {
    SimBench bench;
    // A contrast that does not read as a number.
    bench.Prepare([](sim::InstrumentState& s) { s.settings["contrast"] = "x5"; });
    const nlohmann::json before = bench.State().settings;
    bench.Start();
    FakeOperator op;
    op.answers = {true};
    UpdaterOptions uo;
    uo.workFolder = bench.Work();
    uo.rep = true;
    Updater u(&op, uo);
    UpdateRequest request;
    request.port = bench.Port();
    ASSERT_EQ(u.timerStartTimer(request), status::kOk);
    ASSERT_EQ(op.Of('A').size(), 1u);
    EXPECT_THAT(op.Of('A')[0].text, HasSubstr("could not read these settings from your Hendle:\n  device contrast\n"));
    EXPECT_THAT(op.Of('A')[0].text, HasSubstr("those settings are lost; the others are written back"));
    nlohmann::json after = bench.State().settings;
    EXPECT_NE(after["contrast"], before["contrast"]);
    after["contrast"] = before["contrast"];
    EXPECT_EQ(after, before);
}

// An instrument that falls silent as its loader is asked for is not one without a loader: the
// operator is sent to the cable and the power, and nothing has been erased.
TEST(UpdaterWithSim, AnInstrumentThatStopsAnsweringAtTheLoaderStartIsToldSo) {
    SimBench bench;
    sim::FaultOptions silent;
    silent.silenceAt = "boot";
    silent.silentLines = 100;
    bench.Start(silent);
    FakeOperator op;
    UpdaterOptions uo;
    uo.workFolder = bench.Work();
    Updater u(&op, uo);
    UpdateRequest request;
    request.port = bench.Port();
    EXPECT_EQ(u.timerStartTimer(request), status::bsl::kLoaderError);
    EXPECT_THAT(op.Captions(), ElementsAre("Firmware Loader Error"));
    EXPECT_EQ(op.Of('T')[0].text,
              "Your Hendle stopped answering when the " + kCaption + " asked it to start its firmware loader.\n"
              "Nothing on it has been erased yet.\n\nPlease check the cable and the power of your Hendle, then run "
              "the " + kCaption + " again.\n\nThe update of your Hendle stopped part way. Keep it connected and "
              "powered, and press Finish Update: the update finds where it stopped and finishes it. Its settings are saved "
              "in " + u.settingsPath + ".");
    EXPECT_EQ(bench.Snapshot().erases, 0);
    EXPECT_TRUE(u.bsl->loaderSilent);
    EXPECT_THAT(ReadWholeFile(u.errorsPath), HasSubstr("TovoBSL: BSLConnect failed to connect to device (error -112)"));
}

// Over a whole update of every family, with its own firmware file (the carried image for the
// reader), the bar only ever moves forward and ends full: the erase's reports, however many the
// family's flash makes, fit between the loader's start and the upload's 21, and the upload stays
// short of the check of the new firmware.
TEST(UpdaterWithSim, TheBarOnlyMovesForwardOverAWholeUpdateOfEveryFamily) {
    int updated = 0;
    bool reader = false;
    int loggers = 0;
    for (int type = kTypeFirst; type <= kTypeLast; ++type) {
        const std::string code = InstrumentTypeCode(type);
        SCOPED_TRACE(code);
        // Versions each family's checks accept.
        std::string oldVersion = "1.50";
        std::string newVersion = "1.58";
        if (type == kTypePmf || type == kTypeSkavo) oldVersion = "2.10", newVersion = "2.18";
        if (type == kTypePelmarClassic) oldVersion = "3.51", newVersion = "3.58";
        // A family this updater refuses at that version never reaches its loader.
        InstrumentTypeInfo info{};
        ParseVersionString((code + " " + oldVersion).c_str(), &info);
        if (!info.supported) continue;
        ++updated;
        reader = reader || type == kTypeHendle;
        loggers += IsLoggerRow(type);
        SimBench bench(code, oldVersion);
        bench.Start();
        FakeOperator op;
        op.answers = std::deque<bool>(8, true);
        UpdaterOptions uo;
        uo.workFolder = bench.Work();
        uo.rep = type != kTypeHendle;
        Updater u(&op, uo);
        if (type != kTypeHendle) {
            const std::string file = bench.File(code + " " + newVersion + ".txt");
            WriteWholeFile(file, fwgen::ToTiText(fwgen::MakeFamilyImage(type, newVersion)));
            ASSERT_EQ(u.OpenFirmwareFile(file), status::kOk);
        }
        UpdateRequest request;
        request.port = bench.Port();
        ASSERT_EQ(u.timerStartTimer(request), status::kOk) << ::testing::PrintToString(op.Captions());
        EXPECT_EQ(bench.State().identity, code + " " + newVersion);

        const std::vector<int> p = op.Positions();
        ASSERT_FALSE(p.empty());
        for (std::size_t i = 1; i < p.size(); ++i)
            ASSERT_GE(p[i], p[i - 1]) << "the bar went back at report " << i << ": "
                                      << ::testing::PrintToString(p);
        EXPECT_EQ(p.back(), 100);
        // The erase has its room before the upload's milestone, and used it.
        EXPECT_NE(std::find(p.begin(), p.end(), 8), p.end());
        EXPECT_NE(std::find(p.begin(), p.end(), 21), p.end());
        EXPECT_NE(std::find(p.begin(), p.end(), 92), p.end());
    }
    // The reader and loggers among them.
    EXPECT_TRUE(reader);
    EXPECT_GE(loggers, 1);
    EXPECT_GE(updated, 3);
}

// An instrument that runs newer firmware than the image: the question names both versions, is
// asked with Cancel as its default, and Cancel leaves the instrument as it was.
TEST(UpdaterWithSim, TheDowngradeQuestionNamesBothVersionsAndDefaultsToCancel) {
    SimBench bench("HQ", "1.60");
    bench.Start();
    FakeOperator op;
    op.answers = {false};
    UpdaterOptions uo;
    uo.workFolder = bench.Work();
    Updater u(&op, uo);
    UpdateRequest request;
    request.port = bench.Port();
    EXPECT_EQ(u.timerStartTimer(request), status::command::kCancelled);
    const std::vector<FakeOperator::Event> asked = op.Of('A');
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Newer Firmware");
    EXPECT_EQ(asked[0].text,
              "The firmware in your Hendle\nis newer than the version in this updater.\n\n"
              "Are you sure you want to load older firmware.\n\nYour Hendle runs 1.60; this updater loads 1.58.");
    EXPECT_TRUE(asked[0].cancelByDefault);
    EXPECT_EQ(bench.Snapshot().erases, 0);
    EXPECT_EQ(bench.State().identity, "HQ 1.60");
}

// One Enter too many after a success: the reader just updated, already on the image's version, is
// asked about before it is loaded again (Cancel the default, naming the data it erases), and
// Cancel leaves it exactly as it was, measurements included. The question comes again after a
// Cancel, and in an updater started afresh on the same station (its history remembers). Another
// reader is updated at once.
TEST(UpdaterWithSim, TheInstrumentJustUpdatedIsAskedAboutBeforeItIsLoadedAgain) {
    SimBench bench;
    bench.Start();
    FakeOperator op;
    UpdaterOptions uo;
    uo.workFolder = bench.Work();
    Updater u(&op, uo);
    UpdateRequest request;
    request.port = bench.Port();
    ASSERT_EQ(u.timerStartTimer(request), 1);
    bench.Edit([](sim::InstrumentState& s) { s.dataRecords = {"measured since the update"}; });
    bench.Start();
    const sim::InstrumentState before = bench.State();
    const int erases = bench.Snapshot().erases;

    op.events.clear();
    EXPECT_EQ(u.timerStartTimer(request), status::command::kCancelled);
    const std::vector<FakeOperator::Event> asked = op.Of('A');
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Update Again?");
    EXPECT_EQ(asked[0].text,
              "Your Hendle HQ2407135 was updated at this station and already runs 1.58.\n\nUpdate it again? Its "
              "firmware is loaded again, and the measurements stored in it are erased.");
    EXPECT_TRUE(asked[0].cancelByDefault);
    EXPECT_EQ(bench.Snapshot().erases, erases);
    EXPECT_EQ(StateText(bench.State()), StateText(before));

    // Cancelled once, asked again: the cancelled run does not make the station forget.
    op.events.clear();
    EXPECT_EQ(u.timerStartTimer(request), status::command::kCancelled);
    EXPECT_EQ(op.Of('A').size(), 1u);
    // A new updater on the same station (a window started afresh) knows it from the history.
    {
        FakeOperator fresh;
        Updater again(&fresh, uo);
        EXPECT_EQ(again.timerStartTimer(request), status::command::kCancelled);
        ASSERT_EQ(fresh.Of('A').size(), 1u);
        EXPECT_EQ(fresh.Of('A')[0].caption, "Update Again?");
    }
    EXPECT_EQ(bench.Snapshot().erases, erases);
    EXPECT_EQ(StateText(bench.State()), StateText(before));

    // Another reader on the same version: updated without the question.
    SimBench other("HQ", "1.58");
    other.Prepare([](sim::InstrumentState& s) { s.settings["serial_number"] = "HQ2407999"; });
    other.Start();
    op.events.clear();
    request.port = other.Port();
    EXPECT_EQ(u.timerStartTimer(request), 1);
    for (const FakeOperator::Event& e : op.Of('A')) EXPECT_NE(e.caption, "Update Again?");
}

}  // namespace

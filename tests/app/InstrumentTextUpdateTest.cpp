// Whole updates of instruments whose own text is awkward, judged by the simulated instrument's
// whole state: every value comes back byte for byte in every answer form the instrument may use,
// and a value the command line cannot carry is put to the operator before anything changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Updater.h"
#include "app/UpdateStatus.h"
#include "app/WorkflowTexts.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "firmware/Generator.h"
#include "protocol/CommandStatus.h"
#include "sim/State.h"
#include "sim/Variant.h"
#include "tests/app/FakeOperator.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateChanges.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Texts past our old buffer sizes, with blanks at their ends, quotes, a ">" and a "%".
void HoldAwkwardTexts(sim::InstrumentState& s) {
    s.settings["name"] = " B\"7 >% ";  // 8 characters, blanks at both ends
    s.settings["adc15"] = " 15 \"cal\" > 1.0021 = 100% ";
    s.settings["calibration"][0] = std::string(150, '7') + " mineral, 22 chars on";  // 172 characters
    s.settings["calibration"][1] = "  1 0.9874 0.0102 organic  ";
}

struct UpdateRun {
    int32_t result = 0;
    FakeOperator op;
    UpdateResult last;
    std::string log;  // the diagnostic log after the run
};

void Update(SimBench& bench, UpdateRun& run, const std::string& family, const std::string& newVersion,
            const std::vector<std::string>& giveUp = {}) {
    UpdaterOptions uo;
    uo.workFolder = bench.Work();
    uo.rep = family != "HQ";
    Updater u(&run.op, uo);
    if (family != "HQ") {
        const std::string file = bench.File(family + " " + newVersion + ".txt");
        WriteWholeFile(file, fwgen::ToTiText(fwgen::MakeFamilyImage(FindInstrumentTypeByCode(family.c_str()), newVersion)));
        ASSERT_EQ(u.OpenFirmwareFile(file), status::kOk);
    }
    UpdateRequest request;
    request.port = bench.Port();
    request.giveUpSettings = giveUp;
    run.result = u.timerStartTimer(request);
    run.last = u.LastResult();
    run.log = ReadWholeFile(u.errorsPath);
}

struct FormCase {
    const char* name;
    sim::Variant variant;
};

sim::Variant Wide(sim::ReplyFraming framing, bool paced) {
    sim::Variant v;
    v.framing = framing;
    v.pacing.paced = paced;
    v.pacing.seed = 7;
    v.capacity = sim::TextCapacity::Wide;
    return v;
}

class AwkwardTexts : public ::testing::TestWithParam<FormCase> {};

TEST_P(AwkwardTexts, ComeBackByteForByte) {
    SimBench bench("HQ", "1.50");
    bench.SetVariant(GetParam().variant);
    bench.Prepare(HoldAwkwardTexts);
    sim::InstrumentState before = bench.State();
    bench.Start();
    UpdateRun run;
    Update(bench, run, "HQ", "1.58");
    EXPECT_EQ(run.result, status::kOk);
    sim::InstrumentState after = bench.State();
    EXPECT_EQ(after.identity, "HQ 1.58");
    EXPECT_EQ(after.settings, updatechanges::SettingsAfterUpdate("HQ", before.settings, after.settings));
    EXPECT_EQ(after.settings["name"], " B\"7 >% ");
    EXPECT_EQ(after.settings["calibration"][0], before.settings["calibration"][0]);
    // Nothing was asked: every value could be carried.
    EXPECT_TRUE(run.op.Of('A').empty()) << run.op.Of('A')[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AwkwardTexts,
    ::testing::Values(FormCase{"CrAnswersWhole", Wide({sim::LineBreak::Cr, sim::LineBreak::Cr}, false)},
                      FormCase{"CrLfLeadCrCloseInPieces", Wide({sim::LineBreak::CrLf, sim::LineBreak::Cr}, true)},
                      FormCase{"CrLfBoth", Wide({sim::LineBreak::CrLf, sim::LineBreak::CrLf}, false)},
                      // A line ended CR LF, then the prompt after a CR: the value ends at the line end.
                      FormCase{"CrLfThenCrBeforeThePrompt", Wide({sim::LineBreak::Cr, sim::LineBreak::CrLfCr}, false)},
                      FormCase{"CrLfLeadCrLfThenCrInPieces", Wide({sim::LineBreak::CrLf, sim::LineBreak::CrLfCr}, true)}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// A Skavo whose location holds letters outside ASCII: asked at the capture, an operator who says
// no (as --yes does) leaves the instrument exactly as it was; one who says yes gets the update,
// every other setting back, and a success that names the location as not written back, never
// "Gewchshaus Sd".
TEST(NotCarriableText, IsAskedBeforeAnythingChangesAndNeverWrittenChanged) {
    SimBench bench("SKVA", "2.10");
    bench.Prepare([](sim::InstrumentState& s) { s.settings["location"] = "Gew\xC3\xA4" "chshaus S\xC3\xBC" "d"; });
    const sim::InstrumentState before = bench.State();
    bench.Start();

    UpdateRun refused;
    refused.op.answers = {false};
    Update(bench, refused, "SKVA", "2.18");
    EXPECT_EQ(refused.result, status::command::kCancelled);
    // The result names the instrument it stopped at, as the history entry does.
    EXPECT_EQ(refused.last.instrument.serialNumber, before.settings.value("serial_number", std::string()));
    EXPECT_FALSE(refused.last.instrument.serialNumber.empty());
    ASSERT_EQ(refused.op.Of('A').size(), 1u);
    EXPECT_EQ(refused.op.Of('A')[0].caption, kSettingsNotCarriedCaption);
    EXPECT_THAT(refused.op.Of('A')[0].text, HasSubstr("location (it holds the letter '\xC3\xA4')"));
    EXPECT_EQ(bench.Snapshot().erases, 0);
    EXPECT_EQ(bench.State().identity, before.identity);
    EXPECT_EQ(bench.State().settings, before.settings);

    UpdateRun accepted;
    accepted.op.answers = {true};
    Update(bench, accepted, "SKVA", "2.18");
    EXPECT_EQ(accepted.result, status::kOk);
    sim::InstrumentState after = bench.State();
    EXPECT_EQ(after.identity, "SKVA 2.18");
    nlohmann::json expected = updatechanges::SettingsAfterUpdate("SKVA", before.settings, after.settings);
    // The location is as the new firmware set it: never a copy with its letters dropped.
    const nlohmann::json location = after.settings.value("location", nlohmann::json());
    EXPECT_NE(location, before.settings.at("location"));
    EXPECT_EQ(location.dump().find("Gewchshaus"), std::string::npos);
    if (location.is_null())
        expected.erase("location");
    else
        expected["location"] = location;
    EXPECT_EQ(after.settings, expected);
    const std::vector<FakeOperator::Event> said = accepted.op.Of('S');
    ASSERT_FALSE(said.empty());
    EXPECT_THAT(said.back().text, HasSubstr("could not be written back"));
    EXPECT_THAT(said.back().text, HasSubstr("location (it holds the letter '\xC3\xA4')"));
}

// A line controller agrees to lose exactly the settings it names: the update goes on without a
// question only when every setting in question is named; naming another changes nothing.
TEST(NotCarriableText, IsGivenUpWithoutAQuestionOnlyWhenNamed) {
    const struct {
        std::vector<std::string> named;
        bool updates;
    } cases[] = {{{"name"}, false}, {{" Location "}, true}, {{"name", "location"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.named));
        SimBench bench("SKVA", "2.10");
        bench.Prepare([](sim::InstrumentState& s) { s.settings["location"] = "Gew\xC3\xA4" "chshaus"; });
        const sim::InstrumentState before = bench.State();
        bench.Start();
        UpdateRun run;
        run.op.answers = {false};  // a script's --yes never agrees
        Update(bench, run, "SKVA", "2.18", c.named);
        EXPECT_EQ(run.op.Of('A').empty(), c.updates);
        if (c.updates) {
            EXPECT_EQ(run.result, status::kOk);
            EXPECT_EQ(bench.State().identity, "SKVA 2.18");
            EXPECT_THAT(run.log, HasSubstr("The location is given up as asked"));
        } else {
            EXPECT_EQ(run.result, status::command::kCancelled);
            EXPECT_EQ(bench.State().settings, before.settings);
        }
    }
}

// What the operator agrees to lose is exactly what is lost. A name longer than the 8 characters
// an instrument's name check takes, and a calibration record holding a byte the command line cannot
// carry (with the records after it, which cannot go back to their places past a gap), are asked
// about before anything changes; accepted, every other setting comes back, the records before the
// given-up one included, and the success names exactly what was not written back.
TEST(GivenUpSettings, AreExactlyTheOnesNamedAndTheOthersComeBack) {
    const struct {
        const char* name;
        void (*hold)(sim::InstrumentState&);
        std::vector<const char*> named;      // in the question and the success, with their reasons
        std::vector<const char*> notNamed;
        std::vector<std::string> givenUpKeys;  // the settings' paths the new firmware decides
    } cases[] = {
        {"a name longer than 8",
         [](sim::InstrumentState& s) { s.settings["name"] = "Reader at Bay 7"; },
         {"name (it is longer than the 8 characters"},
         {"calibration record"},
         {"/name"}},
        {"one calibration record, and those after it",
         [](sim::InstrumentState& s) { s.settings["calibration"][1] = "1 0.9874 0.0102 \xC3\xA9tang"; },
         {"calibration record 1 (it holds the letter '\xC3\xA9')",
          "calibration record 2 (it comes after the calibration record 1",
          "calibration record 3 (it comes after the calibration record 1"},
         {"calibration record 0", "name"},
         {"/calibration/1", "/calibration/2", "/calibration/3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimBench bench("HQ", "1.50");
        bench.Prepare(c.hold);
        const sim::InstrumentState before = bench.State();
        bench.Start();

        UpdateRun refused;
        refused.op.answers = {false};
        Update(bench, refused, "HQ", "1.58");
        EXPECT_EQ(refused.result, status::command::kCancelled);
        ASSERT_EQ(refused.op.Of('A').size(), 1u);
        EXPECT_EQ(refused.op.Of('A')[0].caption, kSettingsNotCarriedCaption);
        for (const char* named : c.named) EXPECT_THAT(refused.op.Of('A')[0].text, HasSubstr(named));
        for (const char* other : c.notNamed) EXPECT_THAT(refused.op.Of('A')[0].text, Not(HasSubstr(other)));
        EXPECT_EQ(bench.Snapshot().erases, 0);
        EXPECT_EQ(bench.State().settings, before.settings);

        UpdateRun accepted;
        accepted.op.answers = {true};
        Update(bench, accepted, "HQ", "1.58");
        EXPECT_EQ(accepted.result, status::kOk);
        EXPECT_EQ(accepted.last.exitStatus, kExitUpdated);
        sim::InstrumentState after = bench.State();
        EXPECT_EQ(after.identity, "HQ 1.58");
        // Every setting as before, bar what an update changes and what was given up, which is as
        // the new firmware left it.
        nlohmann::json expected = updatechanges::SettingsAfterUpdate("HQ", before.settings, after.settings);
        const nlohmann::json flatAfter = after.settings.flatten();
        nlohmann::json flatExpected = expected.flatten();
        for (const std::string& key : c.givenUpKeys) {
            flatExpected.erase(key);
            if (flatAfter.contains(key)) flatExpected[key] = flatAfter[key];
        }
        EXPECT_EQ(flatAfter, flatExpected);
        const std::vector<FakeOperator::Event> said = accepted.op.Of('S');
        ASSERT_FALSE(said.empty());
        for (const char* named : c.named) EXPECT_THAT(said.back().text, HasSubstr(named));
    }
}

// A value the new firmware will not take (a calibration record longer than its line editor keeps)
// is written, read back the same other way each time, and the update ends done, telling the
// record, its saved value, what the instrument holds and the file that keeps it: never "run again",
// which would meet the same refusal. Every other setting is back.
TEST(RefusedSetting, EndsTheUpdateDoneAndToldNeverRunAgain) {
    SimBench bench("HQ", "1.50");
    const std::string longRecord = "0 " + std::string(296, '7') + " x";  // 300 characters
    bench.Prepare([&](sim::InstrumentState& s) { s.settings["calibration"][0] = longRecord; });
    const sim::InstrumentState before = bench.State();
    bench.Start();

    UpdateRun run;
    Update(bench, run, "HQ", "1.58");
    EXPECT_EQ(run.result, status::update::kSettingsRefused);
    EXPECT_EQ(run.last.outcome, UpdateOutcome::SettingsRefused);
    EXPECT_EQ(run.last.exitStatus, kExitFailed);
    EXPECT_EQ(run.last.state, InstrumentState::Updated);
    EXPECT_TRUE(run.last.wayOn.empty()) << run.last.wayOn;
    const sim::InstrumentState after = bench.State();
    EXPECT_EQ(after.identity, "HQ 1.58");
    nlohmann::json flatAfter = after.settings.flatten();
    nlohmann::json flatExpected = updatechanges::SettingsAfterUpdate("HQ", before.settings, after.settings).flatten();
    for (const char* key : {"/calibration/0", "/calibration/1", "/calibration/2", "/calibration/3"}) {
        flatExpected.erase(key);
        flatAfter.erase(key);
    }
    EXPECT_EQ(flatAfter, flatExpected);
    // Once the message is closed, the status line still says so.
    ASSERT_FALSE(run.op.Of('S').empty());
    EXPECT_EQ(run.op.Of('S').back().text, "Your Hendle runs its new firmware. Settings Not Taken Back: see the log.");
    const std::vector<FakeOperator::Event> told = run.op.Of('T');
    ASSERT_FALSE(told.empty());
    const std::string text = told.back().text;
    // A long value is quoted by its start and its length: the kept file below holds it whole.
    EXPECT_THAT(text, HasSubstr("calibration record 0: saved as \"" + longRecord.substr(0, 40) + "\u2026\" (300 characters)"));
    // The records after it cannot go to their places past the gap: they are told too.
    EXPECT_THAT(text, HasSubstr("calibration record 3: saved as \"3 0.9533 0.0007 potting mix\", it holds nothing now"));
    EXPECT_THAT(text, Not(HasSubstr("run the same")));
    // The saved settings are kept in a file of their own; the update's record is gone.
    std::string keptPath;
    for (const auto& entry : std::filesystem::directory_iterator(bench.Work())) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name, "Hendle.update.txt");
        if (name.rfind("Hendle.settings", 0) == 0 && name != "Hendle.settings.txt") keptPath = entry.path().string();
    }
    ASSERT_FALSE(keptPath.empty());
    EXPECT_THAT(text, HasSubstr(keptPath));
    EXPECT_THAT(ReadWholeFile(keptPath), HasSubstr(longRecord));
}

}  // namespace

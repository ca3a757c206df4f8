// Whole updates of instruments whose own text is awkward, judged by the simulated instrument's
// whole state: every value comes back byte for byte in every answer form the instrument may use,
// and a value the command line cannot carry is put to the operator before anything changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "app/Updater.h"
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

namespace {

// Texts past our old buffer sizes, with blanks at their ends, quotes, a ">" and a "%".
void HoldAwkwardTexts(sim::InstrumentState& s) {
    s.settings["name"] = "Reader at Bay 7";  // 15 characters where 8 were kept
    s.settings["adc15"] = " 15 \"cal\" > 1.0021 = 100% ";
    s.settings["calibration"][0] = std::string(150, '7') + " mineral, 22 chars on";  // 172 characters
    s.settings["calibration"][1] = "  1 0.9874 0.0102 organic  ";
}

struct UpdateRun {
    int32_t result = 0;
    FakeOperator op;
    UpdateResult last;
};

void Update(SimBench& bench, UpdateRun& run, const std::string& family, const std::string& newVersion) {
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
    run.result = u.timerStartTimer(request);
    run.last = u.LastResult();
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
    EXPECT_EQ(after.settings["name"], "Reader at Bay 7");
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

}  // namespace

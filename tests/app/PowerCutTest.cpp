// Power lost at every point of an update, and a noisy line: whatever happens to the first run, a
// plain rerun of the same update leaves the reader on the new image with good code, exactly the
// settings it had before, its data erased, and success reported once. The workflow runs in this
// process against the simulated reader; a cut ends the simulator as a power loss would, and the
// next start powers the same instrument up from its state file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/UpdateRecord.h"
#include "app/Updater.h"
#include "core/Status.h"
#include "tests/app/FakeOperator.h"
#include "tests/app/FinishedUpdate.h"
#include "tests/support/SimBench.h"

namespace {

// Where the points fall in an update of the reader from 1.50 to the carried 1.58, counted on a
// clean run: its application commands (the capture reads each value twice and the restore reads
// each setting back), its erase commands (the first erases the information memory) and its 295
// writes. CountsOfACleanUpdate checks them, so a change of the workflow cannot quietly move a cut
// out of the stage it is meant for.
constexpr int kFirstCaptureCommand = 4;
constexpr int kLastCaptureCommand = 30;
constexpr int kLoaderStartCommand = 31;
constexpr int kReconnectCommand = 32;
constexpr int kCodeCheckCommand = 33;
constexpr int kFirstRestoreCommand = 34;
constexpr int kLastRestoreCommand = 60;
constexpr int kClockCommand = 61;
constexpr int kDataEraseCommand = 62;
constexpr int kErases = 240;
constexpr int kWrites = 295;

struct CutPoint {
    const char* name;
    sim::FaultOptions faults;
};

sim::FaultOptions Command(int n) {
    sim::FaultOptions f;
    f.cutAtCommand = n;
    return f;
}
sim::FaultOptions Erase(int n) {
    sim::FaultOptions f;
    f.cutAtErase = n;
    return f;
}
sim::FaultOptions Write(int n) {
    sim::FaultOptions f;
    f.cutAtWrite = n;
    return f;
}
sim::FaultOptions Restart() {
    sim::FaultOptions f;
    f.cutAtRestart = 1;
    return f;
}

void PrintTo(const CutPoint& p, std::ostream* os) { *os << p.name; }

struct Outcome {
    int32_t result = 0;
    int successes = 0;
    std::vector<std::string> captions;
    std::vector<std::vector<std::string>> offered;  // the choices of each question which update to finish
};

// pick: the choice the person makes when asked which unfinished update is the instrument's.
Outcome Update(const SimBench& bench, int pick = -1) {
    FakeOperator op;  // no answers: any question would be answered Cancel and fail the run
    if (pick >= 0) op.picks = {pick};
    UpdaterOptions options;
    options.workFolder = bench.Work();
    Updater u(&op, options);
    UpdateRequest request;
    request.port = bench.Port();
    Outcome out;
    out.result = u.timerStartTimer(request);
    for (const auto& e : op.Of('S'))
        out.successes += e.text.rfind("Successfully updated firmware in ", 0) == 0;
    out.captions = op.Captions();
    for (const auto& e : op.Of('C')) out.offered.push_back(e.choices);
    if (std::getenv("HENDLE_TEST_LOG")) std::fprintf(stderr, "%s\n", ReadWholeFile(u.errorsPath).c_str());
    return out;
}

TEST(PowerCut, CountsOfACleanUpdate) {
    SimBench bench;
    bench.Start();
    FakeOperator op;
    UpdaterOptions options;
    options.workFolder = bench.Work();
    Updater u(&op, options);
    std::map<std::string, int> commandsAt;
    op.onEvent = [&](const FakeOperator::Event* e) {
        if (e && e->what == 'S') commandsAt[e->text] = bench.Snapshot().commands;
    };
    UpdateRequest request;
    request.port = bench.Port();
    ASSERT_EQ(u.timerStartTimer(request), status::kOk);
    if (std::getenv("HENDLE_TEST_LOG")) std::fprintf(stderr, "%s\n", ReadWholeFile(u.errorsPath).c_str());
    const sim::SimSnapshot s = bench.Snapshot();
    EXPECT_EQ(commandsAt["Saving settings for this Hendle..."], kFirstCaptureCommand - 1);
    EXPECT_EQ(commandsAt["Starting the firmware loader..."], kLastCaptureCommand);
    EXPECT_EQ(commandsAt["Erasing firmware memory..."], kLoaderStartCommand);
    EXPECT_EQ(commandsAt["Checking new firmware..."], kReconnectCommand);
    EXPECT_EQ(commandsAt["Restoring settings..."], kCodeCheckCommand);
    EXPECT_EQ(commandsAt["Erasing old data..."], kClockCommand);
    EXPECT_EQ(kFirstRestoreCommand, kCodeCheckCommand + 1);
    EXPECT_EQ(kLastRestoreCommand, kClockCommand - 1);
    EXPECT_EQ(s.commands, kDataEraseCommand);
    EXPECT_EQ(s.erases, kErases);
    EXPECT_EQ(s.writes, kWrites);
}

class PowerCutAt : public ::testing::TestWithParam<CutPoint> {};

TEST_P(PowerCutAt, APlainRerunFinishesTheUpdateWithTheSettingsItHadBefore) {
    SimBench bench;
    bench.Start(GetParam().faults);
    const nlohmann::json settings = bench.State().settings;
    const Outcome first = Update(bench);
    ASSERT_TRUE(bench.Snapshot().cut) << "the power was never cut";
    EXPECT_LT(first.result, 0);

    // An instrument in its loader, or one whose serial number the update erased, cannot show whose
    // it is: the person says so by picking the one update offered, this reader's.
    bench.PowerCycle();
    const Outcome second = Update(bench, 0);
    EXPECT_EQ(second.result, status::kOk) << ::testing::PrintToString(second.captions);
    for (const std::string& caption : second.captions)
        EXPECT_EQ(caption, "Unfinished Updates")
            << "the rerun had to say more";
    for (const auto& choices : second.offered) {
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_THAT(choices[0], ::testing::HasSubstr("Hendle HQ2407135 (\"HQ-SIM7\")"));
        EXPECT_THAT(choices[1], ::testing::StartsWith("None of these"));
    }
    EXPECT_EQ(first.successes + second.successes, 1);
    ExpectFinishedUpdate(bench, settings);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStage, PowerCutAt,
    ::testing::Values(
        CutPoint{"CaptureFirstRead", Command(kFirstCaptureCommand)},
        CutPoint{"CaptureMiddle", Command((kFirstCaptureCommand + kLastCaptureCommand) / 2)},
        CutPoint{"CaptureLastRead", Command(kLastCaptureCommand)},
        CutPoint{"LoaderStart", Command(kLoaderStartCommand)},
        CutPoint{"InformationErase", Erase(1)},
        CutPoint{"FirstFlashErase", Erase(2)},
        CutPoint{"MiddleFlashErase", Erase(kErases / 2)},
        CutPoint{"LastFlashErase", Erase(kErases)},
        CutPoint{"UploadTenth1", Write(kWrites * 1 / 10)},
        CutPoint{"UploadTenth2", Write(kWrites * 2 / 10)},
        CutPoint{"UploadTenth3", Write(kWrites * 3 / 10)},
        CutPoint{"UploadTenth4", Write(kWrites * 4 / 10)},
        CutPoint{"UploadTenth5", Write(kWrites * 5 / 10)},
        CutPoint{"UploadTenth6", Write(kWrites * 6 / 10)},
        CutPoint{"UploadTenth7", Write(kWrites * 7 / 10)},
        CutPoint{"UploadTenth8", Write(kWrites * 8 / 10)},
        CutPoint{"UploadTenth9", Write(kWrites * 9 / 10)},
        CutPoint{"UploadLastWrite", Write(kWrites)},
        CutPoint{"Restart", Restart()},
        CutPoint{"RestartWait", Command(kReconnectCommand)},
        CutPoint{"CodeCheck", Command(kCodeCheckCommand)},
        CutPoint{"RestoreFirst", Command(kFirstRestoreCommand)},
        CutPoint{"RestoreMiddle", Command((kFirstRestoreCommand + kLastRestoreCommand) / 2)},
        CutPoint{"RestoreLast", Command(kLastRestoreCommand)},
        CutPoint{"Clock", Command(kClockCommand)},
        CutPoint{"DataErase", Command(kDataEraseCommand)}),
    [](const ::testing::TestParamInfo<CutPoint>& info) { return std::string(info.param.name); });

// Line noise at one byte in 10,000 both ways: an update goes through the protocol's retries, or
// fails and is finished by a clean rerun; it never reports success with a wrong image or wrong
// settings.
class NoisyLine : public ::testing::TestWithParam<int> {};

TEST_P(NoisyLine, EndsRightOrIsFinishedByACleanRerun) {
    for (int i = 0; i < 5; ++i) {
        const uint64_t seed = static_cast<uint64_t>(GetParam() * 5 + i + 1);
        SCOPED_TRACE("seed " + std::to_string(seed));
        SimBench bench;
        sim::SimOptions options = bench.Options();
        options.faults.noiseRate = 1e-4;
        options.faults.noiseSeed = seed;
        bench.Start(options);
        const nlohmann::json settings = bench.State().settings;
        const Outcome first = Update(bench);
        const sim::SimSnapshot seen = bench.Snapshot();
        EXPECT_GT(seen.noisyIn + seen.noisyOut, 0u) << "the line was never noisy";
        std::printf("seed %llu: %llu and %llu bytes hit; first run %d %s\n", static_cast<unsigned long long>(seed),
                    static_cast<unsigned long long>(seen.noisyIn), static_cast<unsigned long long>(seen.noisyOut),
                    first.result, ::testing::PrintToString(first.captions).c_str());
        if (first.result == status::kOk) {
            ExpectFinishedUpdate(bench, settings);
            continue;
        }
        bench.PowerCycle();
        const Outcome second = Update(bench, 0);  // the person picks this reader's update, if asked
        EXPECT_EQ(second.result, status::kOk) << ::testing::PrintToString(second.captions);
        ExpectFinishedUpdate(bench, settings);
    }
}

INSTANTIATE_TEST_SUITE_P(TwentySeeds, NoisyLine, ::testing::Values(0, 1, 2, 3));

}  // namespace

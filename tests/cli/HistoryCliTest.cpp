// --history and --restore-settings on the command line, against the simulated reader on a line
// in memory: the table and the events people and scripts read, and settings written back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "archive/SettingsArchive.h"
#include "cli/Cli.h"
#include "sim/State.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

CliResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "hendle-cli");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    const int status = CliMain(static_cast<int>(args.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

TEST(HistoryOnTheCommandLine, PrintsUpdatesNewestFirstAndNeverASecret) {
    SimBench bench;
    bench.Start();
    const std::string work = bench.Work();
    ASSERT_EQ(Cli({"--port", bench.Port(), "--work-folder", work, "--yes"}).status, 0);

    // A modem's password and key, archived by another station of the line.
    ArchiveStatus status;
    std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(work + "/" + kArchiveFileName, &status);
    ASSERT_TRUE(archive) << status.detail;
    ArchiveEntry orlan;
    orlan.family = "Orlan";
    orlan.serialNumber = "ORLN-2020-17";
    orlan.startedAt = "2020-05-01 10:00:00";
    orlan.settings = ReadWholeFile(HENDLE_GOLDEN_ORLAN);
    orlan.outcome = "updated";
    ASSERT_TRUE(archive->Begin(&orlan).ok());
    archive.reset();

    const CliResult table = Cli({"--history", "--work-folder", work});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("Started (UTC)"));
    const std::size_t hendle = table.out.find("HQ2407135");
    const std::size_t older = table.out.find("ORLN-2020-17");
    ASSERT_NE(hendle, std::string::npos);
    ASSERT_NE(older, std::string::npos);
    EXPECT_LT(hendle, older);
    EXPECT_THAT(table.out, HasSubstr("1.50 -> 1.58"));
    EXPECT_THAT(table.out, Not(HasSubstr("s3cret")));

    const CliResult one = Cli({"--history", "ORLN-2020-17", "--work-folder", work, "--events", "json"});
    EXPECT_EQ(one.status, 0) << one.err;
    std::istringstream lines(one.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const nlohmann::json event = nlohmann::json::parse(line);
        ASSERT_EQ(event["event"], "history");
        EXPECT_EQ(event["serial"], "ORLN-2020-17");
        const auto settings = event["settings"].get<std::vector<std::string>>();
        EXPECT_THAT(settings, ::testing::Contains("passwd=***"));
        EXPECT_THAT(settings, ::testing::Contains("authkey=***"));
        EXPECT_THAT(settings, ::testing::Contains("apn=internet.example"));
        ++count;
    }
    EXPECT_EQ(count, 1);
    EXPECT_THAT(one.out, Not(HasSubstr("s3cret")));
    EXPECT_THAT(one.out, Not(HasSubstr("0123456789ABCDEF0123456789ABCDEF")));
}

TEST(HistoryOnTheCommandLine, RestoreSettingsWritesTheNewestBackAfterAsking) {
    SimBench bench;
    bench.Start();
    const std::string work = bench.Work();
    ASSERT_EQ(Cli({"--port", bench.Port(), "--work-folder", work, "--yes"}).status, 0);
    const nlohmann::json updated = bench.State().settings;

    bench.Stop();
    sim::InstrumentState state;
    std::string error;
    ASSERT_GT(sim::LoadStateFile(bench.StatePath(), &state, &error), 0) << error;
    state.settings["name"] = "CHANGED";
    ASSERT_GT(sim::SaveStateFile(state, bench.StatePath(), &error), 0) << error;
    bench.PowerCycle();

    // Without a person or --yes nothing is written.
    const CliResult unanswered = Cli({"--port", bench.Port(), "--work-folder", work, "--restore-settings"});
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_EQ(bench.State().settings["name"], "CHANGED");

    const CliResult restored = Cli({"--port", bench.Port(), "--work-folder", work, "--restore-settings", "--yes"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_THAT(restored.out, HasSubstr("were written back to your Hendle serial number HQ2407135"));
    EXPECT_EQ(bench.State().settings, updated);
}

}  // namespace

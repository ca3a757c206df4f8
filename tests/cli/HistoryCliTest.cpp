// --history and --restore-settings on the command line, against the simulated reader on a line
// in memory: the table and the events people and scripts read, and settings written back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/UpdateRecord.h"
#include "archive/SettingsArchive.h"
#include "cli/Cli.h"
#include "core/InstrumentTypes.h"
#include "core/Text.h"
#include "firmware/Generator.h"
#include "sim/Instrument.h"
#include "sim/State.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"
#include "web/Feedback.h"
#include "tests/cli/RunCli.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

CliRun Cli(std::vector<std::string> args) { return RunArgs(std::move(args)); }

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

    const CliRun table = Cli({"--history", "--work-folder", work});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("Started (UTC)"));
    // Newest is the last written: the Orlan's entry, though its station's clock said 2020.
    const std::size_t hendle = table.out.find("HQ2407135");
    const std::size_t older = table.out.find("ORLN-2020-17");
    ASSERT_NE(hendle, std::string::npos);
    ASSERT_NE(older, std::string::npos);
    EXPECT_LT(older, hendle);
    EXPECT_THAT(table.out, HasSubstr("1.50 -> 1.58"));
    EXPECT_THAT(table.out, Not(HasSubstr("s3cret")));

    const CliRun one = Cli({"--history", "ORLN-2020-17", "--work-folder", work, "--events", "json"});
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
    const CliRun unanswered = Cli({"--port", bench.Port(), "--work-folder", work, "--restore-settings"});
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_EQ(bench.State().settings["name"], "CHANGED");

    const CliRun restored = Cli({"--port", bench.Port(), "--work-folder", work, "--restore-settings", "--yes"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_THAT(restored.out, HasSubstr("were written back to your Hendle serial number HQ2407135"));
    EXPECT_EQ(bench.State().settings, updated);
}

// The instrument falls silent while the archived settings are written back: the run says it
// stopped answering (not that the settings were refused), that some may be on it and some not,
// and exits 1; connected again, the same command writes them all back.
TEST(HistoryOnTheCommandLine, RestoreSettingsCutShortBySilenceIsToldAsSuch) {
    SimBench bench;
    bench.Start();
    const std::string work = bench.Work();
    ASSERT_EQ(Cli({"--port", bench.Port(), "--work-folder", work, "--yes"}).status, 0);
    const nlohmann::json updated = bench.State().settings;
    bench.Edit([](sim::InstrumentState& s) { s.settings["name"] = "CHANGED"; });
    sim::FaultOptions silent;
    silent.silenceAt = "set -";
    silent.silentLines = 100000;
    bench.Start(silent);

    const CliRun cut =
        Cli({"--port", bench.Port(), "--work-folder", work, "--restore-settings", "--yes", "--events", "json"});
    EXPECT_EQ(cut.status, 1) << cut.out << cut.err;
    nlohmann::json event;
    std::istringstream lines(cut.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '{' && nlohmann::json::parse(line)["event"] == "restore")
            event = nlohmann::json::parse(line);
    ASSERT_FALSE(event.is_null()) << cut.out;
    EXPECT_EQ(event["outcome"], "failed");
    EXPECT_EQ(event["failure"], "stopped-answering");
    EXPECT_EQ(event["instrument_state"], "unknown");

    bench.PowerCycle();
    const CliRun again = Cli({"--port", bench.Port(), "--work-folder", work, "--restore-settings", "--yes"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(bench.State().settings, updated);
}

// An instrument's name as a prank or a fault might give it: a screen clear, a carriage return, a
// line feed, a tab, a lone CSI byte, and letters of a language other than English.
const std::string kWildName = "\x1B[2J\rA\nB\tC\x9B" "D Gew\xC3\xA4" "chshaus S\xC3\xBC" "d";
// The same, as the operator sees it.
const std::string kWildNameShown = "\\x1B[2J\\rA\\nB\\tC\\x9BD Gew\xC3\xA4" "chshaus S\xC3\xBC" "d";

// The control characters in text that a terminal would act on: everything of C0 but line feeds
// and tabs, DEL, and the bytes of C1 (raw, or as UTF-8).
std::string ControlsIn(const std::string& text) {
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c1) {
            found += "[" + std::to_string(c) + " at " + std::to_string(i) + "]";
        }
    }
    return found;
}

// The update record an interrupted update left in folder (or under it).
std::string RecordUnder(const std::string& folder) {
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = file.path().filename().string();
        if (name.find(".update.") != std::string::npos && name.size() > 4 && name.substr(name.size() - 4) == ".txt")
            return file.path().string();
    }
    return {};
}

}  // namespace

// What an instrument or a record calls itself reaches the terminal shown, never obeyed: the line
// that finishes its interrupted update, the history's table. Every letter stays.
TEST(HistoryOnTheCommandLine, AnInstrumentsNameReachesTheTerminalEscaped) {
    SimBench bench;
    const std::string work = bench.Work();
    sim::FaultOptions cut;
    cut.cutAtWrite = 40;
    bench.Start(cut);
    ASSERT_NE(Cli({"--port", bench.Port(), "--work-folder", work, "--yes"}).status, 0);
    bench.PowerCycle();
    const std::string recordPath = RecordUnder(work);
    ASSERT_FALSE(recordPath.empty());
    UpdateRecord record;
    std::string reason;
    ASSERT_GT(ReadUpdateRecord(recordPath, &record, &reason), 0) << reason;
    record.name = kWildName;
    ASSERT_GT(WriteUpdateRecord(recordPath, record), 0);

    const CliRun finished = Cli({"--port", bench.Port(), "--work-folder", work, "--yes", "--finish", "HQ2407135"});
    EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
    const std::string both = finished.out + finished.err;
    EXPECT_THAT(both, HasSubstr("Finishing the interrupted update of Hendle HQ2407135 (\"" + kWildNameShown + "\")"));
    // The program's own line breaks stay line breaks.
    EXPECT_THAT(both, HasSubstr("seconds.\nYour Hendle went from 1.50 to 1.58"));
    EXPECT_EQ(ControlsIn(both), "");

    // The history, as a table, with another station's entry of that name.
    ArchiveStatus status;
    std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(work + "/" + kArchiveFileName, &status);
    ASSERT_TRUE(archive) << status.detail;
    ArchiveEntry wild;
    wild.family = "Hendle";
    wild.serialNumber = "HQ\x1B]0;owned\x07";
    wild.name = kWildName;
    wild.station = "bench\r\n7";
    wild.outcome = "updated";
    ASSERT_TRUE(archive->Begin(&wild).ok());
    archive.reset();
    const CliRun table = Cli({"--history", "--work-folder", work});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr(kWildNameShown));
    EXPECT_THAT(table.out, HasSubstr("HQ\\x1B]0;owned\\x07"));
    EXPECT_THAT(table.out, HasSubstr("bench\\r\\n7"));
    EXPECT_EQ(ControlsIn(table.out + table.err), "");
    // The table's columns line up by characters: the name column is as wide on every line.
    std::istringstream lines(table.out);
    std::string line;
    std::vector<std::size_t> stations;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(" bench");
        const std::size_t heading = line.find("Station");
        if (at != std::string::npos || heading != std::string::npos) {
            const std::string before = line.substr(0, at != std::string::npos ? at + 1 : heading);
            std::size_t characters = 0;
            for (unsigned char c : before) characters += (c & 0xC0) != 0x80;
            stations.push_back(characters);
        }
    }
    ASSERT_GE(stations.size(), 2u);
    for (std::size_t column : stations) EXPECT_EQ(column, stations.front());

    // For machines, the same name as JSON: escaped, and read back whole (the byte that is not
    // UTF-8 as U+FFFD, as JSON must have it).
    const CliRun events = Cli({"--history", "--work-folder", work, "--events", "json"});
    EXPECT_EQ(ControlsIn(events.out), "");
    std::string asJson = kWildName;
    asJson.replace(asJson.find('\x9B'), 1, "\xEF\xBF\xBD");
    bool seen = false;
    std::istringstream eventLines(events.out);
    while (std::getline(eventLines, line)) {
        if (nlohmann::json::parse(line)["name"] == asJson) seen = true;
    }
    EXPECT_TRUE(seen);
}

// A password and a key planted in a simulated Orlan's cellular modem, and the firmware file for its
// update.
struct ModemBench {
    const std::string password = "Pl4nted-APN-pw";
    const std::string key = "C0FFEE00C0FFEE00C0FFEE00C0FFEE00";
    SimBench bench{"ORLN", "1.50"};
    std::string work;
    std::string firmware;
    ModemBench() {
        bench.Prepare([&](sim::InstrumentState& s) {
            s.settings["apn_password"] = password;
            s.settings["auth_key"] = key;
        });
        bench.Start();
        work = bench.Work();
        firmware = bench.File("ORLN 1.58.txt");
        std::ofstream(firmware, std::ios::binary) << fwgen::ToTiText(fwgen::MakeFamilyImage(kTypeOrln, "1.58"));
    }
    std::vector<std::string> Update() const {
        return {"--port", bench.Port(), "--work-folder", work, "--yes", "--rep", "--firmware", firmware};
    }
    // The secret text finds, in any of its forms; empty when none.
    std::string SecretIn(const std::string& text) const {
        for (const std::string& secret : {password, key, ToLowerAscii(key), std::string("Pl4nted")}) {
            if (text.find(secret) != std::string::npos) return secret;
        }
        return {};
    }
};

// The update, the history, the archived settings written back, each as people and as machines
// read them: none of them holds the modem's password or key, in any form.
TEST(HistoryOnTheCommandLine, AModemsPasswordAndKeyAreInNoOutput) {
    ModemBench m;
    struct Step {
        const char* what;
        std::vector<std::string> args;
    };
    std::vector<std::string> forMachines = m.Update();
    forMachines.insert(forMachines.end(), {"--events", "json"});
    const Step steps[] = {
        {"the update, for people", m.Update()},
        {"the update, for machines", forMachines},
        {"the history, for people", {"--history", "--work-folder", m.work}},
        {"the history, for machines", {"--history", "--work-folder", m.work, "--events", "json"}},
        {"the settings written back, for machines",
         {"--port", m.bench.Port(), "--work-folder", m.work, "--restore-settings", "--yes", "--events", "json"}},
    };
    for (const Step& step : steps) {
        const CliRun run = Cli(step.args);
        EXPECT_EQ(run.status, 0) << step.what << "\n" << run.out << run.err;
        EXPECT_EQ(m.SecretIn(run.out), "") << step.what << ":\n" << run.out;
        EXPECT_EQ(m.SecretIn(run.err), "") << step.what << ":\n" << run.err;
    }
    // The instrument kept them, and the history too: they were there to be leaked.
    EXPECT_EQ(m.bench.State().settings["apn_password"], m.password);
    EXPECT_EQ(m.bench.State().settings["auth_key"], m.key);
    std::vector<ArchiveEntry> entries;
    ArchiveStatus status;
    ASSERT_TRUE(OpenSettingsArchive(m.work + "/" + kArchiveFileName, &status)->History({}, &entries).ok());
    ASSERT_FALSE(entries.empty());
    EXPECT_THAT(entries.front().settings, HasSubstr(m.password));
}

// The diagnostic log as the feedback form sends it, after an update of that Orlan: no line holds
// the modem's password or key.
TEST(HistoryOnTheCommandLine, TheLogTheFeedbackFormSendsHoldsNoModemSecret) {
    ModemBench m;
    ASSERT_EQ(Cli(m.Update()).status, 0);
    std::string log;
    for (const auto& file : std::filesystem::recursive_directory_iterator(m.work))
        if (file.path().filename().string().find(".errors.txt") != std::string::npos)
            log += web::LogTail(ReadWholeFile(file.path().string()), web::kFeedbackLogTailBytes);
    ASSERT_FALSE(log.empty());
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) EXPECT_EQ(m.SecretIn(line), "") << line;
}

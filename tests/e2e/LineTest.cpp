// A bench of readers updated at once by one hendle-cli, as a factory line runs it: every
// instrument on its own port and in its own folder, one failure leaving the others alone, a
// summary at the end and a stream of events a line controller can parse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/SettingsArchive.h"
#include "sim/Simulator.h"
#include "sim/State.h"
#include "tests/support/SimBench.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct LineRun {
    int status = -1;
    std::string events;  // standard output
    std::string human;   // standard error
    double seconds = 0;
};

// The readers of one bench, each a simulated instrument of its own with a serial number of its
// own, and one working folder for the line.
class Line {
public:
    SimBench& Add(const std::string& family, const std::string& serial) {
        benches_.push_back(std::make_unique<SimBench>(family, "1.50", SimBench::Line::Pty));
        SimBench& b = *benches_.back();
        b.Prepare([&](sim::InstrumentState& s) { s.settings["serial_number"] = serial; });
        return b;
    }
    std::string Work() const { return dir_.file("work"); }
    std::string PortFolder(const SimBench& b) const {
        std::string name = b.Port().substr(1);
        for (char& c : name)
            if (c == '/') c = '_';
        return Work() + "/ports/" + name;
    }

    pid_t Spawn(const std::vector<SimBench*>& on, std::vector<std::string> args) {
        std::vector<std::string> argv = {HENDLE_CLI, "--work-folder", Work(), "--events", "json"};
        for (const SimBench* b : on) argv.insert(argv.end(), {"--port", b->Port()});
        argv.insert(argv.end(), args.begin(), args.end());
        started_ = Clock::now();
        return SpawnProgram(argv, dir_.file("events.txt"), dir_.file("human.txt"));
    }
    LineRun Wait(pid_t pid) {
        LineRun r;
        r.status = WaitProgram(pid);
        r.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        r.events = ReadWholeFile(dir_.file("events.txt"));
        r.human = ReadWholeFile(dir_.file("human.txt"));
        return r;
    }
    LineRun Run(const std::vector<SimBench*>& on, std::vector<std::string> args = {"--yes"}) {
        return Wait(Spawn(on, std::move(args)));
    }

private:
    TempDir dir_;
    std::vector<std::unique_ptr<SimBench>> benches_;
    Clock::time_point started_;
};

// Every line of the stream parsed, with the checks every event must pass: the version, the
// sequence without a gap, the time and the port.
std::vector<nlohmann::json> ParseEvents(const std::string& text) {
    std::vector<nlohmann::json> events;
    std::istringstream in(text);
    std::string lastTime;
    for (std::string line; std::getline(in, line);) {
        nlohmann::json e;
        EXPECT_NO_THROW(e = nlohmann::json::parse(line)) << line;
        EXPECT_EQ(e["v"], 1) << line;
        EXPECT_EQ(e["seq"], events.size() + 1) << line;
        EXPECT_TRUE(e["port"].is_string() && !e["port"].get<std::string>().empty()) << line;
        EXPECT_TRUE(e["event"].is_string()) << line;
        const std::string time = e["time"];
        EXPECT_GE(time, lastTime) << line;
        lastTime = time;
        events.push_back(e);
    }
    return events;
}

std::vector<nlohmann::json> OfPort(const std::vector<nlohmann::json>& events, const std::string& port) {
    std::vector<nlohmann::json> mine;
    for (const auto& e : events)
        if (e["port"] == port) mine.push_back(e);
    return mine;
}

// The summary's line of a port, split at runs of two spaces or more.
std::vector<std::string> SummaryRow(const std::string& human, const std::string& port) {
    const std::size_t summary = human.rfind("\nSummary:\n");
    EXPECT_NE(summary, std::string::npos) << human;
    std::istringstream in(human.substr(summary));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(port + " ", 0) != 0) continue;
        std::vector<std::string> cells;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t gap = line.find("  ", at);
            cells.push_back(line.substr(at, gap - at));
            if (gap == std::string::npos) break;
            at = line.find_first_not_of(' ', gap);
        }
        return cells;
    }
    ADD_FAILURE() << "no summary line for " << port << " in\n" << human;
    return {};
}

// Four readers at once: two are updated, one loses its power during the upload, one is of
// another family and refused. Each ends as it would alone, with its own files, and the time is
// that of one update, not four.
TEST(Line, FourReadersAtOnceEachEndAsAloneWouldAndInTheTimeOfOne) {
    Line line;
    SimBench& a = line.Add("HQ", "HQ2501001");
    SimBench& b = line.Add("HQ", "HQ2501002");
    SimBench& cut = line.Add("HQ", "HQ2501003");
    SimBench& other = line.Add("ZQ", "ZQ2501004");
    SimBench& alone = line.Add("HQ", "HQ2501005");
    for (SimBench* s : {&a, &b, &cut, &other, &alone}) {
        sim::SimOptions o = s->Options();
        o.baudEmulation = true;  // every byte at the line rate, as on a real cable
        if (s == &cut) o.faults.cutAtWrite = 40;
        s->Start(o);
    }
    const nlohmann::json settingsA = a.State().settings, settingsB = b.State().settings;
    const nlohmann::json settingsCut = cut.State().settings, settingsOther = other.State().settings;

    // One reader alone first, for the time one update takes at the line rate.
    const LineRun one = line.Run({&alone});
    ASSERT_EQ(one.status, 0) << one.human;
    ASSERT_EQ(alone.State().identity, "HQ 1.58");

    const LineRun four = line.Run({&a, &b, &cut, &other});
    EXPECT_EQ(four.status, 1) << four.human;
    const double ratio = four.seconds / one.seconds;
    std::cout << "one reader: " << one.seconds << " s; four at once: " << four.seconds << " s; ratio " << ratio
              << "\n";
    RecordProperty("four_to_one_ratio", std::to_string(ratio));
    // Four one after the other would take well over twice as long.
    EXPECT_LT(ratio, 1.5) << "one " << one.seconds << " s, four " << four.seconds << " s";

    // The instruments: two updated with their own settings back, the cut one waiting in its
    // loader, the other family untouched.
    for (const auto& [bench, settings] : {std::pair{&a, settingsA}, std::pair{&b, settingsB}}) {
        const sim::InstrumentState s = bench->State();
        EXPECT_EQ(s.identity, "HQ 1.58");
        EXPECT_TRUE(s.codeGood);
        EXPECT_EQ(s.settings, settings);
        EXPECT_TRUE(s.dataRecords.empty());
    }
    ASSERT_TRUE(cut.Snapshot().cut);
    cut.Stop();
    EXPECT_EQ(cut.State().mode, sim::Mode::Loader);
    const sim::SimSnapshot refused = other.Snapshot();
    EXPECT_EQ(refused.state.identity, "ZQ 1.50");
    EXPECT_EQ(refused.erases, 0);
    EXPECT_EQ(refused.state.settings, settingsOther);

    // The files: each reader's log in its own folder; the cut reader's settings and record kept
    // in its folder only, naming it; no settings in the shared folder itself (the reader updated
    // alone worked there).
    for (SimBench* s : {&a, &b, &cut, &other})
        EXPECT_TRUE(fs::exists(line.PortFolder(*s) + "/Hendle Firmware Updater.errors.txt")) << line.PortFolder(*s);
    for (SimBench* s : {&a, &b, &other}) EXPECT_FALSE(fs::exists(line.PortFolder(*s) + "/Hendle.settings.txt"));
    const std::string cutSettings = line.PortFolder(cut) + "/Hendle.settings.txt";
    ASSERT_TRUE(fs::exists(cutSettings));
    EXPECT_THAT(ReadWholeFile(cutSettings), HasSubstr("HQ2501003"));
    EXPECT_THAT(ReadWholeFile(line.PortFolder(cut) + "/Hendle.update.txt"), HasSubstr("HQ2501003"));
    EXPECT_THAT(ReadWholeFile(line.PortFolder(a) + "/Hendle Firmware Updater.errors.txt"),
                ::testing::Not(HasSubstr(b.Port())));
    for (const char* name : {"Hendle.settings.txt", "Hendle.update.txt"})
        EXPECT_FALSE(fs::exists(line.Work() + "/" + name)) << name;

    // The history: the reader alone, then the four updates, written at once by their threads, in
    // the shared folder's history alone; the readers that were updated with the settings they had.
    auto history = [&] {
        ArchiveStatus status;
        std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(line.Work() + "/" + kArchiveFileName, &status);
        std::vector<ArchiveEntry> entries;
        EXPECT_TRUE(archive) << status.detail;
        if (archive) EXPECT_TRUE(archive->History(HistoryQuery{}, &entries).ok());
        std::map<std::string, ArchiveEntry> byPort;
        for (const ArchiveEntry& e : entries) byPort.emplace(e.port, e);  // the newest of each port
        return std::make_pair(entries.size(), byPort);
    };
    {
        const auto [count, byPort] = history();
        EXPECT_EQ(count, 5u);
        for (SimBench* s : {&a, &b, &cut, &other})
            EXPECT_FALSE(fs::exists(line.PortFolder(*s) + "/" + kArchiveFileName)) << line.PortFolder(*s);
        const std::map<SimBench*, std::pair<std::string, std::string>> expected = {
            {&a, {"HQ2501001", "updated"}}, {&b, {"HQ2501002", "updated"}},
            {&cut, {"HQ2501003", "unfinished"}}, {&other, {"", "failed"}}, {&alone, {"HQ2501005", "updated"}}};
        for (const auto& [bench, what] : expected) {
            const auto it = byPort.find(bench->Port());
            ASSERT_NE(it, byPort.end()) << bench->Port();
            EXPECT_EQ(it->second.serialNumber, what.first) << bench->Port();
            EXPECT_EQ(it->second.outcome, what.second) << bench->Port();
        }
        EXPECT_THAT(byPort.at(a.Port()).settings, HasSubstr("HQ2501001"));
        EXPECT_THAT(byPort.at(b.Port()).settings, HasSubstr("HQ2501002"));
    }

    // The summary: a line per reader with what was learned of it.
    const std::map<SimBench*, std::vector<std::string>> rows = {
        {&a, {a.Port(), "Hendle", "HQ2501001", "1.50", "1.58", "updated"}},
        {&b, {b.Port(), "Hendle", "HQ2501002", "1.50", "1.58", "updated"}},
        {&cut, {cut.Port(), "Hendle", "HQ2501003", "1.50", "-"}},
        {&other, {other.Port(), "Zorrel", "-", "1.50", "-"}},
    };
    for (const auto& [bench, expected] : rows) {
        const std::vector<std::string> row = SummaryRow(four.human, bench->Port());
        ASSERT_EQ(row.size(), 7u) << four.human;
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(row[i], expected[i]) << bench->Port();
    }
    EXPECT_THAT(SummaryRow(four.human, cut.Port())[5], HasSubstr("unfinished: Firmware Upload Error: run again to finish"));
    EXPECT_THAT(SummaryRow(four.human, other.Port())[5], HasSubstr("failed: Wrong Device"));
    // Every line people read names its reader.
    EXPECT_THAT(four.human, HasSubstr("[" + other.Port() + "] Wrong Device:\n[" + other.Port() +
                                      "] The Hendle Firmware Updater expected to find a Hendle;"));

    // The events: every line JSON; per reader a start first, a result last, the steps and the
    // progress between, the refusal as a message.
    const std::vector<nlohmann::json> events = ParseEvents(four.events);
    const std::map<SimBench*, std::string> outcomes = {
        {&a, "updated"}, {&b, "updated"}, {&cut, "unfinished"}, {&other, "failed"}};
    for (const auto& [bench, outcome] : outcomes) {
        const std::vector<nlohmann::json> mine = OfPort(events, bench->Port());
        ASSERT_GE(mine.size(), 3u) << bench->Port();
        EXPECT_EQ(mine.front()["event"], "message");  // the data-erase warning, before the start
        const auto start = std::find_if(mine.begin(), mine.end(), [](const auto& e) { return e["event"] == "start"; });
        ASSERT_NE(start, mine.end());
        EXPECT_EQ((*start)["image"], "HDC 1.58 C");
        EXPECT_EQ((*start)["folder"], line.PortFolder(*bench));
        const nlohmann::json& result = mine.back();
        EXPECT_EQ(result["event"], "result");
        EXPECT_EQ(result["outcome"], outcome);
        EXPECT_EQ(result["ok"], outcome == "updated");
        EXPECT_EQ(result["version_before"], "1.50");
        int progress = 0;
        for (const auto& e : mine)
            if (e["event"] == "progress") ++progress;
        if (bench != &other) {
            EXPECT_GT(progress, 20) << bench->Port();
        }
    }
    const std::vector<nlohmann::json> cutEvents = OfPort(events, cut.Port());
    EXPECT_TRUE(std::any_of(cutEvents.begin(), cutEvents.end(), [](const auto& e) {
        return e["event"] == "step" && e["stage"] == "upload" && e["text"] == "Uploading new firmware code...";
    }));
    // A whole update names every step of the update's table, in its order.
    std::vector<std::string> stages;
    for (const auto& e : OfPort(events, a.Port()))
        if (e["event"] == "step" && (stages.empty() || stages.back() != e["stage"])) stages.push_back(e["stage"]);
    EXPECT_THAT(stages, ::testing::ElementsAre("connect", "check", "capture", "loader", "erase", "upload", "restart",
                                               "verify", "restore"));
    EXPECT_EQ(cutEvents.back()["failure"], "stopped-answering");
    EXPECT_EQ(OfPort(events, other.Port()).back()["failure"], "refused");
    EXPECT_TRUE(std::any_of(cutEvents.begin(), cutEvents.end(), [](const auto& e) {
        return e["event"] == "message" && e["caption"] == "Firmware Upload Error" && e["kind"] == "error";
    }));
    EXPECT_EQ(cutEvents.back()["serial_number"], "HQ2501003");
    EXPECT_EQ(OfPort(events, other.Port()).back()["reason"], "Wrong Device");
    EXPECT_EQ(OfPort(events, a.Port()).back()["version_after"], "1.58");

    // The cut reader alone, run again on its port, is finished from its own folder. Waiting in its
    // loader it cannot show whose it is, so the script names it (--yes never picks an update).
    cut.Start(cut.Options());
    const LineRun again = line.Run({&cut}, {"--yes", "--finish", "HQ2501003"});
    EXPECT_EQ(again.status, 0) << again.human;
    EXPECT_THAT(again.human, HasSubstr("working in that folder"));
    EXPECT_EQ(cut.State().identity, "HQ 1.58");
    EXPECT_EQ(cut.State().settings, settingsCut);
    EXPECT_FALSE(fs::exists(cutSettings));
    // Its finish is on the same history, as the newest entry of its port.
    const auto [count, byPort] = history();
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(byPort.at(cut.Port()).outcome, "updated");
}

// Twice Ctrl+C while two readers are being programmed stops both at their next step; each waits
// in its loader, and each update says so in its own events.
TEST(Line, AStopReachesEveryUpdate) {
    Line line;
    SimBench& a = line.Add("HQ", "HQ2501011");
    SimBench& b = line.Add("HQ", "HQ2501012");
    for (SimBench* s : {&a, &b}) {
        sim::SimOptions o = s->Options();
        o.baudEmulation = true;
        s->Start(o);
    }
    const pid_t pid = line.Spawn({&a, &b}, {"--yes"});
    const auto writing = [&](SimBench& s) { return s.Snapshot().writes >= 5; };
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!(writing(a) && writing(b)) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(writing(a) && writing(b));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const LineRun r = line.Wait(pid);
    EXPECT_EQ(r.status, 1) << r.human;

    const std::vector<nlohmann::json> events = ParseEvents(r.events);
    for (SimBench* s : {&a, &b}) {
        EXPECT_EQ(s->Snapshot().state.mode, sim::Mode::Loader) << s->Port();
        EXPECT_EQ(s->Snapshot().restarts, 0);
        EXPECT_TRUE(fs::exists(line.PortFolder(*s) + "/Hendle.settings.txt"));
        const std::vector<nlohmann::json> mine = OfPort(events, s->Port());
        EXPECT_TRUE(std::any_of(mine.begin(), mine.end(),
                                [](const auto& e) { return e["event"] == "message" && e["caption"] == "Don't Quit Now!"; }));
        EXPECT_TRUE(std::any_of(mine.begin(), mine.end(),
                                [](const auto& e) { return e["event"] == "stop" && e["effect"] == "loader-stops"; }));
        EXPECT_EQ(mine.back()["outcome"], "stopped");
        EXPECT_EQ(SummaryRow(r.human, s->Port())[5], "stopped");
    }
}

}  // namespace

// A line's shared update history on a PostgreSQL server, with the updater's own workflow against
// simulated readers: several updates writing at once, and a server that goes away mid-update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "archive/SettingsArchive.h"
#include "tests/app/FakeOperator.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/SimBench.h"
#include "tests/support/UpdateChanges.h"

using ::testing::HasSubstr;

namespace {

std::vector<ArchiveEntry> ServerEntries(const std::string& address) {
    ArchiveStatus status;
    std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(address, &status);
    std::vector<ArchiveEntry> entries;
    EXPECT_TRUE(archive) << status.detail;
    if (archive) EXPECT_TRUE(archive->History(HistoryQuery{}, &entries).ok());
    return entries;
}

// One station's update of the reader on bench, writing to the history at address.
int32_t UpdateWithHistory(SimBench& bench, const std::string& address, FakeOperator* op) {
    UpdaterOptions options;
    options.workFolder = bench.Work();
    options.historyDb = address;
    Updater u(op, options);
    UpdateRequest request;
    request.port = bench.Port();
    return u.timerStartTimer(request);
}

// The reader runs the new firmware with good code and every setting it had (bar what an update
// changes on purpose).
void ExpectUpdated(const SimBench& bench, const nlohmann::json& before) {
    const sim::InstrumentState now = bench.State();
    EXPECT_EQ(now.identity, "HQ 1.58");
    EXPECT_TRUE(now.codeGood);
    EXPECT_EQ(now.settings, updatechanges::SettingsAfterUpdate("HQ", before, now.settings));
}

TEST(SharedHistory, SeveralStationsUpdatingAtOnceEachWriteTheirEntry) {
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string address = server.Address("postgres");
    constexpr int kStations = 4;
    std::vector<int32_t> results(kStations, 0);
    std::vector<std::thread> stations;
    for (int i = 0; i < kStations; ++i) {
        // Each station its own reader on its own line, its own working folder: only the history
        // is shared.
        stations.emplace_back([&, i] {
            SimBench bench;
            bench.Start();
            const nlohmann::json before = bench.State().settings;
            FakeOperator op;
            results[i] = UpdateWithHistory(bench, address, &op);
            if (!op.Of('T').empty()) ADD_FAILURE() << op.Of('T')[0].text;
            ExpectUpdated(bench, before);
        });
    }
    for (std::thread& t : stations) t.join();
    for (int32_t r : results) EXPECT_EQ(r, status::kOk);
    const std::vector<ArchiveEntry> entries = ServerEntries(address);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kStations));
    for (const ArchiveEntry& e : entries) {
        EXPECT_EQ(e.outcome, "updated");
        EXPECT_EQ(e.firmwareAfter, "1.58");
        EXPECT_THAT(e.settings, HasSubstr("sn=\"HQ2407135\""));
    }
}

TEST(SharedHistory, AServerThatGoesAwayMidUpdateNeverCostsTheUpdate) {
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string address = server.Address("postgres");
    SimBench bench;
    bench.Start();
    const nlohmann::json before = bench.State().settings;
    FakeOperator op;
    bool stopped = false;
    op.onEvent = [&](const FakeOperator::Event* e) {
        if (stopped || !e || e->what != 'S' || e->text != "Uploading new firmware code...") return;
        stopped = true;
        server.Stop();
    };
    ASSERT_EQ(UpdateWithHistory(bench, address, &op), status::kOk);
    ASSERT_TRUE(stopped);
    ExpectUpdated(bench, before);
    ASSERT_EQ(op.Of('T').size(), 1u);
    EXPECT_EQ(op.Of('T')[0].caption, "Update History");
    EXPECT_THAT(op.Of('T')[0].text, HasSubstr("cannot be reached"));
    // The server, back, holds the entry as it was begun, its settings and all.
    ASSERT_TRUE(server.Start()) << server.error();
    const std::vector<ArchiveEntry> entries = ServerEntries(address);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, "running");
    EXPECT_THAT(entries[0].settings, HasSubstr("sn=\"HQ2407135\""));
}

}  // namespace

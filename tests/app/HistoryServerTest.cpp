// A line's shared update history on a PostgreSQL server, with the updater's own workflow against
// simulated readers: several updates writing at once, and a server that goes away mid-update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <functional>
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

// One station's update of the reader on bench, writing to the history at address (waiting for it
// timeoutMs, when given, instead of the 5 s of a station).
int32_t UpdateWithHistory(SimBench& bench, const std::string& address, FakeOperator* op, int timeoutMs = 0) {
    UpdaterOptions options;
    options.workFolder = bench.Work();
    options.historyDb = address;
    Updater u(op, options);
    if (timeoutMs > 0) u.history->archiveOptions.busyTimeoutMs = timeoutMs;
    UpdateRequest request;
    request.port = bench.Port();
    return u.timerStartTimer(request);
}

// Another program's session on the server, holding what the test makes it hold.
class OtherSession {
public:
    explicit OtherSession(const std::string& address) : conn_(PQconnectdb(address.c_str())) {
        EXPECT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
    }
    ~OtherSession() { PQfinish(conn_); }
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;
    void Run(const char* sql) {
        PGresult* result = PQexec(conn_, sql);
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(conn_);
        PQclear(result);
    }

private:
    PGconn* conn_;
};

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

// A history table locked by another program, or a server whose processes are frozen, before the
// update begins its entry or while its firmware goes in: the update is done as ever, held up no
// longer than the history's time-out (here 1 s) each time it tries, and the operator is told once.
TEST(SharedHistory, ALockedTableOrAFrozenServerHoldsNoUpdateUp) {
    constexpr int kTimeoutMs = 1000;
    struct Case {
        const char* what;
        bool freeze;           // the server's processes stopped, else the table locked
        const char* atStatus;  // when, as the operator sees it; null: before the update
        const char* told;
    };
    const Case cases[] = {
        {"the table locked before the update", false, nullptr, "locked by another program"},
        {"the table locked during the upload", false, "Uploading new firmware code...", "locked by another program"},
        {"the server frozen before the update", true, nullptr, "cannot be reached"},
        {"the server frozen during the upload", true, "Uploading new firmware code...", "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostgresServer server;
        ASSERT_TRUE(server.ok()) << server.error();
        const std::string address = server.Address("postgres");
        // The tables are there already, as on a line's server.
        ServerEntries(address);
        OtherSession other(address);
        bool thawNeeded = false;
        const auto hold = [&] {
            if (c.freeze) {
                thawNeeded = server.Freeze();
            } else {
                other.Run("BEGIN");
                other.Run("LOCK TABLE hendle_updates IN ACCESS EXCLUSIVE MODE");
            }
        };
        SimBench bench;
        bench.Start();
        const nlohmann::json before = bench.State().settings;
        FakeOperator op;
        bool held = false;
        if (!c.atStatus) {
            hold();
            held = true;
        } else {
            op.onEvent = [&](const FakeOperator::Event* e) {
                if (held || !e || e->what != 'S' || e->text != c.atStatus) return;
                held = true;
                hold();
            };
        }
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = UpdateWithHistory(bench, address, &op, kTimeoutMs);
        const auto took = std::chrono::steady_clock::now() - start;
        if (thawNeeded) server.Thaw();
        ASSERT_TRUE(held);
        EXPECT_EQ(result, status::kOk);
        ExpectUpdated(bench, before);
        ASSERT_EQ(op.Of('T').size(), 1u);
        EXPECT_EQ(op.Of('T')[0].caption, "Update History");
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr(c.told));
        // One try held up by the server (opening the history and writing to it, or writing its
        // end), each within the time-out and the archive's margin, and the update itself.
        EXPECT_LT(took, std::chrono::milliseconds(2 * (kTimeoutMs + 1000) + 3000));
    }
}

}  // namespace

// The archive on a PostgreSQL server: a real server for this test program alone, started by
// scripts/postgres.sh in a temporary folder, and a fresh database for every test.
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveChecks.h"
#include "archive/SettingsArchive.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempDir.h"

using archivecheck::Describe;
using archivecheck::OpenArchive;

namespace {

using Clock = std::chrono::steady_clock;

using Server = PostgresServer;

// A plain connection, for the test to look at what the archive left.
class Connection {
public:
    explicit Connection(const std::string& address) : conn_(PQconnectdb(address.c_str())) {
        EXPECT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The first column of the first row ("" for none).
    std::string Text(const std::string& sql) {
        PGresult* result = PQexec(conn_, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(conn_);
        std::string text = status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return text;
    }

private:
    PGconn* conn_;
};

class PostgresArchiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new Server(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // Never skipped quietly: a server that cannot be started fails every test, with the reason.
        ASSERT_TRUE(server_->ok()) << server_->error();
        database_ = "test_" + std::to_string(++databases_);
        Connection(server_->Address("postgres")).Text("CREATE DATABASE " + database_);
    }

    std::string Address() const { return server_->Address(database_); }

    static Server* server_;
    static int databases_;
    std::string database_;
};

Server* PostgresArchiveTest::server_ = nullptr;
int PostgresArchiveTest::databases_ = 0;

TEST_F(PostgresArchiveTest, KeepsEveryFieldNewestFirstAndFilters) {
    archivecheck::CheckRoundTrip([&] { return OpenArchive(Address()); });
    EXPECT_EQ(OpenArchive(Address())->Where(), Address());
}

// Stations that start at once on a fresh database: one schema, every entry written.
TEST_F(PostgresArchiveTest, NewestIsTheLastWrittenWhateverTheStationsClocksSaid) {
    archivecheck::CheckNewestIsTheLastWritten([&] { return OpenArchive(Address()); });
}

// The time-out these tests give the archive, and what a call may take beyond it: the server's own
// answer comes a quarter of a second after the time-out, the archive's deadline half a second
// later, and a cancel a frozen server cannot take costs a fifth of a second more.
constexpr int kTimeoutMs = 1000;
constexpr auto kAtMost = std::chrono::milliseconds(kTimeoutMs + 1500);

// A call, timed.
template <typename Call>
ArchiveStatus Timed(Call call, Clock::duration* took) {
    const auto start = Clock::now();
    const ArchiveStatus status = call();
    *took = Clock::now() - start;
    return status;
}

// Another program holds the table of updates in an open transaction: every call of the archive
// gives up after the time-out, says the archive is locked, and the update goes on without it.
TEST_F(PostgresArchiveTest, ATableLockedByAnotherProgramIsToldWithinTheTimeOut) {
    const ArchiveOptions options{.busyTimeoutMs = kTimeoutMs};
    auto archive = OpenArchive(Address(), options);
    ASSERT_TRUE(archive);
    ArchiveEntry begun;
    begun.family = "Hendle";
    begun.serialNumber = "HQ-00158";
    ASSERT_TRUE(archive->Begin(&begun).ok());

    Connection other(Address());
    other.Text("BEGIN");
    other.Text("LOCK TABLE hendle_updates IN ACCESS EXCLUSIVE MODE");
    ArchiveEntry next = begun;
    next.id = 0;
    begun.outcome = "updated";
    std::vector<ArchiveEntry> entries;
    struct Case {
        const char* what;
        std::function<ArchiveStatus()> call;
    };
    const Case cases[] = {
        {"writing an update's start", [&] { return archive->Begin(&next); }},
        {"writing an update's end", [&] { return archive->End(begun); }},
        {"reading the history", [&] { return archive->History({}, &entries); }},
    };
    for (const Case& c : cases) {
        Clock::duration took{};
        const ArchiveStatus status = Timed(c.call, &took);
        EXPECT_EQ(status.error, ArchiveError::Locked) << c.what << ": " << Describe(status);
        EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs - 100)) << c.what;
        EXPECT_LT(took, kAtMost) << c.what;
    }
    // Another station opening the archive meanwhile finds it, and is held up no longer.
    Clock::duration took{};
    ArchiveStatus status = Timed(
        [&] {
            ArchiveStatus opened;
            auto second = OpenSettingsArchive(Address(), &opened, options);
            if (!second) return opened;
            return second->Begin(&next);
        },
        &took);
    EXPECT_EQ(status.error, ArchiveError::Locked) << Describe(status);
    EXPECT_LT(took, kAtMost);

    other.Text("COMMIT");
    ASSERT_TRUE(archive->End(begun).ok());
    ASSERT_TRUE(archive->History({}, &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, "updated");
}

// A server whose processes are stopped still has its system take connections and acknowledge
// what is sent, and never answers: the archive's own deadline ends every call, and once the
// server runs again the same archive connects anew and writes.
TEST_F(PostgresArchiveTest, AFrozenServerIsToldWithinTheTimeOutAndTheArchiveGoesOnOnceItRuns) {
    const ArchiveOptions options{.busyTimeoutMs = kTimeoutMs};
    auto archive = OpenArchive(Address(), options);
    ASSERT_TRUE(archive);
    ArchiveEntry begun;
    begun.family = "Hendle";
    begun.serialNumber = "HQ-00158";
    ASSERT_TRUE(archive->Begin(&begun).ok());

    ASSERT_TRUE(server_->Freeze());
    struct Thawed {
        Server* server;
        ~Thawed() { server->Thaw(); }
    } thawed{server_};
    begun.outcome = "updated";
    ArchiveEntry next = begun;
    next.id = 0;
    std::vector<ArchiveEntry> entries;
    struct Case {
        const char* what;
        std::function<ArchiveStatus()> call;
    };
    const Case cases[] = {
        {"writing an update's end", [&] { return archive->End(begun); }},
        {"writing an update's start", [&] { return archive->Begin(&next); }},
        {"opening the archive anew",
         [&] {
             ArchiveStatus opened;
             EXPECT_EQ(OpenSettingsArchive(Address(), &opened, options), nullptr);
             return opened;
         }},
    };
    for (const Case& c : cases) {
        Clock::duration took{};
        const ArchiveStatus status = Timed(c.call, &took);
        EXPECT_EQ(status.error, ArchiveError::Unreachable) << c.what << ": " << Describe(status);
        EXPECT_NE(status.detail.find("did not answer within 1 s"), std::string::npos) << status.detail;
        EXPECT_LT(took, kAtMost) << c.what;
    }

    ASSERT_TRUE(server_->Thaw());
    ASSERT_TRUE(archive->End(begun).ok());
    ASSERT_TRUE(OpenArchive(Address())->History({}, &entries).ok());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().id, begun.id);
    EXPECT_EQ(entries.back().outcome, "updated");
}

TEST_F(PostgresArchiveTest, SeveralStationsAtOnceMakeOneSchemaAndLoseNoEntry) {
    constexpr int kStations = 4;
    constexpr int kEach = 15;
    std::latch start(kStations);
    std::vector<int> done(kStations, 0);
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.emplace_back([&, s] {
            start.arrive_and_wait();
            ArchiveStatus status;
            auto archive = OpenSettingsArchive(Address(), &status);
            if (!archive) {
                ADD_FAILURE() << Describe(status);
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                ArchiveEntry e;
                e.family = "Hendle";
                e.serialNumber = "S" + std::to_string(s) + "-" + std::to_string(i);
                e.station = "station" + std::to_string(s);
                if (!archive->Begin(&e).ok()) return;
                e.outcome = "updated";
                if (!archive->End(e).ok()) return;
            }
            done[s] = 1;
        });
    }
    for (std::thread& t : stations) t.join();
    EXPECT_EQ(done, std::vector<int>(kStations, 1));

    std::vector<ArchiveEntry> entries;
    ASSERT_TRUE(OpenArchive(Address())->History({}, &entries).ok());
    std::set<std::string> serials;
    for (const ArchiveEntry& e : entries) {
        serials.insert(e.serialNumber);
        EXPECT_EQ(e.outcome, "updated");
    }
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kStations * kEach));
    EXPECT_EQ(serials.size(), static_cast<std::size_t>(kStations * kEach));
    EXPECT_EQ(Connection(Address()).Text("SELECT count(*) || ' ' || max(version) FROM hendle_schema"), "1 2");
}

TEST_F(PostgresArchiveTest, AServerThatWentAwayGivesUnreachableAndTheEntryIsThereOnceItIsBack) {
    auto archive = OpenArchive(Address());
    ASSERT_TRUE(archive);
    ArchiveEntry entry;
    entry.family = "Hendle";
    entry.serialNumber = "HQ-00158";
    ASSERT_TRUE(archive->Begin(&entry).ok());

    server_->Stop();
    entry.outcome = "updated";
    const auto start = Clock::now();
    const ArchiveStatus status = archive->End(entry);
    EXPECT_EQ(status.error, ArchiveError::Unreachable) << Describe(status);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    std::vector<ArchiveEntry> entries;
    EXPECT_EQ(archive->History({}, &entries).error, ArchiveError::Unreachable);

    ASSERT_TRUE(server_->Start()) << server_->error();
    ASSERT_TRUE(OpenArchive(Address())->History({}, &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, entry.id);
    EXPECT_EQ(entries[0].outcome, kArchiveRunning);

    // The first archive finds its connection broken, makes a new one and ends the entry.
    ASSERT_TRUE(archive->End(entry).ok());
    ASSERT_TRUE(archive->History({}, &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, "updated");
}

TEST_F(PostgresArchiveTest, ServersThatRefuseOrDoNotAnswerAreToldApartWithinTheTimeOut) {
    Connection admin(Address());
    admin.Text("CREATE ROLE hendle_writer LOGIN PASSWORD 'Zq9-right-pw'");
    // A port nothing listens on, and one that takes connections but never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&where), &length), 0);
    const std::string silentPort = std::to_string(ntohs(where.sin_port));
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    where.sin_port = 0;
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&where), &length), 0);
    const std::string closedPort = std::to_string(ntohs(where.sin_port));
    ::close(closed);

    const std::string port = server_->Port();
    struct Case {
        const char* what;
        std::string address;
        ArchiveError error;
    };
    const Case cases[] = {
        {"a wrong password", "postgresql://hendle_writer:Zq9-wrong-pw@127.0.0.1:" + port + "/" + database_,
         ArchiveError::Denied},
        {"an unknown user", "postgresql://nobody_here:Zq9-wrong-pw@127.0.0.1:" + port + "/" + database_,
         ArchiveError::Denied},
        {"a user who may not make tables", "postgresql://hendle_writer:Zq9-right-pw@127.0.0.1:" + port + "/" + database_,
         ArchiveError::Denied},
        {"nothing listening", "postgresql://postgres@127.0.0.1:" + closedPort + "/" + database_,
         ArchiveError::Unreachable},
        {"a server that never answers",
         "postgresql://postgres:Zq9-wrong-pw@127.0.0.1:" + silentPort + "/" + database_ + "?connect_timeout=2",
         ArchiveError::Unreachable},
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        ArchiveStatus status;
        EXPECT_EQ(OpenSettingsArchive(c.address, &status), nullptr) << c.what;
        EXPECT_EQ(status.error, c.error) << c.what << ": " << Describe(status);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << c.what;
        EXPECT_EQ(status.detail.find("Zq9-"), std::string::npos) << c.what << ": " << status.detail;
    }
    ::close(silent);
    EXPECT_EQ(admin.Text("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'hendle%'"), "0");
}

// A line's database of the first version (no firmware digest or signer) is brought up to this
// one and keeps its updates.
TEST_F(PostgresArchiveTest, ADatabaseOfTheFirstVersionIsBroughtUpAndKeepsItsUpdates) {
    Connection admin(Address());
    archivecheck::CheckVersionOneIsBroughtUp([&](const std::string& sql) { admin.Text(sql); },
                                             [&] { return OpenArchive(Address()); }, "BIGSERIAL PRIMARY KEY");
    EXPECT_EQ(admin.Text("SELECT count(*) || ' ' || max(version) FROM hendle_schema"), "1 2");
}

TEST_F(PostgresArchiveTest, ADatabaseOfANewerUpdaterOrWithAForeignTableIsLeftAsItIs) {
    Connection admin(Address());
    OpenArchive(Address());
    admin.Text("UPDATE hendle_schema SET version = 3");
    ArchiveStatus status;
    EXPECT_EQ(OpenSettingsArchive(Address(), &status), nullptr);
    EXPECT_EQ(status.error, ArchiveError::NewerSchema) << Describe(status);
    EXPECT_EQ(admin.Text("SELECT count(*) || ' ' || max(version) FROM hendle_schema"), "1 3");

    admin.Text("DROP TABLE hendle_schema");
    admin.Text("DROP TABLE hendle_updates");
    admin.Text("CREATE TABLE hendle_updates (customer TEXT)");
    admin.Text("INSERT INTO hendle_updates VALUES ('Velmora')");
    EXPECT_EQ(OpenSettingsArchive(Address(), &status), nullptr);
    EXPECT_EQ(status.error, ArchiveError::Foreign) << Describe(status);
    EXPECT_EQ(admin.Text("SELECT string_agg(customer, ',') FROM hendle_updates"), "Velmora");
    EXPECT_EQ(admin.Text("SELECT to_regclass('hendle_schema') IS NULL"), "t");
}

}  // namespace

// The archive on a PostgreSQL server, for a factory line whose stations write to one place
// (docs/ARCHIVE.md). The address is libpq's own "postgresql://user:password@host:port/database?..."
// form, used whole. The tables are made or brought up to date in one transaction under an
// advisory lock, so stations that start at once take turns; nothing is ever dropped or deleted.
//
// No call waits longer than the archive's time-out (ArchiveOptions) and a short margin: a
// connection is made, and every statement sent and its answer read, through libpq's asynchronous
// calls against a deadline of our own, because a server that stopped (a process frozen, a
// machine gone) may still have its system acknowledge everything sent. The server itself gives
// up on a lock or a statement after the same time (lock_timeout, statement_timeout), so that a
// table locked by another program is told as such; past the deadline the statement is cancelled
// and the connection closed, and the next call connects again.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/ArchiveSql.h"
#include "archive/SettingsArchive.h"
#include "platform/SocketWait.h"

namespace {

using archivesql::Placeholders;
using Clock = std::chrono::steady_clock;

// The key of the transaction's advisory lock under which the tables are made or brought up to
// date ("Hendle" and 1).
constexpr int64_t kSchemaLockKey = 0x48656E646C650001;

// What every connection asks for unless the address says otherwise: the server's activity view
// names the updater, and a server that went silent (a cable pulled) is noticed by TCP keepalives
// while the connection is idle and by the time-out on unacknowledged data while a statement is
// under way. The attempt's and the data's time-outs are the archive's own (set per archive). The
// address comes last, so a value of its own wins; our deadline holds whatever it says.
constexpr const char* kConnectionKeywords[] = {"connect_timeout", "tcp_user_timeout", "application_name",
                                               "keepalives",      "keepalives_idle",  "keepalives_interval",
                                               "keepalives_count", "dbname",          nullptr};
constexpr const char* kFixedConnectionDefaults[] = {"hendle-updater", "1", "30", "10", "3"};

// The server gives up on a statement this much after it would give up waiting for a lock, so that
// a lock held too long is told as a lock.
constexpr int kStatementAfterLockMs = 250;
// Our own deadline comes after both: the server's answer, when it can give one, says more.
constexpr int kClientMarginMs = 500;
// How long a call waits for the server to take its cancel request once the deadline has passed.
constexpr int kCancelWaitMs = 200;

using PgResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// libpq's message on one line, for the log and the operator: its lines (a hint, the statement's
// text) joined by a blank.
std::string OneLine(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        const bool blank = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
        if (!blank) {
            out += *p;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool Says(const std::string& message, const char* words) { return message.find(words) != std::string::npos; }

// A connection that could not be made: refused by the server's rules, or not made at all.
ArchiveStatus ConnectionFailure(PGconn* conn, const std::string& doing) {
    const std::string message = OneLine(conn ? PQerrorMessage(conn) : "out of memory");
    const std::string detail = doing + ": " + message;
    if (!conn) return {ArchiveError::Failed, detail};
    if (PQconnectionNeedsPassword(conn) || Says(message, "authentication failed") || Says(message, "pg_hba.conf") ||
        Says(message, "no password supplied") || Says(message, "permission denied") ||
        (Says(message, "role \"") && Says(message, "does not exist"))) {
        return {ArchiveError::Denied, detail};
    }
    // The server answered, but has no such database.
    if (Says(message, "database \"") && Says(message, "does not exist")) return {ArchiveError::Failed, detail};
    return {ArchiveError::Unreachable, detail};
}

// A statement that failed, by its SQLSTATE; a connection that is gone is Unreachable whatever the
// last message was.
ArchiveStatus StatementFailure(PGconn* conn, const PGresult* result, const std::string& doing) {
    // The server's own sentence, without the statement it quotes.
    std::string message = OneLine(result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
    if (message.empty()) message = OneLine(PQerrorMessage(conn));
    const std::string detail = doing + ": " + message;
    if (PQstatus(conn) != CONNECTION_OK) return {ArchiveError::Unreachable, detail};
    const char* field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string state = field ? field : "";
    if (state == "28P01" || state == "28000" || state == "42501") return {ArchiveError::Denied, detail};
    // A connection failure, a server shutting down, or a statement the server gave up on after the
    // time-out ("canceling statement due to statement timeout").
    if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0 || state == "57014")
        return {ArchiveError::Unreachable, detail};
    // A lock held longer than the time-out ("canceling statement due to lock timeout").
    if (state == "55P03") return {ArchiveError::Locked, detail};
    return {ArchiveError::Failed, detail};
}

std::string Seconds(int ms) {
    const int tenths = (ms + 99) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

// Asks the server to stop what the connection's process is doing. libpq's cancel request connects
// anew and waits for the server to close that connection, without a time-out: a frozen server
// would hold it for ever. It runs on a thread of its own, given a moment, and is left to finish
// alone when the server does not take it in that time.
void CancelWithin(PGconn* conn, int waitMs) {
    PGcancel* cancel = PQgetCancel(conn);
    if (!cancel) return;
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    try {
        std::thread([cancel, done] {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
            std::lock_guard<std::mutex> lock(done->mutex);
            done->done = true;
            done->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the connection is closed without a cancel, and the server's own
        // statement time-out ends the statement.
        PQfreeCancel(cancel);
        return;
    }
    std::unique_lock<std::mutex> lock(done->mutex);
    done->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return done->done; });
}

class PostgresArchive final : public SettingsArchive {
public:
    PostgresArchive(std::string address, const ArchiveOptions& options)
        : address_(std::move(address)), timeoutMs_(std::max(options.busyTimeoutMs, 1)) {}
    ~PostgresArchive() override { PQfinish(conn_); }

    ArchiveStatus Open();

    ArchiveStatus Begin(ArchiveEntry* entry) override;
    ArchiveStatus End(const ArchiveEntry& entry) override;
    ArchiveStatus History(const HistoryQuery& query, std::vector<ArchiveEntry>* entries) override;
    std::string Where() const override { return ShownLocation(address_); }

private:
    // Where a call must have its answer by.
    Clock::time_point Deadline() const {
        return Clock::now() + std::chrono::milliseconds(timeoutMs_ + kStatementAfterLockMs + kClientMarginMs);
    }
    ArchiveStatus TimedOut(const std::string& doing) const {
        return {ArchiveError::Unreachable, doing + ": the server did not answer within " + Seconds(timeoutMs_)};
    }
    // Waits for the connection's socket until the deadline; false when it passed.
    bool Wait(bool forRead, bool forWrite, Clock::time_point deadline) const;
    // Makes a new connection and gives its session the archive's time-outs.
    ArchiveStatus Connect(Clock::time_point deadline, const std::string& doing);
    // Gives up on the connection: cancels what it does and closes it.
    void Abandon();
    // Sends one statement with its parameters bound (a null pointer is NULL) and reads its answer
    // by the deadline. Null with *timedOut set when the deadline passed first; null without it
    // when the connection failed (PQerrorMessage says why).
    PgResult Execute(const std::string& sql, const std::vector<const char*>& values, Clock::time_point deadline,
                     bool* timedOut);
    // Execute, where a connection found broken (or closed after an earlier time-out) is made again
    // once and the statement tried once more. A single statement is its own transaction.
    ArchiveStatus Run(const std::string& sql, const std::vector<const char*>& values, PgResult* result,
                      const std::string& doing);
    // Execute inside Open's transaction: no second try, the transaction is abandoned on failure.
    ArchiveStatus RunInTransaction(const std::string& sql, const std::vector<const char*>& values, PgResult* result,
                                   const std::string& doing, Clock::time_point deadline);
    void RollBack(Clock::time_point deadline);
    ArchiveStatus PrepareSchema(Clock::time_point deadline);

    std::string address_;
    int timeoutMs_;
    PGconn* conn_ = nullptr;
};

std::vector<const char*> ValuesOf(const archivesql::EntryParameters& parameters) {
    std::vector<const char*> values;
    for (std::size_t i = 0; i < parameters.values.size(); ++i) {
        values.push_back(parameters.isNull[i] ? nullptr : parameters.values[i].c_str());
    }
    return values;
}

bool Succeeded(const PgResult& result) {
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A connection attempt gives up at the deadline, or earlier when the address asks for a shorter
// connect_timeout (libpq heeds it only in the connection calls that wait themselves; its least is
// 2 s, as there).
Clock::time_point ConnectDeadline(PGconn* conn, Clock::time_point deadline) {
    PQconninfoOption* options = PQconninfo(conn);
    if (!options) return deadline;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (std::string(o->keyword) != "connect_timeout" || !o->val) continue;
        char* end = nullptr;
        const long seconds = std::strtol(o->val, &end, 10);
        if (end != o->val && *end == '\0' && seconds > 0)
            deadline = std::min(deadline, Clock::now() + std::chrono::seconds(std::max(seconds, 2L)));
    }
    PQconninfoFree(options);
    return deadline;
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool PostgresArchive::Wait(bool forRead, bool forWrite, Clock::time_point deadline) const {
    for (;;) {
        const int left = MillisecondsUntil(deadline);
        if (left <= 0) return false;
        // A failed wait (the socket closed under us) is for libpq's next call to find and say.
        if (WaitForSocket(PQsocket(conn_), forRead, forWrite, left) != SocketReady::TimedOut) return true;
    }
}

ArchiveStatus PostgresArchive::Connect(Clock::time_point deadline, const std::string& doing) {
    PQfinish(conn_);
    conn_ = nullptr;
    const std::string connectTimeout = std::to_string((timeoutMs_ + 999) / 1000);
    const std::string userTimeout = std::to_string(timeoutMs_);
    const char* values[std::size(kConnectionKeywords)] = {connectTimeout.c_str(), userTimeout.c_str()};
    for (std::size_t i = 0; i < std::size(kFixedConnectionDefaults); ++i) values[2 + i] = kFixedConnectionDefaults[i];
    values[2 + std::size(kFixedConnectionDefaults)] = address_.c_str();
    conn_ = PQconnectStartParams(kConnectionKeywords, values, 1);
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) return ConnectionFailure(conn_, doing);
    const Clock::time_point connectBy = ConnectDeadline(conn_, deadline);
    // libpq's own advice: begin as though the last poll asked to write.
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (polled != PGRES_POLLING_OK) {
        if (polled == PGRES_POLLING_FAILED) return ConnectionFailure(conn_, doing);
        if (!Wait(polled == PGRES_POLLING_READING, polled == PGRES_POLLING_WRITING, connectBy)) {
            PQfinish(conn_);
            conn_ = nullptr;
            return TimedOut(doing);
        }
        polled = PQconnectPoll(conn_);
    }
    // Nothing sent or read from now on waits inside libpq: the waits are ours, against deadlines.
    if (PQsetnonblocking(conn_, 1) != 0) return ConnectionFailure(conn_, doing);
    // The server's notices and warnings ("terminating connection due to administrator command")
    // would go to the program's standard error, in the middle of what the program writes there;
    // what matters of them comes back with the failing call.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // The session gives up waiting for a lock after the time-out, and on any statement a little
    // after that. Set here rather than in the address's startup options, which a connection pooler
    // may refuse.
    const std::string lockTimeout = std::to_string(timeoutMs_);
    const std::string statementTimeout = std::to_string(timeoutMs_ + kStatementAfterLockMs);
    bool timedOut = false;
    PgResult set = Execute("SELECT set_config('lock_timeout', $1, false), set_config('statement_timeout', $2, false)",
                           {lockTimeout.c_str(), statementTimeout.c_str()}, deadline, &timedOut);
    if (timedOut) return TimedOut(doing);
    if (!Succeeded(set)) {
        ArchiveStatus failed = StatementFailure(conn_, set.get(), doing);
        PQfinish(conn_);
        conn_ = nullptr;
        return failed;
    }
    return {};
}

void PostgresArchive::Abandon() {
    if (!conn_) return;
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_ACTIVE)
        CancelWithin(conn_, kCancelWaitMs);
    PQfinish(conn_);
    conn_ = nullptr;
}

PgResult PostgresArchive::Execute(const std::string& sql, const std::vector<const char*>& values,
                                  Clock::time_point deadline, bool* timedOut) {
    *timedOut = false;
    PgResult none(nullptr, PQclear);
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0)) {
        return none;
    }
    // The statement goes out whole (a long settings text may not fit the system's buffer at once);
    // what the server says meanwhile is read, as libpq asks.
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed == 0) break;
        if (flushed < 0) return none;
        if (!Wait(true, true, deadline)) {
            *timedOut = true;
            Abandon();
            return none;
        }
        if (!PQconsumeInput(conn_)) return none;
    }
    // Every result of the statement, up to the null that ends them; an error is kept over what
    // follows it.
    PgResult kept(nullptr, PQclear);
    for (;;) {
        while (!PQisBusy(conn_)) {
            PGresult* next = PQgetResult(conn_);
            if (!next) return kept;
            const ExecStatusType status = PQresultStatus(next);
            const bool failed = status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE;
            if (!kept || failed || Succeeded(kept)) {
                kept.reset(next);
            } else {
                PQclear(next);
            }
        }
        if (!Wait(true, false, deadline)) {
            *timedOut = true;
            Abandon();
            return none;
        }
        if (!PQconsumeInput(conn_)) return none;
    }
}

ArchiveStatus PostgresArchive::Run(const std::string& sql, const std::vector<const char*>& values, PgResult* result,
                                   const std::string& doing) {
    const Clock::time_point deadline = Deadline();
    for (int attempt = 0;; ++attempt) {
        // Closed after a time-out or a failure: this call connects again.
        if (!conn_) {
            ArchiveStatus connected = Connect(deadline, doing);
            if (!connected.ok()) {
                if (connected.error == ArchiveError::Failed) connected.error = ArchiveError::Unreachable;
                return connected;
            }
        }
        bool timedOut = false;
        PgResult answer = Execute(sql, values, deadline, &timedOut);
        if (timedOut) return TimedOut(doing);
        if (Succeeded(answer)) {
            *result = std::move(answer);
            return {};
        }
        if (PQstatus(conn_) == CONNECTION_OK || attempt > 0) {
            ArchiveStatus failed = StatementFailure(conn_, answer.get(), doing);
            if (PQstatus(conn_) != CONNECTION_OK) Abandon();
            return failed;
        }
        // The connection broke: the server restarted, or something dropped an idle connection.
        Abandon();
    }
}

ArchiveStatus PostgresArchive::RunInTransaction(const std::string& sql, const std::vector<const char*>& values,
                                                PgResult* result, const std::string& doing,
                                                Clock::time_point deadline) {
    if (!conn_) return TimedOut(doing);
    bool timedOut = false;
    PgResult answer = Execute(sql, values, deadline, &timedOut);
    if (timedOut) return TimedOut(doing);
    if (Succeeded(answer)) {
        *result = std::move(answer);
        return {};
    }
    ArchiveStatus failed = StatementFailure(conn_, answer.get(), doing);
    RollBack(deadline);
    return failed;
}

void PostgresArchive::RollBack(Clock::time_point deadline) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return;
    bool timedOut = false;
    PgResult ignored = Execute("ROLLBACK", {}, deadline, &timedOut);
}

ArchiveStatus PostgresArchive::PrepareSchema(Clock::time_point deadline) {
    const std::string doing = "preparing the archive's tables";
    PgResult result(nullptr, PQclear);
    ArchiveStatus status = RunInTransaction("BEGIN", {}, &result, doing, deadline);
    if (!status.ok()) return status;
    // Held until the transaction ends: another station making the tables at the same moment waits
    // here, then finds them made.
    const std::string lockKey = std::to_string(kSchemaLockKey);
    status = RunInTransaction("SELECT pg_advisory_xact_lock($1::bigint)", {lockKey.c_str()}, &result, doing, deadline);
    if (!status.ok()) return status;
    status = RunInTransaction(
        "SELECT to_regclass('hendle_schema') IS NOT NULL, to_regclass('hendle_updates') IS NOT NULL", {}, &result,
        doing, deadline);
    if (!status.ok()) return status;
    const bool versionTable = PQgetvalue(result.get(), 0, 0)[0] == 't';
    const bool updatesTable = PQgetvalue(result.get(), 0, 1)[0] == 't';

    std::vector<std::string> statements;
    int version = 0;
    if (versionTable) {
        status = RunInTransaction("SELECT version FROM hendle_schema", {}, &result, doing, deadline);
        if (!status.ok()) return status;
        if (PQntuples(result.get()) == 1 && !PQgetisnull(result.get(), 0, 0)) {
            version = std::atoi(PQgetvalue(result.get(), 0, 0));
        }
        if (version > archivesql::kSchemaVersion) {
            status = {ArchiveError::NewerSchema, "the archive is of version " + std::to_string(version) +
                                                     "; this updater knows versions up to " +
                                                     std::to_string(archivesql::kSchemaVersion)};
        } else if (version < 1) {
            status = {ArchiveError::Failed, "the archive's version table holds no single version"};
        } else if (!updatesTable) {
            status = {ArchiveError::Failed, "the archive's table of updates is missing"};
        }
        for (int to = version + 1; status.ok() && to <= archivesql::kSchemaVersion; ++to) {
            for (std::string& sql : archivesql::MigrationStatements(to)) statements.push_back(std::move(sql));
        }
    } else if (updatesTable) {
        status = {ArchiveError::Foreign, "the database holds a table hendle_updates, but no archive's version table"};
    } else {
        statements = archivesql::CreateSchemaStatements("BIGSERIAL PRIMARY KEY");
    }
    if (!status.ok()) {
        RollBack(deadline);
        return status;
    }
    for (const std::string& sql : statements) {
        status = RunInTransaction(sql, {}, &result, doing, deadline);
        if (!status.ok()) return status;
    }
    if (versionTable && version < archivesql::kSchemaVersion) {
        const std::string newVersion = std::to_string(archivesql::kSchemaVersion);
        status = RunInTransaction(archivesql::SetVersionSql(Placeholders::Dollar), {newVersion.c_str()}, &result,
                                  doing, deadline);
        if (!status.ok()) return status;
    }
    return RunInTransaction("COMMIT", {}, &result, doing, deadline);
}

ArchiveStatus PostgresArchive::Open() {
    const Clock::time_point deadline = Deadline();
    const ArchiveStatus connected = Connect(deadline, "connecting to " + ShownLocation(address_));
    if (!connected.ok()) return connected;
    return PrepareSchema(deadline);
}

ArchiveStatus PostgresArchive::Begin(ArchiveEntry* entry) {
    if (!entry) return {ArchiveError::Failed, "no entry"};
    ArchiveEntry written = *entry;
    if (written.startedAt.empty()) written.startedAt = archivesql::UtcNowText();
    const archivesql::EntryParameters parameters = archivesql::InsertParameters(written);
    PgResult result(nullptr, PQclear);
    const ArchiveStatus status = Run(archivesql::InsertEntrySql(Placeholders::Dollar) + " RETURNING id",
                                     ValuesOf(parameters), &result, "writing the update's start");
    if (!status.ok()) return status;
    if (PQntuples(result.get()) != 1) return {ArchiveError::Failed, "the server returned no id for the entry"};
    archivesql::SetEntryColumn(&written, 0, PQgetvalue(result.get(), 0, 0));
    entry->id = written.id;
    entry->startedAt = written.startedAt;
    return {};
}

ArchiveStatus PostgresArchive::End(const ArchiveEntry& entry) {
    const std::string endedAt = entry.endedAt.empty() ? archivesql::UtcNowText() : entry.endedAt;
    const archivesql::EntryParameters parameters = archivesql::EndParameters(entry, endedAt);
    PgResult result(nullptr, PQclear);
    const ArchiveStatus status = Run(archivesql::EndEntrySql(Placeholders::Dollar), ValuesOf(parameters), &result,
                                     "writing the update's end");
    if (!status.ok()) return status;
    if (std::string(PQcmdTuples(result.get())) == "0") {
        return {ArchiveError::Failed, "the archive holds no entry " + std::to_string(entry.id)};
    }
    return {};
}

ArchiveStatus PostgresArchive::History(const HistoryQuery& query, std::vector<ArchiveEntry>* entries) {
    if (!entries) return {ArchiveError::Failed, "nowhere to put the entries"};
    entries->clear();
    const archivesql::HistoryStatement select = archivesql::HistorySql(query, Placeholders::Dollar);
    std::vector<const char*> values;
    for (const std::string& value : select.values) values.push_back(value.c_str());
    const std::string limit = std::to_string(select.limit);
    if (select.limit >= 0) values.push_back(limit.c_str());
    PgResult result(nullptr, PQclear);
    const ArchiveStatus status = Run(select.sql, values, &result, "reading the history");
    if (!status.ok()) return status;
    const int rows = PQntuples(result.get());
    for (int row = 0; row < rows; ++row) {
        ArchiveEntry entry;
        for (int column = 0; column < archivesql::kEntryColumnCount; ++column) {
            const bool null = PQgetisnull(result.get(), row, column);
            archivesql::SetEntryColumn(
                &entry, column,
                null ? std::string()
                     : std::string(PQgetvalue(result.get(), row, column),
                                   static_cast<std::size_t>(PQgetlength(result.get(), row, column))));
        }
        entries->push_back(std::move(entry));
    }
    return {};
}

}  // namespace

std::unique_ptr<SettingsArchive> OpenPostgresArchive(const std::string& address, const ArchiveOptions& options,
                                                     ArchiveStatus* status) {
    auto archive = std::make_unique<PostgresArchive>(address, options);
    *status = archive->Open();
    if (!status->ok()) return nullptr;
    return archive;
}

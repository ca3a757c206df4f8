// The archive on a PostgreSQL server, for a factory line whose stations write to one place
// (docs/ARCHIVE.md). The address is libpq's own "postgresql://user:password@host:port/database?..."
// form, used whole. The tables are made or brought up to date in one transaction under an
// advisory lock, so stations that start at once take turns; nothing is ever dropped or deleted.
#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveSql.h"
#include "archive/SettingsArchive.h"

namespace {

using archivesql::Placeholders;

// The key of the transaction's advisory lock under which the tables are made or brought up to
// date ("Hendle" and 1).
constexpr int64_t kSchemaLockKey = 0x48656E646C650001;

// What every connection asks for unless the address says otherwise: a connection attempt gives up
// after 5 s, the server's activity view names the updater, and a server that went silent (a
// cable pulled) is noticed within about a minute instead of the system's quarter of an hour. The
// address comes last, so a value of its own wins.
constexpr const char* kConnectionKeywords[] = {"connect_timeout", "application_name", "keepalives",
                                               "keepalives_idle", "keepalives_interval", "keepalives_count",
                                               "tcp_user_timeout", "dbname", nullptr};
constexpr const char* kConnectionDefaults[] = {"5", "hendle-updater", "1", "30", "10", "3", "60000"};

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
    if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) return {ArchiveError::Unreachable, detail};
    if (state == "55P03") return {ArchiveError::Locked, detail};
    return {ArchiveError::Failed, detail};
}

class PostgresArchive final : public SettingsArchive {
public:
    explicit PostgresArchive(std::string address) : address_(std::move(address)) {}
    ~PostgresArchive() override { PQfinish(conn_); }

    ArchiveStatus Open();

    ArchiveStatus Begin(ArchiveEntry* entry) override;
    ArchiveStatus End(const ArchiveEntry& entry) override;
    ArchiveStatus History(const HistoryQuery& query, std::vector<ArchiveEntry>* entries) override;
    std::string Where() const override { return ShownLocation(address_); }

private:
    // One statement with its parameters bound (a null pointer is NULL), its rows in *result.
    PgResult Execute(const std::string& sql, const std::vector<const char*>& values) {
        return PgResult(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0),
                        PQclear);
    }
    // Execute, where a connection found broken is reset once and the statement tried once more.
    // A single statement is its own transaction.
    ArchiveStatus Run(const std::string& sql, const std::vector<const char*>& values, PgResult* result,
                      const std::string& doing);
    // Execute inside Open's transaction: no second try, the transaction is abandoned on failure.
    ArchiveStatus RunInTransaction(const std::string& sql, const std::vector<const char*>& values, PgResult* result,
                                   const std::string& doing);
    ArchiveStatus PrepareSchema();

    std::string address_;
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

ArchiveStatus PostgresArchive::Run(const std::string& sql, const std::vector<const char*>& values, PgResult* result,
                                   const std::string& doing) {
    for (int attempt = 0;; ++attempt) {
        PgResult answer = Execute(sql, values);
        if (Succeeded(answer)) {
            *result = std::move(answer);
            return {};
        }
        if (PQstatus(conn_) == CONNECTION_OK || attempt > 0) return StatementFailure(conn_, answer.get(), doing);
        // The connection broke: the server restarted, or something dropped an idle connection.
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            ArchiveStatus failed = ConnectionFailure(conn_, doing);
            if (failed.error == ArchiveError::Failed) failed.error = ArchiveError::Unreachable;
            return failed;
        }
    }
}

ArchiveStatus PostgresArchive::RunInTransaction(const std::string& sql, const std::vector<const char*>& values,
                                                PgResult* result, const std::string& doing) {
    PgResult answer = Execute(sql, values);
    if (Succeeded(answer)) {
        *result = std::move(answer);
        return {};
    }
    ArchiveStatus failed = StatementFailure(conn_, answer.get(), doing);
    if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
    return failed;
}

ArchiveStatus PostgresArchive::PrepareSchema() {
    const std::string doing = "preparing the archive's tables";
    PgResult result(nullptr, PQclear);
    ArchiveStatus status = RunInTransaction("BEGIN", {}, &result, doing);
    if (!status.ok()) return status;
    // Held until the transaction ends: another station making the tables at the same moment waits
    // here, then finds them made.
    const std::string lockKey = std::to_string(kSchemaLockKey);
    status = RunInTransaction("SELECT pg_advisory_xact_lock($1::bigint)", {lockKey.c_str()}, &result, doing);
    if (!status.ok()) return status;
    status = RunInTransaction(
        "SELECT to_regclass('hendle_schema') IS NOT NULL, to_regclass('hendle_updates') IS NOT NULL", {}, &result,
        doing);
    if (!status.ok()) return status;
    const bool versionTable = PQgetvalue(result.get(), 0, 0)[0] == 't';
    const bool updatesTable = PQgetvalue(result.get(), 0, 1)[0] == 't';

    std::vector<std::string> statements;
    int version = 0;
    if (versionTable) {
        status = RunInTransaction("SELECT version FROM hendle_schema", {}, &result, doing);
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
        PQclear(PQexec(conn_, "ROLLBACK"));
        return status;
    }
    for (const std::string& sql : statements) {
        status = RunInTransaction(sql, {}, &result, doing);
        if (!status.ok()) return status;
    }
    if (versionTable && version < archivesql::kSchemaVersion) {
        const std::string newVersion = std::to_string(archivesql::kSchemaVersion);
        status = RunInTransaction(archivesql::SetVersionSql(Placeholders::Dollar), {newVersion.c_str()}, &result,
                                  doing);
        if (!status.ok()) return status;
    }
    return RunInTransaction("COMMIT", {}, &result, doing);
}

ArchiveStatus PostgresArchive::Open() {
    const char* values[std::size(kConnectionKeywords)] = {};
    for (std::size_t i = 0; i < std::size(kConnectionDefaults); ++i) values[i] = kConnectionDefaults[i];
    values[std::size(kConnectionDefaults)] = address_.c_str();
    conn_ = PQconnectdbParams(kConnectionKeywords, values, 1);
    const std::string doing = "connecting to " + ShownLocation(address_);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return ConnectionFailure(conn_, doing);
    // The server's notices and warnings ("terminating connection due to administrator command")
    // would go to the program's standard error, in the middle of what the program writes there;
    // what matters of them comes back with the failing call.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    return PrepareSchema();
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

std::unique_ptr<SettingsArchive> OpenPostgresArchive(const std::string& address, const ArchiveOptions&,
                                                     ArchiveStatus* status) {
    auto archive = std::make_unique<PostgresArchive>(address);
    *status = archive->Open();
    if (!status->ok()) return nullptr;
    return archive;
}

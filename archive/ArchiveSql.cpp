#include "archive/ArchiveSql.h"

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "core/CalendarTime.h"

namespace archivesql {

namespace {

// Every column after id, the same on both databases. settings and ended_at are NULL until known;
// the other texts are '' when not known.
constexpr const char* kUpdateColumns =
    "family TEXT NOT NULL, "
    "serial_number TEXT NOT NULL, "
    "instrument_name TEXT NOT NULL DEFAULT '', "
    "settings TEXT NULL, "
    "firmware_before TEXT NOT NULL DEFAULT '', "
    "firmware_after TEXT NOT NULL DEFAULT '', "
    "started_at TEXT NOT NULL, "
    "ended_at TEXT NULL, "
    "station TEXT NOT NULL DEFAULT '', "
    "port TEXT NOT NULL DEFAULT '', "
    "outcome TEXT NOT NULL, "
    "failure TEXT NOT NULL DEFAULT '', "
    "log_file TEXT NOT NULL DEFAULT '', "
    "firmware_sha256 TEXT NOT NULL DEFAULT '', "
    "firmware_signer TEXT NOT NULL DEFAULT ''";

// In the order of SetEntryColumn.
constexpr const char* kSelectedColumns =
    "id, family, serial_number, instrument_name, settings, firmware_before, firmware_after, "
    "started_at, ended_at, station, port, outcome, failure, log_file, firmware_sha256, firmware_signer";

std::string Placeholder(Placeholders p, int number) {
    return (p == Placeholders::Question ? "?" : "$") + std::to_string(number);
}

}  // namespace

std::vector<std::string> CreateSchemaStatements(const char* idColumn) {
    return {
        "CREATE TABLE hendle_schema (version INTEGER NOT NULL)",
        "INSERT INTO hendle_schema (version) VALUES (" + std::to_string(kSchemaVersion) + ")",
        std::string("CREATE TABLE hendle_updates (id ") + idColumn + ", " + kUpdateColumns + ")",
        "CREATE INDEX hendle_updates_instrument ON hendle_updates (family, serial_number, started_at)",
    };
}

std::vector<std::string> MigrationStatements(int to) {
    switch (to) {
        case 2:
            // The firmware each update loaded: its digest and whose signature it carried. Entries
            // written before have neither, and read as ''.
            return {
                "ALTER TABLE hendle_updates ADD COLUMN firmware_sha256 TEXT NOT NULL DEFAULT ''",
                "ALTER TABLE hendle_updates ADD COLUMN firmware_signer TEXT NOT NULL DEFAULT ''",
            };
        default: return {};
    }
}

std::string SetVersionSql(Placeholders p) { return "UPDATE hendle_schema SET version = " + Placeholder(p, 1); }

std::string InsertEntrySql(Placeholders p) {
    std::string sql =
        "INSERT INTO hendle_updates (family, serial_number, instrument_name, settings, firmware_before, "
        "firmware_after, started_at, ended_at, station, port, outcome, failure, log_file, firmware_sha256, "
        "firmware_signer) VALUES (";
    for (int i = 1; i <= 15; ++i) sql += (i > 1 ? ", " : "") + Placeholder(p, i);
    return sql + ")";
}

EntryParameters InsertParameters(const ArchiveEntry& e) {
    EntryParameters out;
    out.values = {e.family,  e.serialNumber, e.name,    e.settings, e.firmwareBefore, e.firmwareAfter, e.startedAt,
                  e.endedAt, e.station,      e.port,    e.outcome,  e.failure,        e.logFile,       e.firmwareSha256,
                  e.firmwareSigner};
    out.isNull.assign(out.values.size(), false);
    out.isNull[3] = e.settings.empty();
    out.isNull[7] = e.endedAt.empty();
    return out;
}

std::string EndEntrySql(Placeholders p) {
    const auto n = [p](int i) { return Placeholder(p, i); };
    return "UPDATE hendle_updates SET outcome = " + n(1) + ", failure = " + n(2) + ", firmware_after = " + n(3) +
           ", ended_at = " + n(4) + ", settings = COALESCE(NULLIF(settings, ''), " + n(5) +
           "), instrument_name = CASE WHEN instrument_name = '' THEN " + n(6) +
           " ELSE instrument_name END, serial_number = CASE WHEN serial_number = '' THEN " + n(7) +
           " ELSE serial_number END WHERE id = " + n(8);
}

EntryParameters EndParameters(const ArchiveEntry& e, const std::string& endedAt) {
    EntryParameters out;
    out.values = {e.outcome, e.failure, e.firmwareAfter, endedAt, e.settings, e.name, e.serialNumber,
                  std::to_string(e.id)};
    out.isNull.assign(out.values.size(), false);
    out.isNull[4] = e.settings.empty();
    return out;
}

HistoryStatement HistorySql(const HistoryQuery& q, Placeholders p) {
    HistoryStatement out;
    out.sql = std::string("SELECT ") + kSelectedColumns + " FROM hendle_updates";
    std::string where;
    const auto match = [&](const std::string& value, const char* column) {
        if (value.empty()) return;
        out.values.push_back(value);
        where += (where.empty() ? " WHERE " : " AND ") + std::string(column) + " = " +
                 Placeholder(p, static_cast<int>(out.values.size()));
    };
    match(q.family, "family");
    match(q.serialNumber, "serial_number");
    match(q.port, "port");
    if (q.withSettingsOnly) where += (where.empty() ? " WHERE " : " AND ") + std::string("settings <> ''");
    // The order the entries were written in: the key each database gives a new row only grows
    // (SQLite's row id, PostgreSQL's sequence), while the start times are the stations' clocks.
    out.sql += where + " ORDER BY id DESC";
    if (q.limit > 0) {
        constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<int64_t>::max());
        out.limit = static_cast<int64_t>(q.limit < kLargest ? q.limit : kLargest);
        out.sql += " LIMIT " + Placeholder(p, static_cast<int>(out.values.size()) + 1);
    }
    return out;
}

void SetEntryColumn(ArchiveEntry* e, int column, const std::string& text) {
    switch (column) {
        case 0: {
            int64_t id = 0;
            for (char c : text) {
                if (c < '0' || c > '9') break;
                id = id * 10 + (c - '0');
            }
            e->id = id;
            break;
        }
        case 1: e->family = text; break;
        case 2: e->serialNumber = text; break;
        case 3: e->name = text; break;
        case 4: e->settings = text; break;
        case 5: e->firmwareBefore = text; break;
        case 6: e->firmwareAfter = text; break;
        case 7: e->startedAt = text; break;
        case 8: e->endedAt = text; break;
        case 9: e->station = text; break;
        case 10: e->port = text; break;
        case 11: e->outcome = text; break;
        case 12: e->failure = text; break;
        case 13: e->logFile = text; break;
        case 14: e->firmwareSha256 = text; break;
        case 15: e->firmwareSigner = text; break;
        default: break;
    }
}

std::string UtcNowText() {
    const std::tm fields = UtcCalendarTime(std::time(nullptr));
    char text[32] = {};
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields) == 0) return "";
    return text;
}

}  // namespace archivesql

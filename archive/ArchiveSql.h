// What the SQLite file and the PostgreSQL server share: the schema's version, its tables and the
// statements that write and read entries (their opening behind OpenSettingsArchive is
// archive/ArchiveBackends.h). Every value reaches the database as a bound parameter; the SQL below
// is made only of this file's own fixed text (docs/ARCHIVE.md describes the tables).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveBackends.h"
#include "archive/SettingsArchive.h"

namespace archivesql {

// The version this updater writes. An archive of a higher version is left alone; a lower one is
// brought up to this one, in one transaction, by the steps of MigrationStatements.
// Version 2 added the firmware's digest and signer to every entry.
constexpr int kSchemaVersion = 2;

// How a database writes its parameters: SQLite's ?1, PostgreSQL's $1.
enum class Placeholders { Question, Dollar };

// The statements that make an empty database an archive; the id column is the one thing the two
// kinds write differently ("INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY").
std::vector<std::string> CreateSchemaStatements(const char* idColumn);
// The statements that take an archive of version to - 1 to version to (2: the firmware's digest
// and signer).
std::vector<std::string> MigrationStatements(int to);
// Sets the version row; its one parameter is the version.
std::string SetVersionSql(Placeholders p);

// Begin's insert: the 15 parameters of EntryParameters, in their order.
std::string InsertEntrySql(Placeholders p);
// A statement's parameters in order; a value whose isNull is set goes in as NULL (no settings, no
// end time yet).
struct EntryParameters {
    std::vector<std::string> values;
    std::vector<bool> isNull;
};
EntryParameters InsertParameters(const ArchiveEntry& entry);

// End's update: outcome, failure, firmware after, end time, settings (NULL when the entry has
// none), name, serial number, id. Settings, name and serial number are written only where the row
// has none yet and the entry has them.
std::string EndEntrySql(Placeholders p);
EntryParameters EndParameters(const ArchiveEntry& entry, const std::string& endedAt);

// The columns History reads, in the order ReadEntryColumn takes them.
constexpr int kEntryColumnCount = 16;

// History's select: its text parameters in order, then the limit (when there is one) last.
struct HistoryStatement {
    std::string sql;
    std::vector<std::string> values;
    int64_t limit = -1;  // -1: no limit, and no parameter for it
};
HistoryStatement HistorySql(const HistoryQuery& query, Placeholders p);

// Puts column number column (0 .. kEntryColumnCount - 1) of a read row into entry; null columns
// come as empty text.
void SetEntryColumn(ArchiveEntry* entry, int column, const std::string& text);

// Now in UTC, "YYYY-MM-DD HH:MM:SS".
std::string UtcNowText();

}  // namespace archivesql

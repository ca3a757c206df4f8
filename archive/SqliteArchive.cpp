// The archive in a SQLite file (docs/ARCHIVE.md). The file is made readable by its owner only
// before SQLite opens it, and SQLite gives its -wal and -shm files the same mode. What is in an
// existing file is identified before anything is written to it: a file of another program, a
// damaged one or one of a newer updater is closed again exactly as it was. The file stays open
// from one write to the next; should it be removed or replaced meanwhile, SQLite would go on
// writing to the file it has open (gone, or no longer at the path) and to the -wal file at the
// path: each write first makes sure the path still names the file opened, and writes nothing
// otherwise.
#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive/ArchiveSql.h"
#include "archive/SettingsArchive.h"
#include "platform/FileIdentity.h"
#include "platform/PathNames.h"
#include "platform/PrivateFile.h"

namespace {

using archivesql::Placeholders;

// The archive's mark in the file's header ("HNDL"), so that a file of ours can be told from
// another program's even before its tables are read.
constexpr int32_t kSqliteApplicationId = 0x484E444C;

// What a file holds, as far as the archive is concerned.
enum class SqliteContent {
    Empty,    // nothing yet: the archive's tables may be made
    Archive,  // the archive's tables, at FileContent::version
};

struct FileContent {
    SqliteContent content = SqliteContent::Empty;
    int version = 0;
};

// A prepared statement that finalizes itself.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const std::string& sql) {
        result_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    }
    ~SqliteStatement() { sqlite3_finalize(statement_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // SQLITE_OK when the statement could be prepared; after a bind, the first failing bind's code.
    int result() const { return result_; }

    void BindText(int index, const std::string& text) {
        Keep(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    }
    void BindNull(int index) { Keep(sqlite3_bind_null(statement_, index)); }
    void BindInt64(int index, int64_t value) { Keep(sqlite3_bind_int64(statement_, index, value)); }
    void Bind(const archivesql::EntryParameters& parameters) {
        for (std::size_t i = 0; i < parameters.values.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            if (parameters.isNull[i]) {
                BindNull(index);
            } else {
                BindText(index, parameters.values[i]);
            }
        }
    }

    // SQLITE_ROW, SQLITE_DONE or the failure's code (also a failed preparation or bind).
    int Step() { return result_ == SQLITE_OK ? sqlite3_step(statement_) : result_; }
    // Steps through every row; SQLITE_DONE when all went well.
    int Run() {
        int rc;
        do rc = Step();
        while (rc == SQLITE_ROW);
        return rc;
    }

    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    int64_t Int64(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        const int bytes = sqlite3_column_bytes(statement_, column);
        return text ? std::string(text, static_cast<std::size_t>(bytes)) : std::string();
    }

private:
    void Keep(int rc) {
        if (result_ == SQLITE_OK) result_ = rc;
    }

    sqlite3_stmt* statement_ = nullptr;
    int result_ = SQLITE_OK;
};

ArchiveError SqliteErrorKind(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return ArchiveError::Locked;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return ArchiveError::Damaged;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH: return ArchiveError::Denied;
        default: return ArchiveError::Failed;
    }
}

// What went wrong, in SQLite's words; read at once, before another call replaces them.
ArchiveStatus SqliteFailure(sqlite3* db, int rc, const std::string& doing) {
    const char* words = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return {SqliteErrorKind(rc), doing + ": " + (words ? words : sqlite3_errstr(rc))};
}

// Runs a statement of this file's own text, without parameters, to its end.
int RunSql(sqlite3* db, const std::string& sql) {
    SqliteStatement statement(db, sql);
    const int rc = statement.Run();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Ends the transaction under way, if any, without keeping anything of it.
void RollBack(sqlite3* db) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// What the file holds, read inside the caller's transaction, writing nothing. Foreign, Damaged
// and NewerSchema come back as the status; Empty and Archive (at its version) in *identity.
ArchiveStatus IdentifyFile(sqlite3* db, FileContent* identity) {
    int64_t applicationId = 0;
    {
        SqliteStatement statement(db, "PRAGMA application_id");
        const int rc = statement.Step();
        if (rc != SQLITE_ROW) return SqliteFailure(db, rc, "reading the file's header");
        applicationId = statement.Int64(0);
    }
    const bool othersMark = applicationId != 0 && applicationId != kSqliteApplicationId;

    int objects = 0;
    bool versionTable = false;
    bool updatesTable = false;
    {
        SqliteStatement statement(db, "SELECT type, name FROM sqlite_master");
        int rc;
        while ((rc = statement.Step()) == SQLITE_ROW) {
            ++objects;
            if (statement.Text(0) != "table") continue;
            versionTable = versionTable || statement.Text(1) == "hendle_schema";
            updatesTable = updatesTable || statement.Text(1) == "hendle_updates";
        }
        if (rc != SQLITE_DONE) return SqliteFailure(db, rc, "reading the file's tables");
    }
    if (othersMark) {
        return {ArchiveError::Foreign, "the file's header names another program (application id " +
                                           std::to_string(applicationId) + ")"};
    }
    if (objects == 0) {
        *identity = {SqliteContent::Empty, 0};
        return {};
    }
    if (!versionTable) return {ArchiveError::Foreign, "the file holds tables, but not the archive's"};

    {
        // A quick look over every page: damage in a table we never read now is found before we
        // write next to it.
        SqliteStatement statement(db, "PRAGMA quick_check(1)");
        const int rc = statement.Step();
        if (rc != SQLITE_ROW) return SqliteFailure(db, rc, "checking the file");
        const std::string verdict = statement.Text(0);
        if (verdict != "ok") return {ArchiveError::Damaged, "the file's check found: " + verdict};
    }
    if (!updatesTable) return {ArchiveError::Damaged, "the archive's table of updates is missing"};

    int rows = 0;
    int64_t version = 0;
    bool whole = true;
    {
        SqliteStatement statement(db, "SELECT version, typeof(version) FROM hendle_schema");
        int rc;
        while ((rc = statement.Step()) == SQLITE_ROW) {
            ++rows;
            version = statement.Int64(0);
            whole = whole && statement.Text(1) == "integer";
        }
        if (rc != SQLITE_DONE) return SqliteFailure(db, rc, "reading the archive's version");
    }
    if (rows != 1 || !whole || version < 1) {
        return {ArchiveError::Damaged, "the archive's version table holds no single version"};
    }
    if (version > archivesql::kSchemaVersion) {
        return {ArchiveError::NewerSchema, "the archive is of version " + std::to_string(version) +
                                               "; this updater knows versions up to " +
                                               std::to_string(archivesql::kSchemaVersion)};
    }
    *identity = {SqliteContent::Archive, static_cast<int>(version)};
    return {};
}

// Switches the file to write-ahead logging. The switch needs the file to itself for a moment,
// and SQLite answers "busy" at once there instead of asking its busy handler (which could leave
// two connections waiting on each other): updaters opening a new file at the same moment take
// turns here, up to the busy time-out. Whichever switches it switches it for all of them.
ArchiveStatus UseWriteAheadLog(sqlite3* db, int busyTimeoutMs) {
    constexpr int kTurnMs = 10;
    for (int waited = 0;; waited += kTurnMs) {
        SqliteStatement statement(db, "PRAGMA journal_mode = WAL");
        const int rc = statement.Run();
        if (rc == SQLITE_DONE) return {};
        if ((rc & 0xFF) != SQLITE_BUSY || waited >= busyTimeoutMs) return SqliteFailure(db, rc, "setting the journal mode");
        sqlite3_sleep(kTurnMs);
    }
}

// Makes an empty file the archive, or brings an older archive up to this version, in the write
// transaction the caller holds.
ArchiveStatus PrepareSchema(sqlite3* db, const FileContent& identity) {
    std::vector<std::string> statements;
    if (identity.content == SqliteContent::Empty) {
        statements = archivesql::CreateSchemaStatements("INTEGER PRIMARY KEY");
        statements.push_back("PRAGMA application_id = " + std::to_string(kSqliteApplicationId));
    } else {
        for (int to = identity.version + 1; to <= archivesql::kSchemaVersion; ++to) {
            for (std::string& sql : archivesql::MigrationStatements(to)) statements.push_back(std::move(sql));
        }
    }
    for (const std::string& sql : statements) {
        const int rc = RunSql(db, sql);
        if (rc != SQLITE_OK) return SqliteFailure(db, rc, "making the archive's tables");
    }
    if (identity.content == SqliteContent::Archive && identity.version < archivesql::kSchemaVersion) {
        SqliteStatement statement(db, archivesql::SetVersionSql(Placeholders::Question));
        statement.BindInt64(1, archivesql::kSchemaVersion);
        const int rc = statement.Run();
        if (rc != SQLITE_DONE) return SqliteFailure(db, rc, "setting the archive's version");
    }
    return {};
}

class SqliteArchive final : public SettingsArchive {
public:
    explicit SqliteArchive(std::string path) : path_(std::move(path)) {}
    ~SqliteArchive() override {
        // Closing the last connection to a file checkpoints it and deletes its -wal and -shm
        // files; SQLite does neither for a file that was removed or moved away. The two files it
        // leaves beside the path are then this archive's leftovers: they would be read as the
        // journal of whatever is at the path now, or is made there next, and change it. They are
        // removed while they are still the ones opened; another program's are left alone.
        const bool moved = db_ && opened_ && !SameFile();
        sqlite3_close_v2(db_);
        if (moved) {
            RemoveIfOpened(path_ + "-wal", haveWal_, wal_);
            RemoveIfOpened(path_ + "-shm", haveShm_, shm_);
        }
    }

    ArchiveStatus Open(const ArchiveOptions& options);

    ArchiveStatus Begin(ArchiveEntry* entry) override;
    ArchiveStatus End(const ArchiveEntry& entry) override;
    ArchiveStatus History(const HistoryQuery& query, std::vector<ArchiveEntry>* entries) override;
    std::string Where() const override { return path_; }

private:
    // The path names the file opened (and not another put in its place since).
    bool SameFile() const {
        FileIdentity now;
        return FileIdentityOf(path_, &now) == 0 && now == file_;
    }
    static void RemoveIfOpened(const std::string& path, bool opened, const FileIdentity& identity) {
        FileIdentity now;
        std::error_code ignored;
        if (opened && FileIdentityOf(path, &now) == 0 && now == identity)
            std::filesystem::remove(FileSystemPath(path), ignored);
    }
    // Why nothing is written: the file at the path is not the one opened.
    ArchiveStatus NotTheFileOpened(const char* doing) const {
        FileIdentity now;
        const bool gone = FileIdentityOf(path_, &now) == ENOENT;
        return {ArchiveError::Replaced,
                std::string(doing) + ": " + path_ + (gone ? " was removed" : " is another file now") +
                    " since the archive opened it; nothing was written to it"};
    }
    // Remembers the -wal and -shm files SQLite keeps beside the file while it is open, once a
    // transaction has made them, while the path still names the file opened.
    void NoteJournalOpened() {
        if (!haveWal_) haveWal_ = FileIdentityOf(path_ + "-wal", &wal_) == 0;
        if (!haveShm_) haveShm_ = FileIdentityOf(path_ + "-shm", &shm_) == 0;
    }
    // BEGIN IMMEDIATE: the write lock is taken at once (waiting up to the busy time-out), so a
    // transaction never fails half way for want of it. The file is looked at again once the lock
    // is held: a file replaced while the lock was awaited is not written either.
    ArchiveStatus BeginWriting(const char* doing) {
        if (!SameFile()) return NotTheFileOpened(doing);
        const int rc = RunSql(db_, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) {
            if (!SameFile()) return NotTheFileOpened(doing);
            return SqliteFailure(db_, rc, doing);
        }
        if (!SameFile()) return Abandon(NotTheFileOpened(doing));
        NoteJournalOpened();
        return {};
    }
    ArchiveStatus Commit(const char* doing) {
        const int rc = RunSql(db_, "COMMIT");
        if (rc == SQLITE_OK) return {};
        ArchiveStatus failed = SqliteFailure(db_, rc, doing);
        RollBack(db_);
        return failed;
    }
    ArchiveStatus Abandon(ArchiveStatus failed) {
        RollBack(db_);
        return failed;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    bool opened_ = false;
    FileIdentity file_;
    bool haveWal_ = false;
    FileIdentity wal_;
    bool haveShm_ = false;
    FileIdentity shm_;
};

ArchiveStatus SqliteArchive::Open(const ArchiveOptions& options) {
    // The file is made by us, for its owner only, before SQLite sees it; an existing one is taken
    // as it is.
    const int created = CreatePrivateFile(path_);
    if (created != 0 && created != EEXIST) {
        const ArchiveError kind =
            created == EACCES || created == EPERM || created == EROFS ? ArchiveError::Denied : ArchiveError::Failed;
        return {kind, "cannot create " + path_ + ": " + std::generic_category().message(created)};
    }
    // Read and write, never create: the file exists now, and a file that went again in between is
    // not silently made anew by SQLite with the wrong mode.
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) return SqliteFailure(db_, rc, "opening " + path_);
    opened_ = FileIdentityOf(path_, &file_) == 0;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, options.busyTimeoutMs > 0 ? options.busyTimeoutMs : 0);

    // A first look, reading only: what is not ours is left exactly as it was.
    FileContent identity;
    rc = RunSql(db_, "BEGIN");
    if (rc != SQLITE_OK) return SqliteFailure(db_, rc, "reading " + path_);
    ArchiveStatus status = IdentifyFile(db_, &identity);
    RollBack(db_);
    if (!status.ok()) return status;

    // Write-ahead logging: readers never wait for a writer, and a commit is one append to the
    // -wal file. The mode stays with the file.
    status = UseWriteAheadLog(db_, options.busyTimeoutMs);
    if (!status.ok()) return status;
    // With write-ahead logging, NORMAL syncs the -wal file at each checkpoint rather than at each
    // commit: a commit survives a killed process (its bytes are in the system's hands), and a
    // power failure can at worst lose the last commits, never damage the file.
    rc = RunSql(db_, "PRAGMA synchronous = NORMAL");
    if (rc != SQLITE_OK) return SqliteFailure(db_, rc, "setting the synchronous mode");

    if (identity.content == SqliteContent::Archive && identity.version == archivesql::kSchemaVersion) return {};

    // Tables to make or to bring up to date: looked at again under the write lock, since another
    // updater may have done it since the first look.
    status = BeginWriting("preparing the archive's tables");
    if (!status.ok()) return status;
    status = IdentifyFile(db_, &identity);
    if (status.ok()) status = PrepareSchema(db_, identity);
    if (!status.ok()) return Abandon(status);
    return Commit("preparing the archive's tables");
}

ArchiveStatus SqliteArchive::Begin(ArchiveEntry* entry) {
    if (!entry) return {ArchiveError::Failed, "no entry"};
    ArchiveEntry written = *entry;
    if (written.startedAt.empty()) written.startedAt = archivesql::UtcNowText();
    ArchiveStatus status = BeginWriting("writing the update's start");
    if (!status.ok()) return status;
    {
        SqliteStatement statement(db_, archivesql::InsertEntrySql(Placeholders::Question));
        statement.Bind(archivesql::InsertParameters(written));
        const int rc = statement.Run();
        if (rc != SQLITE_DONE) return Abandon(SqliteFailure(db_, rc, "writing the update's start"));
    }
    const int64_t id = sqlite3_last_insert_rowid(db_);
    status = Commit("writing the update's start");
    if (!status.ok()) return status;
    entry->id = id;
    entry->startedAt = written.startedAt;
    return {};
}

ArchiveStatus SqliteArchive::End(const ArchiveEntry& entry) {
    const std::string endedAt = entry.endedAt.empty() ? archivesql::UtcNowText() : entry.endedAt;
    ArchiveStatus status = BeginWriting("writing the update's end");
    if (!status.ok()) return status;
    {
        SqliteStatement statement(db_, archivesql::EndEntrySql(Placeholders::Question));
        statement.Bind(archivesql::EndParameters(entry, endedAt));
        const int rc = statement.Run();
        if (rc != SQLITE_DONE) return Abandon(SqliteFailure(db_, rc, "writing the update's end"));
    }
    if (sqlite3_changes(db_) == 0) {
        return Abandon({ArchiveError::Failed, "the archive holds no entry " + std::to_string(entry.id)});
    }
    return Commit("writing the update's end");
}

ArchiveStatus SqliteArchive::History(const HistoryQuery& query, std::vector<ArchiveEntry>* entries) {
    if (!entries) return {ArchiveError::Failed, "nowhere to put the entries"};
    entries->clear();
    // What the file opened holds is no longer the history at the path.
    if (!SameFile()) return NotTheFileOpened("reading the history");
    const archivesql::HistoryStatement select = archivesql::HistorySql(query, Placeholders::Question);
    SqliteStatement statement(db_, select.sql);
    int index = 0;
    for (const std::string& value : select.values) statement.BindText(++index, value);
    if (select.limit >= 0) statement.BindInt64(++index, select.limit);
    int rc;
    while ((rc = statement.Step()) == SQLITE_ROW) {
        ArchiveEntry entry;
        entry.id = statement.Int64(0);
        for (int column = 1; column < archivesql::kEntryColumnCount; ++column) {
            archivesql::SetEntryColumn(&entry, column, statement.IsNull(column) ? std::string() : statement.Text(column));
        }
        entries->push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) {
        entries->clear();
        return SqliteFailure(db_, rc, "reading the history");
    }
    if (SameFile()) NoteJournalOpened();
    return {};
}

}  // namespace

std::unique_ptr<SettingsArchive> OpenSqliteArchive(const std::string& path, const ArchiveOptions& options,
                                                   ArchiveStatus* status) {
    auto archive = std::make_unique<SqliteArchive>(path);
    *status = archive->Open(options);
    if (!status->ok()) return nullptr;
    return archive;
}

// The settings archive and update history: every update's facts and the instrument's whole
// settings as captured, kept in a database so that they outlive the update's own files. The
// archive is a SQLite file in the working folder, or, for a factory line whose stations write to
// one place, a PostgreSQL server named by a "postgresql://" address. Both keep the same tables
// (docs/ARCHIVE.md).
//
// The archive is never a reason to lose an update: an archive that is locked, damaged, of another
// program or unreachable is left exactly as it is (never overwritten, never deleted), and its
// trouble is returned as an ArchiveStatus for the caller to tell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Why the archive could not do what was asked.
enum class ArchiveError {
    None,
    Unavailable,     // this build keeps no archive (the Windows build has no database library)
    BadLocation,     // the location names neither a file nor a "postgresql://" address
    Locked,          // another program held the database longer than the busy time-out
    Damaged,         // the file is not a database, or a damaged one
    Foreign,         // a database of another program: it holds tables, but not the archive's
    NewerSchema,     // written by a newer updater whose schema this one does not know
    Unreachable,     // the server could not be reached, did not answer within the time-out, or went away
    Denied,          // the file or the server refused us (permissions, password)
    Failed,          // anything else the database said
    Replaced,        // the file was removed or replaced by another since it was opened: nothing is
                     // written to whatever is there now
};

struct ArchiveStatus {
    ArchiveError error = ArchiveError::None;
    std::string detail;  // the database's own words, for the log and the operator
    bool ok() const { return error == ArchiveError::None; }
};

// The operator's words for an error, without the detail: "the archive is locked by another
// program".
const char* ArchiveErrorText(ArchiveError error);
// The operator's words for a status, then the database's own in brackets when it has any: "the
// file is not a database or is damaged (reading the file's header: file is not a database)".
std::string ArchiveTroubleText(const ArchiveStatus& status);

// The outcome column of an entry whose update has not ended (or whose process was killed).
constexpr const char* kArchiveRunning = "running";
// The outcome column of an update that ended with the instrument updated.
constexpr const char* kArchiveUpdated = "updated";

// One update as the archive keeps it.
struct ArchiveEntry {
    int64_t id = 0;               // the archive's key; 0 before Begin
    std::string family;           // the instrument family's display name ("Hendle")
    std::string serialNumber;
    std::string name;             // the instrument's own name, as its settings hold it
    std::string settings;         // the settings file's text as captured; empty when none were
    std::string firmwareBefore;   // "1.50"; empty when not known
    std::string firmwareAfter;    // empty until the update ends with the instrument answering
    std::string startedAt;        // UTC "YYYY-MM-DD HH:MM:SS", set by Begin when empty
    std::string endedAt;          // UTC, set by End when empty; empty while running
    std::string station;          // the computer's host name
    std::string port;             // the port's path
    std::string outcome = kArchiveRunning;  // "running", "updated", "unfinished", "stopped", "failed"
    std::string failure;          // the failure's name when the update failed ("loader-failed")
    std::string logFile;          // the diagnostic log's path
    // The firmware the update loaded: the SHA-256 of its file (of the carried image's bytes for the
    // carried image), 64 lower-case hex digits, and whose signature it carried ("maker (key
    // 1a2b3c4d5e6f7a8b)", "unsigned", "not checked", "carried image"). Empty in entries written
    // before the history kept them.
    std::string firmwareSha256;
    std::string firmwareSigner;
};

// Which entries History returns; empty fields match every entry.
struct HistoryQuery {
    std::string family;
    std::string serialNumber;
    std::string port;
    bool withSettingsOnly = false;  // only entries that hold settings
    std::size_t limit = 0;          // 0: all
};

// One archive is used by one thread at a time; threads and processes that write at once each open
// their own.
class SettingsArchive {
public:
    virtual ~SettingsArchive() = default;
    // Writes a new entry in one transaction; entry->id (and startedAt when it was empty) are set.
    virtual ArchiveStatus Begin(ArchiveEntry* entry) = 0;
    // Writes the end of entry.id in one transaction: outcome, failure, firmwareAfter, endedAt
    // (now when empty), and settings, name and serial number when the entry had none yet.
    virtual ArchiveStatus End(const ArchiveEntry& entry) = 0;
    // The entries the query matches, newest first: the last written first, whatever the clocks of
    // the stations that wrote them said.
    virtual ArchiveStatus History(const HistoryQuery& query, std::vector<ArchiveEntry>* entries) = 0;
    // Where the archive is, fit to show: the file's path, or the address without its password.
    virtual std::string Where() const = 0;
};

// The location's kind: a "postgresql://" or "postgres://" address is a server; anything else
// non-empty that is no other kind of address ("mysql://...") is a SQLite file's path.
bool IsServerLocation(const std::string& location);
// The location fit to show: an address ("scheme://...") with its password replaced by "***", in
// its user part and in any query parameter named like a password; a file's path as it is.
std::string ShownLocation(const std::string& location);

// Opens (and creates, for a file that does not exist yet, readable by its owner only) the archive
// at location, creating or migrating its tables. Null with *status saying why when it cannot be
// used; nothing at the location is changed then.
std::unique_ptr<SettingsArchive> OpenSettingsArchive(const std::string& location, ArchiveStatus* status);

// How an archive waits for others.
struct ArchiveOptions {
    // How long the archive waits before it gives up. A SQLite file waits this long for another
    // program's transaction (then ArchiveError::Locked). On a server it bounds every connection
    // attempt, every lock (Locked) and every statement (Unreachable): the server gives up after
    // it, and the archive itself a moment later even when the server no longer answers at all.
    int busyTimeoutMs = 5000;
};
std::unique_ptr<SettingsArchive> OpenSettingsArchive(const std::string& location, ArchiveStatus* status,
                                                     const ArchiveOptions& options);

// A start time as the operator may type it, in the form the archive keeps ("2026-12-14
// 06:30:12"): a "T" for the space, a trailing "Z" or " UTC" are taken as well.
std::string ArchiveTimeOf(std::string typed);

// The archive file's name in a working folder.
constexpr const char* kArchiveFileName = "history.sqlite";

// Settings hold passwords and keys (a modem's APN password, its authentication key): these are
// never shown. A key is secret by its name.
bool IsSecretSettingKey(const std::string& key);
constexpr const char* kHiddenSecret = "***";
// The key="value" lines of a settings file's text, in order, with every secret's value replaced
// by kHiddenSecret; header, blank lines and the digest line are left out.
std::vector<std::pair<std::string, std::string>> ShownSettings(const std::string& settingsText);

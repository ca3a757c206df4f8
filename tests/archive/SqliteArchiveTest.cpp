// The archive in a SQLite file: the round trip, the file's mode, waiting for another program,
// files it must leave alone, a writer killed in the middle, and several writers at once.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveChecks.h"
#include "archive/SettingsArchive.h"
#include "tests/support/TempDir.h"

using archivecheck::Describe;
using archivecheck::OpenArchive;

namespace {

using Clock = std::chrono::steady_clock;

// A connection of another program to the same file, for the tests to hold locks and look inside.
class RawDatabase {
public:
    explicit RawDatabase(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDatabase() { sqlite3_close_v2(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    // The first column of the first row.
    std::string Text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string text;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
            text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return text;
    }

private:
    sqlite3* db_ = nullptr;
};

ArchiveEntry NumberedEntry(const std::string& writer, int i, std::size_t settingsSize) {
    ArchiveEntry e;
    e.family = "Hendle";
    e.serialNumber = writer + "-" + std::to_string(i);
    e.port = "/dev/tty" + writer;
    // A long text whose end says whose it is: a row cut short would not end so.
    e.settings = std::string(settingsSize, 'x') + "\r\nend=\"" + e.serialNumber + "\"\r\n";
    return e;
}

// Writes count entries (begun and ended) as writer; false at the first failure.
// Says on standard error why it stopped, for a writer whose failure is seen only as its result.
bool WriteEntries(const std::string& path, const std::string& writer, int count, std::size_t settingsSize) {
    const auto failed = [&](const char* doing, const ArchiveStatus& status) {
        std::fprintf(stderr, "%s: %s: %s\n", writer.c_str(), doing, Describe(status).c_str());
        return false;
    };
    ArchiveStatus status;
    auto archive = OpenSettingsArchive(path, &status);
    if (!archive) return failed("opening", status);
    for (int i = 0; i < count; ++i) {
        ArchiveEntry e = NumberedEntry(writer, i, settingsSize);
        if (!(status = archive->Begin(&e)).ok()) return failed("beginning", status);
        e.outcome = "updated";
        e.firmwareAfter = "after-" + std::to_string(i);
        if (!(status = archive->End(e)).ok()) return failed("ending", status);
    }
    return true;
}

std::vector<ArchiveEntry> AllEntries(const std::string& path) {
    std::vector<ArchiveEntry> entries;
    auto archive = OpenArchive(path);
    if (archive) {
        const ArchiveStatus status = archive->History({}, &entries);
        EXPECT_TRUE(status.ok()) << Describe(status);
    }
    return entries;
}

unsigned ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(SqliteArchiveTest, KeepsEveryFieldNewestFirstAndFilters) {
    TempDir dir;
    const std::string path = dir.file(kArchiveFileName);
    archivecheck::CheckRoundTrip([&] { return OpenArchive(path); });
    EXPECT_EQ(OpenArchive(path)->Where(), path);
}

// A history file of the first version (no firmware digest or signer) is brought up to this one
// in place and keeps its updates.
TEST(SqliteArchiveTest, AFileOfTheFirstVersionIsBroughtUpAndKeepsItsUpdates) {
    TempDir dir;
    const std::string path = dir.file(kArchiveFileName);
    {
        RawDatabase raw(path);
        raw.Exec("PRAGMA application_id = 1213088844");  // "HNDL", as the first version wrote it
    }
    archivecheck::CheckVersionOneIsBroughtUp([&](const std::string& sql) { RawDatabase(path).Exec(sql); },
                                             [&] { return OpenArchive(path); }, "INTEGER PRIMARY KEY");
    EXPECT_EQ(RawDatabase(path).Text("SELECT count(*) || ' ' || max(version) FROM hendle_schema"), "1 2");
}

TEST(SqliteArchiveTest, NewestIsTheLastWrittenWhateverTheStationsClocksSaid) {
    TempDir dir;
    const std::string path = dir.file(kArchiveFileName);
    archivecheck::CheckNewestIsTheLastWritten([&] { return OpenArchive(path); });
}

std::string BytesOrNone(const std::string& path) {
    return std::filesystem::exists(path) ? ReadWholeFile(path) : std::string("(none)");
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The history file removed or replaced while an update ran: the update's end is written nowhere,
// no file is made at the path and what is there is left exactly as it is, down to another
// program's -wal file; the archive says why. Opened again, the archive is what is at the path now.
TEST(SqliteArchiveTest, AFileRemovedOrReplacedMeanwhileIsNeitherMadeAgainNorWrittenTo) {
    struct Case {
        const char* what;
        // Removes or replaces the file at path; dir is the test's folder.
        std::function<void(const std::string& path, TempDir& dir)> change;
        bool removed;
    };
    const auto remove = [](const std::string& path, const char* suffix) {
        ASSERT_EQ(::unlink((path + suffix).c_str()), 0) << path << suffix;
    };
    const auto moveOver = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
    };
    // Another program's database, open in WAL mode with a row that lives in its -wal file yet.
    std::unique_ptr<RawDatabase> live;
    const Case cases[] = {
        {"the file removed", [&](const std::string& path, TempDir&) { remove(path, ""); }, true},
        {"the file removed with its -wal and -shm",
         [&](const std::string& path, TempDir&) {
             for (const char* suffix : {"", "-wal", "-shm"}) remove(path, suffix);
         },
         true},
        {"another history put in its place",
         [&](const std::string& path, TempDir& dir) {
             const std::string other = dir.file("other.sqlite");
             {
                 auto archive = OpenArchive(other);
                 ArchiveEntry e = NumberedEntry("OTHER", 0, 10);
                 ASSERT_TRUE(archive && archive->Begin(&e).ok());
             }
             moveOver(other, path);
         },
         false},
        {"another program's open database put in its place, -wal and all",
         [&](const std::string& path, TempDir& dir) {
             const std::string other = dir.file("live.sqlite");
             live = std::make_unique<RawDatabase>(other);
             live->Exec("PRAGMA journal_mode = WAL");
             live->Exec("PRAGMA wal_autocheckpoint = 0");
             live->Exec("CREATE TABLE notes (text TEXT)");
             live->Exec("INSERT INTO notes VALUES ('theirs')");
             for (const char* suffix : {"", "-wal", "-shm"}) moveOver(other + suffix, path + suffix);
         },
         false},
        {"a text file put in its place",
         [&](const std::string& path, TempDir& dir) {
             WriteWholeFile(dir.file("notes.txt"), "not a history\n");
             moveOver(dir.file("notes.txt"), path);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file(kArchiveFileName);
        auto archive = OpenArchive(path);
        ASSERT_TRUE(archive);
        ArchiveEntry entry = NumberedEntry("mine", 0, 100);
        ASSERT_TRUE(archive->Begin(&entry).ok());

        ASSERT_NO_FATAL_FAILURE(c.change(path, dir));
        const std::string there = BytesOrNone(path);
        const std::string wal = BytesOrNone(path + "-wal");
        const ino_t walInode = InodeOf(path + "-wal");

        entry.outcome = "updated";
        const ArchiveStatus ended = archive->End(entry);
        EXPECT_EQ(ended.error, ArchiveError::Replaced) << Describe(ended);
        EXPECT_NE(ended.detail.find(c.removed ? "was removed" : "is another file now"), std::string::npos)
            << ended.detail;
        EXPECT_EQ(std::string(ArchiveErrorText(ended.error)),
                  "the history file was removed or replaced during the update");
        std::vector<ArchiveEntry> read;
        EXPECT_EQ(archive->History({}, &read).error, ArchiveError::Replaced);
        ArchiveEntry another = NumberedEntry("mine", 1, 10);
        EXPECT_EQ(archive->Begin(&another).error, ArchiveError::Replaced);
        EXPECT_EQ(BytesOrNone(path), there);
        archive.reset();

        // Closed, it leaves what is at the path as it found it; a removed file is not made again,
        // and no -wal or -shm file of its own stays behind to be taken for another file's.
        EXPECT_EQ(BytesOrNone(path), there);
        if (c.removed) {
            for (const char* suffix : {"", "-wal", "-shm"})
                EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
        }
        if (live) {
            EXPECT_EQ(InodeOf(path + "-wal"), walInode);
            EXPECT_EQ(BytesOrNone(path + "-wal"), wal);
            EXPECT_EQ(live->Text("SELECT text FROM notes"), "theirs");
            live.reset();
            EXPECT_EQ(RawDatabase(path).Text("SELECT group_concat(text) FROM notes"), "theirs");
        }
        if (std::string(c.what) == "another history put in its place") {
            EXPECT_EQ(archivecheck::SerialsOf(AllEntries(path)), std::vector<std::string>{"OTHER-0"});
        }
    }
}

TEST(SqliteArchiveTest, TheFileAndItsJournalAreTheOwnersOnly) {
    TempDir dir;
    const std::string path = dir.file(kArchiveFileName);
    const mode_t oldMask = ::umask(0);  // the mode is the archive's own choice, not the mask's
    auto archive = OpenArchive(path);
    ASSERT_TRUE(archive);
    ArchiveEntry entry = NumberedEntry("mode", 0, 10);
    ASSERT_TRUE(archive->Begin(&entry).ok());
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(ModeOf(path + suffix), 0600u) << suffix;
    ::umask(oldMask);
    RawDatabase raw(path);
    EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
}

TEST(SqliteArchiveTest, AWriterHoldingTheFileLongerThanTheTimeOutGivesLockedAndKeepsItsData) {
    TempDir dir;
    const std::string path = dir.file(kArchiveFileName);
    auto archive = OpenArchive(path, ArchiveOptions{.busyTimeoutMs = 300});
    ASSERT_TRUE(archive);
    RawDatabase holder(path);
    holder.Exec("BEGIN IMMEDIATE");
    holder.Exec("INSERT INTO hendle_updates (family, serial_number, started_at, outcome) "
                "VALUES ('Hendle', 'HOLDER', '2024-01-01 00:00:00', 'updated')");

    ArchiveEntry entry = NumberedEntry("waiting", 0, 10);
    const auto start = Clock::now();
    const ArchiveStatus status = archive->Begin(&entry);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(status.error, ArchiveError::Locked) << Describe(status);
    EXPECT_EQ(entry.id, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(4));

    holder.Exec("COMMIT");
    ASSERT_TRUE(archive->Begin(&entry).ok());
    std::vector<ArchiveEntry> entries;
    ASSERT_TRUE(archive->History({}, &entries).ok());
    EXPECT_EQ(archivecheck::SerialsOf(entries), (std::vector<std::string>{entry.serialNumber, "HOLDER"}));
}

TEST(SqliteArchiveTest, AFileHeldExclusivelyIsNotOpenedAndLaterIs) {
    TempDir dir;
    const std::string path = dir.file(kArchiveFileName);
    OpenArchive(path);
    {
        RawDatabase holder(path);
        holder.Exec("PRAGMA locking_mode = EXCLUSIVE");
        holder.Exec("BEGIN EXCLUSIVE");
        holder.Exec("INSERT INTO hendle_updates (family, serial_number, started_at, outcome) "
                    "VALUES ('Hendle', 'HOLDER', '2024-01-01 00:00:00', 'updated')");
        holder.Exec("COMMIT");  // the exclusive lock stays with the connection
        ArchiveStatus status;
        EXPECT_EQ(OpenSettingsArchive(path, &status, ArchiveOptions{.busyTimeoutMs = 200}), nullptr);
        EXPECT_EQ(status.error, ArchiveError::Locked) << Describe(status);
    }
    EXPECT_EQ(archivecheck::SerialsOf(AllEntries(path)), std::vector<std::string>{"HOLDER"});
}

// Files the archive must leave exactly as they are.
TEST(SqliteArchiveTest, FilesThatAreNotItsOwnAreRefusedAndLeftUntouched) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        ArchiveError error;
    };
    const auto realArchive = [](const std::string& path) {
        ASSERT_TRUE(WriteEntries(path, "real", 40, 3000));
    };
    const Case cases[] = {
        {"a text file",
         [](const std::string& path) { WriteWholeFile(path, std::string(5000, 'x') + "\nnot a database\n"); },
         ArchiveError::Damaged},
        {"a damaged archive",
         [&](const std::string& path) {
             realArchive(path);
             std::string bytes = ReadWholeFile(path);
             ASSERT_GT(bytes.size(), 8u * 4096);
             // The pages of the entries only: the tables' first pages, read on opening, stay whole.
             for (std::size_t i = 6 * 4096; i < bytes.size(); i += 4096) {
                 for (std::size_t j = i; j < i + 1000 && j < bytes.size(); ++j) bytes[j] = static_cast<char>(0xA5);
             }
             WriteWholeFile(path, bytes);
         },
         ArchiveError::Damaged},
        {"another program's database",
         [](const std::string& path) {
             RawDatabase other(path);
             other.Exec("CREATE TABLE customers (name TEXT); INSERT INTO customers VALUES ('Velmora')");
         },
         ArchiveError::Foreign},
        {"another program's empty database",
         [](const std::string& path) { RawDatabase(path).Exec("PRAGMA application_id = 1234"); },
         ArchiveError::Foreign},
        {"a newer updater's archive",
         [&](const std::string& path) {
             realArchive(path);
             RawDatabase(path).Exec("UPDATE hendle_schema SET version = 3");
         },
         ArchiveError::NewerSchema},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file(kArchiveFileName);
        c.make(path);
        ASSERT_FALSE(std::filesystem::exists(path + "-wal")) << c.what;
        const std::string before = ReadWholeFile(path);
        ArchiveStatus status;
        EXPECT_EQ(OpenSettingsArchive(path, &status), nullptr) << c.what;
        EXPECT_EQ(status.error, c.error) << c.what << ": " << Describe(status);
        EXPECT_FALSE(status.detail.empty()) << c.what;
        EXPECT_TRUE(ReadWholeFile(path) == before) << c.what << ": the file was changed";
    }
}

// A writer killed at any moment leaves a whole database: every row it holds is whole.
TEST(SqliteArchiveTest, AKilledWriterLeavesAWholeDatabase) {
    TempDir dir;
    const std::string path = dir.file(kArchiveFileName);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes until killed (or for at most a minute).
        const auto end = Clock::now() + std::chrono::minutes(1);
        ArchiveStatus status;
        auto archive = OpenSettingsArchive(path, &status);
        if (!archive) ::_exit(2);
        for (int i = 0; Clock::now() < end; ++i) {
            ArchiveEntry e = NumberedEntry("killed", i, 20000 + (i % 7) * 1000);
            if (!archive->Begin(&e).ok()) ::_exit(3);
            e.outcome = "updated";
            e.firmwareAfter = "after-" + std::to_string(i);
            if (!archive->End(e).ok()) ::_exit(4);
        }
        ::_exit(0);
    }
    // Killed once it has written a good many entries, most likely in the middle of one.
    constexpr std::size_t kBeforeKill = 150;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::size_t seen = 0;
    while (seen < kBeforeKill && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (std::filesystem::exists(path)) seen = AllEntries(path).size();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);
    ASSERT_GE(seen, kBeforeKill);

    {
        RawDatabase raw(path);
        EXPECT_EQ(raw.Text("PRAGMA integrity_check"), "ok");
    }
    const std::vector<ArchiveEntry> entries = AllEntries(path);
    ASSERT_GE(entries.size(), seen);
    for (const ArchiveEntry& e : entries) {
        const std::string marker = "\r\nend=\"" + e.serialNumber + "\"\r\n";
        ASSERT_GE(e.settings.size(), marker.size());
        EXPECT_EQ(e.settings.substr(e.settings.size() - marker.size()), marker) << e.id;
        if (e.outcome != kArchiveRunning) {
            EXPECT_EQ(e.outcome, "updated");
            EXPECT_EQ("killed-" + e.firmwareAfter.substr(6), e.serialNumber);
        }
    }
}

// Processes and threads, each with an archive of its own, all starting on a file that does not
// exist yet: one schema, and every entry written.
TEST(SqliteArchiveTest, SeveralWritersAtOnceLoseNoEntry) {
    TempDir dir;
    const std::string path = dir.file(kArchiveFileName);
    constexpr int kEach = 25;
    std::vector<pid_t> children;
    for (const char* writer : {"process1", "process2"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(WriteEntries(path, writer, kEach, 2000) ? 0 : 1);
        children.push_back(child);
    }
    std::vector<std::thread> threads;
    std::vector<int> done(3, 0);
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] { done[t] = WriteEntries(path, "thread" + std::to_string(t), kEach, 2000); });
    }
    for (std::thread& t : threads) t.join();
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(done, std::vector<int>(3, 1));

    const std::vector<ArchiveEntry> entries = AllEntries(path);
    std::set<std::string> serials;
    for (const ArchiveEntry& e : entries) {
        serials.insert(e.serialNumber);
        EXPECT_EQ(e.outcome, "updated") << e.serialNumber;
    }
    EXPECT_EQ(entries.size(), 5u * kEach);
    EXPECT_EQ(serials.size(), 5u * kEach);
    RawDatabase raw(path);
    EXPECT_EQ(raw.Text("SELECT count(*) || ' ' || max(version) FROM hendle_schema"), "1 2");
}

}  // namespace

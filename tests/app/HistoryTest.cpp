// The update history and its settings archive, with the simulated reader as the judge: every
// update leaves its entry, archived settings go back only to their own instrument, and an archive
// in trouble never costs an update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "archive/SettingsArchive.h"
#include "platform/Environment.h"
#include "session/FileDigest.h"
#include "session/SettingsFile.h"
#include "sim/State.h"
#include "tests/app/FakeOperator.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateChanges.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::vector<ArchiveEntry> EntriesIn(const std::string& location) {
    ArchiveStatus status;
    std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(location, &status);
    EXPECT_TRUE(status.ok()) << status.detail;
    std::vector<ArchiveEntry> entries;
    if (archive) EXPECT_TRUE(archive->History(HistoryQuery{}, &entries).ok());
    return entries;
}

// Changes the powered-off reader's stored name, as someone at its keys might.
void RenameInstrument(SimBench& bench, const std::string& name) {
    bench.Stop();
    sim::InstrumentState state;
    std::string error;
    ASSERT_GT(sim::LoadStateFile(bench.StatePath(), &state, &error), 0) << error;
    state.settings["name"] = name;
    ASSERT_GT(sim::SaveStateFile(state, bench.StatePath(), &error), 0) << error;
    bench.PowerCycle();
}

struct HistoryBench {
    SimBench bench;
    UpdaterOptions options;
    std::string archivePath;
    HistoryBench() {
        bench.Start();
        options.workFolder = bench.Work();
        archivePath = bench.Work() + "/" + kArchiveFileName;
    }
    int32_t Update(FakeOperator* op) {
        Updater u(op, options);
        UpdateRequest request;
        request.port = bench.Port();
        return u.timerStartTimer(request);
    }
    // The power goes during the upload: the reader waits in its loader, its update unfinished.
    void CutDuringTheUpload() {
        bench.Stop();
        sim::FaultOptions cut;
        cut.cutAtWrite = 40;
        bench.Start(cut);
        FakeOperator first;
        EXPECT_LT(Update(&first), 0);
        bench.PowerCycle();
    }
    int32_t Restore(FakeOperator* op, const std::string& when, int64_t entryId = 0) {
        Updater u(op, options);
        SettingsRestoreRequest request;
        request.port = bench.Port();
        request.when = when;
        request.entryId = entryId;
        return u.RestoreArchivedSettings(request);
    }
};

TEST(UpdateHistory, AnUpdateLeavesItsEntryWithTheSettingsItKept) {
    HistoryBench h;
    FakeOperator op;
    ASSERT_EQ(h.Update(&op), status::kOk);
    EXPECT_TRUE(op.Of('T').empty());

    const std::vector<ArchiveEntry> entries = EntriesIn(h.archivePath);
    ASSERT_EQ(entries.size(), 1u);
    const ArchiveEntry& e = entries[0];
    EXPECT_EQ(e.family, "Hendle");
    EXPECT_EQ(e.serialNumber, "HQ2407135");
    EXPECT_EQ(e.name, "HQ-SIM7");
    EXPECT_EQ(e.firmwareBefore, "1.50");
    EXPECT_EQ(e.firmwareAfter, "1.58");
    EXPECT_EQ(e.outcome, "updated");
    EXPECT_EQ(e.failure, "");
    EXPECT_EQ(e.station, HostName());
    EXPECT_EQ(e.port, h.bench.Port());
    EXPECT_FALSE(e.endedAt.empty());
    EXPECT_THAT(e.logFile, HasSubstr(".errors.txt"));
    // The settings file's very text, digest and all.
    EXPECT_THAT(e.settings, HasSubstr("sn=\"HQ2407135\""));
    EXPECT_THAT(e.settings, HasSubstr("digest=\"sha256:"));
    // Passwords of instruments are kept here: the file is its owner's alone.
    EXPECT_EQ(std::filesystem::status(h.archivePath).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A cut during the upload leaves an entry that says the update is unfinished; the run that
// finishes it has its own entry, with the same settings (those of the settings file it restores).
TEST(UpdateHistory, AnInterruptedUpdateAndItsFinishEachHaveTheirEntry) {
    HistoryBench h;
    h.CutDuringTheUpload();
    // The reader waits in its loader and cannot say whose it is: the person picks its update.
    FakeOperator second;
    second.picks = {0};
    ASSERT_EQ(h.Update(&second), status::kOk);

    const std::vector<ArchiveEntry> entries = EntriesIn(h.archivePath);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].outcome, "updated");
    EXPECT_EQ(entries[1].outcome, "unfinished");
    EXPECT_FALSE(entries[1].failure.empty());
    EXPECT_EQ(entries[1].firmwareAfter, "");
    EXPECT_FALSE(entries[1].settings.empty());
    EXPECT_EQ(entries[0].settings, entries[1].settings);
}

// An interrupted update whose settings file was changed by hand: the history holds the very text
// the update saved, so the finish is offered from it. Declined, nothing changes and the way says
// how; accepted (or asked for with --settings-from-history), the update finishes with the settings
// the reader had, the changed file is kept under a dated name, and no history entry ever keeps the
// changed text as the update's settings.
TEST(UpdateHistory, AChangedSettingsFileIsFinishedFromTheHistorysCopy) {
    for (const bool byOption : {false, true}) {
        SCOPED_TRACE(byOption ? "--settings-from-history" : "answered OK");
        HistoryBench h;
        const nlohmann::json settings = h.bench.State().settings;
        h.CutDuringTheUpload();
        const std::string settingsPath = h.bench.Work() + "/Hendle.settings.txt";
        std::string text = ReadWholeFile(settingsPath);
        const std::string saved = text;
        ASSERT_NE(text.find("HQ-SIM7"), std::string::npos);
        text.replace(text.find("HQ-SIM7"), 7, "HQ-SIM8");
        WriteWholeFile(settingsPath, text);

        if (!byOption) {
            FakeOperator declines;
            declines.picks = {0};
            declines.answers = {false};
            EXPECT_EQ(h.Update(&declines), status::update::kSettingsFileUnusable);
            ASSERT_FALSE(declines.Of('A').empty());
            EXPECT_THAT(declines.Of('A').back().text, HasSubstr("The update history holds the very settings this update saved"));
            ASSERT_FALSE(declines.Of('T').empty());
            EXPECT_THAT(declines.Of('T')[0].text, HasSubstr("finish it again and answer OK"));
            EXPECT_EQ(h.bench.Snapshot().state.mode, sim::Mode::Loader);
            EXPECT_EQ(ReadWholeFile(settingsPath), text);
        }

        FakeOperator finishes;
        finishes.picks = {0};
        Updater u(&finishes, h.options);
        UpdateRequest request;
        request.port = h.bench.Port();
        if (byOption)
            request.settingsFromHistory = true;
        else
            finishes.answers = {true};
        ASSERT_EQ(u.timerStartTimer(request), status::kOk);
        if (byOption) {
            for (const auto& e : finishes.Of('A')) EXPECT_THAT(e.text, Not(HasSubstr("history holds")));
        }
        const sim::InstrumentState after = h.bench.State();
        EXPECT_EQ(after.identity, "HQ 1.58");
        EXPECT_EQ(after.settings, updatechanges::SettingsAfterUpdate("HQ", settings, after.settings));
        bool keptChanged = false;
        for (const auto& file : std::filesystem::directory_iterator(h.bench.Work())) {
            const std::string name = file.path().filename().string();
            if (name.rfind("Hendle.settings.", 0) == 0 && name != "Hendle.settings.txt")
                keptChanged = keptChanged || ReadWholeFile(file.path().string()) == text;
        }
        EXPECT_TRUE(keptChanged);
        for (const ArchiveEntry& e : EntriesIn(h.archivePath)) {
            EXPECT_THAT(e.settings, Not(HasSubstr("HQ-SIM8")));
            if (!e.settings.empty()) EXPECT_EQ(e.settings, saved);
        }
    }
}

TEST(UpdateHistory, ARestoreWritesTheArchivedSettingsBackAndTheReaderHoldsThem) {
    HistoryBench h;
    FakeOperator op;
    ASSERT_EQ(h.Update(&op), status::kOk);
    const nlohmann::json updated = h.bench.State().settings;
    ASSERT_NO_FATAL_FAILURE(RenameInstrument(h.bench, "CHANGED"));
    ASSERT_NE(h.bench.State().settings, updated);

    // Cancel writes nothing.
    FakeOperator cancels;
    cancels.answers = {false};
    EXPECT_EQ(h.Restore(&cancels, "last"), status::command::kCancelled);
    EXPECT_EQ(h.bench.State().settings["name"], "CHANGED");

    FakeOperator asks;
    asks.answers = {true};
    ASSERT_EQ(h.Restore(&asks, "last"), status::kOk);
    ASSERT_EQ(asks.Of('A').size(), 1u);
    EXPECT_THAT(asks.Of('A')[0].text, HasSubstr("back to your Hendle serial number HQ2407135 (\"HQ-SIM7\")?"));
    EXPECT_TRUE(asks.Of('T').empty());
    EXPECT_EQ(h.bench.State().settings, updated);
    // The archived text passed through a file of the working folder, which is gone again.
    for (const auto& file : std::filesystem::directory_iterator(h.bench.Work()))
        EXPECT_THAT(file.path().filename().string(), ::testing::Not(HasSubstr("archived-settings")));
}

// Archived settings holding a value the command line cannot carry: the restore asks before it
// writes anything, leaves that value (and the calibration records after it) as the reader holds
// them, writes every other back, and its success names exactly what it did not write back.
TEST(UpdateHistory, ARestoreAsksAboutWhatItCannotCarryAndNamesIt) {
    HistoryBench h;
    h.bench.Stop();
    sim::InstrumentState state;
    std::string error;
    ASSERT_GT(sim::LoadStateFile(h.bench.StatePath(), &state, &error), 0) << error;
    state.settings["calibration"][1] = "1 0.9874 0.0102 \xC3\xA9tang";
    ASSERT_GT(sim::SaveStateFile(state, h.bench.StatePath(), &error), 0) << error;
    h.bench.PowerCycle();
    FakeOperator op;
    op.answers = {true};  // the update goes on without calibration records 1 to 3
    ASSERT_EQ(h.Update(&op), status::kOk);
    ASSERT_NO_FATAL_FAILURE(RenameInstrument(h.bench, "CHANGED"));
    const nlohmann::json before = h.bench.State().settings;

    FakeOperator refuses;
    refuses.answers = {true, false};
    EXPECT_EQ(h.Restore(&refuses, "last"), status::command::kCancelled);
    ASSERT_EQ(refuses.Of('A').size(), 2u);
    EXPECT_THAT(refuses.Of('A')[1].text, HasSubstr("calibration record 1 (it holds the letter '\xC3\xA9')"));
    EXPECT_EQ(h.bench.State().settings, before);

    FakeOperator accepts;
    accepts.answers = {true, true};
    ASSERT_EQ(h.Restore(&accepts, "last"), status::kOk);
    nlohmann::json expected = before;
    expected["name"] = "HQ-SIM7";
    EXPECT_EQ(h.bench.State().settings, expected);
    const std::vector<FakeOperator::Event> said = accepts.Of('S');
    ASSERT_FALSE(said.empty());
    EXPECT_THAT(said.back().text, HasSubstr("except these, which were not written back:"));
    EXPECT_THAT(said.back().text, HasSubstr("calibration record 3 (it comes after the calibration record 1"));
}

// Another instrument's entry, an entry whose settings are someone else's under this serial number,
// a damaged one, a time that names nothing: refused before anything is written.
TEST(UpdateHistory, ARestoreRefusesEverySettingsButTheInstrumentsOwn) {
    HistoryBench h;
    FakeOperator op;
    ASSERT_EQ(h.Update(&op), status::kOk);
    const ArchiveEntry own = EntriesIn(h.archivePath).at(0);
    ASSERT_NO_FATAL_FAILURE(RenameInstrument(h.bench, "CHANGED"));

    ArchiveStatus status;
    std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(h.archivePath, &status);
    ASSERT_TRUE(archive) << status.detail;
    auto add = [&](ArchiveEntry e, const std::string& startedAt) {
        e.id = 0;
        e.startedAt = startedAt;
        EXPECT_TRUE(archive->Begin(&e).ok());
        return e.id;
    };
    ArchiveEntry other = own;
    other.serialNumber = "HQ0000001";
    add(other, "2020-01-01 00:00:01");
    // This serial number on the columns, another's in a text sealed anew (a file edited with
    // care, or a line's station gone wrong): the text's own serial number decides.
    ArchiveEntry borrowed = own;
    std::string text = own.settings;
    const std::size_t digest = text.find("digest=");
    text.erase(digest, text.find("\r\n", digest) + 2 - digest);
    text.replace(text.find("HQ2407135"), 9, "HQ0000001");
    borrowed.settings = SealText(text, kSettingsFileHeaderLines);
    ASSERT_EQ(CheckSeal(borrowed.settings), Seal::Good);
    const int64_t borrowedId = add(borrowed, "2020-01-01 00:00:02");
    ArchiveEntry damaged = own;
    damaged.settings = own.settings.substr(0, own.settings.size() / 2);
    add(damaged, "2020-01-01 00:00:03");

    struct Case {
        const char* what;
        std::string when;
        int64_t entryId;
        int32_t result;
        const char* says;
    };
    const Case cases[] = {
        {"another instrument's entry", "2020-01-01 00:00:01", 0, status::update::kOtherInstrumentsSettings,
         "of Hendle serial number HQ0000001"},
        {"another's settings under this serial number", "", borrowedId, status::update::kOtherInstrumentsSettings,
         "An instrument never gets another's settings"},
        {"a damaged entry", "2020-01-01T00:00:03Z", 0, status::session::kSettingsFileDamaged, "Nothing was written"},
        {"a time of no entry", "2021-06-01 12:00:00", 0, status::update::kNoArchivedSettings, "holds no settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOperator refused;
        refused.answers = {true};
        EXPECT_EQ(h.Restore(&refused, c.when, c.entryId), c.result);
        ASSERT_EQ(refused.Of('T').size(), 1u);
        EXPECT_EQ(refused.Of('T')[0].caption, "Restore Settings");
        EXPECT_THAT(refused.Of('T')[0].text, HasSubstr(c.says));
        EXPECT_EQ(h.bench.State().settings["name"], "CHANGED");
    }
}

// A history that is not a database, or a server that is not there: the update is done as ever,
// the operator is told once, and nothing at the history's place is changed.
TEST(UpdateHistory, AnArchiveInTroubleNeverCostsAnUpdate) {
    struct Case {
        const char* what;
        bool file;
        std::string location;
        const char* why;
    };
    const Case cases[] = {
        {"a file that is not a database", true, "", "not a database"},
        {"a server that is not there", false, "postgresql://nobody@127.0.0.1:1/none?connect_timeout=2",
         "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryBench h;
        const std::string notes = h.bench.File("notes.sqlite");
        const std::string bytes(3000, 'x');
        WriteWholeFile(notes, bytes);
        h.options.historyDb = c.file ? notes : c.location;
        const nlohmann::json before = h.bench.State().settings;
        FakeOperator op;
        ASSERT_EQ(h.Update(&op), status::kOk);
        const sim::InstrumentState now = h.bench.State();
        EXPECT_EQ(now.identity, "HQ 1.58");
        EXPECT_TRUE(now.codeGood);
        EXPECT_EQ(now.settings, updatechanges::SettingsAfterUpdate("HQ", before, now.settings));
        ASSERT_EQ(op.Of('T').size(), 1u);
        EXPECT_EQ(op.Of('T')[0].caption, "Update History");
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr(c.why));
        EXPECT_EQ(ReadWholeFile(notes), bytes);
        // Tried once in the update, not again as it ended.
        const std::string log = ReadWholeFile(h.bench.Work() + "/Hendle Firmware Updater.errors.txt");
        std::size_t tries = 0;
        for (std::size_t at = log.find("Could not begin the entry"); at != std::string::npos;
             at = log.find("Could not begin the entry", at + 1))
            ++tries;
        EXPECT_EQ(tries, 1u);
    }
}

// "The newest settings" are those written last, whatever the clock of the station that wrote
// them: the later entry here comes from a station whose clock was years behind.
TEST(UpdateHistory, ARestoreTakesTheSettingsWrittenLastWhateverTheClocksSaid) {
    HistoryBench h;
    FakeOperator op;
    ASSERT_EQ(h.Update(&op), status::kOk);
    const ArchiveEntry own = EntriesIn(h.archivePath).at(0);
    const nlohmann::json updated = h.bench.State().settings;

    // The same instrument's settings with another name, sealed anew, begun on 2020-01-01.
    std::string text = own.settings;
    const std::size_t digest = text.find("digest=");
    text.erase(digest, text.find("\r\n", digest) + 2 - digest);
    text.replace(text.find("name=\"HQ-SIM7\""), 14, "name=\"LATER\"");
    ArchiveEntry later = own;
    later.id = 0;
    later.settings = SealText(text, kSettingsFileHeaderLines);
    later.startedAt = "2020-01-01 00:00:00";
    ASSERT_LT(later.startedAt, own.startedAt);
    {
        ArchiveStatus status;
        std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(h.archivePath, &status);
        ASSERT_TRUE(archive) << status.detail;
        ASSERT_TRUE(archive->Begin(&later).ok());
    }
    ASSERT_NO_FATAL_FAILURE(RenameInstrument(h.bench, "CHANGED"));
    FakeOperator asks;
    asks.answers = {true};
    ASSERT_EQ(h.Restore(&asks, "last"), status::kOk) << (asks.Of('T').empty() ? "" : asks.Of('T')[0].text);
    ASSERT_EQ(asks.Of('A').size(), 1u);
    EXPECT_THAT(asks.Of('A')[0].text, HasSubstr("the settings archived on 2020-01-01 00:00:00 UTC"));
    nlohmann::json expected = updated;
    expected["name"] = "LATER";
    EXPECT_EQ(h.bench.State().settings, expected);
}

// The history file removed or replaced while the firmware went in: the update is done as ever,
// its end is written nowhere (no file is made at the path, what is there is left as it is), and
// the operator is told why. The next update begins a history at the path afresh.
TEST(UpdateHistory, AHistoryFileRemovedOrReplacedDuringTheUpdateIsToldAndLeftAsItIs) {
    struct Case {
        const char* what;
        bool replace;
    };
    for (const Case c : {Case{"removed", false}, Case{"replaced by a copy of another file", true}}) {
        SCOPED_TRACE(c.what);
        HistoryBench h;
        const std::string notes = h.bench.File("notes.txt");
        WriteWholeFile(notes, "not a history\n");
        const nlohmann::json before = h.bench.State().settings;
        FakeOperator op;
        bool changed = false;
        op.onEvent = [&](const FakeOperator::Event* e) {
            if (changed || !e || e->what != 'S' || e->text != "Uploading new firmware code...") return;
            changed = true;
            if (c.replace) {
                std::filesystem::rename(notes, h.archivePath);
            } else {
                std::filesystem::remove(h.archivePath);
            }
        };
        ASSERT_EQ(h.Update(&op), status::kOk);
        ASSERT_TRUE(changed);
        EXPECT_EQ(h.bench.State().settings, updatechanges::SettingsAfterUpdate("HQ", before, h.bench.State().settings));
        ASSERT_EQ(op.Of('T').size(), 1u);
        EXPECT_EQ(op.Of('T')[0].caption, "Update History");
        EXPECT_THAT(op.Of('T')[0].text, HasSubstr("the history file was removed or replaced during the update"));
        if (c.replace) {
            EXPECT_EQ(ReadWholeFile(h.archivePath), "not a history\n");
        } else {
            for (const char* suffix : {"", "-wal", "-shm"})
                EXPECT_FALSE(std::filesystem::exists(h.archivePath + suffix)) << suffix;
            // The next update makes the history anew, with its own entry.
            h.bench.PowerCycle();
            FakeOperator next;
            ASSERT_EQ(h.Update(&next), status::kOk);
            EXPECT_TRUE(next.Of('T').empty());
            EXPECT_EQ(EntriesIn(h.archivePath).size(), 1u);
        }
    }
}

}  // namespace

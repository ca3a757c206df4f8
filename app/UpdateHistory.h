// The running update's entry in the settings archive (archive/SettingsArchive.h): begun once the
// instrument and its settings are in hand, ended with the update's outcome. The archive is
// opened when an update first needs it and kept open; one that could not be opened is tried again
// by the next update, and so is a file that was removed or replaced since it was opened (that
// update's own entry is not ended in whatever is there now). Whatever goes wrong with it is
// logged at once and kept, to be told to the operator once when the update has ended: the archive
// never stops or fails an update, and never holds it up longer than its time-out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/SettingsArchive.h"

class LogFile;

// The history as both front ends show it, one row per entry: the column headings, and an
// entry's texts in those columns ("-" for what is not known; the firmware "1.50 -> 1.58"; the
// outcome with its failure, and whether the entry holds settings). The entry's own texts come
// through ShownText: a name holding ESC [2J is shown as "\x1B[2J".
std::vector<std::string> HistoryColumnHeadings();
std::vector<std::string> HistoryRowTexts(const ArchiveEntry& entry);
// "1.50 -> 1.58", or the version before alone when it did not change.
std::string HistoryFirmwareText(const ArchiveEntry& entry);
// "failed (loader-failed)".
std::string HistoryOutcomeText(const ArchiveEntry& entry);
// Whose signature the firmware carried: "maker (key 1a2b3c4d5e6f7a8b)", "unsigned", "carried
// image"; "-" for an entry written before the history kept it.
std::string HistorySignatureText(const ArchiveEntry& entry);

class UpdateHistory {
public:
    // location: a SQLite file's path or a "postgresql://" address.
    UpdateHistory(std::string location, LogFile* log);
    ~UpdateHistory();
    UpdateHistory(const UpdateHistory&) = delete;
    UpdateHistory& operator=(const UpdateHistory&) = delete;

    const std::string& location() const { return location_; }
    // How long the archive waits for a lock or a server (5 s unless a test says otherwise); for
    // an archive opened after it is set.
    ArchiveOptions archiveOptions;
    // Where the archive is, fit to show (a server's password hidden).
    std::string Where() const;

    // A new update: nothing begun, no trouble yet.
    void Reset();
    // Writes the update's entry as it begins; entry's id is kept for End.
    void Begin(ArchiveEntry entry);
    bool Begun() const { return entry_.id != 0; }
    // Writes the end of the update begun here: outcome, failure and the firmware it runs now.
    void End(const std::string& outcome, const std::string& failure, const std::string& firmwareAfter);
    // Why this update's entry could not be written, once: empty when it was, when it has been
    // asked for already, and for a build without an archive.
    std::string TakeTrouble();

    // The archive's entries for query, newest first; false with *trouble saying why when the
    // archive cannot be read.
    bool History(const HistoryQuery& query, std::vector<ArchiveEntry>* entries, ArchiveStatus* trouble);
    // The newest entry of the instrument of serialNumber whose archived settings text matches;
    // false when there is none, or the history cannot be read.
    bool FindSettings(const std::string& serialNumber, const std::function<bool(const std::string& text)>& matches,
                      ArchiveEntry* found);

private:
    SettingsArchive* Archive(ArchiveStatus* status);
    void Note(const char* what, const ArchiveStatus& status);

    std::string location_;
    LogFile* log_;
    std::unique_ptr<SettingsArchive> archive_;
    ArchiveEntry entry_;
    ArchiveStatus trouble_;
    bool troubleTold_ = false;
};

// The update record and the update's own files, for one run: the record's stages as the update
// goes, the settings file it names, and their removal once the update is done (or once it ends
// before anything changed). Also what the run finds of other updates' files: those of finished
// updates (removed), an unfinished one at the usual names (moved aside), records that cannot be
// read (read again before anything is concluded). Every failure to read, write, move or remove is
// logged with the system's words; those that end the run go through the run's one way to end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/UpdateRecord.h"
#include "core/FaultHooks.h"

class UpdateRun;
class Updater;

class RecordKeeper {
public:
    // Starts with the usual names of the working folder: the run's own record and settings file.
    RecordKeeper(Updater& app, UpdateRun& run);

    const std::string& settingsPath() const { return settingsPath_; }
    const std::string& recordPath() const { return recordPath_; }
    // The record is on disk at recordPath().
    bool held() const { return held_; }
    const UpdateRecord& record() const { return record_; }
    // This run wrote the record and the settings file, and drops them when it ends before anything
    // changed.
    bool isNew() const { return isNew_; }
    void ClaimUsualNames() { isNew_ = true; }

    // Writes record as the run's own at the usual name. 1, or the run's failure.
    int32_t Start(const UpdateRecord& record);
    // Takes found as the run's record (an interrupted update being finished): its files.
    void Continue(const FoundRecord& found);
    // The port the run's record last ran on.
    void SetPlace(const ReaderPlace& place) {
        record_.port = place.port;
        record_.station = place.station;
    }
    // Writes the run's record as it stands (its port, a made-up record written first). 1 or the
    // negated system error, logged.
    int32_t Rewrite(const char* why);
    // Moves the record to a later stage. *written (may be null) says whether it went to disk. A
    // record that cannot say the instrument may change ends the run before it does.
    int32_t Advance(UpdateStage stage, bool* written = nullptr);
    // This run's own record, at the loader's start, goes back to "settings saved": nothing
    // reached the instrument. Where that cannot be written the record stays as it was (a rerun
    // then does a little more than it needs to, never less).
    void NothingReachedTheInstrument();

    // Every record in the working folder, each read again a few times when it cannot be read at once.
    std::vector<FoundRecord> FindAll();
    // Removes the files of the finished updates among records and drops them from the list; a
    // record that cannot be removed stays in it.
    void CloseFinished(std::vector<FoundRecord>* records);
    // The usual names are this run's: an unfinished update of another instrument there moves
    // aside; a damaged record is kept under a dated name. 1, or the run's failure.
    int32_t ClearUsualNames();
    // A settings file at the usual name that no record explains is kept under a dated name
    // (and told). 1, or the run's failure.
    int32_t KeepUnfinishedSettings();
    // Moves the settings file aside under a dated name, for its owner alone, logged as what it
    // is ("the refused settings file"). 1 moved (*kept names it), 0 nothing there, or the run's
    // failure (the file then stays where it was).
    int32_t KeepSettingsAside(const std::string& what, std::string* kept);
    // Ends the run because a record (or the folder) could not be read, even when read again.
    int32_t Unreadable(const std::string& path, const std::string& reason);

    // An update that ended before it changed anything drops its record and settings file.
    void RemoveRecordAndSettings();
    // A successful update: the record says it is finished, then the settings file goes, then the
    // record; what could not be removed is told.
    void RemoveFinishedUpdateFiles();
    // Removes one of the update's files, logging a failure with the system's words (and adding
    // "path (reason)" to *left when given). True when nothing of the update is left at path.
    bool RemoveFile(const std::string& path, faulthook::FileFault fault, std::vector<std::string>* left = nullptr);

private:
    int32_t MoveAside(const std::string& path, const UpdateRecord& record);
    // The pause between two reads of a record that could not be read (DSDelay, logged).
    std::function<void(uint32_t)> ReadPauser();

    Updater& app_;
    UpdateRun& run_;
    std::string settingsPath_;
    std::string recordPath_;
    UpdateRecord record_;
    bool held_ = false;
    bool isNew_ = false;
};

// Finding and finishing an update an earlier run left unfinished, for one run: the records in the
// working folder, whose update the connected instrument is (decided as the plan of the next run
// decides it: app/NextRun.h), the operator's answer where only a person can tell, the settings the
// record keeps, and the step the update goes on from.
#pragma once

#include "archive/SettingsArchive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/NextRun.h"
#include "app/UpdateRecord.h"
#include "app/UpdateSteps.h"

class Updater;
class UpdateRun;

class Resume {
public:
    Resume(Updater& app, UpdateRun& run);

    // What the run does after the connect.
    struct Decision {
        bool finish = false;                          // it finishes an interrupted update...
        UpdateStep from = UpdateStep::Check;           // ...from this step (Check: a new update)
        bool fromLoaderWithoutRecord = false;         // the instrument waits in its loader, no record
        // The plan the run made here, from the records and what the instrument showed; unset when
        // no unfinished update of the family waited.
        std::optional<NextRunPlan> plan;
    };
    // Looks for the connected instrument's unfinished update (inLoader: only its loader answered)
    // and prepares its finish. 1 with *decision, or the run's failure.
    int32_t Look(bool inLoader, Decision* decision);
    // An instrument waiting in its loader with no record of how it got there: the update goes on
    // at the loader with the settings file at hand. 1, or the run's failure.
    int32_t PrepareLoaderWithoutRecord();

private:
    // The settings file at the usual name when no readable record explains it, as a record made
    // up from it. False when there is none, or it is not a whole settings file of the family.
    bool SettingsFileWithoutRecord(const std::vector<FoundRecord>& records, int row, FoundRecord* found);
    // A file at the settings file's name, named by no record, larger than any settings file.
    bool UsualSettingsFileTooLarge(const std::vector<FoundRecord>& records) const;
    // The operator (or the run's --finish, --finish-record) picks which of candidates is the
    // connected instrument's update: *chosen its index, or kNoRecordChosen when none of them is.
    int32_t ChooseRecord(const std::vector<FoundRecord>& records, const std::vector<std::size_t>& candidates,
                         bool inLoader, std::size_t* chosen);
    int32_t Prepare(const FoundRecord& found, bool inLoader, Decision* decision);
    // The open update the run was asked to finish by name (--finish, --finish-record); null when
    // none was named or it does not wait here.
    const FoundRecord* NamedUpdate(const std::vector<FoundRecord>& records) const;
    std::string NamedWhat() const;
    bool CommandLine() const;
    // A run asked only to finish an update ends here, having changed nothing, with text.
    int32_t NotWaiting(const std::string& text);
    int32_t LoadRecordedSettings();
    // The update history's copy of the settings the interrupted update saved, the very text its
    // record describes (its size and check value, its digest whole): false when it holds none.
    bool SavedCopyInHistory(const UpdateRecord& record, ArchiveEntry* copy) const;
    // Puts the history's copy in place of the settings file, the refused file kept under a dated
    // name. 1, or a status.
    int32_t PutSavedCopy(const ArchiveEntry& copy);
    bool ImageSuitsRecord();

    Updater& app_;
    UpdateRun& run_;
    bool fromHistory_ = false;  // the settings file is the history's copy, put there by this run
};

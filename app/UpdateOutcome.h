// How an update ended, as both front ends tell it: one row per outcome with its caption, what
// it leaves the instrument as, whether a later run may finish it, and whether the command line's
// exit status and the result event's word are its own or the next run's. The workflow names the outcome where it ends; the
// status code it returns stays the number the operator and the log see ("[Error -21]").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/InstrumentState.h"
#include "app/UpdateRecord.h"

enum class UpdateOutcome {
    Updated,            // the new firmware is in and everything the update does is done
    RestoreUnfinished,  // the new firmware is in, but not every setting is back yet
    SettingsRefused,    // the update is done, but the instrument would not take some settings back
    Stopped,            // the operator stopped the update
    Cancelled,          // the operator answered Cancel, or a question had nobody to answer it
    AlreadyRunning,     // another update holds the working folder or the port
    NotConnected,       // nothing usable answered on the port
    Refused,            // the instrument or the image does not suit this update
    SettingsUnread,     // the instrument's settings could not be read
    FilesTrouble,       // the update's own files (settings file, record) cannot be used
    StoppedAnswering,   // the instrument stopped answering part way
    LoaderFailed,       // the instrument's loader refused or failed its work
    FirmwareCorrupt,    // the new program did not pass its check after the restart
    DataEraseFailed,    // the old measurements could not be erased
    BrokeOff,           // an unexpected error inside the updater ended the update where it was
};

// The command line's exit statuses: every instrument updated; anything else; an update that the
// same command finishes when it is run again (nothing else failed); an update that the same
// command finishes when it is run again with the arguments the result names (--finish ...).
constexpr int kExitUpdated = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRunAgain = 5;
constexpr int kExitRunWithArguments = 6;

// "updated", "restore-unfinished", "stopped", ...: the result event's "failure" (empty for
// Updated), stable for scripts.
const char* UpdateOutcomeName(UpdateOutcome outcome);
// The caption an outcome is told under when the workflow gave none of its own.
const char* UpdateOutcomeCaption(UpdateOutcome outcome);

// Each way a run can fail where it struck, finer than its outcome: the row names the outcome and
// the caption the operator reads it under (the text itself carries the facts: which settings,
// which file). A failure site names one of these and never a caption of its own.
enum class Failure {
    BrokeOff,                // an error of the updater's own
    Cancelled,               // the operator answered Cancel at a question of the update's own
    SettingsNotCarried,      // Cancel at losing settings no command can carry back
    SettingsNotRetrieved,    // Cancel at going on without the settings that could not be read
    WhoseUpdateUnanswered,   // nobody chose which unfinished update the instrument is
    LoaderLeftAlone,         // the person chose none of the updates for an instrument in its loader
    NamedUpdateNotHere,      // the update named to finish is not the instrument's, or waits nowhere
    DataEraseFailed,
    FilesTrouble,            // the update's settings file or record cannot be used
    FirmwareCorrupt,         // the new program failed its check after the restart
    LoaderFailed,            // the loader refused or failed its work
    NotConnected,
    BatteryTooLow,
    FirmwareRefused,         // the instrument's own firmware check refuses it
    FirmwareTooOld,
    ImageDoesNotFit,
    WrongDevice,
    WrongFirmware,           // after the restart it reports another family or version
    WrongHardware,
    WrongVersion,
    RestoreUnfinished,
    SettingsRefused,
    LoginRefused,
    SettingsUnread,
    Stopped,
    StoppedAnswering,        // before the loader, or once the new program runs
    LoaderStoppedAnswering,  // the loader stopped answering part way
    // The loader's work, each part: it refused or failed, or it stopped answering.
    InfoEraseFailed,
    InfoEraseStoppedAnswering,
    FirmwareEraseFailed,
    FirmwareEraseStoppedAnswering,
    UploadFailed,
    UploadStoppedAnswering,
    RestoreCutShort,         // it stopped answering while its settings were written back or after
};
UpdateOutcome OutcomeOf(Failure failure);
const char* FailureCaption(Failure failure);
// Whether an update that ended so is one a later run finishes by itself, once it is the
// instrument's (its row): a stop, a cut, a restore left unfinished are; a refusal, the update's own
// files in trouble are not (the operator must do something else first). A Cancel is, only where
// what it cancelled was the question of whose update the instrument is and the arguments naming
// the update answer it: a script's --yes cancels that question, --finish answers it.
enum class RerunAfterOutcome {
    Finishes,
    OnlyNamed,
    Never,
};
RerunAfterOutcome RerunAfterOutcomeOf(UpdateOutcome outcome);
// The instrument's state after an outcome: some outcomes decide it; the others leave it to the
// stage the update's record stands at (null: no record is left) and to whether the instrument
// was found in its loader.
InstrumentState StateAfterOutcome(UpdateOutcome outcome, const UpdateStage* recordStage, bool foundInLoader);
// Whether the update's own files are what ended it: the way on then does not point to them.
bool SettingsFileIsTheTrouble(UpdateOutcome outcome);
// What the exit status and the result event say after an outcome: the outcome fixes it, or the
// next run decides it (ExitStatusOf, EventOutcomeOf in app/NextRun.h).
enum class OutcomeVerdict {
    Updated,    // 0, "updated"
    Stopped,    // 1, "stopped"
    ByNextRun,  // 5 or 6, "unfinished", when a rerun finishes it; otherwise 1, "failed"
};
OutcomeVerdict VerdictOf(UpdateOutcome outcome);

// Whether a status code from below means the instrument stopped answering (the port failed,
// nothing answered, no usable answer in every try). Decided here alone.
bool InstrumentStoppedAnswering(int32_t status);

// The last message of a successful update: the system's success line, then the versions before
// and after and what became of the settings, naming those that could not be written back.
std::string SuccessText(int seconds, const std::string& product, const std::string& versionBefore,
                        const std::string& versionAfter, bool settingsRestored, bool hasSettings,
                        const std::vector<std::string>& notWrittenBack = {});

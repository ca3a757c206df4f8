// The updater's application state and the update workflow, free of any toolkit. A front end (the
// command line, a window) creates one Updater with its Operator, and calls timerStartTimer() with
// an UpdateRequest when the operator starts an update. Everything the operator sees goes through
// the Operator; the state fields are public so a window can show them (labels, menu check marks)
// without the core knowing about widgets.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "app/InstrumentState.h"
#include "app/Operator.h"
#include "app/UpdateHistory.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateRecord.h"
#include "app/UpdateResult.h"
#include "app/NextRun.h"
#include "app/UpdateSteps.h"
#include "app/WorkflowTexts.h"
#include "bsl/LoaderProgress.h"
#include "core/FaultHooks.h"
#include "core/InstrumentTypes.h"
#include "platform/UpdateLock.h"

class LogFile;
struct HostBSL;
struct InstrumentSession;

struct UpdaterOptions {
    bool factory = false;       // "-factory": factory use (open files, override questions)
    bool rep = false;           // "-rep": repair use (open files)
    // Empty: the per-user data folder, or the program's folder when that cannot be used. A folder
    // named here is used or nothing starts (ReportWorkFolderError).
    std::string workFolder;
    std::string logPath;        // empty: "<workFolder>/<caption>.errors.txt"
    // How the front end starts an update again, in the way on it tells ("press Finish Update").
    std::string again = kAgainInTheWindow;
    // The update history and settings archive: a SQLite file's path or a "postgresql://"
    // address. Empty: kArchiveFileName in the working folder.
    std::string historyDb;
};

// What the operator asked of one update.
struct UpdateRequest {
    std::string port;             // path of the instrument's port
    std::string portDescription;  // the port as the port list shows it; the path when empty
    std::string newSerial;        // factory use: a replacement serial number; empty: keep it
    bool keepData = false;        // factory use: keep the stored measurements
    // When several unfinished updates could be this instrument's: the serial number of the one to
    // finish, so a script can say which without a question.
    std::string finishSerial;
    // The same by the record's file name ("Hendle.update.txt"), for an instrument without a
    // serial number.
    std::string finishRecord;
};

// What the operator asked of writing archived settings back to an instrument.
struct SettingsRestoreRequest {
    std::string port;
    std::string portDescription;
    // kLastArchivedSettings (or empty): the instrument's newest archived settings; else the start
    // time of an update as the history shows it ("2026-12-14 06:30:12").
    std::string when;
    // An entry chosen from the history (its id); when given, `when` is not read.
    int64_t entryId = 0;
};

// The question which unfinished update is the connected instrument's was answered with none of
// them (its choices, kNoneOfThese among them, are in app/WorkflowTexts.h).
constexpr std::size_t kNoRecordChosen = static_cast<std::size_t>(-1);

// A replacement serial number: 1 to 15 printable ASCII characters, as many as the window's
// serial-number box takes and the instrument keeps.
constexpr std::size_t kNewSerialCapacity = 15;
bool ValidReplacementSerial(const std::string& text);


// A version number (major * 100 + minor * 10 + patch) as instruments write it: 158 is "1.58".
// Empty for an unknown version.
std::string VersionNumberText(uint32_t version);

// An unfinished update that waits on a port, as the window shows it before Start is pressed.
struct WaitingUpdate {
    bool waiting = false;
    std::string instrument;  // whose update ("HQ serial number 1234")
    InstrumentState state = InstrumentState::Unchanged;  // what it left the instrument as
    std::string statusText;  // the way on, short enough for the window's status line
};


class Updater {
public:
    // Start-up: product texts, working folder (created with its parents), the diagnostic log at
    // level 30, the session and the loader host with the carried image. A working folder the
    // operator named that cannot be made or written leaves workFolderError set and no log in any
    // other place (only the one logPath names).
    Updater(Operator* op, const UpdaterOptions& options);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Operator notices: shown, then logged as "ErrorOK Told User:".
    void TellUser(const std::string& text, const std::string& caption, int kind);

    // The loader host could not be built (its status is negative): the launch error is told and
    // logged; the front end then ends. Returns true when there was such an error.
    bool ReportConstructionError();
    // The working folder the operator named cannot be used: "Working Folder Error" is told (once)
    // and the front end ends without an update. Returns true when there is such an error.
    bool ReportWorkFolderError();
    // Whether the data-erase warning belongs before the first update, and showing it.
    bool NeedsDataEraseWarning() const;
    void ShowDataEraseWarning();

    // Loads a TI-Text file in place of the carried image (factory or repair use only) and renames
    // every text after the family it is for. 1, or the load's status after the "File Error".
    int32_t OpenFirmwareFile(const std::string& path);
    // Writes the loaded image as TI-Text. 1, or the status after the "Error" notice.
    int32_t DumpFirmwareImage(const std::string& path);

    // The frame around one update: takes the port and the working folder for the whole update,
    // prepares, runs RunInstrumentUpdate, reports the outcome and resets the per-run options.
    // Returns the workflow's result (1 success, negative failure).
    int32_t timerStartTimer(const UpdateRequest& request);
    // The unfinished update in the working folder that last ran on port, if any.
    WaitingUpdate UnfinishedUpdateOn(const std::string& port) const;
    // What the last run (an update, or archived settings written back) came to.
    const UpdateResult& LastResult() const { return result_; }
    // What a run started on port would do, from the update records alone (the instrument is not
    // asked): an update that last ran there waits to be finished, or none does.
    NextRunPlan PlanForPort(const std::string& port) const;
    // The unfinished update that waits in the working folder while no instrument answers (the
    // one started last), for a notice at start-up; NextStart::Nothing when none waits.
    NextRunPlan WaitingUpdatePlan() const;
    // Writes archived settings back to the instrument on request.port, through the update's own
    // restore (every setting read back), after asking. Only the instrument's own settings, by
    // family and serial number, are ever written. 1, or negative after the failure was told.
    int32_t RestoreArchivedSettings(const SettingsRestoreRequest& request);
    bool CheckHardwareRevision();
    bool CheckVersionRange();
    // The loader's progress hook: moves the bar, lets events run, returns keepGoing.
    bool BSLProgress(uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step);
    void ShowCalibrationReminder(int typeIndex);
    // The close guard. While an update runs it shows "Don't Quit Now!" and returns false (the
    // update goes on); otherwise it clears keepGoing and returns true (the front end may close).
    bool ConfirmQuit();
    // The operator insists on stopping the running update (a second Ctrl+C). Says what the stop
    // will do; a stop after the upload has nothing left to stop and changes nothing.
    StopEffect RequestStop();

    // --- application state ---
    Operator* op;
    bool factoryMode = false;
    bool openFileAllowed = false;
    bool busy = false;
    bool keepGoing = true;

    std::string productName;      // "Hendle", or the family of an opened file
    std::string caption;          // "Hendle Firmware Updater", fixed for the run
    std::string applicationTitle; // "Hendle Updater"
    std::string workFolder;
    // Why the named working folder cannot be used (an errno); 0 when it can. While it is set,
    // timerStartTimer refuses to start and touches neither the port nor the instrument.
    int workFolderError = 0;
    std::string errorsPath;   // empty when there is no log
    std::string settingsPath;     // the settings file of the running (or last) update
    std::string recordPath;       // its update record

    std::string userText1, userText2, commLabel, lblConnect;
    uint32_t targetVersion = 158;
    float progressIncrement = 0.0f;  // the upload's progress per report
    float progressLevel = 0.0f;
    int progressPosition = 0;
    bool settingsMissing = false;
    int lastUpdateSeconds = 0;    // how long the last successful update took
    // How long the last update ran, without the time its messages and questions waited for the
    // operator.
    uint32_t lastUpdateMs = 0;
    InstrumentTypeInfo typeInfo{};
    // The name a settings file was kept under in the last run (an old file without a record, or
    // one whose settings could not all be restored); empty when none had to be kept.
    std::string keptSettingsPath;
    // The last run wrote the settings back only in part, or not at all.
    bool restoreFailed = false;
    // The last run finished an update that an earlier run had left unfinished.
    bool finishedInterrupted = false;
    // The instrument of the running (or last) update.
    InstrumentReport lastInstrument;
    // What the last update left the instrument as, and what the operator does next (empty when
    // nothing is to do).
    UpdateOutcome lastOutcome = UpdateOutcome::Updated;
    std::string lastFailureCaption;  // the caption the last failure was told under
    std::string lastSuccessText;     // the last success's closing words (the status line)
    InstrumentState lastState = InstrumentState::Unchanged;
    std::string lastNextStep;
    std::string lastSettingsFile;  // the file that keeps the instrument's settings, when one does
    // The waits between reconnect attempts after the restart, for the log and the tests.
    std::function<void(uint32_t ms)> reconnectWait;

    std::unique_ptr<LogFile> log;
    // The update history; each update writes its entry there.
    std::unique_ptr<UpdateHistory> history;
    std::unique_ptr<InstrumentSession> session;
    std::unique_ptr<HostBSL> bsl;

private:

    // The instrument found on the port by the connect stage.
    struct Found {
        bool inLoader = false;
        int32_t status = 0;   // DPConnect's or BSLCheck's result
    };

    int32_t RunInstrumentUpdate();
    // Runs the steps of the update table from first to the last; each step below is one row.
    int32_t RunSteps(UpdateStep first);
    // The step begins: the stop handling, the bar, the front end and the log learn it.
    void EnterStep(const UpdateStepRow& row);
    int32_t ConnectStage(Found* found);
    int32_t CheckInstrument();
    // Refuses an instrument whose battery is below 10 %.
    int32_t CheckBattery();
    int32_t CaptureSettings();
    int32_t StartLoader();
    int32_t EraseMemory();
    int32_t UploadImage();
    int32_t RestartInstrument();  // the vectors that start the new program
    int32_t VerifyFirmware();     // restart wait, reconnect, login, code check
    int32_t RestoreAndFinish();   // settings, clock, data erase
    // Interrupted updates.
    int32_t LookForUnfinishedUpdate(const Found& found, bool* finishing);
    // The settings file at the usual name when no readable record explains it, as a record made
    // up from it (its family, serial number and name, the carried image). False when there is
    // none, or it is not a whole settings file of the instrument's family.
    bool SettingsFileWithoutRecord(const std::vector<FoundRecord>& records, int row, FoundRecord* found);
    // The operator (or finishSerial, finishRecord) picks which of candidates is the connected
    // instrument's update: *chosen its index, or kNoRecordChosen when none of them is.
    int32_t ChooseRecord(const std::vector<FoundRecord>& records, const std::vector<std::size_t>& candidates,
                         bool inLoader, std::size_t* chosen);
    int32_t FinishUnfinishedUpdate(const FoundRecord& found, bool inLoader);
    int32_t ResumeLoaderWithoutRecord();
    int32_t LoadRecordedSettings();
    bool ImageSuitsRecord();

    // The running update's entry in the history: begun with the instrument's settings once they
    // are kept (or as the update ends, for one that never got that far), ended with its outcome.
    void BeginHistoryEntry();
    void EndHistoryEntry(int32_t result);
    // The serial number (and name) the session's settings hold, by family.
    void CapturedIdentity(std::string* serialNumber, std::string* name) const;
    // The steps of RestoreArchivedSettings; the frame around them is the caller's.
    int32_t RestoreFromArchive(const SettingsRestoreRequest& request);
    int32_t ChooseArchivedSettings(const SettingsRestoreRequest& request, const std::string& serialNumber,
                                   ArchiveEntry* chosen);
    // Ends a restore with its message (told by RestoreArchivedSettings once the port is closed).
    int32_t RestoreFails(int32_t code, const std::string& text, int kind = kTellError);

    // The record of the running update. *written (may be null) says whether the stage went to disk.
    int32_t StartRecord();
    int32_t AdvanceRecord(UpdateStage stage, bool* written = nullptr);
    // Removes one of the update's files, logging a failure with the system's words (and adding
    // "path (reason)" to *left when given). True when nothing of the update is left at path.
    bool RemoveUpdateFile(const std::string& path, faulthook::FileFault fault, std::vector<std::string>* left = nullptr);
    // An update that ended before it changed anything drops its record and settings file.
    void RemoveRecordAndSettings();
    // A successful update: the record says it is finished, then the settings file goes, then the
    // record; what could not be removed is told.
    void RemoveFinishedUpdateFiles();
    // With the folder's lock held: removes the temporary files and probes that killed runs left.
    void CleanUpWorkFolder();
    // Removes the files of the updates among records that had finished (their record says so)
    // and drops them from the list; a record that cannot be removed stays in it.
    void CloseFinishedUpdates(std::vector<FoundRecord>* records);
    // The pause between two reads of a record that could not be read (DSDelay, logged).
    std::function<void(uint32_t)> RecordReadPauser();
    // Ends the update because a record (or the folder) could not be read.
    int32_t RecordUnreadableFailure(const std::string& path, const std::string& reason);
    // Takes from the working folder what others may do with it, when it is a folder of this
    // program's own naming (unnamed: the per-user folder was asked for).
    void MakeWorkFolderPrivate(bool unnamed);
    // Moves an unfinished update of another instrument out of the usual names.
    int32_t ClearUsualNames();
    int32_t MoveRecordAside(const std::string& path, const UpdateRecord& record);

    // Ends the update here when the operator asked to stop before anything changed.
    bool StopAsked();
    int32_t ToldStopped(bool inLoader);
    int32_t LoaderFailure(int32_t status, const std::string& caption);
    // Ends the update with an outcome: code is returned (and is what the operator and the log
    // see); the message is told once the update has ended and its state is known, followed by the
    // state and the way on.
    int32_t Fail(UpdateOutcome outcome, int32_t code, const std::string& text, const std::string& caption,
                 int kind = kTellError);
public:
    // Tells the failure the workflow ended with, followed by the way on: done by the frame once the
    // update has ended (a test of a single check calls it itself).
    void TellFailure();
private:
    // Counts the time a message or question waits for the operator while it lives.
    class OperatorWait {
    public:
        explicit OperatorWait(Updater* updater);
        ~OperatorWait();
        OperatorWait(const OperatorWait&) = delete;
        OperatorWait& operator=(const OperatorWait&) = delete;
    private:
        Updater* updater_;
        uint32_t started_;
    };
    struct Failure {
        bool set = false;
        UpdateOutcome outcome = UpdateOutcome::BrokeOff;
        std::string text;
        std::string caption;
        int kind = kTellError;
    };

    void SetProgress(int position);
    void AddProgress(int amount) { SetProgress(progressPosition + amount); }
    void SetStatus(const std::string& text);
    void SetInstruction(const std::string& text);
    void SetProductTexts();
    void Pump();
    std::string PortText() const;
    bool Ask(const std::string& text, const std::string& caption);
    bool AskLosingSettings(const std::string& text, const std::string& caption);
    bool AskCancelByDefault(const std::string& text, const std::string& caption);
    // Refuses an image that does not fit the instrument at hand, before anything is erased.
    bool ImageFitsInstrument();
    // Moves a settings file without a record aside before a capture replaces it.
    int32_t KeepUnfinishedSettings();
    int32_t TakeLocks();

    std::string again_;             // how the front end starts an update again
    UpdateRequest request_;
    UpdateStep step_ = UpdateStep::Connect;  // the step the running update is in
    int eraseProgressFrom_ = 0;     // where the bar stood as the erase began (its first report)
    UpdateRecord record_;
    bool haveRecord_ = false;       // record_ is on disk at recordPath
    bool foundInLoader_ = false;    // the instrument answered in its loader when the run began
    bool recordIsNew_ = false;      // this run wrote the record and the settings file (and drops
                                    // them again when it ends before anything changed)
    std::vector<std::string> notRestored_;  // the settings the restore could not confirm, by name
    Failure failure_;               // how the running update ends, when it fails
    UpdateResult result_;           // what the last run came to
    bool serialBack_ = false;       // the restore wrote the serial number back and read it back
    // How this front end starts and answers a run, for the plan of the next.
    FrontEnd FrontEndOfRun() const;
    // What the instrument will show the next run, from what this run left it as.
    InstrumentAhead AheadAfterRun() const;
    // Fills result_ once the run has ended.
    void RecordResult(int32_t status);
    uint32_t operatorWaitMs_ = 0;   // time the running update waited for the operator
    UpdateLock portLock_;
    UpdateLock folderLock_;
    bool workFolderErrorTold_ = false;
};

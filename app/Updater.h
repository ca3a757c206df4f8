// The updater as a front end holds it, free of any toolkit: the program's objects (the working
// folder, the log, the history, the instrument session, the loader host with its image), the
// product's texts, and the runs a front end starts. A front end (the command line, a window)
// creates one Updater with its Operator and calls timerStartTimer() with an UpdateRequest when the
// operator starts an update; what the run came to is LastResult(). Everything the operator sees
// goes through the Operator; the program's texts are public so a window can show them.
//
// A run is its own object (UpdateRun for an update, ArchivedRestore for archived settings written
// back), made anew for each run in the same frame (RunFrame); nothing of one run reaches the next.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/FirmwareSelection.h"
#include "app/InstrumentState.h"
#include "app/NextRun.h"
#include "app/Operator.h"
#include "app/Station.h"
#include "app/UpdateHistory.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateRecord.h"
#include "app/UpdateResult.h"
#include "app/UpdateSteps.h"
#include "app/WorkflowTexts.h"
#include "bsl/FileSignature.h"
#include "bsl/LoaderProgress.h"
#include "core/InstrumentTypes.h"

class LogFile;
struct HostBSL;
struct InstrumentSession;
class UpdateRun;

// The log tag of the workflow's own lines.
constexpr const char* kHostTag = "TovoBSL Host";
// A version that is not known (the instrument waits in its loader).
constexpr uint32_t kVersionUnknown = 999;

struct UpdaterOptions {
    bool factory = false;       // "-factory": factory use (open files, override questions)
    bool rep = false;           // "-rep": repair use (open files)
    // Empty: the per-user data folder, or the program's folder when that cannot be used. A folder
    // named here is used or nothing starts (ReportWorkFolderError).
    std::string workFolder;
    std::string logPath;        // empty: "<workFolder>/<caption>.errors.txt"
    // The front end that runs the updater: what the way on tells to do ("press Finish Update",
    // "run the same command again") and whether a run takes arguments (FrontEndFor).
    FrontEndKind frontEnd = FrontEndKind::Window;
    // The update history and settings archive: a SQLite file's path or a "postgresql://"
    // address. Empty: kArchiveFileName in the working folder.
    std::string historyDb;
    // A folder of public keys (NAME.pub) whose signatures a firmware file may carry, besides the
    // maker's key built into the program. Empty: the maker's alone. A folder named here that
    // cannot be read leaves trustError set: nothing is started (ReportTrustError).
    std::string trustedKeys;
    // Only signed firmware files are loaded. A build that cannot check signatures refuses it
    // (trustError): it would load none.
    bool requireSigned = false;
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
    // The run only finishes an update that waits for the instrument on the port (the window's
    // Finish Update; implied by finishSerial and finishRecord): never a new update instead.
    bool finishOnly = false;
    // When the interrupted update's settings file was changed or damaged and the update history
    // holds the very text that update saved: finish from the history's copy without asking.
    bool settingsFromHistory = false;
    // The settings the command line cannot carry back that the caller agrees to lose, by the
    // names the question gives them ("location", "calibration record 1"): when they are all the
    // settings in question, the update goes on without asking. Nothing else is agreed.
    std::vector<std::string> giveUpSettings;

    bool FinishesOnly() const { return finishOnly || !finishSerial.empty() || !finishRecord.empty(); }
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

// A replacement serial number: 1 to 15 of the characters a serial number is made of (letters,
// digits, "-", "_", ".", "/", and spaces between them), as many as the window's serial-number box takes and the instrument
// keeps. Nothing a command line or the instrument's own command would read as syntax: quotes,
// spaces, "$", ";".
constexpr std::size_t kNewSerialCapacity = 15;
bool ValidReplacementSerial(const std::string& text);

// A version number (major * 100 + minor * 10 + patch) as instruments write it: 158 is "1.58".
// Empty for an unknown version.
std::string VersionNumberText(uint32_t version);

// The system's words for a system error (status::FromErrno); "error <code>" for any other
// failure, whose number is no error number of the system's.
std::string SystemErrorText(int32_t code);

// An unfinished update that waits on a port, as the window shows it before Start is pressed.
struct WaitingUpdate {
    bool waiting = false;
    std::string instrument;  // whose update ("Hendle HQ2407135")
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

    // The trusted keys could not be read, or signed files are required of a build that cannot
    // check signatures: the error is told (once) and the front end ends without an update.
    // Returns true when there is such an error.
    bool ReportTrustError();
    // The caption it is told under: kTrustedKeysErrorCaption or kSignaturesUnavailableCaption.
    const char* TrustErrorCaption() const { return trustErrorCaption_; }

    // Loads a TI-Text file in place of the carried image (factory or repair use only) and renames
    // every text after the family it is for. Its signature is checked before its image replaces
    // the one loaded: a file changed or renamed since it was signed, or signed by a key not
    // trusted, is refused, and so is an unsigned one when only signed files are loaded. 1, or the
    // load's status (status::update::kSignatureRefused, kUnsignedRefused) after the "File Error".
    int32_t OpenFirmwareFile(const std::string& path);
    // Whose signature the loaded firmware carries and its SHA-256: the carried image's own
    // (CarriedImageCheck) until a file is opened. FirmwareSignerText() is the same in words.
    const SignatureCheck& FirmwareSignature() const { return firmwareSignature_; }
    std::string FirmwareSignerText() const;
    // The check of the file opened last, loaded or refused (its digest empty when none could be
    // read): what a refused file was.
    const SignatureCheck& OpenedFileSignature() const { return openedSignature_; }
    // The keys a file's signature is checked against: the maker's, then the folder's.
    const std::vector<PublicKey>& TrustedKeys() const { return trustedKeys_; }
    bool RequiresSigned() const { return requireSigned_; }
    // New rules for firmware files, in force at once: the keys of the maker and of keysFolder
    // (empty: the maker's alone) and whether only signed files load. A loaded file the new rules
    // refuse is put away and the carried image loaded again; *unloaded then names the file's image.
    // A folder whose keys cannot be read changes nothing: its problem is in *problem and the
    // result negative.
    int32_t ChangeSignatureRules(const std::string& keysFolder, bool requireSigned, std::string* problem,
                                 std::string* unloaded);
    // Writes the loaded image as TI-Text. 1, or the status after the "Error" notice.
    int32_t DumpFirmwareImage(const std::string& path);

    // One update in its frame (the locks for the port and the working folder, busy while it
    // runs), from the connect to its result, which LastResult() keeps. Returns the run's status
    // (1 success, negative failure).
    int32_t timerStartTimer(const UpdateRequest& request);
    // Writes archived settings back to the instrument on request.port, through the update's own
    // restore (every setting read back), after asking. Only the instrument's own settings, by
    // family and serial number, are ever written. 1, or negative after the failure was told.
    int32_t RestoreArchivedSettings(const SettingsRestoreRequest& request);
    // What the last run (an update, or archived settings written back) came to.
    const UpdateResult& LastResult() const { return result_; }
    // What a run of request that broke off with an error of the updater's own (an exception its
    // front end caught, told under caption) came to: the instrument as the port's record leaves
    // it, and the exit status and the way on of the plan for that port.
    UpdateResult BrokeOffResult(const UpdateRequest& request, const std::string& caption) const;

    // The unfinished update in the working folder that last ran on port, if any.
    WaitingUpdate UnfinishedUpdateOn(const std::string& port) const;
    // What a run started on port would do, from the update records alone (the instrument is not
    // asked): an update that last ran there waits to be finished, or none does.
    NextRunPlan PlanForPort(const std::string& port) const;
    // The same for a run started and answered as frontEnd says (FrontEndOf).
    NextRunPlan PlanForPort(const std::string& port, const FrontEnd& frontEnd) const;
    // The unfinished update that waits in the working folder while no instrument answers (the
    // one started last), for a notice at start-up; NextStart::Nothing when none waits.
    NextRunPlan WaitingUpdatePlan() const;
    // What the station knows of the reader on each port, and what is offered on one.
    Station& station() { return station_; }
    PortView ViewOfPort(const std::string& port) const;

    // The loader's progress hook: moves the bar, lets events run, returns keepGoing.
    bool BSLProgress(uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step);
    void ShowCalibrationReminder(int typeIndex);
    // The close guard. While an update runs it shows "Don't Quit Now!" and returns false (the
    // update goes on); otherwise it clears keepGoing and returns true (the front end may close).
    bool ConfirmQuit();
    // The operator insists on stopping the running update (a second Ctrl+C). Says what the stop
    // will do; a stop after the upload has nothing left to stop and changes nothing.
    StopEffect RequestStop();

    // How this front end starts and answers a run that request describes, for the plan of the next.
    FrontEnd FrontEndOf(const UpdateRequest& request) const;

    // The station's memory of the instruments it has updated: this program's own successes, and
    // the history's (so a new window remembers them too). An instrument remembered here that
    // already runs the image's version is asked about before it is loaded again ("Update
    // Again?"), however often that question was cancelled.
    bool UpdatedHere(const std::string& family, const std::string& serialNumber);
    void RememberUpdated(const std::string& family, const std::string& serialNumber);

    // --- the program's state, as the front ends show it ---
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
    // Why no firmware file's signature can be trusted (the keys folder could not be read, or
    // signed files are required of a build that cannot check them); empty when nothing is wrong.
    // While it is set, nothing is started and no file is opened.
    std::string trustError;
    std::string errorsPath;   // empty when there is no log
    // The usual names of an update's settings file and record in the working folder (the product's).
    std::string settingsPath;
    std::string recordPath;

    std::string userText1, userText2, commLabel, lblConnect;
    uint32_t targetVersion = 158;
    float progressIncrement = 0.0f;  // the upload's progress per report
    // The waits between reconnect attempts after the restart, for the log and the tests.
    std::function<void(uint32_t ms)> reconnectWait;

    std::unique_ptr<LogFile> log;
    // The update history; each update writes its entry there.
    std::unique_ptr<UpdateHistory> history;
    std::unique_ptr<InstrumentSession> session;
    std::unique_ptr<HostBSL> bsl;

private:
    friend class UpdateRun;
    friend class RecordKeeper;
    friend class Resume;
    friend class RunFrame;
    friend class ArchivedRestore;

    // The ways a run talks to the operator, each counting the time it waits for an answer.
    bool Ask(const std::string& text, const std::string& caption);
    bool AskLosingSettings(const std::string& text, const std::string& caption);
    bool AskCancelByDefault(const std::string& text, const std::string& caption);
    int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices);
    void SetStatus(const std::string& text);
    void SetInstruction(const std::string& text);
    void ShowProgress(int position);
    void Pump();
    void SetRunningStep(UpdateStep step) { runningStep_ = step; }
    void SetProductTexts();
    // The carried image in place of an opened file's, with its texts.
    void LoadCarriedImage();
    // The keys and the rule a firmware file is judged by now.
    FileTrust TrustNow() const;
    // The texts, version and file names of the carried image, loaded now.
    void NameCarriedImage();
    // Takes from the working folder what others may do with it, when it is a folder of this
    // program's own naming (unnamed: the per-user folder was asked for).
    void MakeWorkFolderPrivate(bool unnamed);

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

    FrontEndKind frontEnd_ = FrontEndKind::Window;  // the front end that runs this updater
    // Instruments this program updated ("family serial" pairs), newest last.
    std::vector<std::pair<std::string, std::string>> updatedHere_;
    UpdateRun* running_ = nullptr;   // the update running now, for the loader's reports
    UpdateStep runningStep_ = UpdateStep::Connect;  // the step the running run is in
    uint32_t operatorWaitMs_ = 0;    // time the running run waited for the operator
    UpdateResult result_;            // what the last run came to
    Station station_;
    bool workFolderErrorTold_ = false;
    std::vector<PublicKey> trustedKeys_;
    bool requireSigned_ = false;
    bool trustErrorTold_ = false;
    const char* trustErrorCaption_ = "";
    SignatureCheck firmwareSignature_;  // of the image loaded now
    SignatureCheck openedSignature_;    // of the file opened last
    std::string loadedFilePath_;        // the firmware file whose image is loaded; empty: the carried one
};

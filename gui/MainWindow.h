// The updater's window: the product's icon and texts, the port list, the status line and progress
// bar, Start and Close, and a menu of the less common commands. It is the Operator of the updater
// core: the update runs on this window's thread, from a one-shot timer, and lets the window handle
// its events at every step and inside every serial wait, so the window repaints, the bar moves and
// a close attempt is answered while the update goes on.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/NextRun.h"
#include "app/Operator.h"
#include "gui/FeedbackForm.h"
#include "gui/HistoryDialog.h"
#include "gui/LogWindow.h"
#include "gui/Ports.h"
#include "gui/StartOptions.h"
#include "gui/WindowTexts.h"
#include "gui/WindowWebPrompter.h"
#include "web/HttpClient.h"

class QAction;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSocketNotifier;
class QTimer;
class PortComboBox;
class PortWatch;
class Updater;
struct UpdaterOptions;

struct WindowSetup {
    QStringList arguments;  // the command line after the program's name
    PortLister listPorts;   // empty: the computer's ports
    // Tells the window when the ports may have changed: called once at start-up with what to call
    // then. Empty: the computer's own watch (platform/PortWatch.h) and a look at the simulators'
    // announcements every second, unless listPorts is a test's made-up computer, which has none.
    std::function<void(std::function<void()> portsChanged)> watchPorts;
    std::string version = ProgramVersion();  // the About box's; empty shows "Unknown"
    // Runs once the updater core exists at start-up, before the port list is filled and the first
    // timers are armed. Tests use it to put the core into states a healthy program never has.
    std::function<void(Updater&)> coreCreated;
    // Opens a link the version check offers; empty: the desktop's URL handler. Tests record.
    WindowWebPrompter::LinkOpener openLink;
    // The file the feedback form sends; empty: its file dialog.
    std::function<QString(const QString& startFolder)> chooseFeedbackFile;
    // Shows the log's folder ("Open Folder" of the log view); empty: the desktop's URL handler.
    // Tests record.
    LogWindow::FolderOpener openFolder;
    // The folder "Trusted Keys Folder..." chooses, given the one chosen now; an empty answer is
    // no choice (Cancel). Empty: the folder dialog. Tests answer for the operator.
    std::function<QString(const QString& startFolder)> chooseKeysFolder;
    // Plays the system sound of a kind of message (TellKind: the warning's, the error's, ...).
    // Empty: the toolkit's one beep. Tests use it to hear what the window played.
    std::function<void(int kind)> sound;
};

// The window's icon at every size it was drawn at.
QIcon ProductIcon();

// The file types the "Please select a firmware file" dialog offers: firmware files, then any file.
QString FirmwareFileFilters();

class MainWindow : public QDialog, public Operator {
    Q_OBJECT
public:
    explicit MainWindow(WindowSetup setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Null until the window was first shown.
    Updater* updater() const { return updater_.get(); }
    const std::vector<CommPortInfo>& portList() const { return portList_; }
    // The chosen port's row; -1 while none is chosen.
    int portIndex() const { return portIndex_; }
    const std::string& portName() const { return portName_; }
    bool findAllComms() const { return findAllComms_; }
    bool replaceSerial() const { return replaceSerial_; }
    bool dontEraseData() const { return dontEraseData_; }
    // The maker's web service the version check and the feedback form use.
    const std::string& webHost() const { return webHost_; }
    // Null until the feedback form was first opened.
    FeedbackForm* feedbackForm() const { return frmWeb.data(); }
    // Null until the log view was first opened.
    LogWindow* logWindow() const { return logWindow_.data(); }
    // The update history's dialog while it is open, else null.
    HistoryDialog* historyDialog() const { return historyDialog_.data(); }
    // True while the version check or the feedback form waits for the web service.
    bool webRequestUnderWay() const { return webRequest_ != nullptr; }
    // The longest time, in milliseconds, the window went without handling its events during the
    // last update (waits inside the window's own message boxes excluded).
    qint64 longestEventGapMs() const { return longestGapMs_; }

    // Operator
    void Tell(const std::string& text, const std::string& caption, int kind) override;
    bool Ask(const std::string& text, const std::string& caption) override;
    bool AskCancelByDefault(const std::string& text, const std::string& caption) override;
    int Choose(const std::string& text, const std::string& caption,
               const std::vector<std::string>& choices) override;
    void Status(const std::string& text) override;
    void Progress(int position) override;
    void Stage(const std::string& name) override;
    void PumpEvents() override;
    void Instruction(const std::string& text) override;
    void Busy(bool busy) override;

    // Loads a firmware file as the menu command does once its dialog has a file. 1 or the load's
    // status (after the core's "File Error").
    int OpenFirmwareFile(const QString& path);

public slots:
    void cbCommPortDropDown();
    void cbCommPortChange(int row);
    void btnStartClick();
    void UpdateFirmware1Click();
    void btnCloseClick();
    void Exit1Click();
    void OpenFirmwareFile1Click();
    void DumpFirmwareImage1Click();
    void ForceFindAllCommPorts1Click();
    void DontEraseData1Click();
    void PromptforSerialNumber1Click();
    void TrustedKeysFolder1Click();
    void RequireSigned1Click();
    void Help2Click();
    void ShowLog1Click();
    void About1Click();
    void SendFeedback1Click();
    void CheckforUpdates1Click();
    void UpdateHistory1Click();
    void RestoreSettings1Click();

    void timerEraseWarnTimer();
    void timerConstructorErrorsTimer();
    void tWebCheckTimer();
    void timerStartTimer();
    void timerRestoreTimer();
    void timerWaitingNoticeTimer();
    void timerKeysNoticeTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc: Close is the cancel button.
    void reject() override;

private:
    void BuildControls();
    void BuildMenu();
    void BuildTimers();
    void FormShow();
    void CentreOnScreen();
    void ShowProductTexts();
    // The line under the image's name: whose signature the opened file carries. Nothing for the
    // carried image, which is checked by its own digest.
    void ShowSignature();
    // The signature commands as the command line, the build and a running update allow, with
    // tooltips that say why one is off.
    void EnableSignatureCommands();
    // The signature rules a run starts with: the command line's, else (where firmware files can be
    // opened at all) the stored preferences, a stored folder only while its keys can be read.
    void ChooseSignatureRules(UpdaterOptions* options);
    // The core reads its keys once, at start, so every file of a run is judged by the same ones:
    // a preference changed in the menu is stored, and holds from the next start.
    // Puts new signature rules in force and stores them; a folder that cannot be read is told
    // and changes nothing. False then.
    // folder: the new trusted keys folder (empty: none); nullopt keeps the one in force.
    bool StoreSignatureRules(const std::optional<std::string>& folder, bool requireSigned, const char* caption);
    // Fills the port list from the lister (and the port named on the command line). The chosen
    // port stays chosen by its name; when it is no longer listed, none is.
    void LoadPortList();
    // Chooses the port of a row (-1: none): the box shows it, Start updates it, and Start is off
    // while none is chosen. Start losing the keyboard focus that way hands it to the port list,
    // so that Enter stays with Start (the default button) and never reaches Close.
    void ChoosePort(int row);
    // The port of the unfinished update the window follows is listed (again): it is chosen, so
    // that Enter finishes that update. Only while the operator has not chosen another port since,
    // and never under a run, the open list or a dialog (it is looked at again once they are
    // gone).
    void ChooseAwaitedPort();
    // A dialog or a message box is open, or the port list.
    bool DialogOpen() const;
    // Start was pressed (or a restore chosen) and its timer is pending, or an update or a restore
    // runs: the port it was pressed for stays, and the list is not made again.
    bool StartUnderWay() const;
    // Start was pressed or a restore chosen: nothing else may begin until its timer has run.
    void HoldForStart();
    // A dialog, form or box of this window's is open (modal or not, the log's window aside): null
    // when none is. Start acts only while none is.
    QWidget* WindowHoldingStart() const;
    // True when one is: it is brought to the front instead.
    bool StartHeldByOpenWindow();
    // The window's own web request, or the feedback form's post, keeps what timer begins from
    // beginning now: the request is abandoned and the timer runs again at once, or the post is
    // waited for with note on the status line. True when timer was started again.
    bool WebRequestHoldsUp(QTimer* timer, const QString& note);
    // Runs an update or a restore of the instrument on the chosen port the one way both run: on
    // the window's thread with its events pumped, and afterwards the controls, the port list and
    // the start-up version check as the end of an update leaves them.
    int32_t RunOnPort(const std::function<int32_t()>& run);
    // The update history's dialog, for its own sake or to write settings back.
    void OpenHistory(bool forRestore);
    // Starts following the computer's ports (or the test's hook).
    void WatchPorts();
    // Ports may have come or gone: the list is made again now, or, under an update or the
    // operator's open list, once that has ended.
    void PortsMayHaveChanged();
    // After every update: the list as the update left it (a simulator announces its new version),
    // the chosen port kept by its name.
    void RefreshPortsAfterUpdate();
    // The watch's timer: the system's list where it has nothing to wait on, and the simulators'
    // announcement folder.
    void PollPorts();
    // Asks the maker's web service whether newer firmware is out; automatic is the silent check
    // shortly after start-up, else the operator asked and hears every outcome.
    void StartVersionCheck(bool automatic);
    // Checks that the web service answers, then shows the feedback form.
    void OpenFeedbackForm();
    web::FeedbackContext FeedbackContextNow() const;
    web::HttpOptions WebOptions() const;
    // One request to the web service at a time, and none in the middle of an update: it would
    // hold the update's serial waits up. starting false: the request ended.
    bool WebRequestMayStart() const;
    // Runs one request of the window's own, letting the window's events run while it waits.
    // False when the window abandoned it (AbandonWebRequest): its caller then tells nothing.
    template <typename Request>
    bool RunWebRequest(Request&& request);
    // Stops the window's request under way, for something that must not wait for it (Start, the
    // window closing). Its outcome is the window's doing, not the service's: nothing is told.
    void AbandonWebRequest();
    // The web commands as the update and the requests under way allow.
    void EnableWebCommands();
    // Handles the window's pending events in the middle of an update.
    void PumpWindowEvents();
    // The gap measure: events were handled just now; events were handled all along until now
    // (a box's own loop ran).
    void NoteEventsHandled();
    void ResumeEventClock();
    void SetIdleControls();
    // What the next run on the port shown does, as the core plans it: what that port's update
    // record says, or what the last update said of the port it ran on. Nothing when no port is
    // chosen.
    NextRunPlan PlanOnShownPort() const;
    // After the ports changed: a port that came while the chosen one has no reader is chosen.
    void ChooseArrivedPort(const std::vector<std::string>& before);
    // The keyboard's focus on a visible control of the window after one went away or a dialog closed.
    void KeepFocusOnAControl();
    // Start follows the plan: it reads "Finish Update" exactly while an update waits to be
    // finished on the port shown, and is on only while a port is chosen. The status line: once a
    // run has ended it says what the run said (RunEnded leaves it alone), and the run's words stay
    // while the same port is shown. Its way on (which names Finish Update) and a note of the
    // window's own follow the plan once another port is shown, or none: the way on of the update
    // that waits on the port shown, else that of one whose instrument's port is not listed
    // (connect it and press Finish Update), else nothing.
    enum class PlanCheck { PortShown, PortsRefreshed, RunEnded };
    void FollowPlan(PlanCheck when);
    // The note the status line carries while no run has just spoken: the plan of the port shown,
    // else an update that waits for an instrument whose port is not listed.
    std::string WaitingNote(const NextRunPlan& shown) const;
    // The update the window waits for at start-up or after a run: where it last ran, when known.
    void AwaitUpdateOf(const NextRunPlan& plan, const std::string& runPort);
    // Start-up: an unfinished update whose instrument is not on the port shown is told once,
    // after the data-erase warning and before the version check.
    bool WaitingNoticeDue() const;
    void AfterStartUpWarning();
    // Before the window closes while an update waits to be finished: true to close.
    bool QuitWithUpdateWaiting();
    void SavePreferences();
    void PlaySound(int kind);
    std::unique_ptr<QMessageBox> MakeBox(const std::string& text, const std::string& caption, int kind);
    // A question with OK and Cancel; okByDefault chooses which of them Enter presses.
    bool AskBox(const std::string& text, const std::string& caption, bool okByDefault);

    WindowSetup setup_;
    StartOptions options_;
    std::unique_ptr<Updater> updater_;
    bool started_ = false;

    bool findAllComms_ = false;
    bool verboseLog_ = true;
    bool replaceSerial_ = false;
    bool dontEraseData_ = false;
    // The signature preferences as stored (the menu changes them); the command line may override
    // them for a run without changing what is stored.
    std::string storedTrustedKeys_;
    bool storedRequireSigned_ = false;
    // The folder whose keys the core holds now (besides the maker's); empty: the maker's alone.
    std::string keysInForce_;
    // Why the stored trusted keys folder could not be read at start-up, told once the window is up;
    // the run trusts the maker's key alone, which refuses more files, never fewer.
    std::string storedKeysProblem_;
    std::vector<CommPortInfo> portList_;
    int portIndex_ = -1;
    std::string portName_;
    std::string portDescription_;  // the chosen port as the list shows it
    // Following the computer's ports.
    std::unique_ptr<PortWatch> portWatch_;
    QSocketNotifier* portNotifier_ = nullptr;
    QTimer* portPoll_ = nullptr;
    std::string simulatorFolder_;      // where simulated instruments announce themselves
    std::string simulatorState_;       // what that folder held at the last look
    bool portRefreshPending_ = false;  // a change waits for the update or the open list to end

    // Event handling during an update.
    int pumpDepth_ = 0;
    bool measuring_ = false;
    QElapsedTimer sinceEvents_;
    qint64 longestGapMs_ = 0;
    bool cursorBusy_ = false;
    // Notices shown from inside an update's event handling (a close attempt, the help): they do
    // not hold the update up, and one of each is enough.
    std::vector<QPointer<QMessageBox>> notices_;

    // Controls, named as the maker's designers named them.
    QLabel* Image1 = nullptr;
    QLabel* userText1 = nullptr;
    QLabel* userText2 = nullptr;
    QLabel* signatureText = nullptr;
    QLabel* lblConnect = nullptr;
    QLabel* commLabel = nullptr;
    PortComboBox* cbCommPort = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* statusText = nullptr;
    QProgressBar* statusBar = nullptr;
    QLabel* newSN = nullptr;
    QLineEdit* newSNstr = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnClose = nullptr;

    QAction* OpenFirmwareFile1 = nullptr;
    QAction* UpdateFirmware1 = nullptr;
    QAction* DumpFirmwareImage1 = nullptr;
    QShortcut* dumpShortcut_ = nullptr;
    QAction* Exit1 = nullptr;
    QAction* VerboseErrorFile1 = nullptr;
    QAction* ForceFindAllCommPorts1 = nullptr;
    QAction* DontEraseData1 = nullptr;
    QAction* PromptforSerialNumber1 = nullptr;
    QAction* TrustedKeysFolder1 = nullptr;
    QAction* RequireSigned1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* SendFeedback1 = nullptr;
    QAction* CheckforUpdates1 = nullptr;
    QAction* About1 = nullptr;
    QAction* ShowLog1 = nullptr;
    QAction* UpdateHistory1 = nullptr;
    QAction* RestoreSettings1 = nullptr;

    QTimer* timerEraseWarn = nullptr;
    QTimer* timerStart = nullptr;
    QTimer* timerRestore = nullptr;
    QTimer* timerConstructorErrors = nullptr;
    QTimer* tWebCheck = nullptr;
    QTimer* timerWaitingNotice = nullptr;
    QTimer* timerKeysNotice = nullptr;
    // Looks again for the awaited port once the dialog that held its choice up has gone.
    QTimer* awaitedPortRetry_ = nullptr;

    // The web service.
    std::string webHost_;
    std::unique_ptr<WindowWebPrompter> webPrompter_;
    QPointer<FeedbackForm> frmWeb;
    QPointer<LogWindow> logWindow_;
    // The update history's dialog, while it is open: the port list stays as it showed it.
    QPointer<HistoryDialog> historyDialog_;
    int64_t restoreEntryId_ = 0;  // the archived settings timerRestore writes back
    web::HttpClient* webRequest_ = nullptr;  // the request under way; stopped when the window closes
    bool webRequestAbandoned_ = false;       // the window stopped the request under way itself
    bool formRequestUnderWay_ = false;       // the feedback form's post
    bool updating_ = false;                  // between the core's Busy(true) and the update's end
    bool webCheckPending_ = false;           // the start-up check waits for the update that came first
    // Whose words the status line shows: a run's (or its silence), the way on the last run ended
    // with, or the window's (a note of an update that waits, or nothing).
    enum class StatusWords { Run, RunWayOn, WindowNote };
    StatusWords statusWords_ = StatusWords::WindowNote;
    // The port of the unfinished update the window chooses when it is listed (again); empty when
    // it follows none. Set at start-up and by every update that leaves one waiting, dropped when
    // the operator picks another port.
    std::string awaitedPort_;
    // The port shown is the operator's own pick: the window never chooses another over it.
    bool operatorPicked_ = false;
    // The port the last update ran on: its result's plan holds for that port. Empty after a
    // restore of archived settings.
    std::string resultPort_;
    bool closingForErrors_ = false;  // the window closes because the program cannot work
};

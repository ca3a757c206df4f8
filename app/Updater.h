// The updater's application state and the update workflow, free of any toolkit. A front end (the
// command line, later a window) creates one Updater with its Operator, offers the port and the
// factory options, and calls timerStartTimer() when the operator starts an update. Everything
// the operator sees goes through the Operator; the state fields are public so a window can show
// them (labels, menu check marks) without the core knowing about widgets.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "app/Operator.h"
#include "core/InstrumentTypes.h"

class LogFile;
struct HostBSL;
struct InstrumentSession;

struct UpdaterOptions {
    bool factory = false;       // "-factory": factory use (open files, override questions)
    bool rep = false;           // "-rep": repair use (open files)
    std::string workFolder;     // empty: the per-user data folder
    std::string logPath;        // empty: "<workFolder>/<caption>.errors.txt"
};

// A replacement serial number: 1 to 15 printable ASCII characters, as many as the window's
// serial-number box takes and the instrument keeps.
constexpr std::size_t kNewSerialCapacity = 15;
bool ValidReplacementSerial(const std::string& text);

class Updater {
public:
    // Start-up: product texts, working folder (created with its parents), the diagnostic log at
    // level 30, the session and the loader host with the carried image.
    Updater(Operator* op, const UpdaterOptions& options);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Operator notices: shown, then logged as "ErrorOK Told User:".
    void TellUser(const std::string& text, const std::string& caption, int kind);

    // The loader host could not be built (its status is negative): the launch error is told and
    // logged; the front end then ends. Returns true when there was such an error.
    bool ReportConstructionError();
    // Whether the data-erase warning belongs before the first update, and showing it.
    bool NeedsDataEraseWarning() const;
    void ShowDataEraseWarning();

    // Loads a TI-Text file in place of the carried image (factory or repair use only) and renames
    // every text after the family it is for. 1, or the load's status after the "File Error".
    int32_t OpenFirmwareFile(const std::string& path);
    // Writes the loaded image as TI-Text. 1, or the status after the "Error" notice.
    int32_t DumpFirmwareImage(const std::string& path);

    // The frame around one update: prepares, runs RunInstrumentUpdate, reports the outcome and
    // resets the per-run options. Returns the workflow's result (1 success, negative failure).
    int32_t timerStartTimer();
    int32_t RunInstrumentUpdate();
    bool CheckHardwareRevision();
    bool CheckVersionRange();
    // The loader's progress hook: moves the bar, lets events run, returns keepGoing.
    bool BSLProgress(uint32_t total, uint32_t done, int phase, char kind);
    void ShowCalibrationReminder(int typeIndex);
    // The close guard. While an update runs it shows "Don't Quit Now!" and returns false (the
    // update goes on); otherwise it clears keepGoing and returns true (the front end may close).
    bool ConfirmQuit();

    // --- application state ---
    Operator* op;
    bool factoryMode = false;
    bool openFileAllowed = false;
    bool replaceSerial = false;   // write newSN in place of the captured serial number
    std::string newSN;            // the replacement serial number
    bool dontEraseData = false;   // factory use: keep the instrument's stored data
    bool busy = false;
    bool keepGoing = true;

    std::string productName;      // "Hendle", or the family of an opened file
    std::string caption;          // "Hendle Firmware Updater", fixed for the run
    std::string applicationTitle; // "Hendle Updater"
    std::string workFolder;
    std::string errorsPath;
    std::string settingsPath;
    std::string portName;         // path of the chosen port
    std::string portDescription;  // the port as the operator chose it; the path when empty

    std::string userText1, userText2, commLabel, lblConnect;
    uint32_t targetVersion = 158;
    int progressStep = 1;
    float progressIncrement = 0.0f;
    float progressLevel = 0.0f;
    int progressPosition = 0;
    bool settingsMissing = false;
    int lastUpdateSeconds = 0;    // how long the last successful update took
    InstrumentTypeInfo typeInfo{};
    // The name a settings file of an unfinished update, or one whose settings could not all be
    // restored, was kept under in the last run; empty when none had to be kept.
    std::string keptSettingsPath;
    // The last run wrote the settings back only in part, or not at all.
    bool restoreFailed = false;
    // The waits between reconnect attempts after the restart, for the log and the tests.
    std::function<void(uint32_t ms)> reconnectWait;

    std::unique_ptr<LogFile> log;
    std::unique_ptr<InstrumentSession> session;
    std::unique_ptr<HostBSL> bsl;

private:
    void SetProgress(int position);
    void AddProgress(int amount) { SetProgress(progressPosition + amount); }
    void SetStatus(const std::string& text);
    void SetInstruction(const std::string& text);
    void SetProductTexts();
    std::string PortText() const;
    bool Ask(const std::string& text, const std::string& caption);
    // Refuses an image that does not fit the instrument at hand, before anything is erased.
    bool ImageFitsInstrument();
    // Moves a settings file left by an unfinished update aside before a capture replaces it.
    int32_t KeepUnfinishedSettings();
    // A settings file whose settings did not all reach the instrument is its only full copy: it
    // is kept under a dated name instead of being deleted with the finished update.
    void KeepSettingsNotRestored();
    int32_t LoaderStage();
};

// One update of one instrument, from the connect to its result: the steps of the update's table
// (app/UpdateSteps.h), the state they share for this one run, and the one way every run ends.
// A new run starts from nothing: nothing of an earlier run can leak into it. Its parts of its own:
// the record and the update's own files (RecordKeeper), the finishing of an update an earlier run
// left (Resume).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/RecordKeeper.h"
#include "app/RunEnd.h"
#include "app/UpdateProgress.h"
#include "app/UpdateResult.h"
#include "app/UpdateSteps.h"
#include "bsl/LoaderProgress.h"
#include "core/InstrumentTypes.h"

class Updater;
struct InstrumentSession;
struct UpdateRequest;

class UpdateRun {
public:
    UpdateRun(Updater& app, const UpdateRequest& request);
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // Runs the update in its frame, tells how it ended and returns what it came to.
    UpdateResult Run();

    // Finds the instrument on port: its program answers (typeInfo filled), or only its resident
    // loader does (*inLoader). The connect's status: 1, or why nothing usable answered.
    static int32_t ConnectInstrument(Updater& app, const std::string& port, InstrumentTypeInfo* typeInfo, bool* inLoader);

    // Where the instrument is connected: this station, on the run's port.
    ReaderPlace Place() const;
    // The step the update is in.
    UpdateStep step() const { return step_; }
    // A loader's progress report: moves the bar, lets events run; false stops the loader.
    bool LoaderReport(uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step);

    // The steps, each one row of the step table.
    int32_t CheckInstrument();
    int32_t CaptureSettings();
    int32_t StartLoader();
    int32_t EraseMemory();
    int32_t UploadImage();
    int32_t RestartInstrument();  // the vectors that start the new program
    int32_t VerifyFirmware();     // restart wait, reconnect, login, code check
    int32_t RestoreAndFinish();   // settings, clock, data erase
    int32_t EndWithRefusedSettings();  // the update is done; the settings the instrument refused
    // Every setting the command line cannot carry is one the request agrees to lose.
    bool GivenUpByRequest(const InstrumentSession& session) const;

    // Checks of the instrument; false when it is refused (the failure is the run's).
    bool CheckHardwareRevision();
    int32_t AskBeforeUpdatingAgain();
    int32_t LostWhileChecking(int32_t rc);
    bool CheckVersionRange();

    // The instrument's type row as the run knows it (the connect fills it).
    InstrumentTypeInfo typeInfo{};
    // The failure the run ends with, when it fails.
    const RunFailure& failure() const { return failure_; }
    // Tells the failure the run ended with, followed by wayOn: done once the run has ended (a test
    // of a single check calls it itself).
    void TellFailure(const std::string& wayOn);

private:
    friend class RecordKeeper;
    friend class Resume;

    // The instrument found on the port by the connect step.
    struct Found {
        bool inLoader = false;
        int32_t status = 0;  // DPConnect's or BSLCheck's result
    };

    int32_t RunUpdate();
    // Runs the rows of the step table from first to the last.
    int32_t RunSteps(UpdateStep first);
    // The step begins: the stop handling, the bar, the front end and the log learn it.
    void EnterStep(UpdateStep step);
    int32_t ConnectStage(Found* found);
    // Refuses an instrument whose battery is below 10 %.
    int32_t CheckBattery();
    // Writes the record of this update (the settings it keeps, the image going in) and begins its
    // history entry. 1, or the run's failure.
    int32_t StartRecord();
    // Refuses an image that does not fit the instrument at hand, before anything is erased.
    bool ImageFitsInstrument();

    // The ends of a run: every one goes through Fail, which names the failure where it struck; its
    // row (app/UpdateOutcome.h) gives the outcome and the caption, text the facts.
    int32_t Fail(Failure failure, int32_t code, const std::string& text, int kind = kTellError);
    // The operator answered Cancel: nothing more is told, the outcome is "cancelled".
    int32_t Cancelled(int32_t code);
    // Ends the update here when the operator asked to stop before anything changed.
    bool StopAsked();
    int32_t ToldStopped(bool inLoader);
    // The loader's work failed: the first failure when the instrument stopped answering, else the
    // second (a stop the operator asked for ends it as a stop).
    int32_t LoaderFailure(int32_t status, Failure stoppedAnswering, Failure failed);
    // The end of the run: the frame is still held. result: what the steps returned.
    UpdateResult Finish(int32_t result, uint32_t elapsedMs);
    // What the instrument will show the next run, from what this run left it as.
    InstrumentAhead AheadAfterRun(UpdateOutcome outcome, InstrumentState state) const;

    // The running update's entry in the history: begun with the instrument's settings once they
    // are kept (or as the update ends, for one that never got that far), ended with its outcome.
    void BeginHistoryEntry();
    // Ends the history entry; the milliseconds the history took to write it.
    uint32_t EndHistoryEntry(const UpdateResult& result);

    void Status(const std::string& text);
    std::string PortText() const;

    Updater& app_;
    const UpdateRequest& request_;
    std::string newSerial_;  // the replacement serial number (the request's, or the record's)
    UpdateStep step_ = UpdateStep::Connect;
    UpdateProgress progress_;
    RecordKeeper records_;
    RunFailure failure_;
    InstrumentReport instrument_;  // what the run learned of the instrument
    bool foundInLoader_ = false;   // the instrument answered in its loader when the run began
    bool settingsMissing_ = false; // the update goes on without the instrument's settings
    bool restoreFailed_ = false;   // the settings were written back only in part, or not at all
    bool settingsRefused_ = false; // the only settings not back are ones the instrument refuses
    bool serialBack_ = false;      // the restore wrote the serial number back and read it back
    bool finishedInterrupted_ = false;  // it finishes an update an earlier run left unfinished
    std::optional<NextRunPlan> planAtStart_;  // what the resume planned (see UpdateResult)
    std::vector<std::string> notRestored_;  // the settings the restore could not confirm, by name
};

#include "app/RunFrame.h"

#include "app/SettingsBackup.h"
#include "app/UpdateHistory.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "app/WorkFolder.h"
#include "app/WorkflowTexts.h"
#include "core/LogFile.h"
#include "platform/PathNames.h"
#include "platform/PortOpen.h"
#include "platform/PortStatus.h"
#include "platform/PortSystem.h"
#include "platform/SerialPort.h"

RunFrame::RunFrame(Updater& app) : app_(app) {
    app_.busy = true;
    app_.keepGoing = true;
    app_.operatorWaitMs_ = 0;
    app_.SetRunningStep(UpdateStep::Connect);
    if (app_.op) app_.op->Busy(true);
    started_ = DSMilliseconds();
}

RunFrame::~RunFrame() {
    // A run that did not come to its end (the host dying where a test makes it die) says nothing
    // more: nothing of a host that died runs after it. Its locks go, as the system's would.
    portLock_.Release();
    folderLock_.Release();
    app_.busy = false;
}

void RunFrame::End() {
    portLock_.Release();
    folderLock_.Release();
    app_.busy = false;
    if (app_.op) app_.op->Busy(false);
}

uint32_t RunFrame::ElapsedMs() const {
    const uint32_t elapsed = DSMilliseconds() - started_;
    return elapsed > app_.operatorWaitMs_ ? elapsed - app_.operatorWaitMs_ : 0;
}

bool RunFrame::TakeLocks(const std::string& port, const std::string& portText) {
    if (!LockFolderAndPort(port, portText)) return false;
    CleanUpWorkFolder();
    return true;
}

bool RunFrame::LockFolderAndPort(const std::string& port, const std::string& portText) {
    LogFile* log = app_.log.get();
    // One run per working folder: two updates there at once would share the settings file.
    int32_t r = folderLock_.Acquire(JoinPath(app_.workFolder, ".update.lock"));
    if (r == 0) {
        LogMessage(log, LOG_ERROR, kHostTag, "Another update is running in %s", app_.workFolder.c_str());
        refusal_ = {true, UpdateOutcome::AlreadyRunning, status::update::kUpdateRunning,
                    FolderInUseText(app_.workFolder), kUpdateRunningCaption, kTellError};
        return false;
    }
    if (r < 0) {
        // Without it two updates could share the settings file: no update.
        LogMessage(log, LOG_ERROR, kHostTag, "Could not lock the working folder %s (%d)", app_.workFolder.c_str(), r);
        refusal_ = {true, UpdateOutcome::FilesTrouble, r,
                    LockNotTakenText(JoinPath(app_.workFolder, ".update.lock"), SystemErrorText(r), true),
                    kWorkFolderErrorCaption, kTellError};
        return false;
    }
    // One run per port, for the whole run: the port itself is closed while the instrument
    // restarts, and nobody may take the instrument in that gap. By the device it opens:
    // "ttyUSB0" and "/dev/ttyUSB0" are one port.
    const std::string portLockPath = ActivePortSystem().PortLockPath(PortDevicePath(port));
    r = portLock_.Acquire(portLockPath);
    if (r == 0) {
        LogMessage(log, LOG_ERROR, kHostTag, "Another update holds the port %s (%s)", port.c_str(),
                   portLockPath.c_str());
        folderLock_.Release();
        // The number the operator has always seen for a port that cannot be had.
        refusal_ = {true,
                    UpdateOutcome::AlreadyRunning,
                    status::command::kNothingAnswers,
                    ConnectionErrorText(status::port::kInUse, app_.caption, app_.productName, portText,
                                        InstrumentTypeInfo{}),
                    kConnectionErrorCaption,
                    kTellError};
        return false;
    }
    if (r < 0) {
        LogMessage(log, LOG_ERROR, kHostTag, "Could not lock the port %s through %s (%d)", port.c_str(),
                   portLockPath.c_str(), r);
        folderLock_.Release();
        refusal_ = {true, UpdateOutcome::FilesTrouble, r, LockNotTakenText(portLockPath, SystemErrorText(r), false),
                    kConnectionErrorCaption, kTellError};
        return false;
    }
    return true;
}

void RunFrame::CleanUpWorkFolder() {
    // Only with the folder's lock: no other updater is writing there now.
    if (!folderLock_.Held()) return;
    PruneKeptCopies();
    for (const LeftoverFile& f : RemoveLeftoverFiles(app_.workFolder)) {
        const char* what = f.probe ? "probe" : "temporary file";
        if (f.error.empty())
            LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Removed the %s %s that an earlier run left", what,
                       f.path.c_str());
        else
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not remove the %s %s that an earlier run left: %s",
                       what, f.path.c_str(), f.error.c_str());
    }
}

void RunFrame::PruneKeptCopies() {
    UpdateHistory* history = app_.history.get();
    if (!history) return;
    const auto archived = [history](const std::string& serial, const std::string& text) {
        return history->FindSettings(serial, [&](const std::string& kept) { return kept == text; }, nullptr);
    };
    for (const PrunedCopy& p : PruneKeptSettingsCopies(app_.workFolder, archived)) {
        if (p.removed)
            LogMessage(app_.log.get(), LOG_INFO, kHostTag,
                       "Removed the old settings copy %s: the update history holds the same settings", p.path.c_str());
        else if (!p.error.empty())
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not remove the old settings copy %s: %s", p.path.c_str(),
                       p.error.c_str());
        else
            LogMessage(app_.log.get(), LOG_INFO, kHostTag,
                       "Kept the old settings copy %s: the update history does not hold its settings", p.path.c_str());
    }
}

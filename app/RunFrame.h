// The frame every run of the updater takes place in, an update or archived settings written back:
// one run per working folder and per port (their locks), the front ends told the program is busy
// and told again when it is not, what killed runs left in the folder removed under its lock, the
// run's time counted without the operator's reading and answering, and everything released
// however the run ends. Written once for both kinds of run.
#pragma once

#include <cstdint>
#include <string>

#include "app/RunEnd.h"
#include "platform/UpdateLock.h"

class Updater;

class RunFrame {
public:
    // Marks the program busy.
    explicit RunFrame(Updater& app);
    // Releases the locks of a run that did not come to its end; it tells nobody.
    ~RunFrame();
    RunFrame(const RunFrame&) = delete;
    RunFrame& operator=(const RunFrame&) = delete;

    // Takes the locks for the working folder and for port (portText: the port as the operator
    // knows it), and removes what killed runs left in the folder. False when one cannot be had:
    // the run must not go on, and refusal() says why.
    bool TakeLocks(const std::string& port, const std::string& portText);
    const RunFailure& refusal() const { return refusal_; }
    // The run has come to its end: the locks go, and the front end hears the program is no longer
    // busy.
    void End();
    // How long the run has taken, without the time messages and questions waited for the operator.
    uint32_t ElapsedMs() const;

private:
    bool LockFolderAndPort(const std::string& port, const std::string& portText);
    // With the folder's lock held: removes the temporary files and probes that killed runs left.
    void CleanUpWorkFolder();
    // Old dated copies of settings files that the history also holds go (SettingsBackup.h).
    void PruneKeptCopies();

    Updater& app_;
    UpdateLock folderLock_;
    UpdateLock portLock_;
    RunFailure refusal_;
    uint32_t started_ = 0;
};

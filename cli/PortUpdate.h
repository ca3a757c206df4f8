// One instrument's update as the command line runs it: its operator (the terminal, and events
// for a line controller), its updater with its own working folder and log, its stop handling,
// and the line of the summary it ends with. An update of one port and each of the updates of
// several ports at once are run by the same code.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "app/Updater.h"
#include "cli/EventOperator.h"
#include "cli/EventStream.h"
#include "cli/Options.h"
#include "cli/StopRelay.h"
#include "cli/TerminalOperator.h"

// Unfinished: the update stopped part way and running it again finishes it (the new firmware is
// in but not every setting is back, or the instrument waits in its loader after a cut).
enum class PortOutcome { Updated, Unfinished, Failed, Stopped, NotStarted };
// "updated", "unfinished", "failed", "stopped", "not-started": the outcome of a result event.
const char* PortOutcomeName(PortOutcome outcome);

// The exit status of a run of one or several ports (app/UpdateOutcome.h): 0 every instrument
// updated; 1 any failed; else 6 when an update is finished by the same command with the arguments
// its result names; 5 when the same command finishes every one left.

// How one port's update ended: a line of the summary and the last event of the port.
struct PortResult {
    std::string port;
    InstrumentReport instrument;
    PortOutcome outcome = PortOutcome::NotStarted;
    int32_t status = 0;    // the update's result (1 success, negative failure); 0 when it never ran
    std::string reason;    // why it failed or did not start (the caption of the message that ended it)
    std::string failure;   // how it failed, for scripts (UpdateOutcomeName); empty when updated
    int64_t elapsedMs = 0; // from the start of the update to its end
    int exitStatus = kExitFailed;  // the port's own exit status: what finishes its update
    std::string next;              // the way on (empty when nothing is to do)
    std::string nextArguments;     // what the same command must add to finish it (--finish 'HQ2407135')
    // The next run's whole command, each argument apart (program first); empty when no run of
    // this command finishes the update by itself.
    std::vector<std::string> nextCommand;
};

int ExitStatusOf(const std::vector<PortResult>& results);

// The summary of several updates: a table with a line per port, in the order given.
std::string FormatSummary(const std::vector<PortResult>& results);

class PortUpdate {
public:
    // out and err: where the person reads the progress and the messages (one stream of its own
    // when several updates share a terminal); events: null without --events. port: empty when
    // there is nothing to update. workFolder: the update's folder ("" for the one options name).
    PortUpdate(const CliOptions& options, std::string port, const std::string& workFolder, std::ostream& out,
               std::ostream& err, const TerminalSetup& setup, EventStream* events);
    ~PortUpdate();
    PortUpdate(const PortUpdate&) = delete;
    PortUpdate& operator=(const PortUpdate&) = delete;

    // The checks before an update may start: the working folder, the loader host, the firmware
    // file asked for. False when one failed; it has been told, and the result says so.
    bool Prepare();
    // The data-erase warning, when this use of the updater shows one before updating.
    void WarnOfDataErase();
    // Waits for the person at the terminal to read what was shown (nothing when nobody answers).
    void PauseForReader() { terminal_.PauseForReader(); }
    // Runs the update on the calling thread; a stop through relay reaches it at its next safe point.
    void Run(StopRelay& relay);

    Updater& updater() { return *updater_; }
    const PortResult& result() const { return result_; }

private:
    void Finish(PortOutcome outcome, const std::string& reason);

    const CliOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    EventStream* events_;
    TerminalOperator terminal_;
    std::unique_ptr<EventOperator> eventOperator_;
    std::unique_ptr<Updater> updater_;
    PortResult result_;
};

// What one run of the updater (an update, or archived settings written back) came to: the value a
// front end reads once the run has ended, instead of the workflow's own state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/InstrumentState.h"
#include "app/NextRun.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateSteps.h"

// What the run learned of the instrument it worked on: each field stays empty until the run has
// learned it (a refused instrument has no serial number read, a failed one no version after).
struct InstrumentReport {
    std::string family;         // the family found ("Hendle"), or the recorded one when finishing
    std::string serialNumber;
    std::string versionBefore;  // "1.50"
    std::string versionAfter;   // what the instrument reports after its restart
    std::string name;           // its own name, as read from it or recorded
};

struct UpdateResult {
    int32_t status = 0;  // 1 done; else the code the operator and the log saw
    UpdateOutcome outcome = UpdateOutcome::Updated;
    // The step the run was in when it ended: for a failure, the step where it struck.
    UpdateStep endedIn = UpdateStep::Connect;
    InstrumentState state = InstrumentState::Unchanged;  // what the instrument is left as
    NextRunPlan next;        // what the next run does
    // What this run planned at its start from the unfinished updates it found (finish one, ask
    // whose, start anew); unset when none of the family waited. What an earlier run's `next`
    // promised is what this one made of it.
    std::optional<NextRunPlan> planAtStart;
    std::string wayOn;       // the way on in the front end's words; empty when nothing is to do
    std::string statusLine;  // the same in a few words (the window's status line)
    int exitStatus = kExitFailed;  // the command line's exit status for this run
    InstrumentReport instrument;
    std::string failureCaption;  // the caption the failure was told under
    std::string successText;     // a success's closing words
    std::string settingsFile;    // the file that keeps the instrument's settings, when one does
    // How long the run took, without the time its messages and questions waited for the operator.
    uint32_t elapsedMs = 0;
    bool finishedInterrupted = false;  // it finished an update an earlier run left unfinished
    bool restoreFailed = false;        // the settings were written back only in part, or not at all
    bool keepsSettings = false;        // the instrument's family has settings an update keeps
    bool wentOnWithoutSettings = false;  // the update went on without the instrument's settings

    bool Succeeded() const { return status > 0; }
    // The result event's "outcome": "updated", "unfinished", "stopped" or "failed".
    const char* EventWord() const { return EventOutcomeName(EventOutcomeOf(outcome, next)); }
};

// What the next run does, decided once. The resume follows this plan, and everything that tells
// the operator what to do after a run reads it: the way on, the command line's exit status and
// the arguments a script must add, the result event, the window's status line and its button.
// Nothing is composed beside it, so what is said is what the next run will do.
//
// The plan is a pure function of the update records in the working folder, of what the instrument
// on the port shows (or that nothing answers there) and of how the front end answers questions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/InstrumentState.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateRecord.h"
#include "app/UpdateSteps.h"

// The front ends: the window, and the command line (the one that takes the arguments naming an
// update to finish, and says "run the same command again").
enum class FrontEndKind { Window, CommandLine };

// How the front end runs an update and answers its questions: made by FrontEndFor.
struct FrontEnd {
    // How the operator starts the same update again: kAgainInTheWindow, kAgainOnTheCommandLine.
    std::string again = kAgainInTheWindow;
    // A person answers "which unfinished update is this instrument's?" (the window, a terminal
    // whose questions are not answered by --yes or --no).
    bool personChooses = true;
    // An update to finish can be named by arguments (--finish, --finish-record): the command line.
    bool takesArguments = false;
    // What the run was asked to finish by name (--finish, --finish-record): a rerun with the same
    // arguments names it again.
    std::string finishSerial;
    std::string finishRecord;
};

// What the instrument will show the next run, as far as it is known; see PlanNextRun.
struct InstrumentAhead {
    bool answers = true;    // false: nothing answers on the port (not connected)
    InstrumentSeen seen;    // whose it is, as the resume decides it
    bool codeGood = false;  // it runs the image's program with good code
    ReaderPlace where;      // the station and port it is connected at
};

enum class NextStart {
    Nothing,    // nothing waits: the instrument is updated, or was never changed
    NewUpdate,  // no unfinished update is the instrument's: a run updates it as new
    Finish,     // a run finishes `record` from `resumeStep`
    AskWhose,   // a run asks which of `candidates` is the instrument's update before it finishes
    NotHere,    // an unfinished update waits, but its instrument does not answer on the port
};

struct NextRunPlan {
    NextStart start = NextStart::Nothing;
    std::vector<std::size_t> candidates;  // the records the run may finish (indexes)
    std::size_t record = kNoRecord;       // the record it finishes, when that is known
    // A record of the instrument's own update that never changed it: dropped, and a new update
    // starts (NextStart::NewUpdate).
    std::size_t discard = kNoRecord;
    UpdateStep resumeStep = UpdateStep::Connect;
    InstrumentState state = InstrumentState::Unchanged;  // what the instrument is left as
    std::string instrument;  // whose update waits ("Hendle HQ2407135 (\"HQ-SIM7\")"), when one does
    // Running the same update again (the same command, the same button) finishes it.
    bool sameCommandFinishes = false;
    // What the command line must add when the same command does not finish it by itself: the
    // update to finish named by its serial number, or by its record's file name.
    std::string finishSerial;
    std::string finishRecord;

    static constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

    // The arguments a script adds ("--finish \"HQ2407135\""); empty when none are needed.
    std::string FinishArguments() const;
    // Something waits to be finished.
    bool UpdateWaits() const { return start == NextStart::Finish || start == NextStart::AskWhose || start == NextStart::NotHere; }
};

// The plan for the next run. records: the working folder's update records (FindUpdateRecords);
// ahead: what the instrument shows; frontEnd: how that run is started and answered. The resume
// decides whose update the instrument is with the same rules (MatchUnfinishedUpdates).
// ours: the record of the update the plan is made for (a run that just ended), when there is
// one; the plan then names that update where several could be the instrument's.
NextRunPlan PlanNextRun(const std::vector<FoundRecord>& records, const InstrumentAhead& ahead, const FrontEnd& frontEnd,
                        const std::string& ours = std::string());

// How kind starts a run again and whether it takes arguments; personChooses: a person answers the
// question of whose update the instrument is; finishSerial, finishRecord: what the run was asked
// to finish by name.
FrontEnd FrontEndFor(FrontEndKind kind, bool personChooses, const std::string& finishSerial = std::string(),
                     const std::string& finishRecord = std::string());

// The command line's exit status after a run that ended with outcome, and the result event's
// word for it ("updated", "unfinished", "stopped", "failed"): both read from the outcome's row and
// the plan. 5 means exactly that the same command finishes the update; 6 that the command, with
// the arguments the plan names, does.
int ExitStatusOf(UpdateOutcome outcome, const NextRunPlan& plan);
enum class EventOutcome { Updated, Unfinished, Stopped, Failed };
EventOutcome EventOutcomeOf(UpdateOutcome outcome, const NextRunPlan& plan);
// "updated", "unfinished", "stopped", "failed": the result event's word and the history's.
const char* EventOutcomeName(EventOutcome outcome);

// The way on after a run, in the front end's words: what the instrument is left as and what
// finishes the update (empty when nothing is to do). settingsPath: the file that keeps the
// settings, when one does.
std::string WayOnText(UpdateOutcome outcome, const NextRunPlan& plan, const std::string& product,
                      const std::string& settingsPath, const FrontEnd& frontEnd);
// The same, short enough for the window's status line (empty when nothing is to do).
std::string WayOnStatusLine(UpdateOutcome outcome, const NextRunPlan& plan, const FrontEnd& frontEnd);
// The way on for an update that waits, told apart from the end of any run (a window opened on
// it, a port chosen): what finishes it, as the plan alone says; empty when none waits.
std::string WaitingWayOnText(const NextRunPlan& plan, const std::string& product, const std::string& settingsPath,
                             const FrontEnd& frontEnd);
std::string WaitingStatusLine(const NextRunPlan& plan, const FrontEnd& frontEnd);

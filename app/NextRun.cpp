#include "app/NextRun.h"

#include "app/WorkflowTexts.h"
#include "core/FaultHooks.h"
#include "platform/PathNames.h"

namespace {

bool Open(const FoundRecord& f) { return f.status > 0 && !StageIsFinished(f.record.stage); }

// The update that waits though its instrument does not answer: the one started last of those that
// may have changed their instrument (ours first, when it is among them).
std::size_t WaitingWithoutInstrument(const std::vector<FoundRecord>& records, const std::string& ours) {
    std::size_t waiting = NextRunPlan::kNoRecord;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const FoundRecord& f = records[i];
        if (!Open(f) || !StageMayHaveChangedInstrument(f.record.stage)) continue;
        if (!ours.empty() && f.path == ours) return i;
        if (waiting == NextRunPlan::kNoRecord || f.record.started > records[waiting].record.started) waiting = i;
    }
    return waiting;
}

// Whether the arguments the run was given name record f.
bool Named(const FoundRecord& f, const FrontEnd& frontEnd) {
    if (!frontEnd.finishSerial.empty()) return f.record.serialNumber == frontEnd.finishSerial;
    if (!frontEnd.finishRecord.empty()) return !f.path.empty() && FileNameOf(f.path) == FileNameOf(frontEnd.finishRecord);
    return false;
}

void NameTheRecord(NextRunPlan& plan, const FoundRecord& f) {
    plan.instrument = RecordDescription(f.record);
    plan.state = InstrumentStateAt(f.record.stage);
    // A settings file found without its record is named by its serial number alone.
    if (!f.record.serialNumber.empty())
        plan.finishSerial = f.record.serialNumber;
    else if (!f.withoutRecord)
        plan.finishRecord = FileNameOf(f.path);
}

// The one candidate whose update last ran where the reader is; kNoRecord when none or several did.
std::size_t UpdateThatRanThere(const std::vector<FoundRecord>& records, const std::vector<std::size_t>& candidates,
                               const ReaderPlace& where) {
    std::size_t found = NextRunPlan::kNoRecord;
    for (std::size_t i : candidates) {
        if (!RanAt(records[i], where)) continue;
        if (found != NextRunPlan::kNoRecord) return NextRunPlan::kNoRecord;
        found = i;
    }
    return found;
}

}  // namespace

std::string NextRunPlan::FinishArguments() const {
    if (finishSerial.empty() && finishRecord.empty()) return {};
    return FinishArgumentText(finishSerial, finishRecord);
}

NextRunPlan PlanNextRun(const std::vector<FoundRecord>& records, const InstrumentAhead& ahead, const FrontEnd& frontEnd,
                        const std::string& ours) {
    NextRunPlan plan;
    if (!ahead.answers) {
        const std::size_t waiting = WaitingWithoutInstrument(records, ours);
        if (waiting == NextRunPlan::kNoRecord) return plan;
        plan.start = NextStart::NotHere;
        plan.record = waiting;
        NameTheRecord(plan, records[waiting]);
        // The instrument must be connected first: the same command alone does not finish it.
        return plan;
    }

    const ResumeMatch match = MatchUnfinishedUpdates(records, ahead.seen);
    plan.candidates = match.candidates;
    switch (match.decision) {
        case ResumeDecision::Discard:
            plan.discard = match.candidates[0];
            [[fallthrough]];
        case ResumeDecision::None:
            // Nothing on the instrument waits for an update: a run starts one anew (from its
            // loader, when it waits there with no record of how it got there).
            plan.start = NextStart::NewUpdate;
            plan.state = ahead.seen.inLoader ? InstrumentState::InLoader : InstrumentState::Unchanged;
            return plan;
        case ResumeDecision::Finish:
            plan.start = NextStart::Finish;
            plan.record = match.candidates[0];
            break;
        case ResumeDecision::Choose: {
            std::size_t named = NextRunPlan::kNoRecord;
            for (std::size_t i : match.candidates)
                if (Named(records[i], frontEnd)) named = i;
            if (named != NextRunPlan::kNoRecord) {
                plan.start = NextStart::Finish;
                plan.record = named;
                break;
            }
            plan.start = NextStart::AskWhose;
            if (frontEnd.personChooses) {
                // The person asked decides; the words name the update most likely theirs.
                for (std::size_t i : match.candidates)
                    if (!ours.empty() && records[i].path == ours) plan.record = i;
                if (plan.record == NextRunPlan::kNoRecord && match.candidates.size() == 1)
                    plan.record = match.candidates[0];
                break;
            }
            // Nobody is asked: the arguments a script adds name an update only where the place
            // proves it, the one update that last ran at this station on this port. Otherwise a
            // person, or the line's own records, must say whose instrument this is.
            plan.record = UpdateThatRanThere(records, match.candidates, ahead.where);
            break;
        }
    }

    if (plan.record == NextRunPlan::kNoRecord) {
        // Which of several it is only a person can say; the instrument is changed in any case.
        plan.state = ahead.seen.inLoader ? InstrumentState::InLoader : InstrumentState::Unknown;
        plan.sameCommandFinishes = frontEnd.personChooses;
        return plan;
    }
    const FoundRecord& f = records[plan.record];
    NameTheRecord(plan, f);
    InstrumentNow now;
    now.inLoader = ahead.seen.inLoader;
    now.typeIndex = ahead.seen.typeIndex;
    now.version = ahead.seen.version;
    now.codeGood = ahead.codeGood;
    plan.resumeStep = ResumeStep(now, f.record.imageType, f.record.imageVersion);
    // Decided by the instrument, or by the arguments the same command gives again, or by the
    // person asked: the same command finishes it. Otherwise it needs the arguments that name it.
    plan.sameCommandFinishes = plan.start == NextStart::Finish || frontEnd.personChooses ||
                               faulthook::On(faulthook::Fault::PlanForgetsArguments);
    if (plan.sameCommandFinishes) {
        plan.finishSerial.clear();
        plan.finishRecord.clear();
    }
    return plan;
}

namespace {

// What finishes the update after a run that ended with outcome.
enum class Rerun {
    None,           // no run finishes it by itself: the failure's own message says what to do
    Same,           // the same start again
    WithArguments,  // the same command with the arguments that name the update
};

// What finishes the update that waits, as the plan alone says it.
Rerun RerunOf(const NextRunPlan& plan) {
    if (!plan.UpdateWaits() || plan.start == NextStart::NotHere) return Rerun::None;
    if (plan.sameCommandFinishes) return Rerun::Same;
    return plan.FinishArguments().empty() ? Rerun::None : Rerun::WithArguments;
}

Rerun RerunAfter(UpdateOutcome outcome, const NextRunPlan& plan) {
    if (outcome == UpdateOutcome::Updated) return Rerun::None;
    const Rerun rerun = RerunOf(plan);
    switch (RerunAfterOutcomeOf(outcome)) {
        case RerunAfterOutcome::Never: return Rerun::None;
        // Nobody answered whose update this is: the arguments naming it answer that.
        case RerunAfterOutcome::OnlyNamed:
            return plan.start == NextStart::AskWhose && rerun == Rerun::WithArguments ? rerun : Rerun::None;
        case RerunAfterOutcome::Finishes: break;
    }
    return rerun;
}

}  // namespace

int ExitStatusOf(UpdateOutcome outcome, const NextRunPlan& plan) {
    switch (VerdictOf(outcome)) {
        case OutcomeVerdict::Updated: return kExitUpdated;
        case OutcomeVerdict::Stopped: return kExitFailed;
        case OutcomeVerdict::ByNextRun: break;
    }
    switch (RerunAfter(outcome, plan)) {
        case Rerun::Same: return kExitRunAgain;
        case Rerun::WithArguments: return kExitRunWithArguments;
        case Rerun::None: break;
    }
    return kExitFailed;
}

EventOutcome EventOutcomeOf(UpdateOutcome outcome, const NextRunPlan& plan) {
    switch (VerdictOf(outcome)) {
        case OutcomeVerdict::Updated: return EventOutcome::Updated;
        case OutcomeVerdict::Stopped: return EventOutcome::Stopped;
        case OutcomeVerdict::ByNextRun: break;
    }
    return RerunAfter(outcome, plan) == Rerun::None ? EventOutcome::Failed : EventOutcome::Unfinished;
}

const char* EventOutcomeName(EventOutcome outcome) {
    switch (outcome) {
        case EventOutcome::Updated: return "updated";
        case EventOutcome::Unfinished: return "unfinished";
        case EventOutcome::Stopped: return "stopped";
        case EventOutcome::Failed: return "failed";
    }
    return "failed";
}

FrontEnd FrontEndFor(FrontEndKind kind, bool personChooses, const std::string& finishSerial,
                     const std::string& finishRecord) {
    FrontEnd f;
    f.again = kind == FrontEndKind::CommandLine ? kAgainOnTheCommandLine : kAgainInTheWindow;
    f.takesArguments = kind == FrontEndKind::CommandLine;
    f.personChooses = personChooses;
    f.finishSerial = finishSerial;
    f.finishRecord = finishRecord;
    return f;
}

namespace {

// How the operator starts the run that finishes the update, or empty when no run does by itself.
std::string Again(Rerun rerun, const NextRunPlan& plan, const FrontEnd& frontEnd) {
    switch (rerun) {
        case Rerun::Same: return frontEnd.again;
        case Rerun::WithArguments: return frontEnd.again + " with " + plan.FinishArguments();
        case Rerun::None: break;
    }
    return {};
}

std::string WayOnTextOf(Rerun rerun, const NextRunPlan& plan, const std::string& product,
                        const std::string& settingsPath, const FrontEnd& frontEnd) {
    if (plan.start == NextStart::NotHere)
        return UpdateWaitsElsewhereText(plan.instrument, product, AgainOnceConnected(frontEnd.again));
    const std::string again = Again(rerun, plan, frontEnd);
    return NextStepText(plan.state, product, settingsPath, again.empty() ? frontEnd.again : again, !again.empty());
}

std::string StatusLineOf(Rerun rerun, const NextRunPlan& plan, const FrontEnd& frontEnd) {
    if (plan.start == NextStart::NotHere)
        return UpdateWaitsElsewhereStatus(plan.instrument, AgainOnceConnected(frontEnd.again));
    const std::string again = Again(rerun, plan, frontEnd);
    // Without a run that finishes it by itself the failure's own message says what to do.
    return again.empty() ? std::string() : StatusLineText(plan.state, again);
}

}  // namespace

std::string WayOnText(UpdateOutcome outcome, const NextRunPlan& plan, const std::string& product,
                      const std::string& settingsPath, const FrontEnd& frontEnd) {
    if (outcome == UpdateOutcome::Updated) return {};
    return WayOnTextOf(RerunAfter(outcome, plan), plan, product, settingsPath, frontEnd);
}

std::string WayOnStatusLine(UpdateOutcome outcome, const NextRunPlan& plan, const FrontEnd& frontEnd) {
    if (outcome == UpdateOutcome::Updated) return {};
    return StatusLineOf(RerunAfter(outcome, plan), plan, frontEnd);
}

std::string WaitingWayOnText(const NextRunPlan& plan, const std::string& product, const std::string& settingsPath,
                             const FrontEnd& frontEnd) {
    if (!plan.UpdateWaits()) return {};
    return WayOnTextOf(RerunOf(plan), plan, product, settingsPath, frontEnd);
}

std::string WaitingStatusLine(const NextRunPlan& plan, const FrontEnd& frontEnd) {
    if (!plan.UpdateWaits()) return {};
    return StatusLineOf(RerunOf(plan), plan, frontEnd);
}

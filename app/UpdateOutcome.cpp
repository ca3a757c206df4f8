#include "app/UpdateOutcome.h"

#include "core/Text.h"

#include "app/UpdateStatus.h"
#include "bsl/BslStatus.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"

namespace {

// How an outcome decides what the instrument is left as.
// Every failure may end an update at any stage (a refusal, too, when an interrupted update is being
// finished): only the record says what it left.
enum class StateRule {
    ByRecord,     // the record's stage decides
    NewFirmware,  // the new firmware is in, settings not all back
    Updated,
};

struct OutcomeRow {
    UpdateOutcome outcome;
    const char* name;
    const char* caption;
    StateRule state;
    // A rerun finishes the update by itself whenever the instrument was changed.
    bool rerunFinishes;
};

constexpr OutcomeRow kOutcomes[] = {
    {UpdateOutcome::Updated, "", "", StateRule::Updated, false},
    {UpdateOutcome::RestoreUnfinished, "restore-unfinished", "Update Not Finished", StateRule::NewFirmware, true},
    {UpdateOutcome::Stopped, "stopped", "Update Stopped", StateRule::ByRecord, true},
    {UpdateOutcome::Cancelled, "cancelled", "Update Cancelled", StateRule::ByRecord, false},
    {UpdateOutcome::AlreadyRunning, "already-running", "Update Already Running", StateRule::ByRecord, false},
    {UpdateOutcome::NotConnected, "not-connected", "Connection Error", StateRule::ByRecord, false},
    {UpdateOutcome::Refused, "refused", "Update Refused", StateRule::ByRecord, false},
    {UpdateOutcome::SettingsUnread, "settings-unread", "Settings Error", StateRule::ByRecord, false},
    {UpdateOutcome::FilesTrouble, "files-trouble", "Settings Error", StateRule::ByRecord, false},
    {UpdateOutcome::StoppedAnswering, "stopped-answering", "Connection Error", StateRule::ByRecord, true},
    {UpdateOutcome::LoaderFailed, "loader-failed", "Firmware Loader Error", StateRule::ByRecord, true},
    {UpdateOutcome::FirmwareCorrupt, "firmware-corrupt", "Firmware Error", StateRule::ByRecord, true},
    {UpdateOutcome::DataEraseFailed, "data-erase-failed", "Data Erase Error", StateRule::ByRecord, true},
    {UpdateOutcome::BrokeOff, "broke-off", "Internal Error", StateRule::ByRecord, true},
};

const OutcomeRow& OutcomeRowOf(UpdateOutcome outcome) {
    for (const OutcomeRow& row : kOutcomes)
        if (row.outcome == outcome) return row;
    return kOutcomes[sizeof kOutcomes / sizeof kOutcomes[0] - 1];
}

}  // namespace

const char* UpdateOutcomeName(UpdateOutcome outcome) { return OutcomeRowOf(outcome).name; }
const char* UpdateOutcomeCaption(UpdateOutcome outcome) { return OutcomeRowOf(outcome).caption; }
// Every message is followed by the way on the plan of the next run gives.
bool OutcomeSaysItsWayOn(UpdateOutcome) { return false; }

InstrumentState StateAfterOutcome(UpdateOutcome outcome, const UpdateStage* recordStage, bool foundInLoader) {
    switch (OutcomeRowOf(outcome).state) {
        case StateRule::Updated: return InstrumentState::Updated;
        case StateRule::NewFirmware: return InstrumentState::NewFirmware;
        case StateRule::ByRecord: break;
    }
    if (recordStage) return InstrumentStateAt(*recordStage);
    return foundInLoader ? InstrumentState::InLoader : InstrumentState::Unchanged;
}

bool OutcomeLetsARerunFinish(UpdateOutcome outcome) { return OutcomeRowOf(outcome).rerunFinishes; }

bool RerunFinishes(UpdateOutcome outcome, InstrumentState state) {
    return OutcomeRowOf(outcome).rerunFinishes && state != InstrumentState::Unchanged && state != InstrumentState::Updated;
}

// A stop is the operator's own decision: it is told as one, and a line controller does not run the
// update again by itself.
int ExitStatusOf(UpdateOutcome outcome, InstrumentState state) {
    if (outcome == UpdateOutcome::Updated) return kExitUpdated;
    if (outcome == UpdateOutcome::Stopped) return kExitFailed;
    return RerunFinishes(outcome, state) ? kExitRunAgain : kExitFailed;
}

const char* EventOutcomeOf(UpdateOutcome outcome, InstrumentState state) {
    if (outcome == UpdateOutcome::Updated) return "updated";
    if (outcome == UpdateOutcome::Stopped) return "stopped";
    if (RerunFinishes(outcome, state)) return "unfinished";
    return "failed";
}

bool SettingsFileIsTheTrouble(UpdateOutcome outcome) { return outcome == UpdateOutcome::FilesTrouble; }

bool InstrumentStoppedAnswering(int32_t s) {
    // The loader's "no usable answer in every try" is the command library's silence of its own.
    return status::command::NothingAnswered(s) || s == status::bsl::kNoUsableAnswer;
}

// Only the codes the workflow itself ends with are read here: every failure of a step below is
// named where it happens (Updater::Fail), so a code that one layer uses for another meaning (the
// loader's -1 is not the session's) is never taken for it.
UpdateOutcome OutcomeOfStatus(int32_t s) {
    if (s > 0) return UpdateOutcome::Updated;
    if (InstrumentStoppedAnswering(s)) return UpdateOutcome::StoppedAnswering;
    switch (s) {
        case status::update::kRestoreUnfinished: return UpdateOutcome::RestoreUnfinished;
        case status::update::kStoppedByOperator: return UpdateOutcome::Stopped;
        case status::command::kCancelled: return UpdateOutcome::Cancelled;
        case status::update::kUpdateRunning: return UpdateOutcome::AlreadyRunning;
        case status::update::kWrongFamily:
        case status::update::kImageDoesNotFit:
        case status::update::kBatteryTooLow:
        case status::session::kNotSupported: return UpdateOutcome::Refused;
        case status::update::kSettingsFileUnusable:
        case status::update::kRecordNotWritten:
        case status::update::kRecordUnreadable:
        case status::update::kWorkFolderUnusable:
        case status::update::kTargetNotRegular: return UpdateOutcome::FilesTrouble;
        case status::bsl::kLoaderError:
        case status::bsl::kNoLoader: return UpdateOutcome::LoaderFailed;
        default: return UpdateOutcome::BrokeOff;
    }
}

std::string SuccessText(int seconds, const std::string& product, const std::string& versionBefore,
                        const std::string& versionAfter, bool settingsRestored, bool hasSettings,
                        const std::vector<std::string>& notWrittenBack) {
    std::string text = "Successfully updated firmware in " + std::to_string(seconds) + " seconds.";
    std::string versions;
    if (!versionBefore.empty() && !versionAfter.empty())
        versions = "Your " + product + " went from " + versionBefore + " to " + versionAfter;
    else if (!versionAfter.empty())
        versions = "Your " + product + " now runs " + versionAfter;
    const char* settings = !hasSettings        ? ""
                           : settingsRestored ? "its settings were restored"
                                              : "no settings were restored";
    if (!versions.empty()) {
        text += "\n" + versions;
        text += *settings ? std::string(", and ") + settings + "." : std::string(".");
    } else if (*settings) {
        std::string sentence = settings;
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
        text += "\n" + sentence + ".";
    }
    // Settings the operator agreed to lose are never counted among those restored.
    if (settingsRestored && !notWrittenBack.empty()) {
        text += "\nThese settings could not be written back and are as the new firmware set them:";
        for (const std::string& setting : notWrittenBack) text += "\n  " + ShownText(setting);
    }
    return text;
}

/*
 * Turns how an update ended into what both front ends tell. One table gives each UpdateOutcome its
 * stable name, its caption, the rule for the instrument's state, whether a rerun may finish it,
 * and its verdict. A second table maps each finer Failure to an outcome and, optionally, its own
 * caption. The public functions all look rows up by a linear scan, so adding an enumerator means
 * adding its row here. SuccessText separately builds the closing message of a successful update
 * from its times, versions and settings.
 */
#include "app/UpdateOutcome.h"

#include "app/WorkflowTexts.h"
#include "core/Text.h"

#include "bsl/BslStatus.h"
#include "protocol/CommandStatus.h"

namespace {

// How an outcome decides what the instrument is left as.
// Every failure may end an update at any stage (a refusal, too, when an interrupted update is being
// finished): only the record says what it left.
enum class StateRule {
    // ByRecord leaves the state to the stage in the update's record, or, with no record, to
    // whether the instrument was found in its loader.
    ByRecord,     // the record's stage decides
    NewFirmware,  // the new firmware is in, settings not all back
    Updated,
};

struct OutcomeRow {
    UpdateOutcome outcome;
    const char* name;
    const char* caption;
    StateRule state;
    // Whether the way on may offer a rerun (RerunAfterOutcomeOf).
    RerunAfterOutcome rerun;
    // What the exit status and the result event say: fixed by the outcome, or by the next run.
    OutcomeVerdict verdict;
};

using V = OutcomeVerdict;
using R = RerunAfterOutcome;
// OutcomeRowOf falls back to the last row, so that row, BrokeOff, is what an outcome missing from
// the table reads as.
constexpr OutcomeRow kOutcomes[] = {
    {UpdateOutcome::Updated, "", "", StateRule::Updated, R::Never, V::Updated},
    {UpdateOutcome::RestoreUnfinished, "restore-unfinished", "Update Not Finished", StateRule::NewFirmware, R::Finishes, V::ByNextRun},
    // Done as far as it can be: the same command would only be refused the same settings again.
    {UpdateOutcome::SettingsRefused, "settings-refused", "Settings Not Taken Back", StateRule::Updated, R::Never, V::ByNextRun},
    // A stop is the operator's own decision: it is told as one, and a line controller does not
    // run the update again by itself, though the way on offers the rerun.
    {UpdateOutcome::Stopped, "stopped", "Update Stopped", StateRule::ByRecord, R::Finishes, V::Stopped},
    {UpdateOutcome::Cancelled, "cancelled", "Update Cancelled", StateRule::ByRecord, R::OnlyNamed, V::ByNextRun},
    {UpdateOutcome::AlreadyRunning, "already-running", "Update Already Running", StateRule::ByRecord, R::Never, V::ByNextRun},
    {UpdateOutcome::NotConnected, "not-connected", "Connection Error", StateRule::ByRecord, R::Never, V::ByNextRun},
    {UpdateOutcome::Refused, "refused", "Update Refused", StateRule::ByRecord, R::Never, V::ByNextRun},
    {UpdateOutcome::SettingsUnread, "settings-unread", "Settings Error", StateRule::ByRecord, R::Never, V::ByNextRun},
    {UpdateOutcome::FilesTrouble, "files-trouble", "Settings Error", StateRule::ByRecord, R::Never, V::ByNextRun},
    {UpdateOutcome::StoppedAnswering, "stopped-answering", "Connection Error", StateRule::ByRecord, R::Finishes, V::ByNextRun},
    {UpdateOutcome::LoaderFailed, "loader-failed", "Firmware Loader Error", StateRule::ByRecord, R::Finishes, V::ByNextRun},
    {UpdateOutcome::FirmwareCorrupt, "firmware-corrupt", "Firmware Error", StateRule::ByRecord, R::Finishes, V::ByNextRun},
    {UpdateOutcome::DataEraseFailed, "data-erase-failed", "Data Erase Error", StateRule::ByRecord, R::Finishes, V::ByNextRun},
    {UpdateOutcome::BrokeOff, "broke-off", "Internal Error", StateRule::ByRecord, R::Finishes, V::ByNextRun},
};

const OutcomeRow& OutcomeRowOf(UpdateOutcome outcome) {
    for (const OutcomeRow& row : kOutcomes)
        if (row.outcome == outcome) return row;
    // The element count comes from sizeof, so the fallback stays the last row however many rows
    // are added.
    return kOutcomes[sizeof kOutcomes / sizeof kOutcomes[0] - 1];
}


struct FailureRow {
    Failure failure;
    UpdateOutcome outcome;
    const char* caption;
};

using O = UpdateOutcome;
// Several failures share one outcome, and only their captions tell them apart to the operator. A
// null caption borrows the outcome's own caption through FailureCaption.
constexpr FailureRow kFailures[] = {
    {Failure::BrokeOff, O::BrokeOff, nullptr},  // null: the outcome's own caption
    {Failure::Cancelled, O::Cancelled, nullptr},
    {Failure::SettingsNotCarried, O::Cancelled, kSettingsNotCarriedCaption},
    {Failure::SettingsNotRetrieved, O::Cancelled, kSettingsRetrieveErrorCaption},
    {Failure::WhoseUpdateUnanswered, O::Cancelled, kUnfinishedUpdatesCaption},
    {Failure::LoaderLeftAlone, O::Cancelled, kUnfinishedUpdatesCaption},
    {Failure::NamedUpdateNotHere, O::Cancelled, kUnfinishedUpdatesCaption},
    {Failure::DataEraseFailed, O::DataEraseFailed, kDataEraseErrorCaption},
    {Failure::FilesTrouble, O::FilesTrouble, kSettingsErrorCaption},
    {Failure::FirmwareCorrupt, O::FirmwareCorrupt, kFirmwareErrorCaption},
    {Failure::LoaderFailed, O::LoaderFailed, kLoaderErrorCaption},
    {Failure::NotConnected, O::NotConnected, kConnectionErrorCaption},
    {Failure::BatteryTooLow, O::Refused, kBatteryTooLowCaption},
    {Failure::FirmwareRefused, O::Refused, kFirmwareErrorCaption},
    {Failure::FirmwareTooOld, O::Refused, kFirmwareTooOldCaption},
    {Failure::ImageDoesNotFit, O::Refused, kImageErrorCaption},
    {Failure::WrongDevice, O::Refused, kWrongDeviceCaption},
    {Failure::WrongFirmware, O::Refused, kWrongFirmwareCaption},
    {Failure::WrongHardware, O::Refused, kWrongHardwareCaption},
    {Failure::WrongVersion, O::Refused, kWrongVersionCaption},
    {Failure::RestoreUnfinished, O::RestoreUnfinished, kUpdateNotFinishedCaption},
    {Failure::SettingsRefused, O::SettingsRefused, nullptr},
    {Failure::LoginRefused, O::SettingsUnread, kLoginErrorCaption},
    {Failure::SettingsUnread, O::SettingsUnread, kSettingsErrorCaption},
    {Failure::Stopped, O::Stopped, kUpdateStoppedCaption},
    {Failure::StoppedAnswering, O::StoppedAnswering, kConnectionErrorCaption},
    {Failure::LoaderStoppedAnswering, O::StoppedAnswering, kLoaderErrorCaption},
    {Failure::InfoEraseFailed, O::LoaderFailed, kInfoEraseErrorCaption},
    {Failure::InfoEraseStoppedAnswering, O::StoppedAnswering, kInfoEraseErrorCaption},
    {Failure::FirmwareEraseFailed, O::LoaderFailed, kFirmwareEraseErrorCaption},
    {Failure::FirmwareEraseStoppedAnswering, O::StoppedAnswering, kFirmwareEraseErrorCaption},
    {Failure::UploadFailed, O::LoaderFailed, kFirmwareUploadErrorCaption},
    {Failure::UploadStoppedAnswering, O::StoppedAnswering, kFirmwareUploadErrorCaption},
    {Failure::RestoreCutShort, O::StoppedAnswering, kUpdateNotFinishedCaption},
};

const FailureRow& FailureRowOf(Failure failure) {
    for (const FailureRow& row : kFailures)
        if (row.failure == failure) return row;
    // A failure missing from the table reads as its first row, BrokeOff, whose caption is the
    // outcome's "Internal Error".
    return kFailures[0];
}

}  // namespace

const char* UpdateOutcomeName(UpdateOutcome outcome) { return OutcomeRowOf(outcome).name; }
const char* UpdateOutcomeCaption(UpdateOutcome outcome) { return OutcomeRowOf(outcome).caption; }
InstrumentState StateAfterOutcome(UpdateOutcome outcome, const UpdateStage* recordStage, bool foundInLoader) {
    switch (OutcomeRowOf(outcome).state) {
        case StateRule::Updated: return InstrumentState::Updated;
        case StateRule::NewFirmware: return InstrumentState::NewFirmware;
        case StateRule::ByRecord: break;
    }
    // The record's stage decides when a record is left; with none, an instrument found in its
    // loader is InLoader, otherwise Unchanged.
    if (recordStage) return InstrumentStateAt(*recordStage);
    return foundInLoader ? InstrumentState::InLoader : InstrumentState::Unchanged;
}

RerunAfterOutcome RerunAfterOutcomeOf(UpdateOutcome outcome) { return OutcomeRowOf(outcome).rerun; }

OutcomeVerdict VerdictOf(UpdateOutcome outcome) { return OutcomeRowOf(outcome).verdict; }

bool SettingsFileIsTheTrouble(UpdateOutcome outcome) { return outcome == UpdateOutcome::FilesTrouble; }

bool InstrumentStoppedAnswering(int32_t s) {
    // The loader's "no usable answer in every try" is the command library's silence of its own.
    return status::command::NothingAnswered(s) || s == status::bsl::kNoUsableAnswer;
}

std::string SuccessText(int seconds, const std::string& product, const std::string& versionBefore,
                        const std::string& versionAfter, bool settingsRestored, bool hasSettings,
                        const std::vector<std::string>& notWrittenBack) {
    std::string text = "Successfully updated firmware in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
    std::string versions;
    // Both versions give "went from ... to ..."; only the new one gives "now runs"; without a new
    // version no versions sentence is written.
    if (!versionBefore.empty() && !versionAfter.empty())
        versions = "Your " + product + " went from " + versionBefore + " to " + versionAfter;
    else if (!versionAfter.empty())
        versions = "Your " + product + " now runs " + versionAfter;
    // With hasSettings false, nothing is said of settings, whether restored or not.
    const char* settings = !hasSettings        ? ""
                           : settingsRestored ? "its settings were restored"
                                              : "no settings were restored";
    if (!versions.empty()) {
        text += "\n" + versions;
        // For 12 s, "Hendle", 1.50 to 1.58, restored: "Successfully updated firmware in 12
        // seconds.\nYour Hendle went from 1.50 to 1.58, and its settings were restored."
        text += *settings ? std::string(", and ") + settings + "." : std::string(".");
    } else if (*settings) {
        std::string sentence = settings;
        // With no versions sentence, the settings phrase stands alone; both phrases begin with a
        // lowercase letter, so this shift capitalises it.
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

UpdateOutcome OutcomeOf(Failure failure) { return FailureRowOf(failure).outcome; }

const char* FailureCaption(Failure failure) {
    const FailureRow& row = FailureRowOf(failure);
    // For example, SettingsRefused has no caption of its own and reads under its outcome's
    // "Settings Not Taken Back".
    return row.caption ? row.caption : UpdateOutcomeCaption(row.outcome);
}

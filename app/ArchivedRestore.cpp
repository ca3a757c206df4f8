/*
 * Writes settings archived in the update history back onto one instrument, as a run inside a
 * RunFrame. Run takes the port locks, lets Restore do the work, logs out and turns the end into an
 * UpdateResult. Restore connects, reads the instrument's serial number, lets ChooseEntry pick the
 * archive entry, asks the operator, then writes the entry's text to a work file and loads it,
 * checks it, and restores it with DPRestoreInfo. Every failure goes through Fails, which records
 * it in failure_ for Run to report. writing_ is shared state: once set, a failure means the
 * instrument may be half changed.
 */
#include "app/ArchivedRestore.h"

#include <cstring>

#include "app/NextRun.h"
#include "app/RunFrame.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateRun.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "bsl/BslStatus.h"
#include "core/FaultHooks.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/AtomicFile.h"
#include "platform/PathNames.h"
#include "platform/PortOpen.h"
#include "protocol/CommandStatus.h"
#include "session/InstrumentSession.h"
#include "session/SessionStatus.h"
#include "session/SettingsCapture.h"

namespace {

// Removes the private copy of the archived settings, logging a failure.
void RemoveCopy(Updater& app, const std::string& path) {
    std::error_code ec;
    // remove returns false with an empty error code when the copy is already gone, so only a real
    // removal error is logged.
    if (!std::filesystem::remove(FileSystemPath(path), ec) && ec)
        LogMessage(app.log.get(), LOG_ERROR, kHostTag, "Could not remove %s: %s", path.c_str(), ec.message().c_str());
}

}  // namespace

ArchivedRestore::ArchivedRestore(Updater& app, const SettingsRestoreRequest& request) : app_(app), request_(request) {}

std::string ArchivedRestore::PortText() const {
    // The operator sees the port's description when there is one, else its name as requested.
    return request_.portDescription.empty() ? request_.port : request_.portDescription;
}

int32_t ArchivedRestore::Fails(int32_t code, const std::string& text, int kind) {
    // What the failure was, by its code: the operator's Cancel, an instrument that never answered
    // or stopped answering, settings it keeps otherwise whatever is written, or a refusal.
    UpdateOutcome outcome = UpdateOutcome::Refused;
    // The order of the tests decides the outcome. For example, a code InstrumentStoppedAnswering
    // accepts gives NotConnected before writing_ is set and StoppedAnswering after, while any
    // other code is a refusal unless writing had begun and only refused settings are left.
    if (code == status::command::kCancelled)
        outcome = UpdateOutcome::Cancelled;
    else if (InstrumentStoppedAnswering(code))
        outcome = writing_ ? UpdateOutcome::StoppedAnswering : UpdateOutcome::NotConnected;
    else if (writing_ && OnlyRefusedSettingsLeft(*app_.session))
        outcome = UpdateOutcome::SettingsRefused;
    // Each call overwrites failure_, but every caller returns right after it, so the recorded
    // failure is the one that ended the run.
    failure_ = RunFailure{true, outcome, code, text, kRestoreSettingsCaption, kind, UpdateStep::Connect};
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Writing the archived settings back ends: %s (%d)",
               UpdateOutcomeName(outcome), code);
    // The code comes back unchanged, so a caller can end with "return Fails(...)".
    return code;
}

UpdateResult ArchivedRestore::Run() {
    RunFrame frame(app_);
    app_.ShowProgress(0);
    // Settings left in the session by an earlier run are cleared before anything is read.
    ClearSessionSettings(app_.session.get());
    app_.session->confirmTransfers = true;
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Writing archived settings back to the instrument on %s",
               request_.port.c_str());

    int32_t result;
    // When the locks are refused, the frame supplies the failure and Restore never runs.
    if (!frame.TakeLocks(request_.port, PortText())) {
        failure_ = frame.refusal();
        result = failure_.code;
    } else {
        result = Restore();
    }
    // Logout is told whether the result was positive.
    DPLogout(app_.session.get(), result > 0);

    UpdateResult r;
    r.status = result;
    r.instrument = instrument_;
    r.elapsedMs = frame.ElapsedMs();
    // typeInfo_ stays zero-initialized when the connection never filled it, so a run that failed
    // early reports that no settings are kept.
    r.keepsSettings = typeInfo_.saveSettings != 0;
    if (result < 0) {
        // A negative result with no recorded failure is reported as BrokeOff.
        r.outcome = failure_.set ? failure_.outcome : UpdateOutcome::BrokeOff;
        // Once settings were being written, some may be on it and some not.
        r.state = writing_ ? InstrumentState::Unknown : InstrumentState::Unchanged;
        r.failureCaption = failure_.caption;
        // No update waits on an archived restore: the table gives its exit status.
        r.exitStatus = ExitStatusOf(r.outcome, r.next);
        app_.SetStatus("");
        app_.ShowProgress(0);
        // A failure with empty text still sets status and outcome, but nothing is told to the
        // operator.
        if (failure_.set && !failure_.text.empty()) app_.TellUser(failure_.text, failure_.caption, failure_.kind);
    } else {
        r.outcome = UpdateOutcome::Updated;
        r.state = InstrumentState::Updated;
        r.exitStatus = ExitStatusOf(r.outcome, r.next);
        r.successText = successText_;
        app_.ShowProgress(100);
        app_.SetStatus(successText_);
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "%s", successText_.c_str());
    }
    // The frame is ended only after the result is complete, while the session is still usable
    // above.
    frame.End();
    return r;
}

int32_t ArchivedRestore::Restore() {
    InstrumentSession* session = app_.session.get();
    app_.SetStatus("Connecting to " + app_.productName + "...");
    app_.Pump();
    bool inLoader = false;
    const int32_t connected = UpdateRun::ConnectInstrument(app_, request_.port, &typeInfo_, &inLoader);
    // Any failed connection outside the loader is reported as kNothingAnswers, and the
    // connection's own code goes only into the text.
    if (connected < 0 && !inLoader) {
        return Fails(status::command::kNothingAnswers,
                     ConnectionErrorText(connected, app_.caption, app_.productName, PortText(), typeInfo_,
                                         PortDevicePath(request_.port)));
    }
    // An instrument found in its loader is refused even when the connection also returned a
    // negative code, because the test before this one let that case through.
    if (inLoader) return Fails(status::bsl::kNoLoader, RestoreInLoaderText(app_.productName));
    instrument_.family = typeInfo_.displayName;
    instrument_.versionBefore = VersionNumberText(typeInfo_.version);
    const std::string family = typeInfo_.displayName;
    // A family that keeps no settings is refused before any login is tried.
    if (!typeInfo_.saveSettings) return Fails(status::session::kNotApplicable, RestoreNoSettingsText(family));
    if (typeInfo_.needsLogin && DPLogin(session) < 0)
        return Fails(status::session::kLoginRefused, RestoreLoginRefusedText(family));
    // Whose settings it gets is decided by its own serial number, read now.
    std::string serial;
    int32_t r = DPReadSerialNumber(session, &serial);
    // kNotApplicable is accepted, and serial then stays empty, so entries are matched on an empty
    // serial number.
    if (r < 0 && r != status::session::kNotApplicable) return Fails(r, RestoreSerialUnreadText(family));
    instrument_.serialNumber = serial;

    app_.SetStatus("Reading the update history...");
    app_.Pump();
    ArchiveEntry entry;
    r = ChooseEntry(serial, &entry);
    // ChooseEntry has already recorded its failure through Fails.
    if (r < 0) return r;
    const std::string who = InstrumentWhoText(family, serial, entry.name);
    const std::string archived = ArchivedSettingsText(entry.startedAt, entry.firmwareBefore, entry.station);
    if (!app_.Ask(RestoreArchivedQuestion(who, archived), kRestoreSettingsCaption))
        return Fails(status::command::kCancelled, RestoreCancelledText(family), kTellInformation);

    // The archived text is read as the settings file it was: its digest, its family and its serial
    // number are checked before anything is written. The file holds secrets: it is written as the
    // update's own files are, for its owner alone.
    const std::string path = JoinPath(app_.workFolder, app_.productName + ".archived-settings.txt");
    // If the atomic write fails, its errno becomes the run's status and is shown in the system's
    // words.
    const AtomicWriteResult written = WriteFileAtomically(path, entry.settings);
    if (written.error) {
        return Fails(status::FromErrno(written.error),
                     RestoreFilesTroubleText(path, std::strerror(written.error)));
    }
    // The session is given this instrument's type before DPLoadInfo, so the file is read as this
    // family's settings.
    session->typeIndex = static_cast<int8_t>(typeInfo_.type);
    session->typeInfo = typeInfo_;
    r = DPLoadInfo(session, path.c_str());
    std::string heldSerial, heldName;
    if (r >= 0) CapturedIdentity(*session, &heldSerial, &heldName);
    // A file that loads but holds another serial number, for example "1234" against the
    // instrument's "5678", is treated like an unreadable one: the copy is removed and the loaded
    // settings are cleared, so nothing of it can be written.
    if (r < 0 || heldSerial != serial) {
        RemoveCopy(app_, path);
        ClearSessionSettings(session);
        if (r < 0) return Fails(r, ArchivedSettingsUnusableText(archived, RecordedSettingsUnreadable(r, session->settingsFileProblem)));
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "The archived settings hold the serial number \"%s\", not \"%s\"",
                   heldSerial.c_str(), serial.c_str());
        return Fails(status::update::kOtherInstrumentsSettings,
                     OtherInstrumentsSettingsText(archived, InstrumentWhoText(family, heldSerial, heldName), who));
    }

    // A value the command line cannot carry would arrive changed: only a person may agree to leave
    // it out, before anything is written.
    FindUncarriableSettings(session);
    // The operator is asked only when some loaded values cannot be carried; declining removes the
    // copy and cancels before any write.
    const std::vector<std::string> notCarried = UncarriableNames(*session);
    if (!notCarried.empty() &&
        !app_.AskLosingSettings(RestoreNotCarriedQuestion(who, notCarried), kSettingsNotCarriedCaption)) {
        RemoveCopy(app_, path);
        ClearSessionSettings(session);
        return Fails(status::command::kCancelled, RestoreCancelledText(family), kTellInformation);
    }

    app_.SetStatus("Restoring settings...");
    app_.ShowProgress(50);
    app_.Pump();
    // Set just before the first write, so every failure from here on leaves the state Unknown.
    writing_ = true;
    const int32_t rs = DPRestoreInfo(session, path.c_str(), nullptr);
    // The copy is removed whether or not the restore succeeded, since it is not needed after this
    // call.
    RemoveCopy(app_, path);
    if (rs < 0) {
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "The archived settings were not all confirmed (%d)", rs);
        // When the only settings left are ones the instrument refused, the text names those;
        // otherwise it names every setting not restored.
        if (OnlyRefusedSettingsLeft(*session)) return Fails(rs, RestoreRefusedText(who, session->refusedSettings));
        return Fails(rs, RestoreNotConfirmedText(who, NotRestoredNames(*session)));
    }
    // The success text also lists the settings left out after the operator agreed.
    successText_ = RestoredText(who, archived, UncarriableNames(*session));
    return status::kOk;
}

int32_t ArchivedRestore::ChooseEntry(const std::string& serialNumber, ArchiveEntry* chosen) {
    UpdateHistory* history = app_.history.get();
    const std::string family = typeInfo_.displayName;
    // The newest entry is wanted when no entry id is given and the time is empty or the keyword
    // for the last archive.
    const bool newest = request_.entryId == 0 && (request_.when.empty() || request_.when == kLastArchivedSettings);
    const std::string when = ArchiveTimeOf(request_.when);
    HistoryQuery query;
    query.withSettingsOnly = true;
    // Only a search for the newest entry is narrowed to this family and serial number; a named
    // entry is looked up among all entries with settings, so one that belongs to another
    // instrument can be reported as such.
    if (newest) {
        query.family = family;
        query.serialNumber = serialNumber;
    }
    std::vector<ArchiveEntry> entries;
    ArchiveStatus trouble;
    if (!history->History(query, &entries, &trouble))
        return Fails(status::update::kHistoryUnreadable, HistoryUnreadableText(history->Where(), ArchiveTroubleText(trouble)));
    const ArchiveEntry* others = nullptr;
    for (const ArchiveEntry& e : entries) {
        // An entry id, when given, decides alone; otherwise an entry is named when the newest is
        // wanted or its start time matches.
        const bool named = request_.entryId != 0 ? e.id == request_.entryId : newest || e.startedAt == when;
        if (!named) continue;
        // Newest first: the first of this instrument's is the one.
        if (e.family == family && e.serialNumber == serialNumber) {
            *chosen = e;
            LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Chose the settings archived on %s (entry %lld)",
                       e.startedAt.c_str(), static_cast<long long>(e.id));
            return status::kOk;
        }
        // The first named entry of another instrument is kept, but only used when none of this
        // instrument's entries is named; the pointer stays valid while entries lives.
        if (!others) others = &e;
    }
    const std::string who = InstrumentWhoText(family, serialNumber, "");
    if (others) {
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Entry %lld holds the settings of %s %s, not of %s",
                   static_cast<long long>(others->id), others->family.c_str(), others->serialNumber.c_str(), who.c_str());
        return Fails(status::update::kOtherInstrumentsSettings,
                     OtherInstrumentsSettingsText(ArchivedSettingsText(others->startedAt, others->firmwareBefore, others->station),
                                                  InstrumentWhoText(others->family, others->serialNumber, others->name),
                                                  who));
    }
    // No entry at all: the text says this instrument has no archived settings.
    if (newest) return Fails(status::update::kNoArchivedSettings, NoArchivedSettingsText(who, history->Where()));
    // The text names what was asked for: the entry id, else the archive time.
    const std::string named = request_.entryId != 0 ? "entry " + std::to_string(request_.entryId) : when;
    return Fails(status::update::kNoArchivedSettings, NoArchiveEntryText(named, history->Where()));
}

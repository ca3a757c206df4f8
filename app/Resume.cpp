/*
 * Decides at the start of a run whether an earlier, interrupted update is to be finished, and
 * prepares the run to finish it. Look gathers the working folder's records through the run's
 * RecordKeeper, removes finished ones, and stops on anything it cannot safely judge. It may add a
 * record made up from a settings file found without one, then lets PlanNextRun decide or asks the
 * operator through ChooseRecord. Prepare takes the chosen record into the keeper, checks the
 * image, loads the recorded settings (falling back once to the update history), and picks the step
 * to resume at. PrepareLoaderWithoutRecord covers an instrument found in its loader with no
 * record, and ends by starting this run's own record.
 */
#include "app/Resume.h"

#include <cstring>
#include <filesystem>

#include "app/ImageFit.h"
#include "app/NextRun.h"
#include "app/UpdateHistory.h"
#include "app/UpdateRun.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "bsl/HostBSL.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "platform/PathNames.h"
#include "platform/PortOpen.h"
#include "platform/PrivateFile.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "session/FileDigest.h"
#include "session/InstrumentSession.h"
#include "session/SessionStatus.h"
#include "session/SettingsCapture.h"
#include "session/SettingsFile.h"

Resume::Resume(Updater& app, UpdateRun& run) : app_(app), run_(run) {}

// Gives false as soon as a readable record names the usual settings file, because that record's
// own size and checksum check covers the file. Otherwise gives true only when the size could be
// read and exceeds kSettingsFileMaxBytes, so a missing or unreadable file gives false here.
bool Resume::UsualSettingsFileTooLarge(const std::vector<FoundRecord>& records) const {
    const std::string path = run_.records_.settingsPath();
    const std::string name = FileNameOf(path);
    for (const FoundRecord& f : records)
        if (f.status > 0 && f.record.settingsFile == name) return false;  // its record's check reads it
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(FileSystemPath(path), ec);
    return !ec && size > kSettingsFileMaxBytes;
}

// Succeeds only when no readable record names the usual settings file and RecordFromSettingsFile,
// given row as the instrument type, can build a record from it. A negative result from it just
// gives false, with nothing logged here.
bool Resume::SettingsFileWithoutRecord(const std::vector<FoundRecord>& records, int row, FoundRecord* found) {
    const std::string name = FileNameOf(run_.records_.settingsPath());
    for (const FoundRecord& f : records)
        if (f.status > 0 && f.record.settingsFile == name) return false;
    UpdateRecord r;
    if (RecordFromSettingsFile(run_.records_.settingsPath(), row, &r) < 0) return false;
    // Finished, if it is finished, with the carried image.
    r.imageName = app_.bsl->imageName;
    r.imageType = app_.bsl->imageType;
    r.imageVersion = app_.targetVersion;
    r.started = DSSystemTime();
    // The empty path and withoutRecord mark a record that has no file of its own. NamedUpdate can
    // then match it only by serial number, and ChooseRecord offers it as orphaned settings and
    // never as a port's record.
    found->path.clear();
    found->record = r;
    found->status = status::kOk;
    found->withoutRecord = true;
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Found the settings file %s without its update record (%s)",
               run_.records_.settingsPath().c_str(), RecordDescription(r).c_str());
    return true;
}

// Gives the first readable, unfinished record that matches the requested serial number or record
// file. Files are compared by file name alone, so a path given with another folder still matches
// the record found in the working folder.
const FoundRecord* Resume::NamedUpdate(const std::vector<FoundRecord>& records) const {
    const UpdateRequest& request = run_.request_;
    for (const FoundRecord& f : records) {
        if (f.status <= 0 || StageIsFinished(f.record.stage)) continue;
        if (!request.finishSerial.empty() && f.record.serialNumber == request.finishSerial) return &f;
        if (!request.finishRecord.empty() && !f.path.empty() && FileNameOf(f.path) == FileNameOf(request.finishRecord))
            return &f;
    }
    return nullptr;
}

bool Resume::CommandLine() const { return app_.FrontEndOf(run_.request_).takesArguments; }

std::string Resume::NamedWhat() const {
    const UpdateRequest& request = run_.request_;
    return !request.finishSerial.empty() ? SerialNumberNamed(request.finishSerial) : RecordFileNamed(request.finishRecord);
}

// Always ends the run, as NamedUpdateNotHere with kCancelled. The caller returns what Fail gives.
int32_t Resume::NotWaiting(const std::string& text) {
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Asked only to finish an update, and none of this instrument's waits");
    return run_.Fail(Failure::NamedUpdateNotHere, status::command::kCancelled, text, kTellError);
}

// Resets *decision, so a caller sees a plain new update unless a step below sets finish, plan or
// fromLoaderWithoutRecord. It returns kOk with the decision filled in, or the run's failure.
int32_t Resume::Look(bool inLoader, Decision* decision) {
    *decision = Decision{};
    RecordKeeper& keeper = run_.records_;
    std::vector<FoundRecord> records = keeper.FindAll();
    // An update that was done but stopped before its files were gone: they are only removed.
    keeper.CloseFinished(&records);
    // A record that could not be read may be this instrument's: whose update it is cannot be
    // decided without it, and nothing may be moved aside or discarded on its account.
    for (const FoundRecord& f : records)
        if (RecordUnreadable(f.status)) return keeper.Unreadable(f.path, f.reason);
    const InstrumentTypeInfo& typeInfo = run_.typeInfo;
    // Something far too large at the settings file's name is no settings file, and may be
    // anything: it is neither read, nor written over, nor given to an instrument.
    if (UsualSettingsFileTooLarge(records)) {
        return run_.Fail(Failure::FilesTrouble, status::session::kSettingsFileTooLarge,
                         RestoreErrorTexts(status::session::kSettingsFileTooLarge, app_.caption, app_.productName)[0] +
                             "\n\n" + ShownText(keeper.settingsPath()), kTellError);
    }
    FoundRecord orphan;
    // In the loader the instrument cannot report its own type, so the carried image's type stands
    // in for it as the row the file is read as.
    if (SettingsFileWithoutRecord(records, inLoader ? app_.bsl->imageType : typeInfo.type, &orphan))
        records.push_back(orphan);
    // Records with a negative status stay in the list but are only logged. Every later test wants
    // status > 0, so they never decide anything.
    for (const FoundRecord& f : records)
        if (f.status < 0)
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Update record %s could not be used (%d): %s", f.path.c_str(),
                       f.status, f.reason.c_str());
    const UpdateRequest& request = run_.request_;
    // An update named by the command line must be waiting here.
    const FoundRecord* named = NamedUpdate(records);
    if (!request.finishSerial.empty() || !request.finishRecord.empty()) {
        if (!named) return NotWaiting(NamedUpdateNotWaitingText(app_.productName, NamedWhat(), app_.workFolder));
    }
    bool any = false;
    // An update counts as waiting only if its record is readable and its stage is not finished.
    // Finished records whose files could not be removed stay in the list, but they do not count
    // here.
    for (const FoundRecord& f : records) any = any || (f.status > 0 && !StageIsFinished(f.record.stage));
    // Outside the loader, a run that may only finish updates has nothing to do here. In the loader
    // the run goes on as a new update from the loader.
    if (!any && request.FinishesOnly() && !inLoader)
        return NotWaiting(NoUpdateWaitingText(app_.productName, app_.workFolder, CommandLine()));
    if (!any) {
        decision->fromLoaderWithoutRecord = inLoader;
        return status::kOk;
    }

    // Describes the instrument as this run sees it, for PlanNextRun. The type, version and serial
    // number are filled in only outside the loader.
    InstrumentAhead ahead;
    ahead.seen.inLoader = inLoader;
    ahead.where = run_.Place();
    if (!inLoader) {
        ahead.seen.typeIndex = typeInfo.type;
        ahead.seen.version = typeInfo.version;
        bool familyHasRecord = false;
        for (const FoundRecord& f : records)
            familyHasRecord = familyHasRecord || (f.status > 0 && f.record.typeIndex == typeInfo.type);
        if (named && named->record.typeIndex != typeInfo.type)
            return NotWaiting(NamedUpdateOtherInstrumentText(app_.productName, NamedWhat(), run_.PortText(),
                                                             typeInfo.displayName, std::string()));
        if (!familyHasRecord && request.FinishesOnly())
            return NotWaiting(NoUpdateWaitingText(app_.productName, app_.workFolder, CommandLine()));
        // When no record is of this instrument's type, the run updates it anew and the decision
        // stays as it was reset.
        if (!familyHasRecord) return status::kOk;
        // Whose instrument this is decides whose settings it gets.
        if (typeInfo.needsLogin && DPLogin(app_.session.get()) < 0) {
            return run_.Fail(Failure::LoginRefused, status::session::kLoginRefused,
                             SettingsNotRetrievedText(app_.caption, app_.productName), kTellError);
        }
        std::string serial;
        const int32_t r = DPReadSerialNumber(app_.session.get(), &serial);
        // A serial number the update erased may not read at all: then, as without one, only the
        // operator can say whose instrument this is.
        if (r < 0 && r != status::session::kNotApplicable) {
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not read the serial number (%d); asking whose it is", r);
            serial.clear();
        }
        ahead.seen.serialNumber = serial;
        // The instrument says whose it is: the update named must be that one.
        if (named && !serial.empty() && named->record.serialNumber != serial && named->record.newSerial != serial)
            return NotWaiting(NamedUpdateOtherInstrumentText(app_.productName, NamedWhat(), run_.PortText(),
                                                             typeInfo.displayName, serial));
    }

    // Whose update it is, decided as the plan of every next run decides it.
    const NextRunPlan plan = PlanNextRun(records, ahead, app_.FrontEndOf(run_.request_));
    decision->plan = plan;
    std::size_t chosen = NextRunPlan::kNoRecord;
    switch (plan.start) {
        case NextStart::Nothing:
        case NextStart::NotHere:
            break;
        case NextStart::NewUpdate:
            // None of the waiting updates is this instrument's: a run asked only to finish one
            // starts nothing.
            if (request.FinishesOnly() && plan.discard == NextRunPlan::kNoRecord && !inLoader)
                return NotWaiting(NoUpdateOfThisInstrumentText(app_.productName, run_.PortText(), CommandLine()));
            // Removal failures are logged by RemoveFile and do not stop the run. A record whose
            // settings file stays is kept as well.
            if (plan.discard != NextRunPlan::kNoRecord) {
                const FoundRecord& f = records[plan.discard];
                // The instrument still holds everything the record saved: a new capture is as good.
                LogMessage(app_.log.get(), LOG_INFO, kHostTag,
                           "Update record %s: the loader was never started, so %s was not changed; starting anew",
                           f.path.c_str(), RecordDescription(f.record).c_str());
                // The record goes last, so that it never names a file that is gone while it stays.
                if (keeper.RemoveFile(JoinPath(app_.workFolder, f.record.settingsFile), faulthook::FileFault::RemoveSettings))
                    keeper.RemoveFile(f.path, faulthook::FileFault::RemoveRecord);
            }
            decision->fromLoaderWithoutRecord = inLoader;
            break;
        case NextStart::Finish:
            chosen = plan.record;
            break;
        case NextStart::AskWhose: {
            // A negative result is already the run's failure. kNoRecordChosen means the operator
            // said none of these is this instrument's.
            const int32_t r = ChooseRecord(records, plan.candidates, inLoader, &chosen);
            if (r < 0) return r;
            if (chosen == kNoRecordChosen) {
                chosen = NextRunPlan::kNoRecord;  // updated as a new instrument
                decision->fromLoaderWithoutRecord = inLoader;
            }
            break;
        }
    }
    // Only a Finish plan, or an operator's pick, reaches Prepare. Every other start returns here
    // with the decision as set above.
    if (chosen == NextRunPlan::kNoRecord) return status::kOk;
    return Prepare(records[chosen], inLoader, decision);
}

// Sets *chosen to an index into records, or leaves it at kNoRecordChosen so the instrument is
// updated anew. Choice i stands for candidates[i], and a final "none of these" choice is appended
// at index candidates.size(). For example, with candidates {2, 5}, a pick of 1 chooses records[5]
// and a pick of 2 means none.
int32_t Resume::ChooseRecord(const std::vector<FoundRecord>& records, const std::vector<std::size_t>& candidates,
                             bool inLoader, std::size_t* chosen) {
    *chosen = kNoRecordChosen;
    const UpdateRequest& request = run_.request_;
    const std::string readerPort = PortDevicePath(request.port);
    std::vector<std::string> choices;
    std::vector<std::size_t> onThisPort;
    for (std::size_t i : candidates) {
        const FoundRecord& f = records[i];
        choices.push_back(f.withoutRecord ? OrphanSettingsChoice(f.record)
                                          : UnfinishedUpdateChoice(f.record, FileNameOf(f.path), run_.Place()));
        // Only a real record that ran on the reader's port counts. The note at the question is
        // added only when exactly one such record exists, so it never points between two.
        if (!f.withoutRecord && f.record.port == readerPort) onThisPort.push_back(i);
    }

    // Used when the command line names the update: the first matching candidate is taken without
    // asking anyone, and no match ends the run.
    auto named = [&](const std::string& what, auto matches) -> int32_t {
        for (std::size_t i : candidates)
            if (matches(records[i])) {
                *chosen = i;
                LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Finishing the update of %s as asked", what.c_str());
                return status::kOk;
            }
        return run_.Fail(Failure::NamedUpdateNotHere, status::command::kCancelled,
                         NamedUpdateNotFoundText(app_.productName, what), kTellError);
    };
    if (!request.finishSerial.empty())
        return named(SerialNumberNamed(request.finishSerial),
                     [&](const FoundRecord& f) { return f.record.serialNumber == request.finishSerial; });
    if (!request.finishRecord.empty())
        return named(RecordFileNamed(request.finishRecord), [&](const FoundRecord& f) {
            return FileNameOf(f.path) == FileNameOf(request.finishRecord);
        });

    std::string text =
        UnfinishedUpdatesQuestion(app_.caption, app_.productName, app_.workFolder, run_.PortText(), inLoader, choices);
    if (onThisPort.size() == 1) text += "\n\n" + RanOnThisPortNote(records[onThisPort[0]].record);
    choices.push_back(inLoader ? kNoneOfTheseInLoader : kNoneOfThese);
    int pick = app_.Choose(text, kUnfinishedUpdatesCaption, choices);
    if (pick >= 0 && static_cast<std::size_t>(pick) < candidates.size()) {
        const FoundRecord& f = records[candidates[static_cast<std::size_t>(pick)]];
        // Another port's update is another instrument's more often than not: asked once more.
        const ReaderPlace here = run_.Place();
        // An empty recorded port or station counts as no evidence of another place. Only a
        // recorded value that differs from here makes the operator confirm the pick.
        const bool elsewhere = !f.withoutRecord && ((!f.record.port.empty() && f.record.port != readerPort) ||
                                                    (!f.record.station.empty() && f.record.station != here.station));
        if (!elsewhere || app_.AskCancelByDefault(AnotherPortQuestion(app_.productName, f.record, run_.PortText()),
                                                  kUnfinishedUpdatesCaption)) {
            *chosen = candidates[static_cast<std::size_t>(pick)];
            return status::kOk;
        }
        // A declined confirmation is treated like no answer. The run then ends by telling how to
        // finish the update by name.
        pick = -1;
    }
    // Here pick >= 0 can only be the appended "none of these" choice. Outside the loader it means
    // a new update, unless the run may only finish one.
    if (pick >= 0 && !inLoader && request.FinishesOnly())
        return NotWaiting(NoUpdateOfThisInstrumentText(app_.productName, run_.PortText(), CommandLine()));
    if (pick >= 0 && !inLoader) {
        LogMessage(app_.log.get(), LOG_INFO, kHostTag,
                   "None of the unfinished updates is this instrument's; updating it anew");
        return status::kOk;
    }
    // In the loader, "none of these" leaves the instrument in its loader, and the run ends with an
    // information message.
    if (pick >= 0) {
        return run_.Fail(Failure::LoaderLeftAlone, status::command::kCancelled,
                         LoaderLeftAloneText(app_.caption, app_.productName), kTellInformation);
    }
    // A settings file found without its record can be named only by its serial number.
    std::vector<std::string> finishArguments;
    for (std::size_t i : candidates) {
        const UpdateRecord& r = records[i].record;
        if (records[i].withoutRecord && r.serialNumber.empty()) continue;
        finishArguments.push_back(FinishArgumentText(r.serialNumber, FileNameOf(records[i].path)));
    }
    return run_.Fail(Failure::WhoseUpdateUnanswered, status::command::kCancelled,
                     HowToFinishText(app_.caption, app_.productName, finishArguments,
                                     app_.FrontEndOf(request).takesArguments),
                     kTellInformation);
}

// Makes found the run's record and readies the run to finish it. It returns kOk with
// decision->finish and decision->from set, or the run's failure.
int32_t Resume::Prepare(const FoundRecord& found, bool inLoader, Decision* decision) {
    RecordKeeper& keeper = run_.records_;
    // Continue keeps the usual record path for a record without a file. So whatever occupies the
    // usual names must be moved aside first, or the made-up record would overwrite it.
    if (found.withoutRecord) {
        // The damaged record, if any, is kept; the made-up one takes the usual name, so that a
        // cut from here on is finished like any other.
        const int32_t cleared = keeper.ClearUsualNames();
        if (cleared < 0) return cleared;
    }
    keeper.Continue(found);
    // The port it waits on from now is this one, so that a window on this port shows it waiting
    // even when this run ends before the record's next stage.
    const ReaderPlace place = run_.Place();
    if (found.withoutRecord || found.record.port != place.port || found.record.station != place.station) {
        keeper.SetPlace(place);
        const int32_t w = keeper.Rewrite(found.withoutRecord ? "write the record made up from the settings file"
                                                             : "note the port");
        // A failure only to note the port is logged by Rewrite and the run goes on. A made-up
        // record that was never written would leave a cut with no record at all, so that failure
        // ends the run.
        if (w < 0 && found.withoutRecord) {
            return run_.Fail(Failure::FilesTrouble, status::update::kRecordNotWritten,
                             RecordNotWrittenText(app_.caption, app_.productName, keeper.recordPath(), SystemErrorText(w),
                                                  false), kTellError);
        }
    }
    const UpdateRecord& record = keeper.record();
    run_.finishedInterrupted_ = true;
    // A known type index gives the family's display name; otherwise the family text stored in the
    // record is used.
    const char* recordedFamily = InstrumentTypeDisplayName(record.typeIndex);
    run_.instrument_.family = recordedFamily ? recordedFamily : record.family;
    run_.instrument_.serialNumber = record.serialNumber;
    run_.instrument_.name = record.name;
    run_.instrument_.versionBefore = VersionNumberText(record.versionBefore);
    const std::string who = RecordDescription(record);
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Finishing the interrupted update of %s (%s, stage %s)", who.c_str(),
               keeper.recordPath().c_str(), UpdateStageName(record.stage));
    // Said and logged, not asked: nothing waits for the operator to press OK.
    run_.Status("Finishing the interrupted update of " + ShownText(who) + "...");
    // A new serial already given for this run is kept; only an empty one takes the record's.
    if (run_.newSerial_.empty()) run_.newSerial_ = record.newSerial;

    InstrumentTypeInfo& typeInfo = run_.typeInfo;
    // In the loader the type comes from the record and the version is unknown; outside it,
    // typeInfo already describes the connected instrument.
    if (inLoader) SetInstrumentType(record.typeIndex, kVersionUnknown, &typeInfo);
    // ImageSuitsRecord has already told the operator and set the run's failure, so only its code
    // is returned.
    if (!ImageSuitsRecord()) return run_.failure_.code;
    int32_t r = LoadRecordedSettings();
    if (r < 0) return r;
    run_.BeginHistoryEntry();

    InstrumentNow now;
    now.inLoader = inLoader;
    if (!inLoader) {
        now.typeIndex = typeInfo.type;
        now.version = typeInfo.version;
        // Its code is asked for only when it runs the version this update loads.
        now.codeGood = RunsImageVersion(now, app_.bsl->imageType, app_.targetVersion) &&
                       DPCheckFirmware(app_.session.get(), typeInfo.postInit != 0) > 0;
    }
    decision->finish = true;
    decision->from = ResumeStep(now, app_.bsl->imageType, app_.targetVersion);
    LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Resuming the update at the step \"%s\"", UpdateStepName(decision->from));
    // An instrument already running the new version with good code needs only its settings
    // restored. The record moves to Verified first, so a later cut resumes at the restore.
    if (decision->from == UpdateStep::Restore) {
        LogMessage(app_.log.get(), LOG_INFO, kHostTag, "The %s already runs %s with good code; restoring its settings",
                   app_.productName.c_str(), typeInfo.versionText);
        run_.instrument_.versionAfter = VersionNumberText(typeInfo.version);
        if (typeInfo.needsLogin) DPLogin(app_.session.get());
        keeper.Advance(UpdateStage::Verified);
        return status::kOk;
    }
    if (!inLoader && typeInfo.checkBattery) {
        const int32_t battery = run_.CheckBattery();
        if (battery < 0) return battery;
    }
    if (!run_.ImageFitsInstrument()) return run_.failure_.code;
    if (run_.StopAsked()) return run_.ToldStopped(false);
    return status::kOk;
}

// A record for the carried image's type passes. In factory mode the operator may accept another
// image; otherwise the run fails as WrongFirmware. Every false result has already been reported
// through run_.
bool Resume::ImageSuitsRecord() {
    const UpdateRecord& record = run_.records_.record();
    if (record.imageType == app_.bsl->imageType) return true;
    if (app_.factoryMode) {
        if (app_.Ask(OtherImageQuestion(app_.caption, app_.productName, record, app_.bsl->imageName), kWrongFirmwareCaption))
            return true;
        run_.Cancelled(status::update::kWrongFamily);
        return false;
    }
    run_.Fail(Failure::WrongFirmware, status::update::kWrongFamily,
              OtherImageText(app_.caption, app_.productName, record, app_.bsl->imageName),
              kTellError);
    return false;
}

// The settings of an interrupted update come from its file alone, and only from the very file the
// record describes: a file cut short, edited or swapped would restore settings that are partly or
// wholly someone else's, and it is then never restored partially and never deleted.
int32_t Resume::LoadRecordedSettings() {
    const UpdateRecord& record = run_.records_.record();
    const std::string& settingsPath = run_.records_.settingsPath();
    // A record that saved no settings is finished without restoring any. settingsMissing_ tells
    // the rest of the run so.
    if (!record.settingsSaved) {
        run_.settingsMissing_ = true;
        LogMessage(app_.log.get(), LOG_INFO, kHostTag, "The interrupted update had no settings to restore");
        return status::kOk;
    }
    InstrumentSession* session = app_.session.get();
    std::string problem;
    uint64_t size = 0;
    uint32_t checksum = 0;
    // Size and checksum are compared before anything is parsed, so a changed file is refused
    // without ever reaching the session.
    int32_t r = SettingsFileFingerprint(settingsPath, &size, &checksum);
    if (r == status::session::kSettingsFileMissing) {
        problem = kRecordedSettingsMissing;
    } else if (r < 0) {
        problem = RecordedSettingsUnreadable(r);
    } else if (size != record.settingsSize || checksum != record.settingsChecksum) {
        problem = kRecordedSettingsChanged;
    } else {
        session->typeIndex = static_cast<int8_t>(record.typeIndex);
        session->typeInfo = run_.typeInfo;
        r = DPLoadInfo(session, settingsPath.c_str());
        // The mask of settings the file holds must equal the recorded one. A file that parses but
        // lacks some of them counts as incomplete.
        uint64_t mask = 0;
        if (r >= 0) SettingsFileMask(record.typeIndex, settingsPath.c_str(), &mask);
        if (r < 0)
            problem = RecordedSettingsUnreadable(r, session->settingsFileProblem);
        else if (mask != record.settingsMask)
            problem = kRecordedSettingsIncomplete;
    }
    if (problem.empty()) return status::kOk;
    // Cleared so that nothing partly loaded from a refused file is ever restored.
    ClearSessionSettings(session);
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "The settings file %s of the interrupted update %s",
               settingsPath.c_str(), problem.c_str());
    // The history may hold the very text this update saved: finishing from it loses nothing.
    ArchiveEntry copy;
    // fromHistory_ allows the history copy to be tried once. If the copy it put in place also
    // fails, the recursive call finds fromHistory_ set, skips this branch, and fails with
    // inHistory false.
    const bool inHistory = !fromHistory_ && SavedCopyInHistory(record, &copy);
    if (inHistory) {
        LogMessage(app_.log.get(), LOG_INFO, kHostTag, "The update history holds the settings the update saved (entry %lld)",
                   static_cast<long long>(copy.id));
        const std::string who = RecordDescription(record);
        // A request asking for settings from history takes the copy without asking the operator.
        if (run_.request_.settingsFromHistory ||
            app_.Ask(SettingsFromHistoryQuestion(app_.caption, who, settingsPath, problem, copy.startedAt),
                     kSettingsErrorCaption)) {
            const int32_t put = PutSavedCopy(copy);
            if (put < 0) return put;
            fromHistory_ = true;
            return LoadRecordedSettings();
        }
    }
    return run_.Fail(Failure::FilesTrouble, status::update::kSettingsFileUnusable,
                     RecordedSettingsUnusableText(app_.caption, app_.productName, RecordDescription(record), settingsPath,
                                                  problem, inHistory, CommandLine()), kTellError);
}

// With no history this is false. Otherwise it looks up entries by the record's serial number and
// accepts only text that IsSavedSettingsText matches to this record and whose seal checks Good.
bool Resume::SavedCopyInHistory(const UpdateRecord& record, ArchiveEntry* copy) const {
    UpdateHistory* history = app_.history.get();
    return history && history->FindSettings(
                          record.serialNumber,
                          [&](const std::string& text) {
                              return IsSavedSettingsText(record, text) && CheckSeal(text) == Seal::Good;
                          },
                          copy);
}

// The refused file is moved aside under a dated name before the copy is written over its name. A
// result of 0, nothing there, goes on just as a move does.
int32_t Resume::PutSavedCopy(const ArchiveEntry& copy) {
    const std::string& settingsPath = run_.records_.settingsPath();
    std::string kept;
    const int32_t moved = run_.records_.KeepSettingsAside("the refused settings file", &kept);
    if (moved < 0) return moved;
    const AtomicWriteResult written = WriteFileAtomically(settingsPath, copy.settings);
    // written.error holds an errno value, turned into the run's status by status::FromErrno.
    if (written.error) {
        return run_.Fail(Failure::FilesTrouble, status::FromErrno(written.error),
                         RestoreFilesTroubleText(settingsPath, std::strerror(written.error)),
                         kTellError);
    }
    MakePrivate(settingsPath);
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Put the update history's copy (entry %lld) in %s",
               static_cast<long long>(copy.id), settingsPath.c_str());
    return status::kOk;
}

// With no record, the type comes from the carried image and the version is unknown. The usual
// settings file is the only source of settings.
int32_t Resume::PrepareLoaderWithoutRecord() {
    RecordKeeper& keeper = run_.records_;
    LogMessage(app_.log.get(), LOG_INFO, kHostTag, "No record of an interrupted update; resuming with %s",
               keeper.settingsPath().c_str());
    InstrumentTypeInfo& typeInfo = run_.typeInfo;
    SetInstrumentType(app_.bsl->imageType, kVersionUnknown, &typeInfo);
    InstrumentSession* session = app_.session.get();
    session->typeIndex = typeInfo.type;
    session->typeInfo = typeInfo;
    if (!run_.ImageFitsInstrument()) return run_.failure_.code;
    // Settings are read only for types that save them; for the others the run goes straight on to
    // clear the usual names.
    if (typeInfo.saveSettings) {
        const int32_t r = DPLoadInfo(session, keeper.settingsPath().c_str());
        if (r < 0) {
            ClearSessionSettings(session);
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Resuming from the loader without settings: %d (%s)", r,
                       keeper.settingsPath().c_str());
            // Outside factory mode, a loader run without usable settings ends the run. In factory
            // mode the operator may go on without them.
            if (!app_.factoryMode) {
                return run_.Fail(Failure::FilesTrouble, status::update::kSettingsFileUnusable,
                                 LoaderWithoutSettingsText(r, app_.productName, keeper.settingsPath(),
                                                           session->settingsFileProblem),
                                 kTellError);
            }
            if (!app_.Ask(LoaderWithoutSettingsQuestion(r, app_.productName, keeper.settingsPath(), session->settingsFileProblem),
                          kSettingsRetrieveErrorCaption))
                return run_.Cancelled(status::command::kCancelled);
            run_.settingsMissing_ = true;
            // The file that could not be used stays for a person to look at; this update's own
            // files take the usual names.
            const int32_t kept = keeper.KeepUnfinishedSettings();
            if (kept < 0) return kept;
        }
    }
    // A record at the usual name that could not be read is kept, not overwritten.
    const int32_t r = keeper.ClearUsualNames();
    if (r < 0) return r;
    return run_.StartRecord();
}

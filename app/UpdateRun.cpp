#include "app/UpdateRun.h"

#include <cstring>
#include <filesystem>

#include "app/FirmwareSelection.h"
#include "app/ImageFit.h"
#include "app/Resume.h"
#include "app/SettingsBackup.h"
#include "app/RunFrame.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "bsl/BslStatus.h"
#include "bsl/HostBSL.h"
#include "bsl/LoaderFlash.h"
#include "bsl/LoaderLink.h"
#include "core/FaultHooks.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/Environment.h"
#include "platform/PathNames.h"
#include "platform/PortOpen.h"
#include "platform/PrivateFile.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "session/FileDigest.h"
#include "session/InstrumentSession.h"
#include "session/SessionStatus.h"
#include "session/SettingsCapture.h"

namespace {

// The only hardware revision the carried firmware is built for.
constexpr char kHardwareRevision = 'C';
constexpr int kLowestBatteryPercent = 10;
constexpr int kReconnectAttempts = 3;
constexpr int kClockSetTries = 3;
constexpr uint32_t kReconnectStepMs = 1500;

// A restore that could not read its settings file: told as the file's trouble.
bool IsSettingsFileTrouble(int32_t r) {
    switch (r) {
        case status::session::kSettingsFileMissing:
        case status::session::kSettingsFileDenied:
        case status::session::kSettingsFileUnreadable:
        case status::session::kSettingsFileDamaged:
        case status::session::kSettingsFileTooLarge:
            return true;
        default:
            return false;
    }
}

}  // namespace

UpdateRun::UpdateRun(Updater& app, const UpdateRequest& request)
    : app_(app),
      request_(request),
      newSerial_(request.newSerial),
      progress_([&app](int position) { app.ShowProgress(position); }, app.progressIncrement),
      records_(app, *this) {}

void UpdateRun::Status(const std::string& text) {
    app_.SetStatus(text);
    app_.Pump();
}

std::string UpdateRun::PortText() const {
    return request_.portDescription.empty() ? request_.port : request_.portDescription;
}

// ---------------------------------------------------------------------------------------------
// The ends of a run

int32_t UpdateRun::Fail(Failure failure, int32_t code, const std::string& text, int kind) {
    const UpdateOutcome outcome = OutcomeOf(failure);
    failure_ = RunFailure{true, outcome, code, text, FailureCaption(failure), kind, step_};
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "The update ends: %s (%d)", UpdateOutcomeName(outcome), code);
    return code;
}

int32_t UpdateRun::Cancelled(int32_t code) {
    return Fail(Failure::Cancelled, code, std::string(), kTellInformation);
}

bool UpdateRun::StopAsked() {
    if (UpdateStepOf(step_).onStop == StopEffect::TooLate) return false;
    // A stop asked for a moment ago may still wait to be handled; it must be seen here, before
    // the next step changes anything, not at the loader's next report.
    app_.Pump();
    return !app_.keepGoing;
}

int32_t UpdateRun::ToldStopped(bool inLoader) {
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Update stopped by the operator%s",
               inLoader ? " while the firmware loader was running" : " before anything was changed");
    // What the instrument is left as, and the way on, follow in the same message.
    return Fail(Failure::Stopped, status::update::kStoppedByOperator, UpdateStoppedText(app_.productName, inLoader),
                inLoader ? kTellWarning : kTellInformation);
}

int32_t UpdateRun::LoaderFailure(int32_t r, Failure stoppedAnswering, Failure failed) {
    if (r == status::bsl::kCancelled && !app_.keepGoing) return ToldStopped(true);
    return Fail(InstrumentStoppedAnswering(r) ? stoppedAnswering : failed, r,
                LoaderErrorText(r, app_.caption, app_.productName), kTellError);
}

void UpdateRun::TellFailure(const std::string& wayOn) {
    if (!failure_.set || failure_.text.empty()) return;
    std::string text = failure_.text;
    // The message says what the instrument is left as and the way on: what the next run does.
    if (!wayOn.empty()) text += "\n\n" + wayOn;
    app_.TellUser(text, failure_.caption, failure_.kind);
}

// ---------------------------------------------------------------------------------------------
// The run

UpdateResult UpdateRun::Run() {
    RunFrame frame(app_);
    progress_.Set(0);
    app_.SetInstruction(DontDisconnectInstruction(app_.productName));
    app_.history->Reset();
    ClearSessionSettings(app_.session.get());
    app_.session->confirmTransfers = true;
    int32_t result;
    if (!frame.TakeLocks(request_.port, PortText())) {
        failure_ = frame.refusal();
        result = failure_.code;
    } else {
        EnterStep(UpdateStep::Connect);
        Status("Connecting to " + app_.productName + "...");
        result = RunUpdate();
    }
    UpdateResult r = Finish(result, frame.ElapsedMs());
    frame.End();
    return r;
}

int32_t UpdateRun::RunUpdate() {
    Found found;
    int32_t r = ConnectStage(&found);
    if (r < 0) return r;
    progress_.StepEnds(UpdateStepOf(UpdateStep::Connect));
    if (StopAsked()) return ToldStopped(false);

    // Known before the resume asks anything: a run that ends at its question leaves the
    // instrument where it found it.
    foundInLoader_ = found.inLoader;
    Resume resume(app_, *this);
    Resume::Decision decision;
    r = resume.Look(found.inLoader, &decision);
    planAtStart_ = decision.plan;
    if (r < 0) return r;
    if (decision.finish) {
        // The new program already answers with good code: its check is the one just made.
        if (decision.from == UpdateStep::Restore) EnterStep(UpdateStep::Verify);
        return RunSteps(decision.from);
    }
    if (decision.fromLoaderWithoutRecord) {
        r = resume.PrepareLoaderWithoutRecord();
        if (r < 0) return r;
        return RunSteps(UpdateStep::StartLoader);
    }
    return RunSteps(UpdateStep::Check);
}

int32_t UpdateRun::RunSteps(UpdateStep first) {
    for (const UpdateStepRow& row : UpdateSteps()) {
        if (!row.run || row.step < first) continue;
        // A stop asked during the step before that it had no moment left to act on ends the
        // update here, in the step it was asked in, while the next could still be stopped:
        // before the loader starts, with nothing changed; after, with the instrument in its loader.
        if (row.step != first && row.onStop != StopEffect::TooLate && StopAsked())
            return ToldStopped(UpdateStepOf(step_).onStop == StopEffect::LoaderStops);
        if (row.record == RecordWhen::Before) {
            // From here on the instrument may change: the record says so before the step begins.
            const int32_t w = records_.Advance(row.recordStage);
            if (w < 0) return w;
        }
        EnterStep(row.step);
        const int32_t r = (this->*row.run)();
        if (r < 0) {
            // Every step ends its failures through Fail: a bare failure is an error of the
            // updater itself, and the update broke off where it was.
            if (!failure_.set) Fail(Failure::BrokeOff, r, std::string());
            return r;
        }
        if (row.record == RecordWhen::After) records_.Advance(row.recordStage);
        progress_.StepEnds(row);
    }
    return status::kOk;
}

void UpdateRun::EnterStep(UpdateStep step) {
    const UpdateStepRow& row = UpdateStepOf(step);
    step_ = row.step;
    app_.SetRunningStep(row.step);
    LogMessage(app_.log.get(), LOG_DETAIL, kHostTag, "Update step: %s", row.name);
    // Named before the bar moves: events run as it moves, and a stop asked then is asked in
    // this step, for the operator as for the update.
    if (app_.op) app_.op->Stage(row.name);
    progress_.StepBegins(row);
}

bool UpdateRun::LoaderReport(uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step) {
    progress_.LoaderReport(total, done, phase, step);
    app_.Pump();
    return app_.keepGoing;
}

// ---------------------------------------------------------------------------------------------
// The steps

int32_t UpdateRun::ConnectInstrument(Updater& app, const std::string& port, InstrumentTypeInfo* typeInfo,
                                     bool* inLoader) {
    int32_t rc = DPConnect(app.session.get(), port.c_str(), 2, 3, typeInfo);
    if (rc == status::command::kNothingAnswers) {
        // An instrument left in its resident loader by an interrupted update answers there.
        SetInstrumentType(kProductType, kVersionUnknown, typeInfo);
        rc = BSLCheck(app.bsl.get(), port.c_str(), typeInfo->bslBaud);
        BSLClose(app.bsl.get());
    }
    *inLoader = rc == status::bsl::kLoaderActive || rc == status::bsl::kLoaderWaiting;
    return rc;
}

int32_t UpdateRun::ConnectStage(Found* found) {
    const int32_t rc = ConnectInstrument(app_, request_.port, &typeInfo, &found->inLoader);
    found->status = rc;
    if (rc < 0 && !found->inLoader) {
        return Fail(Failure::NotConnected, status::command::kNothingAnswers,
                    ConnectionErrorText(rc, app_.caption, app_.productName, PortText(), typeInfo,
                                        PortDevicePath(request_.port)), kTellError);
    }
    if (found->inLoader) {
        LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Found the %s waiting in its firmware loader (%d)",
                   app_.productName.c_str(), rc);
    } else {
        instrument_.family = typeInfo.displayName;
        instrument_.versionBefore = VersionNumberText(typeInfo.version);
    }
    return status::kOk;
}

int32_t UpdateRun::CheckInstrument() {
    const std::string& caption = app_.caption;
    const std::string& product = app_.productName;
    if (typeInfo.type != static_cast<int8_t>(app_.bsl->imageType)) {
        const std::string found = typeInfo.displayName;
        if (!app_.factoryMode)
            return Fail(Failure::WrongDevice, status::update::kWrongFamily, WrongDeviceText(caption, product, found),
                        kTellError);
        if (!app_.Ask(WrongDeviceQuestion(caption, product, found), kWrongDeviceCaption))
            return Cancelled(status::update::kWrongFamily);
    }
    if (!typeInfo.supported) {
        return Fail(Failure::FirmwareTooOld, status::session::kNotSupported, FirmwareTooOldText(product), kTellError);
    }
    if (app_.targetVersion < typeInfo.version && !app_.factoryMode) {
        // Loading older firmware is a step back: Enter alone must not take it.
        if (!app_.AskCancelByDefault(NewerFirmwareQuestion(product, typeInfo.version, app_.targetVersion),
                                     kNewerFirmwareCaption))
            return Cancelled(status::command::kCancelled);
    }
    if (!CheckHardwareRevision() || !CheckVersionRange()) return failure_.code;
    if (const int32_t again = AskBeforeUpdatingAgain(); again < 0) return again;
    if (typeInfo.checkBattery) {
        Status("Checking battery power...");
        const int32_t r = CheckBattery();
        if (r < 0) return r;
    }
    // Nothing is read or erased for an image that cannot be programmed into this instrument.
    if (!ImageFitsInstrument()) return failure_.code;
    return status::kOk;
}

// An instrument this station has updated before, already running what it was given: one Enter
// too many must not load it again and erase what it has measured since. The station remembers
// the instruments it updated (its own successes and its history), so the question comes however
// often it was cancelled, and in a window started afresh. An instrument whose serial number cannot
// be read is asked about when the last update was of its family, to be safe.
int32_t UpdateRun::AskBeforeUpdatingAgain() {
    if (typeInfo.version != app_.targetVersion || typeInfo.type != app_.bsl->imageType) return status::kOk;
    InstrumentSession* session = app_.session.get();
    std::string serial;
    const bool known = (!typeInfo.needsLogin || DPLogin(session) > 0) && DPReadSerialNumber(session, &serial) > 0 &&
                       !serial.empty();
    // Read from the instrument: the run's result names it, also when the question is cancelled.
    if (known) instrument_.serialNumber = serial;
    const UpdateResult& last = app_.LastResult();
    const bool asked = known ? app_.UpdatedHere(typeInfo.displayName, serial)
                             : last.Succeeded() && last.instrument.family == typeInfo.displayName;
    if (!asked) return status::kOk;
    const bool erasesData = typeInfo.eraseData && !request_.keepData;
    if (!app_.AskCancelByDefault(UpdateAgainQuestion(app_.productName, known ? serial : last.instrument.serialNumber,
                                                     VersionText(app_.targetVersion), erasesData),
                                 kUpdateAgainCaption))
        return Cancelled(status::command::kCancelled);
    return status::kOk;
}

// A check the instrument did not answer at all lost the instrument: told as that, in the step it
// struck, never as a refusal or as a failure of the step after it.
int32_t UpdateRun::LostWhileChecking(int32_t rc) {
    return Fail(Failure::StoppedAnswering, rc,
                ConnectionErrorText(rc, app_.caption, app_.productName, PortText(), typeInfo,
                                    PortDevicePath(request_.port)), kTellError);
}

int32_t UpdateRun::CheckBattery() {
    int32_t percent = -1;
    const int32_t rc = DPCheckBattery(app_.session.get(), &percent);
    // A reading that cannot be had otherwise does not hold the update up.
    if (InstrumentStoppedAnswering(rc)) return LostWhileChecking(rc);
    if (rc > 0 && percent < kLowestBatteryPercent)
        return Fail(Failure::BatteryTooLow, status::update::kBatteryTooLow, BatteryTooLowText(),
                    kTellError);
    return status::kOk;
}

bool UpdateRun::CheckHardwareRevision() {
    char read = '\0';
    std::string revision;
    const int32_t rc = DPReadHardwareRevision(app_.session.get(), &read);
    if (InstrumentStoppedAnswering(rc)) {
        LostWhileChecking(rc);
        return false;
    }
    if (rc > 0 && read) revision.assign(1, read);
    if (revision.size() == 1 && revision[0] == kHardwareRevision) return true;
    Fail(Failure::WrongHardware, status::session::kNotSupported,
         HardwareRevisionText(app_.productName, revision, kHardwareRevision), kTellError);
    return false;
}

bool UpdateRun::CheckVersionRange() {
    if (!typeInfo.checkVersionRange) return true;
    std::string text;
    if (typeInfo.version > typeInfo.maxVersion)
        text = VersionTooNewText(app_.caption, app_.productName, typeInfo.version, typeInfo.maxVersion);
    else if (typeInfo.version < typeInfo.minVersion)
        text = VersionTooOldText(app_.caption, app_.productName, typeInfo.version, typeInfo.minVersion);
    else
        return true;
    if (app_.openFileAllowed || app_.factoryMode) {
        if (app_.Ask(ForceUpdateQuestion(text), kWrongVersionCaption)) return true;
        Cancelled(status::session::kNotSupported);
        return false;
    }
    Fail(Failure::WrongVersion, status::session::kNotSupported, text, kTellError);
    return false;
}

bool UpdateRun::ImageFitsInstrument() {
    const ImageFit fit = CheckImageFits(*app_.bsl, typeInfo);
    if (fit.status > 0) return true;
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Firmware image %s does not fit a %s: %s", app_.bsl->imageName,
               typeInfo.displayName, fit.reason.c_str());
    Fail(Failure::ImageDoesNotFit, status::update::kImageDoesNotFit,
         ImageDoesNotFitText(app_.bsl->imageName, app_.productName, fit.reason), kTellError);
    return false;
}

int32_t UpdateRun::CaptureSettings() {
    const std::string& caption = app_.caption;
    const std::string& product = app_.productName;
    InstrumentSession* session = app_.session.get();
    const std::string& settingsPath = records_.settingsPath();
    // The usual names are this update's: an unfinished update of another instrument there moves
    // aside first, and so does a settings file that no record explains.
    int32_t r = records_.ClearUsualNames();
    if (r < 0) return r;
    if ((r = records_.KeepUnfinishedSettings()) < 0) return r;
    // Whatever record and settings file this update leaves are its own from here on.
    records_.ClaimUsualNames();

    if (typeInfo.saveSettings) {
        Status("Saving settings for this " + product + "...");
        if (typeInfo.needsLogin) {
            const int32_t login = DPLogin(session);
            if (login < 0) {
                return Fail(Failure::LoginRefused, login, SettingsNotRetrievedText(caption, product), kTellError);
            }
        }
        const int32_t sv = DPSaveInfo(session, settingsPath.c_str());
        if (status::IsSystemError(sv)) {
            // Read but not saved: a problem of this computer (a full disk, a folder in the way),
            // not of the instrument. Going on would lose settings that could be read, so the
            // update stops here in every mode and says why.
            const int error = status::SystemErrorOf(sv);
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not save the settings to %s (error %d)",
                       settingsPath.c_str(), error);
            return Fail(Failure::FilesTrouble, sv,
                        SettingsNotSavedText(caption, product, settingsPath, std::strerror(error)), kTellError);
        }
        // The instrument is known by what the capture read, also where a question below stops here.
        CapturedIdentity(*session, &instrument_.serialNumber, &instrument_.name);
        // A capture whose only gaps are settings the instrument holds no value for read all there
        // was: nothing is lost, and there is nothing to ask. Only an instrument without even its
        // serial number is the new or blank one the question speaks of.
        const bool onlyEmpty =
            sv == status::command::kPartlyDone && session->notCaptured.none() && !IsLoggerRow(typeInfo.type);
        const bool serialExpected =
            InstrumentMaskForRow(typeInfo.type, typeInfo.version, session->deviceInfo.versionNumber).has(kInstSerial);
        const bool withoutSerial = serialExpected && !session->settings.settingsMask.has(kInstSerial);
        if (onlyEmpty && !withoutSerial) {
            LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Every setting the %s holds was read; the others hold no value",
                       product.c_str());
        } else if (sv < 0) {
            // A blank instrument (its name empty) has nothing to lose; any other failure to read
            // would lose the settings that were not read, and only a person may accept that.
            const bool partly = sv == status::command::kPartlyDone;
            const bool blank =
                sv == status::session::kUninitialized || sv == status::session::kNotApplicable || onlyEmpty;
            if ((app_.openFileAllowed || app_.factoryMode) && blank) {
                if (!app_.Ask(BlankSettingsQuestion(caption, product), kSettingsRetrieveErrorCaption))
                    return Cancelled(status::command::kCancelled);
                settingsMissing_ = true;
            } else if (app_.openFileAllowed || app_.factoryMode || partly) {
                // A capture that broke off saved nothing: all the settings would be lost, not
                // only those it did not reach.
                const std::vector<std::string> unread =
                    partly ? SettingNamesOf(session->notCaptured) : std::vector<std::string>();
                if (!app_.AskLosingSettings(SettingsUnreadQuestion(caption, product, unread, partly),
                                            kSettingsRetrieveErrorCaption)) {
                    return Fail(Failure::SettingsNotRetrieved, status::command::kCancelled,
                                SettingsUnreadStopText(caption, product),
                                kTellInformation);
                }
                // What was read is kept and written back; only what could not be read is lost.
                if (!partly) settingsMissing_ = true;
            } else {
                return Fail(Failure::SettingsUnread, sv, SettingsNotRetrievedText(caption, product), kTellError);
            }
        }
        // A value the instrument's commands cannot carry would come back changed: it is never
        // written back, and only a person may accept losing it, before anything has changed.
        const std::vector<std::string> notCarried = UncarriableNames(*session);
        if (session->captured && !notCarried.empty() && !GivenUpByRequest(*session) &&
            !app_.AskLosingSettings(SettingsNotCarriedQuestion(caption, product, notCarried),
                                    kSettingsNotCarriedCaption)) {
            return Fail(Failure::SettingsNotCarried, status::command::kCancelled,
                        SettingsNotCarriedStopText(caption, product), kTellInformation);
        }
    }
    return StartRecord();
}

bool UpdateRun::GivenUpByRequest(const InstrumentSession& session) const {
    if (request_.giveUpSettings.empty()) return false;
    for (const auto& [name, why] : session.notCarriableNames) {
        bool named = false;
        for (const std::string& given : request_.giveUpSettings) named = named || EqualsIgnoreCaseAscii(TrimAscii(given), name);
        if (!named) return false;
    }
    for (const auto& [name, why] : session.notCarriableNames)
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "The %s is given up as asked (%s)", name.c_str(), why.c_str());
    return true;
}

int32_t UpdateRun::StartRecord() {
    InstrumentSession* session = app_.session.get();
    UpdateRecord r;
    r.stage = UpdateStage::SettingsSaved;
    r.typeIndex = typeInfo.type;
    const char* code = InstrumentTypeCode(typeInfo.type);
    r.family = code ? code : "";
    CapturedIdentity(*session, &r.serialNumber, &r.name);
    r.versionBefore = typeInfo.version;
    instrument_.serialNumber = r.serialNumber;
    instrument_.name = r.name;
    r.imageName = app_.bsl->imageName;
    r.imageType = app_.bsl->imageType;
    r.imageVersion = app_.targetVersion;
    r.settingsFile = FileNameOf(records_.settingsPath());
    r.settingsSaved = typeInfo.saveSettings && !settingsMissing_ && session->captured;
    if (r.settingsSaved) {
        const std::string& path = records_.settingsPath();
        int32_t f = SettingsFileFingerprint(path, &r.settingsSize, &r.settingsChecksum);
        if (f > 0) f = SettingsFileMask(typeInfo.type, path.c_str(), &r.settingsMask);
        if (f < 0) {
            return Fail(Failure::FilesTrouble, f, SettingsNotReadBackText(app_.caption, app_.productName, path, f),
                        kTellError);
        }
    }
    r.newSerial = request_.newSerial;
    r.keepData = request_.keepData;
    r.started = DSSystemTime();
    const ReaderPlace place = Place();
    r.port = place.port;
    r.station = place.station;
    const int32_t w = records_.Start(r);
    if (w < 0) return w;
    BeginHistoryEntry();
    return status::kOk;
}

int32_t UpdateRun::StartLoader() {
    HostBSL* bsl = app_.bsl.get();
    // Only now, with the settings saved and the record saying the instrument may change: a cut
    // or a stop before here leaves it exactly as it was. What it needs fails nothing: the
    // loader is started either way, and the restore writes the captured values back.
    const bool readyChangedNothing = DPReadyForLoader(app_.session.get()) == status::kNothingDone;
    DPLogout(app_.session.get(), false);
    Status("Starting the firmware loader...");

    const int32_t lc = BSLConnect(bsl, request_.port.c_str(), typeInfo.bslBaud, true, 3);
    // The port could not be opened, so not one byte reached the loader: the instrument is as the
    // capture found it, and this update's record says so again.
    if (lc < 0 && bsl->portNeverOpened && readyChangedNothing) records_.NothingReachedTheInstrument();
    if (lc == status::bsl::kCancelled && !app_.keepGoing) return ToldStopped(true);
    if (lc == status::bsl::kNoLoader && bsl->loaderSilent) {
        // Nothing answered at all: a loose cable or a flat battery, not a broken instrument.
        return Fail(Failure::LoaderStoppedAnswering, status::bsl::kLoaderError,
                    LoaderSilentText(app_.caption, app_.productName), kTellError);
    }
    if (lc == status::bsl::kNoLoader) {
        return Fail(Failure::LoaderFailed, status::bsl::kNoLoader, NoLoaderText(app_.productName), kTellError);
    }
    if (lc < 0) {
        return Fail(Failure::LoaderFailed, status::bsl::kLoaderError,
                    LoaderUnreachableText(app_.caption, app_.productName), kTellError);
    }
    return status::kOk;
}

int32_t UpdateRun::EraseMemory() {
    HostBSL* bsl = app_.bsl.get();
    Status("Erasing firmware memory...");
    const bool extended = typeInfo.extendedAddress != 0;
    int32_t r = BSLEraseINFO(bsl, typeInfo.infoStart, typeInfo.infoSegments, typeInfo.infoSegmentSize, extended);
    if (r < 0) return LoaderFailure(r, Failure::InfoEraseStoppedAnswering, Failure::InfoEraseFailed);
    r = BSLEraseFlash(bsl, typeInfo.flashStart, typeInfo.flashEnd, extended);
    if (r < 0) return LoaderFailure(r, Failure::FirmwareEraseStoppedAnswering, Failure::FirmwareEraseFailed);
    return status::kOk;
}

int32_t UpdateRun::UploadImage() {
    Status("Uploading new firmware code...");
    const int32_t r = BSLSendFirmware(app_.bsl.get(), typeInfo.extendedAddress != 0);
    if (r < 0) return LoaderFailure(r, Failure::UploadStoppedAnswering, Failure::UploadFailed);
    return status::kOk;
}

int32_t UpdateRun::RestartInstrument() {
    Status("Restarting the " + app_.productName + ", please wait...");
    const int32_t r = BSLSendVectors(app_.bsl.get());
    if (r < 0) return LoaderFailure(r, Failure::UploadStoppedAnswering, Failure::UploadFailed);
    return status::kOk;
}

int32_t UpdateRun::VerifyFirmware() {
    InstrumentSession* session = app_.session.get();
    BSLClose(app_.bsl.get());
    DSDelay(typeInfo.restartDelayMs);
    app_.Pump();
    int32_t cc = status::command::kNothingAnswers;
    for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
        cc = DPConnect(session, request_.port.c_str(), 2, 3, &typeInfo);
        if (cc >= 1) {
            instrument_.versionAfter = VersionNumberText(typeInfo.version);
            break;
        }
        const uint32_t waitMs = static_cast<uint32_t>(attempt) * kReconnectStepMs;
        LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Reconnect attempt %d failed (%d); waiting %u ms", attempt + 1, cc,
                   waitMs);
        if (app_.reconnectWait) app_.reconnectWait(waitMs);
    }
    if (cc < 0)
        return Fail(Failure::StoppedAnswering, cc, LoaderErrorText(cc, app_.caption, app_.productName), kTellError);
    // The program now running must be the one loaded: another family's, or another version, is
    // no success whatever the file's name said.
    const HostBSL& bsl = *app_.bsl;
    if (typeInfo.type != bsl.imageType || (app_.targetVersion != 0 && typeInfo.version != app_.targetVersion)) {
        const char* code = InstrumentTypeCode(typeInfo.type);
        const std::string reports = std::string(code ? code : "?") + " " + VersionNumberText(typeInfo.version);
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "After the restart the instrument reports %s, not %s",
                   reports.c_str(), bsl.imageName);
        return Fail(Failure::FirmwareRefused, status::update::kNotTheLoadedFirmware,
                    NotTheLoadedFirmwareText(app_.productName, reports, bsl.imageName),
                    kTellError);
    }
    if (typeInfo.needsLogin && DPLogin(session) < 0)
        app_.TellUser(LoginAfterRestartText(app_.caption, app_.productName), kLoginErrorCaption, kTellError);

    Status("Checking new firmware...");
    const int32_t r = DPCheckFirmware(session, typeInfo.postInit != 0);
    if (r < 0) {
        return Fail(Failure::FirmwareCorrupt, r, FirmwareCorruptText(app_.productName),
                    kTellError);
    }
    return status::kOk;
}

int32_t UpdateRun::RestoreAndFinish() {
    InstrumentSession* session = app_.session.get();
    const std::string& caption = app_.caption;
    const std::string& product = app_.productName;
    const std::string& settingsPath = records_.settingsPath();
    Status("Restoring settings...");
    if (settingsMissing_ && !newSerial_.empty()) {
        settingsMissing_ = false;
        HoldSerialNumberOnly(session);
    }
    if (typeInfo.saveSettings && !settingsMissing_) {
        const int32_t rs =
            DPRestoreInfo(session, settingsPath.c_str(), newSerial_.empty() ? nullptr : newSerial_.c_str());
        serialBack_ = SerialNumberRestored(*session, rs);
        if (rs < 0 && OnlyRefusedSettingsLeft(*session)) {
            // Written again and again, they came back the same other way: the update goes on, and
            // ends telling them with the copy that keeps them.
            settingsRefused_ = true;
            notRestored_ = NotRestoredNames(*session);
            records_.Advance(UpdateStage::Restored);
        } else if (rs < 0) {
            restoreFailed_ = true;
            notRestored_ = NotRestoredNames(*session);
            // An instrument that stopped answering takes no clock and no erase: the update ends
            // here, saying what is back on it and what is not.
            if (InstrumentStoppedAnswering(rs)) {
                return Fail(Failure::RestoreCutShort, rs,
                            RestoreCutShortText(product, "its settings were being written back", RestoredNames(*session),
                                                notRestored_, settingsPath), kTellError);
            }
            // The settings file's own trouble is told as such; anything else is a restore to
            // finish, told once the update's other steps are done.
            if (IsSettingsFileTrouble(rs))
                for (const std::string& text : RestoreErrorTexts(rs, caption, product, session->settingsFileProblem))
                    app_.TellUser(text, kSettingsErrorCaption, kTellError);
        } else {
            records_.Advance(UpdateStage::Restored);
        }
    }
    if (typeInfo.setClock) {
        int32_t clock = DPSetTime(session);
        // An answer the line garbled leaves the clock unknown: setting it again does no harm.
        for (int tries = 1; clock < 0 && !InstrumentStoppedAnswering(clock) && tries < kClockSetTries; ++tries) {
            LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Setting the clock failed (%d); setting it again", clock);
            clock = DPSetTime(session);
        }
        if (clock < 0 && !InstrumentStoppedAnswering(clock)) {
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "The clock could not be set (%d)", clock);
            app_.TellUser(ClockNotSetText(product), kClockNotSetCaption, kTellWarning);
        }
        if (InstrumentStoppedAnswering(clock)) {
            return Fail(Failure::RestoreCutShort, clock,
                        RestoreCutShortText(product, "its clock was being set",
                                            restoreFailed_ ? RestoredNames(*session) : std::vector<std::string>(),
                                            notRestored_, settingsPath), kTellError);
        }
    }

    const bool keepData = request_.keepData || (records_.held() && records_.record().keepData);
    if (typeInfo.eraseData && !keepData) {
        Status("Erasing old data...");
        const int32_t r = DPEraseData(session);
        if (r < 0) {
            return Fail(Failure::DataEraseFailed, r, DataEraseFailedText(r, caption, product), kTellError);
        }
    }
    if (restoreFailed_) {
        // The settings are still only in the file, and the record stays at "verified": the
        // update is not done, says so, and the next run writes back only the settings.
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "The settings are not all back; %s and %s stay for the next run",
                   settingsPath.c_str(), records_.recordPath().c_str());
        return Fail(Failure::RestoreUnfinished, status::update::kRestoreUnfinished,
                    RestoreUnfinishedText(caption, product, notRestored_, settingsPath),
                    kTellError);
    }

    if (settingsRefused_) return EndWithRefusedSettings();

    const std::string& adc = session->settings.adc;
    if (adc.empty() || adc.find("50.98") != std::string::npos) typeInfo.calibrationReminder = 1;

    DPLogout(session, true);
    return status::kOk;
}

int32_t UpdateRun::EndWithRefusedSettings() {
    InstrumentSession* session = app_.session.get();
    const std::string& settingsPath = records_.settingsPath();
    // The settings file is kept under a dated name, out of the way of the next update; the
    // update's record and files go as after any finished update.
    std::string kept;
    const int32_t moved = KeepUnfinishedSettingsFile(settingsPath, DSSystemTime(), &kept);
    if (moved > 0) {
        MakePrivate(kept);
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Kept the settings the instrument refused in %s", kept.c_str());
        records_.RemoveFinishedUpdateFiles();
    } else {
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not keep %s aside (%d): %s; it stays with its record",
                   settingsPath.c_str(), moved, SystemErrorText(moved).c_str());
        kept = settingsPath;
    }
    DPLogout(session, true);
    return Fail(Failure::SettingsRefused, status::update::kSettingsRefused,
                SettingsRefusedText(app_.productName, session->refusedSettings, kept), kTellError);
}

// ---------------------------------------------------------------------------------------------
// The end of a run, whatever it was

ReaderPlace UpdateRun::Place() const { return {HostName(), PortDevicePath(request_.port)}; }

InstrumentAhead UpdateRun::AheadAfterRun(UpdateOutcome outcome, InstrumentState state) const {
    InstrumentAhead a;
    a.where = Place();
    if (outcome == UpdateOutcome::NotConnected) {
        a.answers = false;
        return a;
    }
    switch (state) {
        case InstrumentState::InLoader:
        case InstrumentState::Unknown:
            // Where it stopped cannot be told: the next run may find it in its loader, where
            // nothing on it says whose it is.
            a.seen.inLoader = true;
            break;
        case InstrumentState::NewFirmware:
            a.seen.typeIndex = app_.bsl->imageType;
            a.seen.version = app_.targetVersion;
            // Its serial number is back only once the restore wrote it and read it back.
            if (serialBack_ || faulthook::On(faulthook::Fault::PlanTakesSerialAsBack))
                a.seen.serialNumber = newSerial_.empty() ? records_.record().serialNumber : newSerial_;
            a.codeGood = true;
            break;
        case InstrumentState::Unchanged:
        case InstrumentState::Updated:
            a.seen.typeIndex = typeInfo.type;
            a.seen.version = typeInfo.version;
            a.seen.serialNumber = instrument_.serialNumber;
            break;
    }
    return a;
}

UpdateResult UpdateRun::Finish(int32_t result, uint32_t elapsedMs) {
    UpdateResult r;
    r.status = result;
    r.endedIn = step_;
    r.instrument = instrument_;
    r.elapsedMs = elapsedMs;
    r.finishedInterrupted = finishedInterrupted_;
    r.planAtStart = planAtStart_;
    r.restoreFailed = restoreFailed_;
    r.keepsSettings = typeInfo.saveSettings != 0;
    r.wentOnWithoutSettings = settingsMissing_;
    const FrontEnd frontEnd = app_.FrontEndOf(request_);
    InstrumentSession* session = app_.session.get();

    if (result < 0) {
        // Every failure was named where it struck; a bare one is an error of the updater itself.
        if (!failure_.set) Fail(Failure::BrokeOff, result, std::string());
        r.outcome = failure_.outcome;
        r.endedIn = failure_.step;
        app_.SetStatus("");
        progress_.Set(0);
        BSLClose(app_.bsl.get());
        DPLogout(session, false);
        // An update that ended before the loader was started changed nothing: its record and
        // settings file would only mislead the next run.
        if (records_.isNew() && (!records_.held() || !StageMayHaveChangedInstrument(records_.record().stage)))
            records_.RemoveRecordAndSettings();
        app_.SetInstruction(ConnectInstruction(app_.productName));
        const UpdateStage stage = records_.record().stage;
        r.state = StateAfterOutcome(r.outcome, records_.held() ? &stage : nullptr, foundInLoader_);
        std::error_code ec;
        if (std::filesystem::exists(records_.settingsPath(), ec) && !SettingsFileIsTheTrouble(r.outcome))
            r.settingsFile = records_.settingsPath();
        r.failureCaption = failure_.caption;
        // The way on is what the next run will do: the plan it follows decides the words.
        r.next = PlanNextRun(records_.FindAll(), AheadAfterRun(r.outcome, r.state), frontEnd,
                             records_.held() ? records_.recordPath() : std::string());
        // A run that took up no update of its own left the instrument as an earlier update did,
        // when one waits for it: the plan says how.
        if (!records_.held() && (r.next.start == NextStart::Finish || r.next.start == NextStart::AskWhose))
            r.state = r.next.state;
        r.wayOn = WayOnText(r.outcome, r.next, app_.productName, r.settingsFile, frontEnd);
        r.statusLine = WayOnStatusLine(r.outcome, r.next, frontEnd);
        // A failure that already says where the settings are safe is not followed by the same
        // path again.
        const bool failureNamesFile = !r.settingsFile.empty() && failure_.text.find(r.settingsFile) != std::string::npos;
        const std::string toldWayOn =
            failureNamesFile ? WayOnText(r.outcome, r.next, app_.productName, std::string(), frontEnd) : r.wayOn;
        // A Cancel that left the instrument as it was says so, so nobody wonders whether anything
        // happened.
        if (r.statusLine.empty() && r.outcome == UpdateOutcome::Cancelled && r.state == InstrumentState::Unchanged)
            r.statusLine = CancelledStatusLine(app_.productName);
        // Done as far as it can be, with something it could not do (settings the instrument
        // refuses): the status line says both once the message is closed.
        if (r.statusLine.empty() && r.state == InstrumentState::Updated)
            r.statusLine = UpdatedButStatusLine(app_.productName, r.failureCaption);
        if (!r.wayOn.empty()) LogMessage(app_.log.get(), LOG_INFO, kHostTag, "%s", r.wayOn.c_str());
        TellFailure(toldWayOn);
        // The way on stays on screen after the message is closed, in words that fit there.
        if (!r.statusLine.empty()) app_.SetStatus(r.statusLine);
    } else {
        r.outcome = UpdateOutcome::Updated;
        r.state = InstrumentState::Updated;
        const int seconds = static_cast<int>(elapsedMs / 1000);
        if (typeInfo.calibrationReminder) app_.ShowCalibrationReminder(typeInfo.type);
        progress_.Set(100);
        const bool hasSettings = typeInfo.saveSettings != 0;
        r.successText = SuccessText(seconds, app_.productName, instrument_.versionBefore, instrument_.versionAfter,
                                    hasSettings && !settingsMissing_, hasSettings, UncarriableNames(*session));
        Status(r.successText);
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Finished updating device in %d seconds", seconds);
        records_.RemoveFinishedUpdateFiles();
        app_.SetInstruction(MayDisconnectInstruction(app_.productName));
    }
    r.exitStatus = ExitStatusOf(r.outcome, r.next);
    // The history's own wait (a busy database) is part of the run's time; the operator's reading
    // of a message about it is not.
    r.elapsedMs += EndHistoryEntry(r);
    return r;
}

// ---------------------------------------------------------------------------------------------
// The update history and its settings archive

void UpdateRun::BeginHistoryEntry() {
    UpdateHistory* history = app_.history.get();
    if (history->Begun()) return;
    ArchiveEntry entry;
    entry.family = instrument_.family;
    entry.serialNumber = instrument_.serialNumber;
    if (records_.held()) entry.name = records_.record().name;
    // The settings as the update keeps them: the very text of its settings file, and only that
    // text (a file changed or damaged since is never archived as the update's settings).
    if (records_.held() && records_.record().settingsSaved) {
        const UpdateRecord& record = records_.record();
        std::string text;
        if (ReadSettingsFileText(records_.settingsPath(), &text) < 0) {
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not read %s for the update history",
                       records_.settingsPath().c_str());
        } else if (!IsSavedSettingsText(record, text) || CheckSeal(text) == Seal::Broken) {
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag,
                       "%s is not the settings file the update saved: the history does not keep it",
                       records_.settingsPath().c_str());
        } else {
            entry.settings = std::move(text);
        }
    }
    entry.firmwareBefore = instrument_.versionBefore;
    entry.station = HostName();
    entry.port = PortDevicePath(request_.port);
    entry.logFile = app_.errorsPath;
    entry.firmwareSha256 = app_.FirmwareSignature().sha256;
    entry.firmwareSigner = app_.FirmwareSignerText();
    history->Begin(std::move(entry));
}

uint32_t UpdateRun::EndHistoryEntry(const UpdateResult& result) {
    const uint32_t started = DSMilliseconds();
    UpdateHistory* history = app_.history.get();
    // An update that ended before it kept any settings is written too, once it knows the
    // instrument: a refusal is part of an instrument's history.
    if (!history->Begun() && !instrument_.family.empty()) BeginHistoryEntry();
    if (!faulthook::On(faulthook::Fault::HistoryForgetsEnd))
        history->End(result.EventWord(), result.Succeeded() ? "" : UpdateOutcomeName(result.outcome),
                     instrument_.versionAfter);
    const uint32_t spent = DSMilliseconds() - started;
    const std::string why = history->TakeTrouble();
    if (!why.empty()) app_.TellUser(HistoryNotWrittenText(history->Where(), why), kHistoryCaption, kTellWarning);
    return spent;
}

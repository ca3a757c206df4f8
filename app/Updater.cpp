#include "app/Updater.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/FirmwareSelection.h"
#include "app/ImageFit.h"
#include "app/SettingsBackup.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateRecord.h"
#include "app/UpdateStatus.h"
#include "app/WorkFolder.h"
#include "app/WorkflowTexts.h"
#include "bsl/BslStatus.h"
#include "bsl/FirmwareImage.h"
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
#include "platform/PortStatus.h"
#include "platform/PortSystem.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFile.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "session/InstrumentSession.h"
#include "session/SessionStatus.h"
#include "session/SettingsCapture.h"
#include "session/SettingsFile.h"

namespace {

constexpr const char* kHostTag = "TovoBSL Host";
constexpr const char* kToldTag = "ErrorOK Told User:";
// The only hardware revision the carried firmware is built for.
constexpr char kHardwareRevision = 'C';
constexpr int kLowestBatteryPercent = 10;
constexpr int kReconnectAttempts = 3;
constexpr uint32_t kReconnectStepMs = 1500;
constexpr uint32_t kVersionUnknown = 999;
// A restore that could not read its settings file: told as the file's trouble.
bool IsSettingsFileTrouble(int32_t r) {
    switch (r) {
        case status::session::kSettingsFileMissing:
        case status::session::kSettingsFileDenied:
        case status::session::kSettingsFileUnreadable:
        case status::session::kSettingsFileDamaged:
            return true;
        default:
            return false;
    }
}
// Only files this program wrote are removed: whatever else took their name (a folder, a link
// someone put there) is left alone. Empty when nothing is left of that name that this program
// wrote; else the system's words for why it is still there. fault: the test hook that makes this
// removal fail as a failing disk would.
std::string RemoveRegularFile(const std::string& path, faulthook::FileFault fault) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = FileSystemPath(path);
    const fs::file_type type = fs::symlink_status(file, ec).type();
    if (type == fs::file_type::not_found) return {};
    if (ec) return ec.message();
    if (type != fs::file_type::regular) return "it is not a regular file, so it was left alone";
    if (faulthook::FileOperationFails(fault)) return std::strerror(EIO);
    if (!fs::remove(file, ec) && ec) return ec.message();
    return {};
}

// The system's words for a failure given as -errno (the record's writer) or as
// -(kSystemErrorBase + errno).
std::string SystemErrorText(int32_t code) {
    if (code >= 0) return {};
    const int32_t error = -code >= status::kSystemErrorBase ? -code - status::kSystemErrorBase : -code;
    return std::strerror(error);
}
}  // namespace

bool ValidReplacementSerial(const std::string& text) {
    if (text.empty() || text.size() > kNewSerialCapacity) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

std::string VersionNumberText(uint32_t version) {
    if (version == 0 || version >= kVersionUnknown) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u%u", version / 100, version / 10 % 10, version % 10);
    return text;
}

Updater::Updater(Operator* oper, const UpdaterOptions& options) : op(oper) {
    productName = InstrumentTypeDisplayName(kProductType);
    caption = MainWindowCaption(productName);
    applicationTitle = productName + " Updater";

    factoryMode = options.factory;
    again_ = options.again;
    openFileAllowed = options.factory || options.rep;

    // The per-user folder when it can be had, else the program's own folder. A folder the
    // operator named is never swapped for another: the settings file and the log would end up
    // where a later run (and the operator) would not look for them.
    std::string unusableDefault;
    if (options.workFolder.empty()) {
        workFolder = UnnamedWorkFolder(&unusableDefault);
    } else {
        workFolder = WithoutTrailingSeparators(options.workFolder);
        workFolderError = PrepareWorkFolder(workFolder);
    }
    if (!options.logPath.empty())
        errorsPath = options.logPath;
    else if (!workFolderError)
        errorsPath = JoinPath(workFolder, caption + ".errors.txt");
    if (!errorsPath.empty()) {
        const std::size_t slash = LastPathSeparator(errorsPath);
        if (slash != std::string::npos && slash > 0) MakeFolder(errorsPath.substr(0, slash));
        log = std::make_unique<LogFile>(errorsPath.c_str(), LOG_DETAIL, false);
        // The log goes out with the feedback form and names the instruments: its user's alone,
        // whatever the umask, also when an earlier version made it for others to read.
        log->createFile = [](const std::string& path) { return CreatePrivateFile(path); };
        const int looser = MakePrivate(errorsPath);
        if (looser != 0 && looser != ENOENT)
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not make the log %s private: %s", errorsPath.c_str(),
                       std::strerror(looser));
    }
    if (!unusableDefault.empty())
        LogMessage(log.get(), LOG_ERROR, kHostTag, "The per-user folder %s cannot be used; working in %s",
                   unusableDefault.c_str(), workFolder.c_str());
    if (!workFolderError) MakeWorkFolderPrivate(options.workFolder.empty());

    history = std::make_unique<UpdateHistory>(
        options.historyDb.empty() ? JoinPath(workFolder, kArchiveFileName) : options.historyDb, log.get());
    session = std::make_unique<InstrumentSession>(log.get());
    bsl = std::make_unique<HostBSL>(log.get());
    bsl->progressHook = [this](uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step) {
        return BSLProgress(total, done, phase, step);
    };
    reconnectWait = [](uint32_t ms) { DSDelay(ms); };

    const FirmwareChoice choice = CarriedFirmwareChoice(*bsl);
    userText2 = bsl->imageName;
    SetProductTexts();
    progressIncrement = choice.progressIncrement;
    targetVersion = kCarriedTargetVersion;
    settingsPath = SettingsFilePath(workFolder, productName);
    recordPath = UpdateRecordPath(workFolder, productName);
}

void Updater::MakeWorkFolderPrivate(bool unnamed) {
    // Only folders this program names are its own to change: the per-user folder, and one port's
    // folder with the "ports" folder above it. A folder the operator named keeps its permissions
    // (the files in it are private in any case); one this program made is private from the start.
    std::vector<std::string> folders;
    if (unnamed && workFolder == WithoutTrailingSeparators(DefaultWorkFolder())) folders.push_back(workFolder);
    if (IsPortWorkFolder(workFolder)) {
        folders.push_back(workFolder);
        folders.push_back(workFolder.substr(0, LastPathSeparator(workFolder)));
    }
    for (const std::string& folder : folders) {
        const int error = MakePrivate(folder);
        if (error != 0)
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not make the folder %s private: %s", folder.c_str(),
                       std::strerror(error));
    }
}

Updater::~Updater() {
    // The loader host and the session close their ports in their own destructors; the hook must
    // not outlive this object.
    if (bsl) bsl->progressHook = nullptr;
}

void Updater::SetProductTexts() {
    userText1 = "This utility updates " + productName + " firmware to";
    commLabel = "Connect to " + productName + " with Comm Port";
    SetInstruction(ConnectInstruction(productName));
}

Updater::OperatorWait::OperatorWait(Updater* updater) : updater_(updater), started_(DSMilliseconds()) {}
Updater::OperatorWait::~OperatorWait() { updater_->operatorWaitMs_ += DSMilliseconds() - started_; }

void Updater::TellUser(const std::string& text, const std::string& capt, int kind) {
    {
        const OperatorWait wait(this);
        if (op) op->Tell(text, capt, kind);
    }
    LogMessage(log.get(), LOG_ERROR, kToldTag, "%s", text.c_str());
}

int32_t Updater::Fail(UpdateOutcome outcome, int32_t code, const std::string& text, const std::string& capt, int kind) {
    failure_ = Failure{true, outcome, text, capt, kind};
    LogMessage(log.get(), LOG_ERROR, kHostTag, "The update ends: %s (%d)", UpdateOutcomeName(outcome), code);
    return code;
}

void Updater::TellFailure() {
    if (!failure_.set) return;
    std::string text = failure_.text;
    // The message says what the instrument is left as and the way on, unless its own words do.
    if (!lastNextStep.empty() && !OutcomeSaysItsWayOn(failure_.outcome)) text += "\n\n" + lastNextStep;
    TellUser(text, failure_.caption, failure_.kind);
}

bool Updater::Ask(const std::string& text, const std::string& capt) {
    const OperatorWait wait(this);
    const bool ok = op ? op->Ask(text, capt) : false;
    LogMessage(log.get(), LOG_DETAIL, kHostTag, "Asked \"%s\": %s", capt.c_str(), ok ? "OK" : "Cancel");
    return ok;
}

bool Updater::AskCancelByDefault(const std::string& text, const std::string& capt) {
    const OperatorWait wait(this);
    const bool ok = op ? op->AskCancelByDefault(text, capt) : false;
    LogMessage(log.get(), LOG_DETAIL, kHostTag, "Asked \"%s\" (Cancel the default): %s", capt.c_str(),
               ok ? "OK" : "Cancel");
    return ok;
}

bool Updater::AskLosingSettings(const std::string& text, const std::string& capt) {
    const OperatorWait wait(this);
    const bool ok = op ? op->AskLosingSettings(text, capt) : false;
    LogMessage(log.get(), LOG_DETAIL, kHostTag, "Asked \"%s\" (settings would be lost): %s", capt.c_str(),
               ok ? "OK" : "Cancel");
    return ok;
}

bool Updater::ReportConstructionError() {
    if (bsl->status >= 0) return false;
    TellUser(LaunchErrorText(bsl->status, caption), kApplicationLaunchErrorCaption, kTellError);
    LogMessage(log.get(), LOG_ERROR, "TovoBSL frmMain", "HostBSL class got an constructor error (%d)",
               bsl->status);
    return true;
}

bool Updater::ReportWorkFolderError() {
    if (workFolderError == 0) return false;
    if (workFolderErrorTold_) return true;
    workFolderErrorTold_ = true;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Cannot use the working folder %s (error %d)", workFolder.c_str(),
               workFolderError);
    TellUser(WorkFolderErrorText(caption, productName, workFolder, std::strerror(workFolderError)),
             kWorkFolderErrorCaption, kTellError);
    return true;
}

bool Updater::NeedsDataEraseWarning() const {
    return InstrumentTypeDataLossWarning(kProductType) && !openFileAllowed && !factoryMode;
}

void Updater::ShowDataEraseWarning() {
    TellUser(DataEraseWarningText(caption, productName), kDataEraseWarningCaption, kTellWarning);
}

int32_t Updater::OpenFirmwareFile(const std::string& path) {
    if (!openFileAllowed) return status::kMissingArgument;
    FirmwareChoice choice;
    std::string error;
    const int32_t result = ::OpenFirmwareFile(bsl.get(), path, caption, &choice, &error);
    if (result < 0) {
        TellUser(error, kFileErrorCaption, kTellError);
        return result;
    }
    userText2 = choice.imageName;
    productName = choice.productName;
    SetProductTexts();
    targetVersion = choice.targetVersion;
    settingsPath = SettingsFilePath(workFolder, productName);
    recordPath = UpdateRecordPath(workFolder, productName);
    progressIncrement = choice.progressIncrement;
    return status::kOk;
}

int32_t Updater::DumpFirmwareImage(const std::string& path) {
    int32_t result = status::update::kTargetNotRegular;
    // A pipe would block the write for good and a device would be overwritten: only a regular
    // file (or a new one) takes the image.
    std::string problem = NotRegularFileProblem(path);
    if (problem.empty()) {
        result = BSLWriteTIFile(bsl.get(), path.c_str());
        if (result < 0) problem = FileProblemText(path, std::strerror(-result));
    }
    if (result < 0) {
        TellUser(DumpFailedText(result, problem), kDumpErrorCaption, kTellWarning);
        return result;
    }
    return status::kOk;
}

void Updater::SetProgress(int position) {
    if (position < 0) position = 0;
    if (position > 100) position = 100;
    progressPosition = position;
    if (op) op->Progress(position);
}

void Updater::SetStatus(const std::string& text) {
    if (op) op->Status(text);
}

void Updater::SetInstruction(const std::string& text) {
    lblConnect = text;
    if (op) op->Instruction(text);
}

std::string Updater::PortText() const {
    return request_.portDescription.empty() ? request_.port : request_.portDescription;
}

void Updater::Pump() {
    if (op) op->PumpEvents();
}

bool Updater::ConfirmQuit() {
    if (busy) {
        // OK is the only answer: the update goes on.
        const OperatorWait wait(this);
        if (op) op->Tell(DontQuitText(caption, productName), kDontQuitCaption, kTellWarning);
        return false;
    }
    keepGoing = false;
    return true;
}

bool Updater::BSLProgress(uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step) {
    // The bar only ever moves forward: each phase of the loader stays short of the milestone that
    // follows it, however many reports the family's flash or the image make.
    if (step == LoaderStep::Erase) {
        // The erase reports every tenth segment of a flash whose size depends on the family: its
        // reports are spread over the room between where the bar stood as the erase began (its
        // first report, with nothing erased yet) and where the upload begins.
        const int to = UpdateStepOf(UpdateStep::Upload).progressAtStart;
        if (done == 0 && phase != ProgressPhase::Finished) eraseProgressFrom_ = progressPosition;
        const int from = std::min(eraseProgressFrom_, to);
        int position = to;
        if (total > 0 && phase != ProgressPhase::Finished) {
            const uint64_t part = std::min(done, total);
            position = from + static_cast<int>(static_cast<uint64_t>(to - from) * part / total);
        }
        SetProgress(std::max(progressPosition, position));
    } else if (step == LoaderStep::Write) {
        // Ordinary images end near 90; a small one would run past the check of the new firmware.
        const int ceiling = UpdateStepOf(UpdateStep::Verify).progressAtStart - 1;
        progressLevel += progressIncrement;
        const int position = std::min(static_cast<int>(std::floor(progressLevel + 0.5f)), ceiling);
        SetProgress(std::max(progressPosition, position));
    }
    Pump();
    return keepGoing;
}

void Updater::ShowCalibrationReminder(int typeIndex) {
    switch (typeIndex) {
        case kTypeZorrel:
            TellUser(ZorrelCalibrationText(), kZorrelCalibrationCaption, kTellWarning);
            break;
        case kTypeSkavo:
            TellUser(SkavoCalibrationText(), kSkavoCalibrationCaption, kTellWarning);
            break;
        case kTypeWyvel:
            TellUser(WyvelCalibrationText(), kWyvelCalibrationCaption, kTellWarning);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// The frame

int32_t Updater::TakeLocks() {
    // One update per working folder: two updates there at once would share the settings file.
    int32_t r = folderLock_.Acquire(JoinPath(workFolder, ".update.lock"));
    if (r == 0) {
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Another update is running in %s", workFolder.c_str());
        return Fail(UpdateOutcome::AlreadyRunning, status::update::kUpdateRunning, FolderInUseText(workFolder),
                    kUpdateRunningCaption, kTellError);
    }
    if (r < 0)
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not lock the working folder %s (%d); going on",
                   workFolder.c_str(), r);
    // One update per port, for the whole update: the port itself is closed while the instrument
    // restarts, and nobody may take the instrument in that gap.
    // By the device it opens: "ttyUSB0" and "/dev/ttyUSB0" are one port.
    const std::string portLockPath = ActivePortSystem().PortLockPath(PortDevicePath(request_.port));
    r = portLock_.Acquire(portLockPath);
    if (r == 0) {
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Another update holds the port %s (%s)", request_.port.c_str(),
                   portLockPath.c_str());
        folderLock_.Release();
        // The number the operator has always seen for a port that cannot be had.
        return Fail(UpdateOutcome::AlreadyRunning, status::command::kNothingAnswers,
                    ConnectionErrorText(status::port::kInUse, caption, productName, PortText(), typeInfo),
                    kConnectionErrorCaption, kTellError);
    }
    if (r < 0)
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not lock the port %s through %s (%d); going on",
                   request_.port.c_str(), portLockPath.c_str(), r);
    return status::kOk;
}

int32_t Updater::timerStartTimer(const UpdateRequest& request) {
    if (workFolderError) {
        // Without its folder an update could keep neither the settings nor its record.
        ReportWorkFolderError();
        return status::update::kWorkFolderUnusable;
    }
    request_ = request;
    busy = true;
    keepGoing = true;
    step_ = UpdateStep::Connect;
    if (op) op->Busy(true);
    SetProgress(0);
    SetInstruction(DontDisconnectInstruction(productName));
    settingsPath = SettingsFilePath(workFolder, productName);
    recordPath = UpdateRecordPath(workFolder, productName);
    keptSettingsPath.clear();
    restoreFailed = false;
    notRestored_.clear();
    finishedInterrupted = false;
    haveRecord_ = false;
    recordIsNew_ = false;
    record_ = UpdateRecord{};
    serialBack_ = false;

    // Nothing of an earlier run may leak into this one.
    lastInstrument = InstrumentReport{};
    lastState = InstrumentState::Unchanged;
    lastOutcome = UpdateOutcome::Updated;
    lastFailureCaption.clear();
    lastSuccessText.clear();
    lastNextStep.clear();
    lastSettingsFile.clear();
    foundInLoader_ = false;
    ClearSessionSettings(session.get());
    typeInfo = InstrumentTypeInfo{};
    settingsMissing = false;
    progressLevel = 0.0f;
    session->confirmTransfers = true;

    failure_ = Failure{};
    operatorWaitMs_ = 0;
    history->Reset();
    const uint32_t t0 = DSMilliseconds();
    int32_t result = TakeLocks();
    if (result > 0) {
        CleanUpWorkFolder();
        EnterStep(UpdateStepOf(UpdateStep::Connect));
        SetStatus("Connecting to " + productName + "...");
        Pump();
        result = RunInstrumentUpdate();
    }
    lastOutcome = failure_.set ? failure_.outcome : OutcomeOfStatus(result);
    // Time the operator spent reading and answering is not the update's.
    const uint32_t elapsed = DSMilliseconds() - t0;
    lastUpdateMs = elapsed > operatorWaitMs_ ? elapsed - operatorWaitMs_ : 0;

    if (result < 0) {
        SetStatus("");
        SetProgress(0);
        BSLClose(bsl.get());
        DPLogout(session.get(), false);
        // An update that ended before the loader was started changed nothing: its record and
        // settings file would only mislead the next run.
        if (recordIsNew_ && (!haveRecord_ || !StageMayHaveChangedInstrument(record_.stage))) RemoveRecordAndSettings();
        SetInstruction(ConnectInstruction(productName));
        lastState = StateAfterOutcome(lastOutcome, haveRecord_ ? &record_.stage : nullptr, foundInLoader_);
        std::error_code ec;
        if (std::filesystem::exists(settingsPath, ec) && !SettingsFileIsTheTrouble(lastOutcome))
            lastSettingsFile = settingsPath;
        lastFailureCaption = failure_.set ? failure_.caption : std::string(UpdateOutcomeCaption(lastOutcome));
        // The way on is what the next run will do: the plan it follows decides the words.
        RecordResult(result);
        lastNextStep = result_.wayOn;
        if (!lastNextStep.empty()) LogMessage(log.get(), LOG_INFO, kHostTag, "%s", lastNextStep.c_str());
        TellFailure();
        // The way on stays on screen after the message is closed, in words that fit there.
        if (!result_.statusLine.empty()) SetStatus(result_.statusLine);
    } else {
        const int seconds = static_cast<int>(lastUpdateMs / 1000);
        lastUpdateSeconds = seconds;
        if (typeInfo.calibrationReminder) ShowCalibrationReminder(typeInfo.type);
        SetProgress(100);
        const bool hasSettings = typeInfo.saveSettings != 0;
        lastSuccessText = SuccessText(seconds, productName, lastInstrument.versionBefore, lastInstrument.versionAfter,
                                      hasSettings && !settingsMissing, hasSettings, UncarriableNames(*session));
        SetStatus(lastSuccessText);
        Pump();
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Finished updating device in %d seconds", seconds);
        RemoveFinishedUpdateFiles();
        SetInstruction(MayDisconnectInstruction(productName));
        lastState = InstrumentState::Updated;
        RecordResult(result);
    }
    EndHistoryEntry(result);

    portLock_.Release();
    folderLock_.Release();
    busy = false;
    if (op) op->Busy(false);
    return result;
}

FrontEnd Updater::FrontEndOfRun() const {
    FrontEnd f;
    f.again = again_;
    f.personChooses = !op || op->PersonChooses();
    f.finishSerial = request_.finishSerial;
    f.finishRecord = request_.finishRecord;
    return f;
}

InstrumentAhead Updater::AheadAfterRun() const {
    InstrumentAhead a;
    if (lastOutcome == UpdateOutcome::NotConnected) {
        a.answers = false;
        return a;
    }
    switch (lastState) {
        case InstrumentState::InLoader:
        case InstrumentState::Unknown:
            // Where it stopped cannot be told: the next run may find it in its loader, where
            // nothing on it says whose it is.
            a.seen.inLoader = true;
            break;
        case InstrumentState::NewFirmware:
            a.seen.typeIndex = bsl->imageType;
            a.seen.version = targetVersion;
            // Its serial number is back only once the restore wrote it and read it back.
            if (serialBack_) a.seen.serialNumber = request_.newSerial.empty() ? record_.serialNumber : request_.newSerial;
            a.codeGood = true;
            break;
        case InstrumentState::Unchanged:
        case InstrumentState::Updated:
            a.seen.typeIndex = typeInfo.type;
            a.seen.version = typeInfo.version;
            a.seen.serialNumber = lastInstrument.serialNumber;
            break;
    }
    return a;
}

void Updater::RecordResult(int32_t status) {
    UpdateResult r;
    r.status = status;
    r.outcome = status > 0 ? UpdateOutcome::Updated : lastOutcome;
    r.endedIn = step_;
    r.state = lastState;
    const FrontEnd frontEnd = FrontEndOfRun();
    if (status <= 0)
        r.next = PlanNextRun(FindUpdateRecords(workFolder, RecordReadPauser()), AheadAfterRun(), frontEnd,
                             haveRecord_ ? recordPath : std::string());
    r.wayOn = WayOnText(r.outcome, r.next, productName, lastSettingsFile, frontEnd);
    r.statusLine = WayOnStatusLine(r.outcome, r.next, frontEnd);
    r.exitStatus = ExitStatusOf(r.outcome, r.next);
    r.instrument = lastInstrument;
    r.failureCaption = lastFailureCaption;
    r.successText = lastSuccessText;
    r.settingsFile = lastSettingsFile;
    r.elapsedMs = lastUpdateMs;
    r.finishedInterrupted = finishedInterrupted;
    r.restoreFailed = restoreFailed;
    result_ = r;
}

NextRunPlan Updater::PlanForPort(const std::string& port) const {
    if (workFolderError || port.empty()) return {};
    const std::vector<FoundRecord> records = FindUpdateRecords(workFolder);
    const FoundRecord* waiting = UpdateWaitingOnPort(records, PortDevicePath(port));
    if (!waiting) return {};
    // The instrument as its update left it.
    InstrumentAhead ahead;
    const InstrumentState state = InstrumentStateAt(waiting->record.stage);
    if (state == InstrumentState::NewFirmware) {
        ahead.seen.typeIndex = waiting->record.imageType;
        ahead.seen.version = waiting->record.imageVersion;
        ahead.codeGood = true;
    } else {
        ahead.seen.inLoader = true;
    }
    FrontEnd frontEnd;
    frontEnd.again = again_;
    frontEnd.personChooses = !op || op->PersonChooses();
    return PlanNextRun(records, ahead, frontEnd, waiting->path);
}

NextRunPlan Updater::WaitingUpdatePlan() const {
    if (workFolderError) return {};
    InstrumentAhead ahead;
    ahead.answers = false;
    FrontEnd frontEnd;
    frontEnd.again = again_;
    frontEnd.personChooses = !op || op->PersonChooses();
    return PlanNextRun(FindUpdateRecords(workFolder), ahead, frontEnd);
}

WaitingUpdate Updater::UnfinishedUpdateOn(const std::string& port) const {
    WaitingUpdate w;
    if (workFolderError || port.empty()) return w;
    const std::vector<FoundRecord> records = FindUpdateRecords(workFolder);
    const FoundRecord* found = UpdateWaitingOnPort(records, PortDevicePath(port));
    if (!found) return w;
    w.waiting = true;
    w.instrument = RecordDescription(found->record);
    w.state = InstrumentStateAt(found->record.stage);
    w.statusText = StatusLineText(w.state, again_);
    return w;
}

StopEffect Updater::RequestStop() {
    if (!busy) {
        keepGoing = false;
        return StopEffect::NotRunning;
    }
    const StopEffect effect = UpdateStepOf(step_).onStop;
    switch (effect) {
        case StopEffect::NotRunning:
        case StopEffect::BeforeAnyChange:
            keepGoing = false;
            LogMessage(log.get(), LOG_ERROR, kHostTag, "The operator asked to stop the update");
            break;
        case StopEffect::LoaderStops:
            keepGoing = false;
            LogMessage(log.get(), LOG_ERROR, kHostTag, "The operator asked to stop the firmware loader");
            break;
        case StopEffect::TooLate:
            LogMessage(log.get(), LOG_INFO, kHostTag,
                       "The operator asked to stop after the upload; the update finishes its last steps");
            break;
    }
    return effect;
}

bool Updater::StopAsked() {
    if (UpdateStepOf(step_).onStop != StopEffect::BeforeAnyChange) return false;
    // A stop asked for a moment ago may still wait to be handled; it must be seen here, before
    // the loader changes anything, not at the loader's first report.
    Pump();
    return !keepGoing;
}

int32_t Updater::ToldStopped(bool inLoader) {
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Update stopped by the operator%s",
               inLoader ? " while the firmware loader was running" : " before anything was changed");
    // What the instrument is left as, and the way on, follow in the same message.
    return Fail(UpdateOutcome::Stopped, status::update::kStoppedByOperator, UpdateStoppedText(productName, inLoader),
                kUpdateStoppedCaption, inLoader ? kTellWarning : kTellInformation);
}

int32_t Updater::LoaderFailure(int32_t r, const std::string& capt) {
    if (r == status::bsl::kCancelled && !keepGoing) return ToldStopped(true);
    const UpdateOutcome outcome =
        InstrumentStoppedAnswering(r) ? UpdateOutcome::StoppedAnswering : UpdateOutcome::LoaderFailed;
    return Fail(outcome, r, LoaderErrorText(r, caption, productName), capt, kTellError);
}

// ---------------------------------------------------------------------------------------------
// The workflow

int32_t Updater::RunInstrumentUpdate() {
    Found found;
    int32_t r = ConnectStage(&found);
    if (r < 0) return r;
    if (StopAsked()) return ToldStopped(false);

    bool finishing = false;
    r = LookForUnfinishedUpdate(found, &finishing);
    if (r < 0 || finishing) return r;
    foundInLoader_ = found.inLoader;
    if (found.inLoader) return ResumeLoaderWithoutRecord();
    return RunSteps(UpdateStep::Check);
}

int32_t Updater::RunSteps(UpdateStep first) {
    using StepRunner = int32_t (Updater::*)();
    static const struct {
        UpdateStep step;
        StepRunner run;
    } kRunners[] = {
        {UpdateStep::Check, &Updater::CheckInstrument},
        {UpdateStep::Capture, &Updater::CaptureSettings},
        {UpdateStep::StartLoader, &Updater::StartLoader},
        {UpdateStep::Erase, &Updater::EraseMemory},
        {UpdateStep::Upload, &Updater::UploadImage},
        {UpdateStep::Restart, &Updater::RestartInstrument},
        {UpdateStep::Verify, &Updater::VerifyFirmware},
        {UpdateStep::Restore, &Updater::RestoreAndFinish},
    };
    for (const auto& runner : kRunners) {
        if (runner.step < first) continue;
        const UpdateStepRow& row = UpdateStepOf(runner.step);
        // Until the loader starts, a stop asked for ends the update with nothing changed.
        if (runner.step != first && StopAsked()) return ToldStopped(false);
        if (row.record == RecordWhen::Before) {
            // From here on the instrument may change: the record says so before the step begins.
            const int32_t w = AdvanceRecord(row.recordStage);
            if (w < 0) return w;
        }
        EnterStep(row);
        const int32_t r = (this->*runner.run)();
        if (r < 0) return r;
        if (row.record == RecordWhen::After) AdvanceRecord(row.recordStage);
    }
    return status::kOk;
}

void Updater::EnterStep(const UpdateStepRow& row) {
    step_ = row.step;
    if (row.progressAtStart >= 0) {
        progressLevel = static_cast<float>(row.progressAtStart);
        SetProgress(row.progressAtStart);
    }
    LogMessage(log.get(), LOG_DETAIL, kHostTag, "Update step: %s", row.name);
    if (op) op->Stage(row.name);
}

int32_t Updater::ConnectStage(Found* found) {
    int32_t rc = DPConnect(session.get(), request_.port.c_str(), 2, 3, &typeInfo);
    if (rc == status::command::kNothingAnswers) {
        // An instrument left in its resident loader by an interrupted update answers there.
        SetInstrumentType(kProductType, kVersionUnknown, &typeInfo);
        rc = BSLCheck(bsl.get(), request_.port.c_str(), typeInfo.bslBaud);
        BSLClose(bsl.get());
    }
    found->status = rc;
    found->inLoader = rc == status::bsl::kLoaderActive || rc == status::bsl::kLoaderWaiting;
    if (rc < 0 && !found->inLoader) {
        return Fail(UpdateOutcome::NotConnected, status::command::kNothingAnswers,
                    ConnectionErrorText(rc, caption, productName, PortText(), typeInfo, PortDevicePath(request_.port)),
                    kConnectionErrorCaption, kTellError);
    }
    AddProgress(2);
    if (found->inLoader) {
        LogMessage(log.get(), LOG_INFO, kHostTag, "Found the %s waiting in its firmware loader (%d)",
                   productName.c_str(), rc);
    } else {
        lastInstrument.family = typeInfo.displayName;
        lastInstrument.versionBefore = VersionNumberText(typeInfo.version);
    }
    return status::kOk;
}

int32_t Updater::CheckInstrument() {
    if (typeInfo.type != static_cast<int8_t>(bsl->imageType)) {
        const std::string found = typeInfo.displayName;
        if (!factoryMode)
            return Fail(UpdateOutcome::Refused, status::update::kWrongFamily,
                        WrongDeviceText(caption, productName, found), kWrongDeviceCaption, kTellError);
        if (!Ask(WrongDeviceQuestion(caption, productName, found), kWrongDeviceCaption))
            return status::update::kWrongFamily;
    }
    if (!typeInfo.supported) {
        return Fail(UpdateOutcome::Refused, status::session::kNotSupported, FirmwareTooOldText(productName),
                    kFirmwareTooOldCaption, kTellError);
    }
    if (targetVersion < typeInfo.version && !factoryMode) {
        // Loading older firmware is a step back: Enter alone must not take it.
        if (!AskCancelByDefault(NewerFirmwareQuestion(productName, typeInfo.version, targetVersion),
                                kNewerFirmwareCaption))
            return status::command::kCancelled;
    }
    if (!CheckHardwareRevision()) return status::session::kNotSupported;
    if (!CheckVersionRange()) return status::session::kNotSupported;
    if (typeInfo.checkBattery) {
        SetStatus("Checking battery power...");
        Pump();
        const int32_t r = CheckBattery();
        if (r < 0) return r;
    }
    AddProgress(2);

    // Nothing is read or erased for an image that cannot be programmed into this instrument.
    if (!ImageFitsInstrument()) return status::update::kImageDoesNotFit;
    return status::kOk;
}

int32_t Updater::CaptureSettings() {
    // The usual names are this update's: an unfinished update of another instrument there moves
    // aside first, and so does a settings file that no record explains.
    int32_t r = ClearUsualNames();
    if (r < 0) return r;
    if ((r = KeepUnfinishedSettings()) < 0) return r;
    // Whatever record and settings file this update leaves are its own from here on.
    recordIsNew_ = true;

    if (typeInfo.saveSettings) {
        SetStatus("Saving settings for this " + productName + "...");
        Pump();
        if (typeInfo.needsLogin) {
            const int32_t login = DPLogin(session.get());
            if (login < 0) {
                return Fail(UpdateOutcome::SettingsUnread, login, SettingsNotRetrievedText(caption, productName),
                            kLoginErrorCaption, kTellError);
            }
        }
        const int32_t sv = DPSaveInfo(session.get(), settingsPath.c_str());
        if (sv < 0 && session->captured && sv != status::command::kPartlyDone) {
            // Read but not saved: a problem of this computer (a full disk, a folder in the way),
            // not of the instrument. Going on would lose settings that could be read, so the
            // update stops here in every mode and says why.
            const int error = sv == status::kMissingArgument ? EINVAL : -sv;
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not save the settings to %s (error %d)",
                       settingsPath.c_str(), error);
            return Fail(UpdateOutcome::FilesTrouble, -(status::kSystemErrorBase + error),
                        SettingsNotSavedText(caption, productName, settingsPath, std::strerror(error)),
                        kSettingsErrorCaption, kTellError);
        }
        // A capture whose only gaps are settings the instrument holds no value for read all there
        // was: nothing is lost, and there is nothing to ask. Only an instrument without even its
        // serial number is the new or blank one the question speaks of.
        const bool onlyEmpty = sv == status::command::kPartlyDone && session->notCaptured.none() &&
                               !IsLoggerRow(typeInfo.type);
        const bool serialExpected = InstrumentMaskForRow(typeInfo.type, typeInfo.version, session->deviceInfo.versionNumber)
                                        .has(kInstSerial);
        const bool withoutSerial = serialExpected && !session->settings.settingsMask.has(kInstSerial);
        if (onlyEmpty && !withoutSerial) {
            LogMessage(log.get(), LOG_INFO, kHostTag, "Every setting the %s holds was read; the others hold no value",
                       productName.c_str());
        } else if (sv < 0) {
            // A blank instrument (its name empty) has nothing to lose; any other failure to read
            // would lose the settings that were not read, and only a person may accept that.
            const bool partly = sv == status::command::kPartlyDone;
            const bool blank = sv == status::session::kUninitialized || sv == status::session::kNotApplicable ||
                               onlyEmpty;
            if ((openFileAllowed || factoryMode) && blank) {
                if (!Ask(BlankSettingsQuestion(caption, productName), kSettingsRetrieveErrorCaption))
                    return status::command::kCancelled;
                settingsMissing = true;
            } else if (openFileAllowed || factoryMode || partly) {
                // A capture that broke off saved nothing: all the settings would be lost, not
                // only those it did not reach.
                const std::vector<std::string> unread =
                    partly ? SettingNamesOf(session->notCaptured) : std::vector<std::string>();
                if (!AskLosingSettings(SettingsUnreadQuestion(caption, productName, unread, partly),
                                       kSettingsRetrieveErrorCaption)) {
                    return Fail(UpdateOutcome::Cancelled, status::command::kCancelled,
                                SettingsUnreadStopText(caption, productName), kSettingsRetrieveErrorCaption,
                                kTellInformation);
                }
                // What was read is kept and written back; only what could not be read is lost.
                if (!partly) settingsMissing = true;
            } else {
                return Fail(UpdateOutcome::SettingsUnread, sv, SettingsNotRetrievedText(caption, productName),
                            kSettingsErrorCaption, kTellError);
            }
        }
        // A value the instrument's commands cannot carry would come back changed: it is never
        // written back, and only a person may accept losing it, before anything has changed.
        const std::vector<std::string> notCarried = UncarriableNames(*session);
        if (session->captured && !notCarried.empty() &&
            !AskLosingSettings(SettingsNotCarriedQuestion(caption, productName, notCarried),
                               kSettingsNotCarriedCaption)) {
            return Fail(UpdateOutcome::Cancelled, status::command::kCancelled,
                        SettingsNotCarriedStopText(caption, productName), kSettingsNotCarriedCaption,
                        kTellInformation);
        }
    }
    return StartRecord();
}

// ---------------------------------------------------------------------------------------------
// Replacing the firmware, restarting, restoring: every update ends with these.

int32_t Updater::StartLoader() {
    // Only now, with the settings saved and the record saying the instrument may change: a cut
    // or a stop before here leaves it exactly as it was. What it needs fails nothing: the
    // loader is started either way, and the restore writes the captured values back.
    DPReadyForLoader(session.get());

    DPLogout(session.get(), false);
    SetStatus("Starting the firmware loader...");
    Pump();

    const int32_t lc = BSLConnect(bsl.get(), request_.port.c_str(), typeInfo.bslBaud, true, 3);
    if (lc == status::bsl::kCancelled && !keepGoing) return ToldStopped(true);
    if (lc == status::bsl::kNoLoader && bsl->loaderSilent) {
        // Nothing answered at all: a loose cable or a flat battery, not a broken instrument.
        return Fail(UpdateOutcome::StoppedAnswering, status::bsl::kLoaderError, LoaderSilentText(caption, productName),
                    kLoaderErrorCaption, kTellError);
    }
    if (lc == status::bsl::kNoLoader) {
        return Fail(UpdateOutcome::LoaderFailed, status::bsl::kNoLoader, NoLoaderText(productName), kLoaderErrorCaption,
                    kTellError);
    }
    if (lc < 0) {
        return Fail(UpdateOutcome::LoaderFailed, status::bsl::kLoaderError, LoaderUnreachableText(caption, productName),
                    kLoaderErrorCaption, kTellError);
    }
    AddProgress(2);
    return status::kOk;
}

int32_t Updater::EraseMemory() {
    SetStatus("Erasing firmware memory...");
    Pump();
    const bool extended = typeInfo.extendedAddress != 0;
    int32_t r = BSLEraseINFO(bsl.get(), typeInfo.infoStart, typeInfo.infoSegments, typeInfo.infoSegmentSize, extended);
    if (r < 0) return LoaderFailure(r, kInfoEraseErrorCaption);
    r = BSLEraseFlash(bsl.get(), typeInfo.flashStart, typeInfo.flashEnd, extended);
    if (r < 0) return LoaderFailure(r, kFirmwareEraseErrorCaption);
    return status::kOk;
}

int32_t Updater::UploadImage() {
    SetStatus("Uploading new firmware code...");
    Pump();
    const int32_t r = BSLSendFirmware(bsl.get(), typeInfo.extendedAddress != 0);
    if (r < 0) return LoaderFailure(r, kFirmwareUploadErrorCaption);
    return status::kOk;
}

int32_t Updater::RestartInstrument() {
    // The image is in: a stop asked for during the upload no longer counts.
    keepGoing = true;
    SetStatus("Restarting the " + productName + ", please wait...");
    Pump();
    const int32_t r = BSLSendVectors(bsl.get());
    if (r < 0) return LoaderFailure(r, kFirmwareUploadErrorCaption);
    return status::kOk;
}

int32_t Updater::VerifyFirmware() {
    BSLClose(bsl.get());
    DSDelay(typeInfo.restartDelayMs);
    Pump();
    int32_t cc = status::command::kNothingAnswers;
    for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
        cc = DPConnect(session.get(), request_.port.c_str(), 2, 3, &typeInfo);
        if (cc >= 1) {
            lastInstrument.versionAfter = VersionNumberText(typeInfo.version);
            break;
        }
        const uint32_t waitMs = static_cast<uint32_t>(attempt) * kReconnectStepMs;
        LogMessage(log.get(), LOG_INFO, kHostTag, "Reconnect attempt %d failed (%d); waiting %u ms", attempt + 1,
                   cc, waitMs);
        if (reconnectWait) reconnectWait(waitMs);
    }
    if (cc < 0)
        return Fail(UpdateOutcome::StoppedAnswering, cc, LoaderErrorText(cc, caption, productName),
                    kConnectionErrorCaption, kTellError);
    if (typeInfo.needsLogin && DPLogin(session.get()) < 0)
        TellUser(LoginAfterRestartText(caption, productName), kLoginErrorCaption, kTellError);

    AddProgress(2);
    SetStatus("Checking new firmware...");
    Pump();
    const int32_t r = DPCheckFirmware(session.get(), typeInfo.postInit != 0);
    if (r < 0) {
        return Fail(UpdateOutcome::FirmwareCorrupt, r, FirmwareCorruptText(productName), kFirmwareErrorCaption,
                    kTellError);
    }
    return status::kOk;
}

int32_t Updater::RestoreAndFinish() {
    AddProgress(2);
    SetStatus("Restoring settings...");
    Pump();
    const std::string& newSerial = request_.newSerial;
    if (settingsMissing && !newSerial.empty()) {
        settingsMissing = false;
        HoldSerialNumberOnly(session.get());
    }
    if (typeInfo.saveSettings && !settingsMissing) {
        const int32_t rs =
            DPRestoreInfo(session.get(), settingsPath.c_str(), newSerial.empty() ? nullptr : newSerial.c_str());
        serialBack_ = SerialNumberRestored(*session, rs);
        if (rs < 0) {
            restoreFailed = true;
            notRestored_ = NotRestoredNames(*session);
            // An instrument that stopped answering takes no clock and no erase: the update ends
            // here, saying what is back on it and what is not.
            if (InstrumentStoppedAnswering(rs)) {
                return Fail(UpdateOutcome::StoppedAnswering, rs,
                            RestoreCutShortText(productName, "its settings were being written back",
                                                RestoredNames(*session), notRestored_, settingsPath),
                            kUpdateNotFinishedCaption, kTellError);
            }
            // The settings file's own trouble is told as such; anything else is a restore to
            // finish, told once the update's other steps are done.
            if (IsSettingsFileTrouble(rs))
                for (const std::string& text : RestoreErrorTexts(rs, caption, productName))
                    TellUser(text, kSettingsErrorCaption, kTellError);
        } else {
            AdvanceRecord(UpdateStage::Restored);
        }
    }
    if (typeInfo.setClock) {
        const int32_t clock = DPSetTime(session.get());
        if (InstrumentStoppedAnswering(clock)) {
            return Fail(UpdateOutcome::StoppedAnswering, clock,
                        RestoreCutShortText(productName, "its clock was being set", restoreFailed ? RestoredNames(*session)
                                                                                                   : std::vector<std::string>(),
                                            notRestored_, settingsPath),
                        kUpdateNotFinishedCaption, kTellError);
        }
    }
    AddProgress(2);

    const bool keepData = request_.keepData || (haveRecord_ && record_.keepData);
    if (typeInfo.eraseData && !keepData) {
        SetStatus("Erasing old data...");
        Pump();
        const int32_t r = DPEraseData(session.get());
        if (r < 0) {
            return Fail(UpdateOutcome::DataEraseFailed, r, DataEraseFailedText(r, caption, productName),
                        kDataEraseErrorCaption, kTellError);
        }
    }
    if (restoreFailed) {
        // The settings are still only in the file, and the record stays at "verified": the
        // update is not done, says so, and the next run writes back only the settings.
        LogMessage(log.get(), LOG_ERROR, kHostTag, "The settings are not all back; %s and %s stay for the next run",
                   settingsPath.c_str(), recordPath.c_str());
        return Fail(UpdateOutcome::RestoreUnfinished, status::update::kRestoreUnfinished,
                    RestoreUnfinishedText(caption, productName, notRestored_, settingsPath), kUpdateNotFinishedCaption,
                    kTellError);
    }

    const std::string& adc = session->settings.adc;
    if (adc.empty() || adc.find("50.98") != std::string::npos) typeInfo.calibrationReminder = 1;

    DPLogout(session.get(), true);
    return status::kOk;
}

// ---------------------------------------------------------------------------------------------
// Interrupted updates

bool Updater::SettingsFileWithoutRecord(const std::vector<FoundRecord>& records, int row, FoundRecord* found) {
    const std::string name = FileNameOf(settingsPath);
    for (const FoundRecord& f : records)
        if (f.status > 0 && f.record.settingsFile == name) return false;
    UpdateRecord r;
    if (RecordFromSettingsFile(settingsPath, row, &r) < 0) return false;
    // Finished, if it is finished, with the carried image.
    r.imageName = bsl->imageName;
    r.imageType = bsl->imageType;
    r.imageVersion = targetVersion;
    r.started = DSSystemTime();
    found->path.clear();
    found->record = r;
    found->status = status::kOk;
    found->withoutRecord = true;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Found the settings file %s without its update record (%s)",
               settingsPath.c_str(), RecordDescription(r).c_str());
    return true;
}

int32_t Updater::LookForUnfinishedUpdate(const Found& found, bool* finishing) {
    *finishing = false;
    std::vector<FoundRecord> records = FindUpdateRecords(workFolder, RecordReadPauser());
    // An update that was done but stopped before its files were gone: they are only removed.
    CloseFinishedUpdates(&records);
    // A record that could not be read may be this instrument's: whose update it is cannot be
    // decided without it, and nothing may be moved aside or discarded on its account.
    for (const FoundRecord& f : records) {
        if (!RecordUnreadable(f.status)) continue;
        foundInLoader_ = found.inLoader;
        return RecordUnreadableFailure(f.path, f.reason);
    }
    FoundRecord orphan;
    if (SettingsFileWithoutRecord(records, found.inLoader ? bsl->imageType : typeInfo.type, &orphan))
        records.push_back(orphan);
    for (const FoundRecord& f : records)
        if (f.status < 0)
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Update record %s could not be used (%d): %s",
                       f.path.c_str(), f.status, f.reason.c_str());
    bool any = false;
    for (const FoundRecord& f : records) any = any || f.status > 0;
    if (!any) return status::kOk;

    InstrumentSeen seen;
    seen.inLoader = found.inLoader;
    if (!found.inLoader) {
        seen.typeIndex = typeInfo.type;
        seen.version = typeInfo.version;
        bool familyHasRecord = false;
        for (const FoundRecord& f : records)
            familyHasRecord = familyHasRecord || (f.status > 0 && f.record.typeIndex == typeInfo.type);
        if (!familyHasRecord) return status::kOk;
        // Whose instrument this is decides whose settings it gets.
        if (typeInfo.needsLogin && DPLogin(session.get()) < 0) {
            return Fail(UpdateOutcome::SettingsUnread, status::session::kLoginRefused,
                        SettingsNotRetrievedText(caption, productName), kLoginErrorCaption, kTellError);
        }
        std::string serial;
        const int32_t r = DPReadSerialNumber(session.get(), &serial);
        // A serial number the update erased may not read at all: then, as without one, only the
        // operator can say whose instrument this is.
        if (r < 0 && r != status::session::kNotApplicable) {
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not read the serial number (%d); asking whose it is", r);
            serial.clear();
        }
        seen.serialNumber = serial;
    }

    ResumeMatch match = MatchUnfinishedUpdates(records, seen);
    std::size_t chosen = 0;
    switch (match.decision) {
        case ResumeDecision::None:
            return status::kOk;
        case ResumeDecision::Discard: {
            const FoundRecord& f = records[match.candidates[0]];
            // The instrument still holds everything the record saved: a new capture is as good.
            LogMessage(log.get(), LOG_INFO, kHostTag,
                       "Update record %s: the loader was never started, so %s was not changed; starting anew",
                       f.path.c_str(), RecordDescription(f.record).c_str());
            // The record goes last, so that it never names a file that is gone while it stays.
            if (RemoveUpdateFile(JoinPath(workFolder, f.record.settingsFile), faulthook::FileFault::RemoveSettings))
                RemoveUpdateFile(f.path, faulthook::FileFault::RemoveRecord);
            return status::kOk;
        }
        case ResumeDecision::Finish:
            chosen = match.candidates[0];
            break;
        case ResumeDecision::Choose: {
            const int32_t r = ChooseRecord(records, match.candidates, found.inLoader, &chosen);
            if (r < 0) return r;
            if (chosen == kNoRecordChosen) return status::kOk;  // updated as a new instrument
            break;
        }
    }
    *finishing = true;
    return FinishUnfinishedUpdate(records[chosen], found.inLoader);
}

int32_t Updater::ChooseRecord(const std::vector<FoundRecord>& records, const std::vector<std::size_t>& candidates,
                              bool inLoader, std::size_t* chosen) {
    *chosen = kNoRecordChosen;
    std::vector<std::string> choices;
    for (std::size_t i : candidates) {
        const FoundRecord& f = records[i];
        choices.push_back(f.withoutRecord ? OrphanSettingsChoice(f.record)
                                          : UnfinishedUpdateChoice(f.record, FileNameOf(f.path)));
    }

    auto named = [&](const std::string& what, auto matches) -> int32_t {
        for (std::size_t i : candidates)
            if (matches(records[i])) {
                *chosen = i;
                LogMessage(log.get(), LOG_INFO, kHostTag, "Finishing the update of %s as asked", what.c_str());
                return status::kOk;
            }
        return Fail(UpdateOutcome::Cancelled, status::command::kCancelled, NamedUpdateNotFoundText(productName, what),
                    kUnfinishedUpdatesCaption, kTellError);
    };
    if (!request_.finishSerial.empty())
        return named(SerialNumberNamed(request_.finishSerial),
                     [&](const FoundRecord& f) { return f.record.serialNumber == request_.finishSerial; });
    if (!request_.finishRecord.empty())
        return named(RecordFileNamed(request_.finishRecord), [&](const FoundRecord& f) {
            return FileNameOf(f.path) == FileNameOf(request_.finishRecord);
        });

    const std::string text = UnfinishedUpdatesQuestion(caption, productName, workFolder, PortText(), inLoader, choices);
    choices.push_back(inLoader ? kNoneOfTheseInLoader : kNoneOfThese);
    int pick = -1;
    {
        const OperatorWait wait(this);
        if (op) pick = op->Choose(text, kUnfinishedUpdatesCaption, choices);
    }
    LogMessage(log.get(), LOG_DETAIL, kHostTag, "Asked \"Unfinished Updates\": %d", pick);
    if (pick >= 0 && static_cast<std::size_t>(pick) < candidates.size()) {
        *chosen = candidates[static_cast<std::size_t>(pick)];
        return status::kOk;
    }
    if (pick >= 0 && !inLoader) {
        LogMessage(log.get(), LOG_INFO, kHostTag,
                   "None of the unfinished updates is this instrument's; updating it anew");
        return status::kOk;
    }
    if (pick >= 0) {
        return Fail(UpdateOutcome::Cancelled, status::command::kCancelled, LoaderLeftAloneText(caption, productName),
                    kUnfinishedUpdatesCaption, kTellInformation);
    }
    // A settings file found without its record can be named only by its serial number.
    std::vector<std::string> finishArguments;
    for (std::size_t i : candidates) {
        const UpdateRecord& r = records[i].record;
        if (records[i].withoutRecord && r.serialNumber.empty()) continue;
        finishArguments.push_back(FinishArgumentText(r.serialNumber, FileNameOf(records[i].path)));
    }
    return Fail(UpdateOutcome::Cancelled, status::command::kCancelled,
                HowToFinishText(caption, productName, finishArguments), kUnfinishedUpdatesCaption, kTellInformation);
}

int32_t Updater::FinishUnfinishedUpdate(const FoundRecord& found, bool inLoader) {
    if (found.withoutRecord) {
        // The damaged record, if any, is kept; the made-up one takes the usual name, so that a
        // cut from here on is finished like any other.
        const int32_t cleared = ClearUsualNames();
        if (cleared < 0) return cleared;
        const int32_t w = WriteUpdateRecord(recordPath, found.record);
        if (w < 0) {
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not write the update record %s (%d): %s",
                       recordPath.c_str(), w, SystemErrorText(w).c_str());
            return Fail(UpdateOutcome::FilesTrouble, status::update::kRecordNotWritten,
                        RecordNotWrittenText(caption, productName, recordPath, SystemErrorText(w), false),
                        kSettingsErrorCaption, kTellError);
        }
    }
    record_ = found.record;
    if (!found.withoutRecord) recordPath = found.path;
    // The port it waits on from now is this one, so that a window on this port shows it waiting
    // even when this run ends before the record's next stage.
    record_.port = PortDevicePath(request_.port);
    if (record_.port != found.record.port) {
        const int32_t w = WriteUpdateRecord(recordPath, record_);
        if (w < 0)
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not note the port in the update record %s: %s",
                       recordPath.c_str(), SystemErrorText(w).c_str());
    }
    settingsPath = JoinPath(workFolder, record_.settingsFile);
    haveRecord_ = true;
    recordIsNew_ = false;
    finishedInterrupted = true;
    const char* recordedFamily = InstrumentTypeDisplayName(record_.typeIndex);
    lastInstrument.family = recordedFamily ? recordedFamily : record_.family;
    lastInstrument.serialNumber = record_.serialNumber;
    lastInstrument.versionBefore = VersionNumberText(record_.versionBefore);
    const std::string who = RecordDescription(record_);
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Finishing the interrupted update of %s (%s, stage %s)", who.c_str(),
               recordPath.c_str(), UpdateStageName(record_.stage));
    // Said and logged, not asked: nothing waits for the operator to press OK.
    SetStatus("Finishing the interrupted update of " + ShownText(who) + "...");
    if (request_.newSerial.empty()) request_.newSerial = record_.newSerial;

    if (inLoader) SetInstrumentType(record_.typeIndex, kVersionUnknown, &typeInfo);
    if (!ImageSuitsRecord()) return status::update::kWrongFamily;
    int32_t r = LoadRecordedSettings();
    if (r < 0) return r;
    BeginHistoryEntry();

    InstrumentNow now;
    now.inLoader = inLoader;
    if (!inLoader) {
        now.typeIndex = typeInfo.type;
        now.version = typeInfo.version;
        // Its code is asked for only when it runs the version this update loads.
        now.codeGood = RunsImageVersion(now, bsl->imageType, targetVersion) &&
                       DPCheckFirmware(session.get(), typeInfo.postInit != 0) > 0;
    }
    const UpdateStep from = ResumeStep(now, bsl->imageType, targetVersion);
    LogMessage(log.get(), LOG_INFO, kHostTag, "Resuming the update at the step \"%s\"", UpdateStepName(from));
    if (from == UpdateStep::Restore) {
        // The new program already answers with good code: its check is the one just made.
        EnterStep(UpdateStepOf(UpdateStep::Verify));
        LogMessage(log.get(), LOG_INFO, kHostTag, "The %s already runs %s with good code; restoring its settings",
                   productName.c_str(), typeInfo.versionText);
        lastInstrument.versionAfter = VersionNumberText(typeInfo.version);
        if (typeInfo.needsLogin) DPLogin(session.get());
        AdvanceRecord(UpdateStage::Verified);
        return RunSteps(UpdateStep::Restore);
    }
    if (!inLoader && typeInfo.checkBattery) {
        const int32_t battery = CheckBattery();
        if (battery < 0) return battery;
    }
    if (!ImageFitsInstrument()) return status::update::kImageDoesNotFit;
    if (StopAsked()) return ToldStopped(false);
    return RunSteps(UpdateStep::StartLoader);
}

bool Updater::ImageSuitsRecord() {
    if (record_.imageType == bsl->imageType) return true;
    if (factoryMode)
        return Ask(OtherImageQuestion(caption, productName, record_, bsl->imageName), kWrongFirmwareCaption);
    Fail(UpdateOutcome::Refused, status::update::kWrongFamily,
         OtherImageText(caption, productName, record_, bsl->imageName), kWrongFirmwareCaption, kTellError);
    return false;
}

// The settings of an interrupted update come from its file alone, and only from the very file the
// record describes: a file cut short, edited or swapped would restore settings that are partly or
// wholly someone else's, and it is then never restored partially and never deleted.
int32_t Updater::LoadRecordedSettings() {
    if (!record_.settingsSaved) {
        settingsMissing = true;
        LogMessage(log.get(), LOG_INFO, kHostTag, "The interrupted update had no settings to restore");
        return status::kOk;
    }
    std::string problem;
    uint64_t size = 0;
    uint32_t checksum = 0;
    int32_t r = SettingsFileFingerprint(settingsPath, &size, &checksum);
    if (r == status::session::kSettingsFileMissing) {
        problem = kRecordedSettingsMissing;
    } else if (r < 0) {
        problem = RecordedSettingsUnreadable(r);
    } else if (size != record_.settingsSize || checksum != record_.settingsChecksum) {
        problem = kRecordedSettingsChanged;
    } else {
        session->typeIndex = static_cast<int8_t>(record_.typeIndex);
        session->typeInfo = typeInfo;
        r = DPLoadInfo(session.get(), settingsPath.c_str());
        uint32_t mask = 0;
        if (r >= 0) SettingsFileMask(record_.typeIndex, settingsPath.c_str(), &mask);
        if (r < 0)
            problem = RecordedSettingsUnreadable(r);
        else if (mask != record_.settingsMask)
            problem = kRecordedSettingsIncomplete;
    }
    if (problem.empty()) return status::kOk;
    ClearSessionSettings(session.get());
    LogMessage(log.get(), LOG_ERROR, kHostTag, "The settings file %s of the interrupted update %s",
               settingsPath.c_str(), problem.c_str());
    return Fail(UpdateOutcome::FilesTrouble, status::update::kSettingsFileUnusable,
                RecordedSettingsUnusableText(caption, productName, RecordDescription(record_), settingsPath, problem),
                kSettingsErrorCaption, kTellError);
}

// An instrument waiting in its loader with no record of how it got there: the update resumes at
// the loader, as it always has, but only with the settings file at hand.
int32_t Updater::ResumeLoaderWithoutRecord() {
    LogMessage(log.get(), LOG_INFO, kHostTag, "No record of an interrupted update; resuming with %s",
               settingsPath.c_str());
    SetInstrumentType(bsl->imageType, kVersionUnknown, &typeInfo);
    session->typeIndex = typeInfo.type;
    session->typeInfo = typeInfo;
    if (!ImageFitsInstrument()) return status::update::kImageDoesNotFit;
    if (typeInfo.saveSettings) {
        const int32_t r = DPLoadInfo(session.get(), settingsPath.c_str());
        if (r < 0) {
            ClearSessionSettings(session.get());
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Resuming from the loader without settings: %d (%s)", r,
                       settingsPath.c_str());
            if (!factoryMode) {
                return Fail(UpdateOutcome::FilesTrouble, status::update::kSettingsFileUnusable,
                            LoaderWithoutSettingsText(r, productName, settingsPath), kSettingsErrorCaption, kTellError);
            }
            if (!Ask(LoaderWithoutSettingsQuestion(r, productName, settingsPath), kSettingsRetrieveErrorCaption))
                return status::command::kCancelled;
            settingsMissing = true;
            // The file that could not be used stays for a person to look at; this update's own
            // files take the usual names.
            const int32_t kept = KeepUnfinishedSettings();
            if (kept < 0) return kept;
        }
    }
    // A record at the usual name that could not be read is kept, not overwritten.
    int32_t r = ClearUsualNames();
    if (r < 0) return r;
    r = StartRecord();
    if (r < 0) return r;
    return RunSteps(UpdateStep::StartLoader);
}

// ---------------------------------------------------------------------------------------------
// The record

int32_t Updater::StartRecord() {
    UpdateRecord r;
    r.stage = UpdateStage::SettingsSaved;
    r.typeIndex = typeInfo.type;
    const char* code = InstrumentTypeCode(typeInfo.type);
    r.family = code ? code : "";
    CapturedIdentity(&r.serialNumber, &r.name);
    r.versionBefore = typeInfo.version;
    lastInstrument.serialNumber = r.serialNumber;
    r.imageName = bsl->imageName;
    r.imageType = bsl->imageType;
    r.imageVersion = targetVersion;
    r.settingsFile = FileNameOf(settingsPath);
    r.settingsSaved = typeInfo.saveSettings && !settingsMissing && session->captured;
    if (r.settingsSaved) {
        int32_t f = SettingsFileFingerprint(settingsPath, &r.settingsSize, &r.settingsChecksum);
        if (f > 0) f = SettingsFileMask(typeInfo.type, settingsPath.c_str(), &r.settingsMask);
        if (f < 0) {
            return Fail(UpdateOutcome::FilesTrouble, f, SettingsNotReadBackText(caption, productName, settingsPath, f),
                        kSettingsErrorCaption, kTellError);
        }
    }
    r.newSerial = request_.newSerial;
    r.keepData = request_.keepData;
    r.started = DSSystemTime();
    r.port = PortDevicePath(request_.port);
    record_ = r;
    const int32_t w = WriteUpdateRecord(recordPath, record_);
    if (w < 0) {
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not write the update record %s (%d): %s", recordPath.c_str(), w,
                   SystemErrorText(w).c_str());
        return Fail(UpdateOutcome::FilesTrouble, status::update::kRecordNotWritten,
                    RecordNotWrittenText(caption, productName, recordPath, std::strerror(-w), true),
                    kSettingsErrorCaption, kTellError);
    }
    haveRecord_ = true;
    LogMessage(log.get(), LOG_INFO, kHostTag, "Recorded the update of %s in %s", RecordDescription(record_).c_str(),
               recordPath.c_str());
    BeginHistoryEntry();
    return status::kOk;
}

void Updater::CapturedIdentity(std::string* serialNumber, std::string* name) const {
    *serialNumber = session->settings.serialNumber;
    *name = session->settings.name;
    if (IsLoggerRow(typeInfo.type)) {
        *serialNumber = session->deviceInfo.serialNumber;
        *name = session->deviceInfo.deviceName;
    } else if (typeInfo.type == kTypeDigitalSensor) {
        *serialNumber = session->sdiLink.serialNumber;
    }
}

int32_t Updater::AdvanceRecord(UpdateStage stage, bool* written) {
    if (written) *written = false;
    if (!haveRecord_ || stage <= record_.stage) return status::kOk;
    if (faulthook::On(faulthook::Fault::RecordForgetsStage)) return status::kOk;
    const UpdateStage before = record_.stage;
    record_.stage = stage;
    const int32_t w = WriteUpdateRecord(recordPath, record_);
    if (w >= 0) {
        LogMessage(log.get(), LOG_DETAIL, kHostTag, "Update record: %s", UpdateStageName(stage));
        if (written) *written = true;
        return status::kOk;
    }
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not write stage %s to the update record %s (%d): %s",
               UpdateStageName(stage), recordPath.c_str(), w, SystemErrorText(w).c_str());
    if (!StageMayHaveChangedInstrument(before) && StageMayHaveChangedInstrument(stage)) {
        // A record that still says nothing changed would let a later run start anew and lose
        // the settings: better not to start the loader at all.
        record_.stage = before;
        return Fail(UpdateOutcome::FilesTrouble, status::update::kRecordNotWritten,
                    RecordNotWrittenText(caption, productName, recordPath, std::strerror(-w), false),
                    kSettingsErrorCaption, kTellError);
    }
    // A later stage that could not be written leaves an earlier one on disk: a rerun then does
    // a little more than it needs to, never less.
    return status::kOk;
}

bool Updater::RemoveUpdateFile(const std::string& path, faulthook::FileFault fault, std::vector<std::string>* left) {
    const std::string why = RemoveRegularFile(path, fault);
    if (why.empty()) return true;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not remove %s: %s", path.c_str(), why.c_str());
    if (left) left->push_back(path + " (" + why + ")");
    return false;
}

void Updater::RemoveRecordAndSettings() {
    // The record goes last: while it stays, the settings file it names is there too.
    const bool settingsGone = RemoveUpdateFile(settingsPath, faulthook::FileFault::RemoveSettings);
    if (haveRecord_ && settingsGone) RemoveUpdateFile(recordPath, faulthook::FileFault::RemoveRecord);
    haveRecord_ = false;
}

void Updater::RemoveFinishedUpdateFiles() {
    std::vector<std::string> left;
    bool nextRunRemoves = true;
    bool finished = false;
    if (haveRecord_) AdvanceRecord(UpdateStage::Finished, &finished);
    if (!haveRecord_ || finished) {
        // The record says the update is done: whatever stops the program between the two
        // removals, the next run sees a finished update and only removes what is left of it.
        const bool settingsGone = RemoveUpdateFile(settingsPath, faulthook::FileFault::RemoveSettings, &left);
        faulthook::Reach(faulthook::DeathPoint::BetweenLastDeletions);
        // A settings file that stays keeps its record, which tells the next run whose it is.
        if (haveRecord_ && settingsGone)
            RemoveUpdateFile(recordPath, faulthook::FileFault::RemoveRecord, &left);
        else if (haveRecord_)
            left.push_back(recordPath);
    } else if (RemoveUpdateFile(recordPath, faulthook::FileFault::RemoveRecord, &left)) {
        // The record still says the update is under way: it goes first, so that it never stays
        // without the settings it would finish the update with.
        RemoveUpdateFile(settingsPath, faulthook::FileFault::RemoveSettings, &left);
    } else {
        // It stays, and so does the settings file it would finish the update with.
        nextRunRemoves = false;
        left.push_back(settingsPath);
    }
    haveRecord_ = false;
    if (left.empty()) return;
    TellUser(FilesLeftText(productName, left, nextRunRemoves), kFilesLeftCaption, kTellWarning);
}

std::function<void(uint32_t)> Updater::RecordReadPauser() {
    return [this](uint32_t ms) {
        LogMessage(log.get(), LOG_ERROR, kHostTag, "An update record could not be read; reading it again in %u ms", ms);
        DSDelay(ms);
    };
}

int32_t Updater::RecordUnreadableFailure(const std::string& path, const std::string& reason) {
    LogMessage(log.get(), LOG_ERROR, kHostTag, "The update record %s could not be read, even when tried again: %s",
               path.c_str(), reason.c_str());
    return Fail(UpdateOutcome::FilesTrouble, status::update::kRecordUnreadable,
                RecordUnreadableText(caption, productName, path, reason), kSettingsErrorCaption, kTellError);
}

void Updater::CleanUpWorkFolder() {
    // Only with the folder's lock: no other updater is writing there now.
    if (!folderLock_.Held()) return;
    for (const LeftoverFile& f : RemoveLeftoverFiles(workFolder)) {
        const char* what = f.probe ? "probe" : "temporary file";
        if (f.error.empty())
            LogMessage(log.get(), LOG_INFO, kHostTag, "Removed the %s %s that an earlier run left", what, f.path.c_str());
        else
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not remove the %s %s that an earlier run left: %s", what,
                       f.path.c_str(), f.error.c_str());
    }
}

void Updater::CloseFinishedUpdates(std::vector<FoundRecord>* records) {
    for (auto it = records->begin(); it != records->end();) {
        const FoundRecord& f = *it;
        if (f.status <= 0 || f.withoutRecord || !StageIsFinished(f.record.stage)) {
            ++it;
            continue;
        }
        const std::string settings = JoinPath(workFolder, f.record.settingsFile);
        bool settingsGone = true;
        uint64_t size = 0;
        uint32_t checksum = 0;
        const int32_t fingerprint = SettingsFileFingerprint(settings, &size, &checksum);
        if (fingerprint > 0 && f.record.settingsSaved && size == f.record.settingsSize &&
            checksum == f.record.settingsChecksum) {
            settingsGone = RemoveUpdateFile(settings, faulthook::FileFault::RemoveSettings);
        } else if (fingerprint != status::session::kSettingsFileMissing) {
            // Not the file the finished update kept: it is left where it is, for what it is.
            LogMessage(log.get(), LOG_ERROR, kHostTag, "%s is not the settings file of the finished update %s; left as it is",
                       settings.c_str(), f.path.c_str());
        }
        if (settingsGone && RemoveUpdateFile(f.path, faulthook::FileFault::RemoveRecord)) {
            LogMessage(log.get(), LOG_INFO, kHostTag, "The update of %s had finished; removed its record %s",
                       RecordDescription(f.record).c_str(), f.path.c_str());
            it = records->erase(it);
        } else {
            ++it;
        }
    }
}

int32_t Updater::MoveRecordAside(const std::string& path, const UpdateRecord& record) {
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string tag = KeptRecordTag(record, attempt);
        const std::string settingsName = productName + ".settings." + tag + ".txt";
        const std::string newRecordPath = JoinPath(workFolder, productName + ".update." + tag + ".txt");
        const std::string newSettingsPath = JoinPath(workFolder, settingsName);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(FileSystemPath(newRecordPath), ec)) ||
            std::filesystem::exists(std::filesystem::symlink_status(FileSystemPath(newSettingsPath), ec)))
            continue;
        const std::string oldSettingsPath = JoinPath(workFolder, record.settingsFile);
        UpdateRecord moved = record;
        moved.settingsFile = settingsName;
        // The settings file first, then the record that names it under its new name; the old
        // record goes last, so at every moment some record leads to the settings.
        if (record.settingsSaved && std::rename(oldSettingsPath.c_str(), newSettingsPath.c_str()) != 0) {
            const int error = errno;
            if (error != ENOENT) {
                LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not move %s to %s: %s", oldSettingsPath.c_str(),
                           newSettingsPath.c_str(), std::strerror(error));
                return -(status::kSystemErrorBase + error);
            }
        }
        MakePrivate(newSettingsPath);
        int32_t w = WriteUpdateRecord(newRecordPath, moved);
        if (w < 0) {
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not write the update record %s: %s", newRecordPath.c_str(),
                       SystemErrorText(w).c_str());
            if (record.settingsSaved && std::rename(newSettingsPath.c_str(), oldSettingsPath.c_str()) != 0)
                LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not move %s back to %s: %s", newSettingsPath.c_str(),
                           oldSettingsPath.c_str(), std::strerror(errno));
            return w;
        }
        // Left in place it is replaced by this update's own record.
        RemoveUpdateFile(path, faulthook::FileFault::RemoveRecord);
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Kept the unfinished update of %s as %s",
                   RecordDescription(record).c_str(), newRecordPath.c_str());
        TellUser(OtherUpdateKeptText(caption, RecordDescription(record), newRecordPath, newSettingsPath),
                 kSettingsFileKeptCaption, kTellInformation);
        return status::kOk;
    }
    return -(status::kSystemErrorBase + EEXIST);
}

int32_t Updater::ClearUsualNames() {
    UpdateRecord occupant;
    std::string reason;
    const int32_t r = ReadUpdateRecordPatiently(recordPath, &occupant, &reason, RecordReadPauser());
    if (r == status::session::kSettingsFileMissing) return status::kOk;
    // Nothing is moved aside on account of a record that could not be read.
    if (RecordUnreadable(r)) return RecordUnreadableFailure(recordPath, reason);
    // A finished update's record holds nothing to keep: this update's own replaces it.
    if (r > 0 && StageIsFinished(occupant.stage)) return status::kOk;
    int32_t moved;
    if (r > 0) {
        moved = MoveRecordAside(recordPath, occupant);
    } else {
        // A damaged record is kept for a person to look at, under a dated name.
        std::string kept;
        moved = KeepUnfinishedSettingsFile(recordPath, DSSystemTime(), &kept);
        if (moved >= 0) {
            MakePrivate(kept);
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Kept the damaged update record %s (%s) as %s",
                       recordPath.c_str(), reason.c_str(), kept.c_str());
        }
    }
    if (moved >= 0) return status::kOk;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not keep the update record %s aside (%d): %s", recordPath.c_str(),
               moved, SystemErrorText(moved).c_str());
    return Fail(UpdateOutcome::FilesTrouble, moved, RecordNotKeptText(caption, recordPath, moved),
                kSettingsErrorCaption, kTellError);
}

int32_t Updater::CheckBattery() {
    int32_t percent = -1;
    if (DPCheckBattery(session.get(), &percent) > 0 && percent < kLowestBatteryPercent)
        return Fail(UpdateOutcome::Refused, status::update::kBatteryTooLow, BatteryTooLowText(), kBatteryTooLowCaption,
                    kTellError);
    return status::kOk;
}

bool Updater::CheckHardwareRevision() {
    char read = '\0';
    std::string revision;
    if (DPReadHardwareRevision(session.get(), &read) > 0 && read) revision.assign(1, read);
    if (revision.size() == 1 && revision[0] == kHardwareRevision) return true;
    Fail(UpdateOutcome::Refused, status::session::kNotSupported,
         HardwareRevisionText(productName, revision, kHardwareRevision), kWrongHardwareCaption, kTellError);
    return false;
}

bool Updater::CheckVersionRange() {
    if (!typeInfo.checkVersionRange) return true;
    std::string text;
    if (typeInfo.version > typeInfo.maxVersion)
        text = VersionTooNewText(caption, productName, typeInfo.version, typeInfo.maxVersion);
    else if (typeInfo.version < typeInfo.minVersion)
        text = VersionTooOldText(caption, productName, typeInfo.version, typeInfo.minVersion);
    else
        return true;
    if (openFileAllowed || factoryMode) return Ask(ForceUpdateQuestion(text), kWrongVersionCaption);
    Fail(UpdateOutcome::Refused, status::session::kNotSupported, text, kWrongVersionCaption, kTellError);
    return false;
}

bool Updater::ImageFitsInstrument() {
    const ImageFit fit = CheckImageFits(*bsl, typeInfo);
    if (fit.status > 0) return true;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Firmware image %s does not fit a %s: %s", bsl->imageName,
               typeInfo.displayName, fit.reason.c_str());
    Fail(UpdateOutcome::Refused, status::update::kImageDoesNotFit,
         ImageDoesNotFitText(bsl->imageName, productName, fit.reason), kImageErrorCaption, kTellError);
    return false;
}

int32_t Updater::KeepUnfinishedSettings() {
    std::string kept;
    const int32_t r = KeepUnfinishedSettingsFile(settingsPath, DSSystemTime(), &kept);
    if (r == 0) return status::kOk;
    if (r < 0) {
        LogMessage(log.get(), LOG_ERROR, kHostTag,
                   "Could not keep the settings file of an unfinished update %s (error %d): %s",
                   settingsPath.c_str(), r, SystemErrorText(r).c_str());
        return Fail(UpdateOutcome::FilesTrouble, r, SettingsFileNotKeptText(caption, productName, settingsPath, r),
                    kSettingsErrorCaption, kTellError);
    }
    keptSettingsPath = kept;
    MakePrivate(kept);
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Kept the settings file of an unfinished update as %s",
               kept.c_str());
    TellUser(SettingsFileKeptText(caption, productName, kept), kSettingsFileKeptCaption, kTellInformation);
    return status::kOk;
}

// ---------------------------------------------------------------------------------------------
// The update history and its settings archive

void Updater::BeginHistoryEntry() {
    if (history->Begun()) return;
    ArchiveEntry entry;
    entry.family = lastInstrument.family;
    entry.serialNumber = lastInstrument.serialNumber;
    if (haveRecord_) entry.name = record_.name;
    // The settings as the update keeps them: the very text of its settings file.
    if (haveRecord_ && record_.settingsSaved && ReadSettingsFileText(settingsPath, &entry.settings) < 0)
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not read %s for the update history", settingsPath.c_str());
    entry.firmwareBefore = lastInstrument.versionBefore;
    entry.station = HostName();
    entry.port = PortDevicePath(request_.port);
    entry.logFile = errorsPath;
    history->Begin(std::move(entry));
}

void Updater::EndHistoryEntry(int32_t result) {
    // An update that ended before it kept any settings is written too, once it knows the
    // instrument: a refusal is part of an instrument's history.
    if (!history->Begun() && !lastInstrument.family.empty()) BeginHistoryEntry();
    const UpdateOutcome outcome = result >= 0 ? UpdateOutcome::Updated : lastOutcome;
    if (!faulthook::On(faulthook::Fault::HistoryForgetsEnd))
        history->End(EventOutcomeOf(outcome, lastState), result >= 0 ? "" : UpdateOutcomeName(outcome),
                     lastInstrument.versionAfter);
    const std::string why = history->TakeTrouble();
    if (!why.empty()) TellUser(HistoryNotWrittenText(history->Where(), why), kHistoryCaption, kTellWarning);
}

int32_t Updater::RestoreFails(int32_t code, const std::string& text, int kind) {
    failure_.set = true;
    failure_.outcome = UpdateOutcome::Refused;
    failure_.text = text;
    failure_.caption = kRestoreSettingsCaption;
    failure_.kind = kind;
    return code;
}

int32_t Updater::RestoreArchivedSettings(const SettingsRestoreRequest& request) {
    if (workFolderError) {
        ReportWorkFolderError();
        return status::update::kWorkFolderUnusable;
    }
    request_ = UpdateRequest{};
    request_.port = request.port;
    request_.portDescription = request.portDescription;
    busy = true;
    keepGoing = true;
    step_ = UpdateStep::Connect;
    if (op) op->Busy(true);
    SetProgress(0);
    failure_ = Failure{};
    lastInstrument = InstrumentReport{};
    lastFailureCaption.clear();
    lastSuccessText.clear();
    lastNextStep.clear();
    lastState = InstrumentState::Unchanged;
    ClearSessionSettings(session.get());
    typeInfo = InstrumentTypeInfo{};
    session->confirmTransfers = true;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Writing archived settings back to the instrument on %s",
               request.port.c_str());

    int32_t result = TakeLocks();
    if (result > 0) {
        CleanUpWorkFolder();
        result = RestoreFromArchive(request);
    }
    DPLogout(session.get(), result > 0);
    if (result < 0) {
        SetStatus("");
        SetProgress(0);
        lastFailureCaption = failure_.caption;
        if (failure_.set) TellUser(failure_.text, failure_.caption, failure_.kind);
    } else {
        SetProgress(100);
        SetStatus(lastSuccessText);
        LogMessage(log.get(), LOG_ERROR, kHostTag, "%s", lastSuccessText.c_str());
    }
    portLock_.Release();
    folderLock_.Release();
    busy = false;
    if (op) op->Busy(false);
    return result;
}

int32_t Updater::RestoreFromArchive(const SettingsRestoreRequest& request) {
    SetStatus("Connecting to " + productName + "...");
    Pump();
    Found found;
    int32_t r = ConnectStage(&found);
    if (r < 0) return r;
    if (found.inLoader) return RestoreFails(status::bsl::kNoLoader, RestoreInLoaderText(productName));
    const std::string family = typeInfo.displayName;
    if (!typeInfo.saveSettings) return RestoreFails(status::session::kNotApplicable, RestoreNoSettingsText(family));
    if (typeInfo.needsLogin && DPLogin(session.get()) < 0)
        return RestoreFails(status::session::kLoginRefused, RestoreLoginRefusedText(family));
    // Whose settings it gets is decided by its own serial number, read now.
    std::string serial;
    r = DPReadSerialNumber(session.get(), &serial);
    if (r < 0 && r != status::session::kNotApplicable)
        return RestoreFails(r, RestoreSerialUnreadText(family));
    lastInstrument.serialNumber = serial;

    SetStatus("Reading the update history...");
    Pump();
    ArchiveEntry entry;
    r = ChooseArchivedSettings(request, serial, &entry);
    if (r < 0) return r;
    const std::string who = InstrumentWhoText(family, serial, entry.name);
    const std::string archived = ArchivedSettingsText(entry.startedAt, entry.firmwareBefore, entry.station);
    if (!Ask(RestoreArchivedQuestion(who, archived), kRestoreSettingsCaption))
        return RestoreFails(status::command::kCancelled, RestoreCancelledText(family), kTellInformation);

    // The archived text is read as the settings file it was: its digest, its family and its serial
    // number are checked before anything is written. The file holds secrets: it is written as the
    // update's own files are, for its owner alone.
    const std::string path = JoinPath(workFolder, productName + ".archived-settings.txt");
    const AtomicWriteResult written = WriteFileAtomically(path, entry.settings);
    if (written.error) {
        return RestoreFails(-(status::kSystemErrorBase + written.error),
                            RestoreFilesTroubleText(path, std::strerror(written.error)));
    }
    session->typeIndex = static_cast<int8_t>(typeInfo.type);
    session->typeInfo = typeInfo;
    r = DPLoadInfo(session.get(), path.c_str());
    std::string heldSerial, heldName;
    if (r >= 0) CapturedIdentity(&heldSerial, &heldName);
    if (r < 0 || heldSerial != serial) {
        RemoveUpdateFile(path, faulthook::FileFault::RemoveSettings);
        ClearSessionSettings(session.get());
        if (r < 0) return RestoreFails(r, ArchivedSettingsUnusableText(archived, RecordedSettingsUnreadable(r)));
        LogMessage(log.get(), LOG_ERROR, kHostTag, "The archived settings hold the serial number \"%s\", not \"%s\"",
                   heldSerial.c_str(), serial.c_str());
        return RestoreFails(status::update::kOtherInstrumentsSettings,
                            OtherInstrumentsSettingsText(archived, InstrumentWhoText(family, heldSerial, heldName), who));
    }

    SetStatus("Restoring settings...");
    SetProgress(50);
    Pump();
    const int32_t rs = DPRestoreInfo(session.get(), path.c_str(), nullptr);
    RemoveUpdateFile(path, faulthook::FileFault::RemoveSettings);
    if (rs < 0) {
        LogMessage(log.get(), LOG_ERROR, kHostTag, "The archived settings were not all confirmed (%d)", rs);
        return RestoreFails(rs, RestoreNotConfirmedText(who, NotRestoredNames(*session)));
    }
    lastSuccessText = RestoredText(who, archived);
    return status::kOk;
}

int32_t Updater::ChooseArchivedSettings(const SettingsRestoreRequest& request, const std::string& serialNumber,
                                        ArchiveEntry* chosen) {
    const std::string family = typeInfo.displayName;
    const bool newest = request.entryId == 0 && (request.when.empty() || request.when == kLastArchivedSettings);
    const std::string when = ArchiveTimeOf(request.when);
    HistoryQuery query;
    query.withSettingsOnly = true;
    if (newest) {
        query.family = family;
        query.serialNumber = serialNumber;
    }
    std::vector<ArchiveEntry> entries;
    ArchiveStatus trouble;
    if (!history->History(query, &entries, &trouble)) {
        return RestoreFails(status::update::kHistoryUnreadable,
                            HistoryUnreadableText(history->Where(), ArchiveTroubleText(trouble)));
    }
    const ArchiveEntry* others = nullptr;
    for (const ArchiveEntry& e : entries) {
        const bool named = request.entryId != 0 ? e.id == request.entryId : newest || e.startedAt == when;
        if (!named) continue;
        // Newest first: the first of this instrument's is the one.
        if (e.family == family && e.serialNumber == serialNumber) {
            *chosen = e;
            LogMessage(log.get(), LOG_INFO, kHostTag, "Chose the settings archived on %s (entry %lld)",
                       e.startedAt.c_str(), static_cast<long long>(e.id));
            return status::kOk;
        }
        if (!others) others = &e;
    }
    const std::string who = InstrumentWhoText(family, serialNumber, "");
    if (others) {
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Entry %lld holds the settings of %s %s, not of %s",
                   static_cast<long long>(others->id), others->family.c_str(), others->serialNumber.c_str(),
                   who.c_str());
        return RestoreFails(status::update::kOtherInstrumentsSettings,
                            OtherInstrumentsSettingsText(
                                ArchivedSettingsText(others->startedAt, others->firmwareBefore, others->station),
                                InstrumentWhoText(others->family, others->serialNumber, others->name), who));
    }
    if (newest) return RestoreFails(status::update::kNoArchivedSettings, NoArchivedSettingsText(who, history->Where()));
    const std::string named = request.entryId != 0 ? "entry " + std::to_string(request.entryId) : when;
    return RestoreFails(status::update::kNoArchivedSettings, NoArchiveEntryText(named, history->Where()));
}

/*
 * Sets up and drives the updater that a front end holds: the working folder, the private log, the
 * update history, the instrument session, the loader host and the trusted signing keys. It also
 * remembers, per Updater, whether a folder or trust error has already been told. Operator dialogs
 * go through wrappers that log each answer and add the time spent waiting to operatorWaitMs_. An
 * update runs as a local UpdateRun, and running_ points at it only for the length of the run, so
 * the loader's progress reports reach it. Without a run, they pump events and honour keepGoing.
 * Plans for the next run come from the update records found in the working folder, and stop
 * requests are judged by the current step's row of the step table.
 */
#include "app/Updater.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/ArchivedRestore.h"
#include "app/FirmwareSelection.h"
#include "app/InstrumentState.h"
#include "app/NextRun.h"
#include "app/UpdateRun.h"
#include "app/UpdateStatus.h"
#include "app/WorkFolder.h"
#include "app/WorkflowTexts.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "bsl/LoaderLink.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/Environment.h"
#include "platform/PathNames.h"
#include "platform/PortOpen.h"
#include "platform/PrivateFile.h"
#include "platform/SerialPort.h"
#include "platform/Signing.h"
#include "session/InstrumentSession.h"

namespace {

// Tag of the log lines that repeat what TellUser showed the operator, so the log holds every
// message the operator was given.
constexpr const char* kToldTag = "ErrorOK Told User:";

}  // namespace

// Accepts 1 to kNewSerialCapacity characters, each of them a letter, digit, '-', '_', '.', '/' or
// space. The bytes are read as unsigned char, so any byte above 127 falls outside every range and
// is refused. For example, "AB-12 X" passes, while " AB12" and "AB12 " fail.
bool ValidReplacementSerial(const std::string& text) {
    if (text.empty() || text.size() > kNewSerialCapacity) return false;
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '/' || c == ' ';
        if (!plain) return false;
    }
    // A space only between characters: one at an end would not be seen on a label.
    return text.front() != ' ' && text.back() != ' ';
}

// The version is held times 100. For 215: 215/100 = 2, 215/10%10 = 1 and 215%10 = 5, which gives
// "2.15"; 1203 gives "12.03". Zero, or anything at or above kVersionUnknown, gives an empty
// string, which never equals a real version text.
std::string VersionNumberText(uint32_t version) {
    if (version == 0 || version >= kVersionUnknown) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u%u", version / 100, version / 10 % 10, version % 10);
    return text;
}

// The order matters here: the working folder is settled before the log path, and the log before
// the history, the session and the loader host, which are all handed log.get().
Updater::Updater(Operator* oper, const UpdaterOptions& options) : op(oper) {
    productName = InstrumentTypeDisplayName(kProductType);
    caption = MainWindowCaption(productName);
    applicationTitle = productName + " Updater";

    factoryMode = options.factory;
    frontEnd_ = options.frontEnd;
    openFileAllowed = options.factory || options.rep;

    // The per-user folder when it can be had, else the program's own folder. A folder the
    // operator named is never swapped for another: the settings file and the log would end up
    // where a later run (and the operator) would not look for them.
    std::string unusableDefault;
    // An unnamed folder falls back on its own, and names the refused per-user folder in
    // unusableDefault. A named folder is only prepared, and its error number is kept in
    // workFolderError for strerror later.
    if (options.workFolder.empty()) {
        workFolder = UnnamedWorkFolder(&unusableDefault);
    } else {
        workFolder = WithoutTrailingSeparators(options.workFolder);
        workFolderError = PrepareWorkFolder(workFolder);
    }
    // A log path given in the options wins. Otherwise the log lives in the working folder, but
    // only when that folder is usable; with neither, errorsPath stays empty and no LogFile is
    // made.
    if (!options.logPath.empty())
        errorsPath = options.logPath;
    else if (!workFolderError)
        errorsPath = JoinPath(workFolder, caption + ".errors.txt");
    if (!errorsPath.empty()) {
        const std::size_t slash = LastPathSeparator(errorsPath);
        // The slash > 0 check skips a path whose only separator is its first character, which
        // would otherwise ask for a folder with an empty name.
        if (slash != std::string::npos && slash > 0) MakeFolder(errorsPath.substr(0, slash));
        log = std::make_unique<LogFile>(errorsPath.c_str(), LOG_DETAIL, false);
        // The log goes out with the feedback form and names the instruments: its user's alone,
        // whatever the umask, also when an earlier version made it for others to read.
        log->createFile = [](const std::string& path) { return CreatePrivateFile(path); };
        log->openForAppend = [](const std::string& path) { return OpenPrivateForAppend(path); };
        // MakePrivate returns an error number. ENOENT only means the log does not exist yet, and
        // the createFile hook above will make it private when it is created.
        const int looser = MakePrivate(errorsPath);
        if (looser != 0 && looser != ENOENT)
            LogMessage(log.get(), LOG_ERROR, kHostTag, "Could not make the log %s private: %s", errorsPath.c_str(),
                       std::strerror(looser));
    }
    if (!unusableDefault.empty())
        LogMessage(log.get(), LOG_ERROR, kHostTag, "The per-user folder %s cannot be used; working in %s",
                   unusableDefault.c_str(), workFolder.c_str());
    // Permissions are touched only on a folder that was prepared without error.
    if (!workFolderError) MakeWorkFolderPrivate(options.workFolder.empty());

    history = std::make_unique<UpdateHistory>(
        options.historyDb.empty() ? JoinPath(workFolder, kArchiveFileName) : options.historyDb, log.get());
    session = std::make_unique<InstrumentSession>(log.get());
    bsl = std::make_unique<HostBSL>(log.get());
    // The hook captures this; the destructor clears it, because the loader host can outlive the
    // call sites that use it.
    bsl->progressHook = [this](uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step) {
        return BSLProgress(total, done, phase, step);
    };
    reconnectWait = [](uint32_t ms) { DSDelay(ms); };

    // The keys are read once, at start, so every file of the run is judged by the same ones.
    requireSigned_ = options.requireSigned;
    // Until a file is opened, the signature on record is the carried image's own.
    firmwareSignature_ = CarriedImageCheck();
    // When signed files are required but this build cannot check signatures, no keys are read at
    // all, and every run is refused through ReportTrustError.
    if (options.requireSigned && !SignaturesAvailable()) {
        trustError = "this build cannot verify signatures";
        trustErrorCaption_ = kSignaturesUnavailableCaption;
    } else {
        std::string problem;
        // On a failed read, any keys read partway are dropped, and the problem text falls back on
        // naming the folder.
        if (ReadTrustedKeys(options.trustedKeys, &trustedKeys_, &problem) < 0) {
            trustError = problem.empty() ? "the folder " + options.trustedKeys + " cannot be read" : problem;
            trustErrorCaption_ = kTrustedKeysErrorCaption;
            trustedKeys_.clear();
        } else {
            LogMessage(log.get(), LOG_DETAIL, kHostTag, "Trusted keys: %u (maker%s%s)%s",
                       static_cast<unsigned>(trustedKeys_.size()), options.trustedKeys.empty() ? "" : " and ",
                       options.trustedKeys.c_str(),
                       requireSigned_ ? "; only signed firmware files are loaded" : "");
        }
    }
    // The trust error is only logged here; the operator is told the first time a run or a file
    // open needs the keys.
    if (!trustError.empty())
        LogMessage(log.get(), LOG_ERROR, kHostTag, "No firmware file can be trusted: %s", trustError.c_str());

    // Comes last because it reads bsl and productName, which are both set above.
    NameCarriedImage();
}

// Takes the image name and the progress step from the loader host's carried image. The settings
// and record paths depend on both workFolder and productName, so every change of product
// recomputes them, as OpenFirmwareFile does too.
void Updater::NameCarriedImage() {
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
    // The unnamed folder is changed only when it really is the default per-user folder, not the
    // fallback program folder.
    if (unnamed && workFolder == WithoutTrailingSeparators(DefaultWorkFolder())) folders.push_back(workFolder);
    // For a port's folder, both the folder and its parent "ports" folder are made private.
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

// Scoped timer: from construction to destruction, it adds the elapsed milliseconds to
// operatorWaitMs_. Each dialog below holds one across the operator call alone.
Updater::OperatorWait::OperatorWait(Updater* updater) : updater_(updater), started_(DSMilliseconds()) {}
Updater::OperatorWait::~OperatorWait() { updater_->operatorWaitMs_ += DSMilliseconds() - started_; }

void Updater::TellUser(const std::string& text, const std::string& capt, int kind) {
    {
        // The inner scope ends the wait before logging, so the log write is not counted as
        // operator time.
        const OperatorWait wait(this);
        if (op) op->Tell(text, capt, kind);
    }
    LogMessage(log.get(), LOG_ERROR, kToldTag, "%s", text.c_str());
}

bool Updater::Ask(const std::string& text, const std::string& capt) {
    const OperatorWait wait(this);
    // With no operator attached, every question is answered Cancel.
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
    // A negative status means the loader host failed in its constructor. The operator is told, and
    // true tells the caller to go no further.
    if (bsl->status >= 0) return false;
    TellUser(LaunchErrorText(bsl->status, caption), kApplicationLaunchErrorCaption, kTellError);
    LogMessage(log.get(), LOG_ERROR, "TovoBSL frmMain", "HostBSL class got an constructor error (%d)",
               bsl->status);
    return true;
}

bool Updater::ReportWorkFolderError() {
    // Returns true for as long as the folder is unusable, but tells the operator only the first
    // time, through workFolderErrorTold_.
    if (workFolderError == 0) return false;
    if (workFolderErrorTold_) return true;
    workFolderErrorTold_ = true;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Cannot use the working folder %s (error %d)", workFolder.c_str(),
               workFolderError);
    TellUser(WorkFolderErrorText(caption, productName, workFolder, std::strerror(workFolderError)),
             kWorkFolderErrorCaption, kTellError);
    return true;
}

bool Updater::ReportTrustError() {
    if (trustError.empty()) return false;
    if (trustErrorTold_) return true;
    trustErrorTold_ = true;
    // The caption chosen in the constructor picks the text: the build cannot check signatures, or
    // the keys could not be read.
    TellUser(trustErrorCaption_ == kSignaturesUnavailableCaption ? SignaturesUnavailableText(caption)
                                                                 : TrustedKeysErrorText(caption, trustError),
             trustErrorCaption_, kTellError);
    return true;
}

std::string Updater::FirmwareSignerText() const { return ::FirmwareSignerText(firmwareSignature_); }

bool Updater::NeedsDataEraseWarning() const {
    // The warning is shown only for types that lose data on update, and only when neither factory
    // nor representative mode is on.
    return InstrumentTypeDataLossWarning(kProductType) && !openFileAllowed && !factoryMode;
}

void Updater::ShowDataEraseWarning() {
    TellUser(DataEraseWarningText(caption, productName), kDataEraseWarningCaption, kTellWarning);
}

int32_t Updater::OpenFirmwareFile(const std::string& path) {
    // Only factory or representative mode may load a file other than the carried image.
    if (!openFileAllowed) return status::kMissingArgument;
    if (!trustError.empty()) {
        // Without its keys no file can be judged.
        ReportTrustError();
        return status::update::kTrustUnusable;
    }
    FirmwareChoice choice;
    std::string error;
    SignatureCheck check;
    // The file is judged by a snapshot of the current keys and rules. On failure, none of the
    // product state below changes, but openedSignature_ still records what the check found.
    const int32_t result = ::OpenFirmwareFile(bsl.get(), path, caption, &choice, &error, TrustNow(), &check);
    openedSignature_ = check;
    // A file that could be read has its digest, whatever became of its signature.
    if (!check.sha256.empty())
        LogMessage(log.get(), result < 0 ? LOG_ERROR : LOG_INFO, kHostTag, "Firmware file %s (sha256 %s): %s%s",
                   path.c_str(), check.sha256.c_str(), SignatureDescription(check).c_str(),
                   result < 0 ? "; not loaded" : "");
    if (result < 0) {
        TellUser(error, kFileErrorCaption, kTellError);
        return result;
    }
    // Every product-dependent field is switched to the file's product, including the settings and
    // record paths, which follow productName.
    firmwareSignature_ = check;
    loadedFilePath_ = path;
    userText2 = choice.imageName;
    productName = choice.productName;
    SetProductTexts();
    targetVersion = choice.targetVersion;
    settingsPath = SettingsFilePath(workFolder, productName);
    recordPath = UpdateRecordPath(workFolder, productName);
    progressIncrement = choice.progressIncrement;
    return status::kOk;
}

// A copy of the keys and rules, so a single check cannot see them change partway.
FileTrust Updater::TrustNow() const {
    FileTrust trust;
    trust.keys = trustedKeys_;
    trust.requireSigned = requireSigned_;
    return trust;
}

int32_t Updater::ChangeSignatureRules(const std::string& keysFolder, bool requireSigned, std::string* problem,
                                      std::string* unloaded) {
    unloaded->clear();
    problem->clear();
    // Both failures return before any field changes, so the old rules stay whole.
    if (requireSigned && !SignaturesAvailable()) {
        *problem = "this build cannot verify signatures";
        return status::update::kTrustUnusable;
    }
    std::vector<PublicKey> keys;
    if (ReadTrustedKeys(keysFolder, &keys, problem) < 0) {
        if (problem->empty()) *problem = "the folder " + keysFolder + " cannot be read";
        return status::update::kTrustUnusable;
    }
    trustedKeys_ = std::move(keys);
    requireSigned_ = requireSigned;
    LogMessage(log.get(), LOG_INFO, kHostTag, "Signature rules changed: %u trusted key(s)%s%s%s",
               static_cast<unsigned>(trustedKeys_.size()), keysFolder.empty() ? "" : " from ", keysFolder.c_str(),
               requireSigned_ ? "; only signed firmware files are loaded" : "");
    // With no file loaded, the carried image stays, and its signature is not checked again.
    if (loadedFilePath_.empty()) return status::kOk;
    // The loaded file is judged again by the new rules, from its bytes on disk now.
    FirmwareChoice choice;
    std::string error;
    SignatureCheck check;
    // A separate loader host keeps the current image untouched while the file is re-read.
    HostBSL probe(log.get());
    // The file is kept only if it opens under the new rules and its digest still matches the one
    // taken when it was loaded. A file changed on disk since then is dropped as well.
    if (::OpenFirmwareFile(&probe, loadedFilePath_, caption, &choice, &error, TrustNow(), &check) >= 0 &&
        check.sha256 == firmwareSignature_.sha256) {
        firmwareSignature_ = check;
        return status::kOk;
    }
    *unloaded = userText2;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "The loaded firmware file %s is refused by the new rules (%s); "
               "the carried image is loaded again", loadedFilePath_.c_str(), error.c_str());
    LoadCarriedImage();
    return status::kOk;
}

// A fresh loader host replaces the current one and inherits its progress hook. productName is
// reset first, because NameCarriedImage derives the paths from it.
void Updater::LoadCarriedImage() {
    auto fresh = std::make_unique<HostBSL>(log.get());
    fresh->progressHook = bsl->progressHook;
    bsl = std::move(fresh);
    loadedFilePath_.clear();
    firmwareSignature_ = CarriedImageCheck();
    productName = InstrumentTypeDisplayName(kProductType);
    NameCarriedImage();
}

int32_t Updater::DumpFirmwareImage(const std::string& path) {
    // The result starts as kTargetNotRegular, so that a refused target reports that status without
    // any write being attempted.
    int32_t result = status::update::kTargetNotRegular;
    // A pipe would block the write for good and a device would be overwritten: only a regular
    // file (or a new one) takes the image.
    std::string problem = NotRegularFileProblem(path);
    if (problem.empty()) {
        result = BSLWriteTIFile(bsl.get(), path.c_str());
        // A system error from the write is turned into a text naming the file; other failures use
        // the generic text for their status.
        if (status::IsSystemError(result))
            problem = FileProblemText(path, std::strerror(status::SystemErrorOf(result)));
    }
    if (result < 0) {
        TellUser(problem.empty() ? DumpErrorText(result) : DumpFailedText(result, problem), kDumpErrorCaption,
                 kTellWarning);
        return result;
    }
    return status::kOk;
}

void Updater::ShowProgress(int position) {
    if (op) op->Progress(position);
}

int Updater::Choose(const std::string& text, const std::string& capt, const std::vector<std::string>& choices) {
    int pick = -1;
    {
        const OperatorWait wait(this);
        if (op) pick = op->Choose(text, capt, choices);
    }
    LogMessage(log.get(), LOG_DETAIL, kHostTag, "Asked \"%s\": %d", capt.c_str(), pick);
    return pick;
}

void Updater::SetStatus(const std::string& text) {
    if (op) op->Status(text);
}

void Updater::SetInstruction(const std::string& text) {
    lblConnect = text;
    if (op) op->Instruction(text);
}

void Updater::Pump() {
    if (op) op->PumpEvents();
}

bool Updater::ConfirmQuit() {
    // While an update runs, quitting is refused and keepGoing is left alone. When idle, clearing
    // keepGoing is what ends the front end's loop.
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
    // During a run, the run judges each report. Otherwise events are pumped, and returning false
    // once keepGoing is cleared tells the loader to stop.
    if (running_) return running_->LoaderReport(total, done, phase, step);
    Pump();
    return keepGoing;
}

void Updater::ShowCalibrationReminder(int typeIndex) {
    if (const CalibrationReminder* reminder = CalibrationReminderFor(typeIndex))
        TellUser(reminder->text(), reminder->caption, kTellWarning);
}

// ---------------------------------------------------------------------------------------------
// The runs

int32_t Updater::timerStartTimer(const UpdateRequest& request) {
    // Both checks come before anything opens the port, so a refused run touches no instrument.
    if (workFolderError) {
        // Without its folder an update could keep neither the settings nor its record.
        ReportWorkFolderError();
        return status::update::kWorkFolderUnusable;
    }
    if (!trustError.empty()) {
        ReportTrustError();
        return status::update::kTrustUnusable;
    }
    // running_ points at this stack object. The NotRunning guard clears it on every exit, an
    // exception included, so BSLProgress never reaches a destroyed run.
    UpdateRun run(*this, request);
    running_ = &run;
    struct NotRunning {
        UpdateRun*& running;
        ~NotRunning() { running = nullptr; }
    } notRunning{running_};
    result_ = run.Run();
    station_.RunEnded(request.port, result_);
    // Remembered only on success, and only with a family and a serial number, as RememberUpdated
    // requires.
    if (result_.Succeeded()) RememberUpdated(result_.instrument.family, result_.instrument.serialNumber);
    return result_.status;
}

void Updater::RememberUpdated(const std::string& family, const std::string& serialNumber) {
    // Entries with an empty family or serial are ignored, and duplicates are kept once.
    if (family.empty() || serialNumber.empty()) return;
    for (const auto& known : updatedHere_)
        if (known.first == family && known.second == serialNumber) return;
    updatedHere_.emplace_back(family, serialNumber);
}

bool Updater::UpdatedHere(const std::string& family, const std::string& serialNumber) {
    // The answer comes from memory first, then from up to 50 history entries of this instrument. A
    // match needs an updated outcome whose firmwareAfter equals this version's text: targetVersion
    // 215 matches "2.15". A history that cannot be read answers false.
    if (family.empty() || serialNumber.empty()) return false;
    for (const auto& known : updatedHere_)
        if (known.first == family && known.second == serialNumber) return true;
    // A window started afresh knows the station's updates from its history: one that loaded this
    // instrument with the version loaded now.
    if (!history) return false;
    HistoryQuery query;
    query.family = family;
    query.serialNumber = serialNumber;
    query.limit = 50;
    std::vector<ArchiveEntry> entries;
    ArchiveStatus trouble;
    if (!history->History(query, &entries, &trouble)) return false;
    const std::string version = VersionNumberText(targetVersion);
    for (const ArchiveEntry& e : entries) {
        if (e.outcome == kArchiveUpdated && e.firmwareAfter == version) {
            // Once the history has found the update, later questions are answered from memory.
            RememberUpdated(family, serialNumber);
            return true;
        }
    }
    return false;
}

int32_t Updater::RestoreArchivedSettings(const SettingsRestoreRequest& request) {
    // Only the working folder is checked here; the signing keys play no part in restoring archived
    // settings.
    if (workFolderError) {
        ReportWorkFolderError();
        return status::update::kWorkFolderUnusable;
    }
    ArchivedRestore run(*this, request);
    result_ = run.Run();
    return result_.status;
}

UpdateResult Updater::BrokeOffResult(const UpdateRequest& request, const std::string& caption) const {
    // Starts from the last result and overrides its outcome, plan, exit status and texts. The
    // state is kept only when an update of the port's own waits.
    UpdateResult r = result_;
    const FrontEnd frontEnd = FrontEndOf(request);
    r.outcome = UpdateOutcome::BrokeOff;
    r.next = PlanForPort(request.port, frontEnd);
    r.state = r.next.UpdateWaits() ? r.next.state : InstrumentState::Unknown;
    r.failureCaption = caption;
    r.exitStatus = ExitStatusOf(r.outcome, r.next);
    r.wayOn = WayOnText(r.outcome, r.next, productName, std::string(), frontEnd);
    // No update of its own waits on the port: no run finishes anything by itself.
    if (r.wayOn.empty())
        r.wayOn = NextStepText(InstrumentState::Unknown, productName, std::string(), frontEnd.again, false);
    return r;
}

FrontEnd Updater::FrontEndOf(const UpdateRequest& request) const {
    // The second argument is true when no operator is attached, or when the operator says a person
    // makes the choices.
    return FrontEndFor(frontEnd_, !op || op->PersonChooses(), request.finishSerial, request.finishRecord);
}

PortView Updater::ViewOfPort(const std::string& port) const {
    // An unusable folder or an empty port gives an empty view, as the planning functions below do.
    if (workFolderError || port.empty()) return {};
    return ::ViewOfPort(PortDevicePath(port), station_.ReaderOn(port), FindUpdateRecords(workFolder),
                        FrontEndOf(UpdateRequest{}));
}

NextRunPlan Updater::PlanForPort(const std::string& port) const {
    return PlanForPort(port, FrontEndOf(UpdateRequest{}));
}

// Sets up the expected instrument from the waiting record's stage. At NewFirmware, it runs the
// recorded image with good code; at every earlier stage, only its loader answers.
NextRunPlan Updater::PlanForPort(const std::string& port, const FrontEnd& frontEnd) const {
    if (workFolderError || port.empty()) return {};
    const std::vector<FoundRecord> records = FindUpdateRecords(workFolder);
    const FoundRecord* waiting = UpdateWaitingOnPort(records, PortDevicePath(port));
    if (!waiting) return {};
    // The instrument as its update left it.
    InstrumentAhead ahead;
    ahead.where = {HostName(), PortDevicePath(port)};
    const InstrumentState state = InstrumentStateAt(waiting->record.stage);
    if (state == InstrumentState::NewFirmware) {
        ahead.seen.typeIndex = waiting->record.imageType;
        ahead.seen.version = waiting->record.imageVersion;
        ahead.codeGood = true;
    } else {
        ahead.seen.inLoader = true;
    }
    return PlanNextRun(records, ahead, frontEnd, waiting->path);
}

NextRunPlan Updater::WaitingUpdatePlan() const {
    if (workFolderError) return {};
    InstrumentAhead ahead;
    // With no port, the plan assumes that no instrument answers.
    ahead.answers = false;
    return PlanNextRun(FindUpdateRecords(workFolder), ahead, FrontEndOf(UpdateRequest{}));
}

// Reports the update waiting on the port, if any, described by its record and the state its stage
// implies.
WaitingUpdate Updater::UnfinishedUpdateOn(const std::string& port) const {
    WaitingUpdate w;
    if (workFolderError || port.empty()) return w;
    const std::vector<FoundRecord> records = FindUpdateRecords(workFolder);
    const FoundRecord* found = UpdateWaitingOnPort(records, PortDevicePath(port));
    if (!found) return w;
    w.waiting = true;
    w.instrument = RecordDescription(found->record);
    w.state = InstrumentStateAt(found->record.stage);
    w.statusText = StatusLineText(w.state, FrontEndOf(UpdateRequest{}).again);
    return w;
}

StopEffect Updater::RequestStop() {
    // When idle, clearing keepGoing lets the front end close.
    if (!busy) {
        keepGoing = false;
        return StopEffect::NotRunning;
    }
    // The effect comes from the step table's row for the running step. A stop during the upload,
    // for instance, yields LoaderStops.
    const StopEffect effect = UpdateStepOf(runningStep_).onStop;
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
        // keepGoing is left set, so the restart, the verify and the restore run to their end.
        case StopEffect::TooLate:
            LogMessage(log.get(), LOG_INFO, kHostTag,
                       "The operator asked to stop after the upload; the update finishes its last steps");
            break;
    }
    return effect;
}

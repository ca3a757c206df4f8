#include "app/Updater.h"


#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/FirmwareSelection.h"
#include "app/ImageFit.h"
#include "app/SettingsBackup.h"
#include "app/WorkFolder.h"
#include "app/WorkflowTexts.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "bsl/LoaderFlash.h"
#include "bsl/LoaderLink.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "protocol/DeviceCommand.h"
#include "serial/SerialPort.h"
#include "session/InstrumentSession.h"
#include "session/SettingsCapture.h"

namespace {

constexpr const char* kHostTag = "TovoBSL Host";
constexpr const char* kToldTag = "ErrorOK Told User:";
// The only hardware revision the carried firmware is built for.
constexpr char kHardwareRevision = 'C';
constexpr int kLowestBatteryPercent = 10;
constexpr int kReconnectAttempts = 3;
constexpr uint32_t kReconnectStepMs = 1500;
constexpr uint32_t kVersionUnknown = 999;
// Where the maker keeps its manuals; the reminder of the porometer points there.
constexpr const char* kLiteraturePage = "https://www.velmora.com/support/literature/";

}  // namespace

bool ValidReplacementSerial(const std::string& text) {
    if (text.empty() || text.size() > kNewSerialCapacity) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

Updater::Updater(Operator* oper, const UpdaterOptions& options) : op(oper) {
    productName = InstrumentTypeDisplayName(kProductType);
    caption = MainWindowCaption(productName);
    applicationTitle = productName + " Updater";

    factoryMode = options.factory;
    openFileAllowed = options.factory || options.rep;

    // The per-user folder when it can be had, else the program's own folder.
    workFolder = options.workFolder.empty() ? DefaultWorkFolder() : options.workFolder;
    while (workFolder.size() > 1 && workFolder.back() == '/') workFolder.pop_back();
    if (!MakeFolder(workFolder)) {
        workFolder = ProgramFolder();
        while (workFolder.size() > 1 && workFolder.back() == '/') workFolder.pop_back();
    }
    errorsPath = options.logPath.empty() ? workFolder + "/" + caption + ".errors.txt" : options.logPath;
    const std::size_t slash = errorsPath.find_last_of('/');
    if (slash != std::string::npos && slash > 0) MakeFolder(errorsPath.substr(0, slash));
    log = std::make_unique<LogFile>(errorsPath.c_str(), LOG_DETAIL, false);

    session = std::make_unique<InstrumentSession>(log.get());
    bsl = std::make_unique<HostBSL>(log.get());
    bsl->progressHook = [this](uint32_t total, uint32_t done, int phase, char kind) {
        return BSLProgress(total, done, phase, kind) ? 1 : 0;
    };
    reconnectWait = [](uint32_t ms) { DSDelay(ms); };

    const FirmwareChoice choice = CarriedFirmwareChoice(*bsl);
    userText2 = bsl->imageName;
    SetProductTexts();
    progressStep = 1;
    progressIncrement = choice.progressIncrement;
    targetVersion = kCarriedTargetVersion;
    settingsPath = workFolder + "/" + productName + ".settings.txt";
}

Updater::~Updater() {
    // The loader host and the session close their ports in their own destructors; the hook must
    // not outlive this object.
    if (bsl) bsl->progressHook = nullptr;
}

void Updater::SetProductTexts() {
    userText1 = "This utility updates " + productName + " firmware to";
    commLabel = "Connect to " + productName + " with Comm Port";
    SetInstruction("Connect " + productName + " to computer comm port.");
}

void Updater::TellUser(const std::string& text, const std::string& capt, int kind) {
    if (op) op->Tell(text, capt, kind);
    LogMessage(log.get(), LOG_ERROR, kToldTag, "%s", text.c_str());
}

bool Updater::Ask(const std::string& text, const std::string& capt) {
    const bool ok = op ? op->Ask(text, capt) : false;
    LogMessage(log.get(), LOG_DETAIL, kHostTag, "Asked \"%s\": %s", capt.c_str(), ok ? "OK" : "Cancel");
    return ok;
}

bool Updater::ReportConstructionError() {
    if (bsl->status >= 0) return false;
    TellUser(LaunchErrorText(bsl->status, caption), "Application Launch Error", kTellError);
    LogMessage(log.get(), LOG_ERROR, "TovoBSL frmMain", "HostBSL class got an constructor error (%d)",
               bsl->status);
    return true;
}

bool Updater::NeedsDataEraseWarning() const {
    return InstrumentTypeDataLossWarning(kProductType) && !openFileAllowed && !factoryMode;
}

void Updater::ShowDataEraseWarning() {
    TellUser(DataEraseWarningText(caption, productName), "Data Erase Warning", kTellWarning);
}

int32_t Updater::OpenFirmwareFile(const std::string& path) {
    if (!openFileAllowed) return status::kMissingArgument;
    FirmwareChoice choice;
    std::string error;
    const int32_t result = ::OpenFirmwareFile(bsl.get(), path, caption, &choice, &error);
    if (result < 0) {
        TellUser(error, "File Error", kTellError);
        return result;
    }
    userText2 = choice.imageName;
    productName = choice.productName;
    SetProductTexts();
    targetVersion = choice.targetVersion;
    settingsPath = workFolder + "/" + productName + ".settings.txt";
    progressStep = choice.progressStep;
    progressIncrement = choice.progressIncrement;
    return status::kOk;
}

int32_t Updater::DumpFirmwareImage(const std::string& path) {
    const int32_t result = BSLWriteTIFile(bsl.get(), path.c_str());
    if (result < 0) {
        TellUser(DumpErrorText(result), "Error", kTellWarning);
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

std::string Updater::PortText() const { return portDescription.empty() ? portName : portDescription; }

bool Updater::ConfirmQuit() {
    if (busy) {
        // OK is the only answer: the update goes on.
        if (op) op->Tell(DontQuitText(caption, productName), "Don't Quit Now!", kTellWarning);
        return false;
    }
    keepGoing = false;
    return true;
}

bool Updater::BSLProgress(uint32_t /*total*/, uint32_t /*done*/, int /*phase*/, char kind) {
    if (kind == 'X') {
        AddProgress(progressStep);
    } else if (kind == 'W') {
        progressLevel += progressIncrement;
        SetProgress(static_cast<int>(std::floor(progressLevel + 0.5f)));
    }
    if (op) op->PumpEvents();
    return keepGoing;
}

void Updater::ShowCalibrationReminder(int typeIndex) {
    switch (typeIndex) {
        case 7:
            TellUser(std::string("The calibration of your Zorrel is outdated or missing.\n\n") +
                         "Please contact Velmora or your authorized Velmora representative\n" +
                         "to have your Zorrel calibrated.",
                     "Zorrel Calibration", kTellWarning);
            break;
        case 8:
            TellUser(std::string("Updating the firmware in your Skavo requires you to calibrate\n") +
                         "the internal sensors using the external sensor as a reference.\n\n" +
                         "Please see your SK-4 user manual for probe calibration instructions.\n\n" +
                         "Please also reset the Daylight Savings setting in your Skavo.",
                     "Please Calibrate Your SK-4", kTellWarning);
            break;
        case 9:
            TellUser(std::string("Updating the firmware in your Wyvel requires you to calibrate\n") +
                         "the the sensor head using the Velmora-supplied calibration plate.\n\n" +
                         "Please see the Wyvel user manual (version 7 or newer) for\n" +
                         "calibration instructions. The latest user manual is available for download from:\n" +
                         kLiteraturePage,
                     "Please Calibrate Your Porometer", kTellWarning);
            break;
        default:
            break;
    }
}

int32_t Updater::timerStartTimer() {
    busy = true;
    keepGoing = true;
    if (op) op->Busy(true);
    SetProgress(0);
    SetInstruction("Do NOT disconnect " + productName + " until finished.");
    settingsPath = workFolder + "/" + productName + ".settings.txt";
    keptSettingsPath.clear();
    restoreFailed = false;

    // Nothing of an earlier run may leak into this one.
    ClearSessionSettings(session.get());
    typeInfo = InstrumentTypeInfo{};
    settingsMissing = false;
    progressLevel = 0.0f;

    SetStatus("Connecting to " + productName + "...");
    if (op) op->PumpEvents();

    const uint32_t t0 = DSMilliseconds();
    const int32_t result = RunInstrumentUpdate();

    if (result < 0) {
        SetStatus("");
        SetProgress(0);
        BSLClose(bsl.get());
        DPLogout(session.get(), false);
        SetInstruction("Connect " + productName + " to computer comm port.");
    } else {
        const int seconds = static_cast<int>((DSMilliseconds() - t0) / 1000);
        lastUpdateSeconds = seconds;
        if (typeInfo.calibrationReminder) ShowCalibrationReminder(typeInfo.type);
        SetProgress(100);
        SetStatus("Successfully updated firmware in " + std::to_string(seconds) + " seconds.");
        if (op) op->PumpEvents();
        LogMessage(log.get(), LOG_ERROR, kHostTag, "Finished updating device in %d seconds", seconds);
        if (restoreFailed)
            KeepSettingsNotRestored();
        else
            std::remove(settingsPath.c_str());
        SetInstruction("You may disconnect your " + productName + " now.");
    }

    replaceSerial = false;
    newSN.clear();
    busy = false;
    if (op) op->Busy(false);
    return result;
}

bool Updater::CheckHardwareRevision() {
    char reply[32] = {};
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    const int32_t r = DeviceCommand(&session->link, "get -hver\r", '>', 1500, reply, &length, &elapsed);
    std::string revision;
    if (r > 0) {
        for (uint32_t i = 0; i < sizeof reply && reply[i]; ++i) {
            const char c = reply[i];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') {
                revision.assign(1, c);
                break;
            }
        }
    }
    if (revision.size() == 1 && revision[0] == kHardwareRevision) return true;
    TellUser("The hardware revision of the connected " + productName + " is '" + revision + "'" +
                 ".\n\nThis updater only works with " + productName + " hardware revision '" +
                 std::string(1, kHardwareRevision) + "'.",
             "Wrong Hardware Revision", kTellError);
    return false;
}

bool Updater::CheckVersionRange() {
    if (!typeInfo.checkVersionRange) return true;
    std::string text;
    if (typeInfo.version > typeInfo.maxVersion) {
        text = "The " + caption + " doesn't support this " + productName + "\nrunning version " +
               VersionText(typeInfo.version) + ".\n\nThis updater only works with firmware version " +
               VersionText(typeInfo.maxVersion) + " (or older).";
    } else if (typeInfo.version < typeInfo.minVersion) {
        text = "The " + caption + " doesn't support this " + productName + "\nrunning version " +
               VersionText(typeInfo.version) + ".\n\nThis updater only works with firmware version " +
               VersionText(typeInfo.minVersion) + " (or newer).";
    } else {
        return true;
    }
    if (openFileAllowed || factoryMode) {
        text += "\n\nClick OK to force the update anyway.";
        text += "\nClick CANCEL to quit the updater.";
        return Ask(text, "Wrong Firmware Version");
    }
    TellUser(text, "Wrong Firmware Version", kTellError);
    return false;
}

bool Updater::ImageFitsInstrument() {
    const ImageFit fit = CheckImageFits(*bsl, typeInfo);
    if (fit.status > 0) return true;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Firmware image %s does not fit a %s: %s", bsl->imageName,
               typeInfo.displayName, fit.reason.c_str());
    TellUser("The firmware image \"" + std::string(bsl->imageName) + "\" does not fit your " + productName +
                 ":\n" + fit.reason + ".\n\nNothing was changed on your " + productName +
                 ".\nPlease use the firmware file made for this instrument or contact Velmora for help.",
             "Firmware Image Error", kTellError);
    return false;
}

int32_t Updater::KeepUnfinishedSettings() {
    std::string kept;
    const int32_t r = KeepUnfinishedSettingsFile(settingsPath, std::time(nullptr), &kept);
    if (r == 0) return status::kOk;
    if (r < 0) {
        LogMessage(log.get(), LOG_ERROR, kHostTag,
                   "Could not keep the settings file of an unfinished update %s (error %d)",
                   settingsPath.c_str(), r);
        TellUser("The " + caption + " found the settings file of an unfinished update of your " +
                     productName + ":\n" + settingsPath + "\nbut could not keep it aside [Error " +
                     std::to_string(r) + "].\n\nTo keep those settings, nothing was changed. " +
                     "Please move the file elsewhere and try again.",
                 "Settings Error", kTellError);
        return r;
    }
    keptSettingsPath = kept;
    LogMessage(log.get(), LOG_ERROR, kHostTag, "Kept the settings file of an unfinished update as %s",
               kept.c_str());
    TellUser("The " + caption + " found the settings file of an unfinished update of your " + productName +
                 ".\nIt may hold the only copy of settings that instrument had, so it was kept as:\n" + kept +
                 "\n\nThe settings now read from your " + productName + " go into a new file.",
             "Settings File Kept", kTellInformation);
    return status::kOk;
}

void Updater::KeepSettingsNotRestored() {
    std::string kept;
    const int32_t r = KeepUnfinishedSettingsFile(settingsPath, std::time(nullptr), &kept);
    if (r == 0) return;  // there was no file to restore from
    std::string where = settingsPath;
    if (r > 0) {
        keptSettingsPath = kept;
        where = kept;
        LogMessage(log.get(), LOG_ERROR, kHostTag,
                   "Kept the settings file %s as %s: the settings were not all restored", settingsPath.c_str(),
                   kept.c_str());
    } else {
        LogMessage(log.get(), LOG_ERROR, kHostTag,
                   "Left the settings file %s in place: the settings were not all restored (error %d)",
                   settingsPath.c_str(), r);
    }
    TellUser("The " + caption + " could not write all the saved settings back to your " + productName +
                 ".\nThe file that holds them was kept as:\n" + where +
                 "\n\nPlease check the settings of your " + productName + " against it.",
             "Settings File Kept", kTellInformation);
}

int32_t Updater::RunInstrumentUpdate() {
    // Connect stage.
    int32_t rc = DPConnect(session.get(), portName.c_str(), 2, 3, &typeInfo);
    if (rc == status::kNothingAnswers) {
        // An instrument left in its resident loader by an interrupted update answers there.
        SetInstrumentType(kProductType, kVersionUnknown, &typeInfo);
        rc = BSLCheck(bsl.get(), portName.c_str(), typeInfo.bslBaud);
        BSLClose(bsl.get());
    }
    const bool inLoader = rc == status::kBslLoaderActive || rc == status::kBslLoaderWaiting;
    if (rc < 0 && !inLoader) {
        TellUser(ConnectionErrorText(rc, caption, productName, PortText(), typeInfo), "Connection Error",
                 kTellError);
        return status::kNothingAnswers;
    }
    AddProgress(2);

    if (inLoader) {
        LogMessage(log.get(), LOG_INFO, kHostTag, "Found the %s waiting in its firmware loader (%d); resuming",
                   productName.c_str(), rc);
        SetInstrumentType(bsl->imageType, kVersionUnknown, &typeInfo);
        if (!ImageFitsInstrument()) return status::kImageDoesNotFit;
        return LoaderStage();
    }

    // Checks.
    if (typeInfo.type != static_cast<int8_t>(bsl->imageType)) {
        const std::string found = typeInfo.displayName;
        std::string text = "The " + caption + " expected to find a " + productName + ";\nhowever, it found a " +
                           found + ".\n\nThis updater can not update a " + found + ".";
        if (factoryMode) {
            text += "\n\n[Factory Mode Override: Click OK to load FW anyway]";
            if (!Ask(text, "Wrong Device")) return status::kWrongFamily;
        } else {
            TellUser(text, "Wrong Device", kTellError);
            return status::kWrongFamily;
        }
    }
    if (!typeInfo.supported) {
        TellUser("The firmware in the connected " + productName +
                     "\nis too old.\n\nThis updater can not update this device.",
                 "Firmware Too Old", kTellError);
        return status::kInstrumentNotSupported;
    }
    if (targetVersion < typeInfo.version && !factoryMode) {
        if (!Ask("The firmware in your " + productName + "\nis newer than the version in this updater.\n\n" +
                     "Are you sure you want to load older firmware.",
                 "Newer Firmware"))
            return status::kCancelled;
    }
    if (!CheckHardwareRevision()) return status::kInstrumentNotSupported;
    if (!CheckVersionRange()) return status::kInstrumentNotSupported;
    if (typeInfo.checkBattery) {
        SetStatus("Checking battery power...");
        if (op) op->PumpEvents();
        int32_t percent = -1;
        if (DPCheckBattery(session.get(), &percent) > 0 && percent < kLowestBatteryPercent) {
            TellUser(std::string("The battery power is too low!\n\n") +
                         "Please replace the batteries before running this updater.",
                     "Batteries Too Low", kTellError);
            return status::kBatteryTooLow;
        }
    }
    AddProgress(2);

    // Nothing is read or erased for an image that cannot be programmed into this instrument.
    if (!ImageFitsInstrument()) return status::kImageDoesNotFit;

    // Settings capture.
    if (typeInfo.saveSettings) {
        SetStatus("Saving settings for this " + productName + "...");
        if (op) op->PumpEvents();
        if (typeInfo.needsLogin) {
            const int32_t login = DPLogin(session.get());
            if (login < 0) {
                TellUser("This " + caption + " could not retrieve the settings from your " + productName +
                             ".\nPlease try again or contact Velmora for help.",
                         "Login Error", kTellError);
                return login;
            }
        }
        const int32_t kept = KeepUnfinishedSettings();
        if (kept < 0) return kept;
        const int32_t sv = DPSaveInfo(session.get(), settingsPath.c_str());
        if (sv < 0) {
            if (openFileAllowed || factoryMode) {
                if (!Ask("The " + caption + " could not retrieve the settings from your " + productName +
                             ".\nThis can happen when an intrument is new or doesn't have " +
                             "a serial number set yet.\n\nClick OK to continue loading new firmware." +
                             "\nClick CANCEL to try retrieving the settings again.",
                         "Settings Retrieve Error"))
                    return status::kCancelled;
                settingsMissing = true;
            } else if (sv == status::kPartlyDone) {
                if (!Ask("The " + caption + " could not retrieve all the settings from your " + productName +
                             ".\nClick OK to continue loading new firmwar without restoring all the settings." +
                             "\nClick CANCEL stop updating and restart to try retrieving the settings again.",
                         "Settings Retrieve Error"))
                    return status::kCancelled;
                settingsMissing = true;
            } else {
                TellUser("This " + caption + " could not retrieve the settings from your " + productName +
                             ".\nPlease try again or contact Velmora for help.",
                         "Settings Error", kTellError);
                return sv;
            }
        }
    }
    return LoaderStage();
}

int32_t Updater::LoaderStage() {
    DPLogout(session.get(), false);
    SetProgress(6);
    SetStatus("Starting the firmware loader...");
    if (op) op->PumpEvents();

    const int32_t lc = BSLConnect(bsl.get(), portName.c_str(), typeInfo.bslBaud, 1, 3);
    if (lc == status::kBslNoLoader) {
        TellUser("This " + productName + " does not have a working firmware loader." +
                     "\n\nPlease contact Velmora for help.",
                 "Firmware Loader Error", kTellError);
        return status::kBslNoLoader;
    }
    if (lc < 0) {
        TellUser("The " + caption + " is unable to connect to the firmware loader in your " + productName +
                     ".\n\nPlease try again.",
                 "Firmware Loader Error", kTellError);
        return status::kBslLoaderError;
    }

    AddProgress(2);
    SetStatus("Erasing firmware memory...");
    if (op) op->PumpEvents();
    const bool extended = typeInfo.extendedAddress != 0;
    int32_t r = BSLEraseINFO(bsl.get(), typeInfo.infoStart, typeInfo.infoSegments, typeInfo.infoSegmentSize,
                             extended);
    if (r < 0) {
        TellUser(LoaderErrorText(r, caption, productName), "INFO Memory Erase Error", kTellError);
        return r;
    }
    r = BSLEraseFlash(bsl.get(), typeInfo.flashStart, typeInfo.flashEnd, extended);
    if (r < 0) {
        TellUser(LoaderErrorText(r, caption, productName), "Firmware Erase Error", kTellError);
        return r;
    }

    progressLevel = 21.0f;
    SetProgress(21);
    SetStatus("Uploading new firmware code...");
    if (op) op->PumpEvents();
    r = BSLSendFirmware(bsl.get(), extended);
    if (r < 0) {
        TellUser(LoaderErrorText(r, caption, productName), "Firmware Upload Error", kTellError);
        return r;
    }
    SetStatus("Restarting the " + productName + ", please wait...");
    if (op) op->PumpEvents();
    r = BSLSendVectors(bsl.get());
    if (r < 0) {
        TellUser(LoaderErrorText(r, caption, productName), "Firmware Upload Error", kTellError);
        return r;
    }

    // Restart and verification.
    BSLClose(bsl.get());
    DSDelay(typeInfo.restartDelayMs);
    SetProgress(92);
    if (op) op->PumpEvents();
    int32_t cc = status::kNothingAnswers;
    for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
        cc = DPConnect(session.get(), portName.c_str(), 2, 3, &typeInfo);
        if (cc >= 1) break;
        const uint32_t waitMs = static_cast<uint32_t>(attempt) * kReconnectStepMs;
        LogMessage(log.get(), LOG_INFO, kHostTag, "Reconnect attempt %d failed (%d); waiting %u ms", attempt + 1,
                   cc, waitMs);
        if (reconnectWait) reconnectWait(waitMs);
    }
    if (cc < 0) {
        TellUser(LoaderErrorText(cc, caption, productName), "Connection Error", kTellError);
        return cc;
    }
    if (typeInfo.needsLogin && DPLogin(session.get()) < 0) {
        TellUser("This " + caption + " failed to log into your " + productName +
                     ".\nPlease check the settings on your instrument or contact Velmora for help.",
                 "Login Error", kTellError);
    }

    AddProgress(2);
    SetStatus("Checking new firmware...");
    if (op) op->PumpEvents();
    r = DPCheckFirmware(session.get(), typeInfo.postInit != 0);
    if (r < 0) {
        TellUser("The new firmware for your " + productName + " is corrupt!\n\nPlease try again or contact Velmora.",
                 "Firmware Error", kTellError);
        return r;
    }

    // Restore and finish.
    AddProgress(2);
    SetStatus("Restoring settings...");
    if (op) op->PumpEvents();
    const bool newSerial = replaceSerial && !newSN.empty();
    if (settingsMissing && newSerial) {
        settingsMissing = false;
        HoldSerialNumberOnly(session.get());
    }
    if (typeInfo.saveSettings && !settingsMissing) {
        const int32_t rs = DPRestoreInfo(session.get(), settingsPath.c_str(), newSerial ? newSN.c_str() : nullptr);
        if (rs < 0) {
            restoreFailed = true;
            for (const std::string& text : RestoreErrorTexts(rs, caption, productName))
                TellUser(text, "Settings Error", kTellError);
        }
    }
    if (typeInfo.setClock) DPSetTime(session.get());
    AddProgress(2);

    if (typeInfo.eraseData && !dontEraseData) {
        SetStatus("Erasing old data...");
        if (op) op->PumpEvents();
        r = DPEraseData(session.get());
        if (r < 0) {
            const std::string text =
                r == status::kDataFlashFailed
                    ? "The " + caption + " was unable to erase the data in your " + productName + " " +
                          "because the data storage chip is reporting errors.\n\nPlease contact Velmora for help."
                    : "The " + caption + " was unable to erase the data in your " + productName +
                          ".\nPlease try again.\n[Error: " + std::to_string(r) + "]";
            TellUser(text, "Data Erase Error", kTellError);
            return r;
        }
    }

    const char* adc = session->settings.adc;
    if (adc[0] == '\0' || std::strstr(adc, "50.98")) typeInfo.calibrationReminder = 1;

    DPLogout(session.get(), true);
    return status::kOk;
}

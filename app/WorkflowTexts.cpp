/*
 * Builds the user-facing texts of the firmware update workflow: errors, warnings, OK/CANCEL
 * questions, status lines and command-line hints, each returned as a std::string made by
 * concatenation. Every function takes the pieces it needs (the updater's caption, the instrument's
 * name, paths, status codes, record fields) and keeps no state; the only shared data is the
 * constant table of calibration reminders, looked up by instrument type. Status codes from
 * status::port, status::command and status::session choose the wording in the switch-based
 * builders, and an unknown code falls to a generic text that prints the number. Many values from
 * outside pass through ShownText before they appear. Small helpers in anonymous namespaces
 * (NothingChanged, DamageText, QuotedValue, RefusedLines and others) let the same sentence read
 * alike in every message that uses it.
 */
#include "app/WorkflowTexts.h"

#include <cctype>

#include "app/FirmwareSelection.h"
#include "app/UpdateRecord.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"
#include "session/SessionStatus.h"
#include "session/InstrumentSession.h"

namespace {

// Factory use may load an image the checks refuse: the question says so.
constexpr const char* kFactoryOverride = "\n\n[Factory Mode Override: Click OK to load FW anyway]";
// Where the maker keeps its manuals; the reminder of the porometer points there.
constexpr const char* kLiteraturePage = "https://www.velmora.com/support/literature/";

// The closing sentence shared by many messages: for the name "meter" it gives "Nothing was changed
// on your meter.", so callers add no full stop of their own after it.
std::string NothingChanged(const std::string& name) { return "Nothing was changed on your " + name + "."; }

// "This" when the capture itself failed, "The" when the question follows.
std::string NotRetrieved(const char* determiner, const std::string& caption, const std::string& name) {
    // The parentheses make the caption part a std::string before the determiner is added; without
    // them determiner + " " would try to add two char pointers, which does not compile.
    return determiner + (" " + caption) + " could not retrieve the settings from your " + name + ".";
}

// Shared by the too-new and too-old texts, which differ only in the side word. Both numbers go
// through VersionText, so version 312 with limit 300 and side "or older" reads "running version
// 3.12" and "firmware version 3.00 (or older)".
std::string VersionOutOfRange(const std::string& caption, const std::string& name, uint32_t version,
                              uint32_t limit, const char* side) {
    return "The " + caption + " doesn't support this " + name + "\nrunning version " + VersionText(version) +
           ".\n\nThis updater only works with firmware version " + VersionText(limit) + " (" + side + ").";
}

// Sets what the interrupted update was loading, taken from the record, against the image of this
// run. Both OtherImageText and OtherImageQuestion begin with it and add their own endings. An
// image type the record holds but nobody knows still reads through RecordedFamilyText.
std::string OtherImage(const std::string& caption, const std::string& name, const UpdateRecord& record,
                       const std::string& imageName) {
    return "The interrupted update of " + RecordDescription(record) + " was loading the firmware \"" +
           ShownText(record.imageName) + "\" for a " + RecordedFamilyText(record.imageType) + ".\nThis " + caption +
           " carries \"" + ShownText(imageName) + "\" for a " + name + ".";
}

// How a damaged settings file is described: by what its reader found when it was saved without a
// digest, otherwise by its digest.
std::string DamageText(const std::string& problem) {
    // The result begins with "is damaged", so callers put the subject in front of it, for example
    // "Its settings file <path>" or "The settings file for your meter". An empty problem selects
    // the digest wording; a non-empty one is quoted through ShownText in parentheses.
    return problem.empty() ? "is damaged: it was changed or cut short after it was saved"
                           : "is damaged: it was saved without a digest and is not whole (" + ShownText(problem) + ")";
}

std::string LoaderWithoutSettings(int32_t status, const std::string& name, const std::string& settingsPath,
                                  const std::string& damage) {
    // The chained conditional picks one sentence by status. The damaged and too-large branches end
    // with "It is left as it is", and any other status reads "could not be read [Error N]" with
    // the raw code. None of the branches ends with a full stop, because the return below adds one
    // to all of them.
    const std::string problem =
        status == status::session::kSettingsFileMissing ? "There is no settings file at\n" + settingsPath
        : status == status::session::kSettingsFileDamaged
            ? "Its settings file\n" + settingsPath + "\n" + DamageText(damage) +
                  ", so it cannot be trusted to hold this instrument's settings. It is left as it is"
        : status == status::session::kSettingsFileTooLarge
            ? "The file at its settings file's name\n" + settingsPath +
                  "\nis far larger than any settings file, so it is not one. It is left as it is"
            : "Its settings file\n" + settingsPath + "\ncould not be read [Error " + std::to_string(status) + "]";
    // This head is shared by LoaderWithoutSettingsText and LoaderWithoutSettingsQuestion, so both
    // say the same thing before their endings differ.
    return "Your " + name + " is waiting in its firmware loader: an update of it was interrupted.\n" + problem + ".";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Before any update

std::string WorkFolderErrorText(const std::string& caption, const std::string& name, const std::string& workFolder,
                                const std::string& reason) {
    // The reason goes into parentheses exactly as given, and the work folder is printed without
    // ShownText.
    return "The " + caption + " cannot use the working folder\n" + workFolder + "\n(" + reason +
           ").\n\nThe settings of your " + name +
           " are saved there during an update and the diagnostic log is kept there, so nothing was " +
           "started and nothing on your " + name + " was touched.\nPlease choose a working " +
           "folder that can be created and written to.";
}

std::string TrustedKeysErrorText(const std::string& caption, const std::string& problem) {
    // Works on a copy so the caller's text stays as it was.
    std::string why = problem;
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    return "The " + caption + " cannot read its trusted keys:\n" + why +
           ".\n\nWithout them no firmware file's signature can be checked, so nothing was started.\n" +
           "Please name a folder of public keys (NAME.pub) that can be read.";
}

std::string SignaturesUnavailableText(const std::string& caption) {
    return "The " + caption + " was asked to load only signed firmware files, but this build " +
           "cannot verify signatures.\n\nNothing was started. Start it without requiring signed " +
           "files, or use a build that verifies them.";
}

std::string DataEraseWarningText(const std::string& caption, const std::string& name) {
    return "WARNING: The " + caption + " will erase all measurement data\n stored in your " + name +
           ".\n\n Please download any data you want to save before continuing.";
}

std::string DontQuitText(const std::string& caption, const std::string& name) {
    return "The " + caption + " is updating your " + name + "!\nThis process should NOT be interrupted.\n\n" +
           "Your " + name + " may be unusable or have missing settings\n" +
           "until you complete the firmware update process.\n\n" + "Click OK to continue updating your" +
           " " + name + ".\n";
}

std::string DumpFailedText(int32_t status, const std::string& problem) {
    // DumpErrorText supplies the head for the status. The problem text is used as given, and a
    // full stop is added after it.
    return DumpErrorText(status) + "\n\n" + problem + ".";
}

std::string FileProblemText(const std::string& path, const std::string& reason) {
    // Only the path goes through ShownText; the reason follows the colon unchanged.
    return ShownText(path) + ": " + reason;
}

std::string ConnectInstruction(const std::string& name) { return "Connect " + name + " to computer comm port."; }

std::string DontDisconnectInstruction(const std::string& name) {
    return "Do NOT disconnect " + name + " until finished.";
}

std::string MayDisconnectInstruction(const std::string& name) { return "You may disconnect your " + name + " now."; }

// ---------------------------------------------------------------------------------------------
// Taking the working folder and the port, connecting

std::string FolderInUseText(const std::string& workFolder) {
    return "Another update is running with the working folder\n" + workFolder +
           "\n\nPlease wait until it has finished, then try again.";
}

std::string LockNotTakenText(const std::string& lockFile, const std::string& reason, bool forFolder) {
    // forFolder chooses both the object named and the advice below, so the port lock and the
    // folder lock share one layout.
    const std::string what = forFolder ? "the working folder" : "the port";
    const std::string todo = forFolder ? "Choose a working folder on a local disk that you may write to, or make this "
                                         "one writable, then try again."
                                       : "Check that you may write to the folder of that file, then try again.";
    // The lock file and the reason both go through ShownText, because each is quoted on a line of
    // its own.
    return "No update was started: " + what + " could not be locked, so another update could use it at the same "
           "time.\n\nLock file: " + ShownText(lockFile) + "\nReason: " + ShownText(reason) + "\n\n" + todo;
}

std::string ConnectionErrorText(int32_t rc, const std::string& caption, const std::string& name,
                                const std::string& port, const InstrumentTypeInfo& typeInfo,
                                const std::string& device) {
    // The quoted port is built once and used by every case below.
    const std::string quoted = "\"" + ShownText(port) + "\"";
    // Each port or session status has its own wording. A code that no case names falls to the
    // default, which is the only branch that prints the raw number.
    switch (rc) {
        case status::port::kInUse:
            return "Comm Port " + quoted + " is already in use by another application.\n" +
                   "Please choose a new Comm Port to use or quit the application using this port.";
        case status::port::kMissing: {
            std::string text = "Comm Port " + quoted + " isn't available.\nPlease choose a new Comm Port to use.";
            // "ttyUSB9" was looked for as /dev/ttyUSB9: say where, or the operator cannot tell
            // a typing error from an adapter that is not plugged in.
            if (!device.empty() && device != port)
                text += "\n\nNo serial port was found at " + ShownText(device) + ".";
            return text;
        }
        case status::port::kNotSerial:
            // Names the device path when one was resolved and the port name otherwise, so the
            // operator sees which file was found not to be a serial port.
            return "The " + caption + " is unable to connect to your " + name + "\n on Comm Port " + quoted +
                   ".\n\n" + ShownText(device.empty() ? port : device) + " is not a serial port.\n" +
                   "Please choose the Comm Port your " + name + " is connected to.";
        case status::port::kAccessDenied:
            return "Comm Port " + quoted + " can't be opened: you don't have permission to use it.\n" +
                   "Serial ports belong to the \"dialout\" group. Add your user to it with\n" +
                   "    sudo usermod -aG dialout $USER\n" +
                   "then log out and back in, and try again.";
        // No answer on the line and a general port failure get the same cable hint, and neither
        // prints a number.
        case status::command::kNothingAnswers:
        case status::port::kFailed:
            return "The " + caption + " is unable to connect to your " + name + "\n on Comm Port " +
                   quoted + ".\n\nPlease check your serial cable and Comm Port choice.";
        case status::session::kNotSupported:
            // An instrument's own type and version are named only when both are known. The version
            // is printed with std::to_string as a plain integer, so 312 shows as "312".
            if (typeInfo.version != 0 && typeInfo.type != kTypeUnknown)
                return "The " + caption + " does not support your " + typeInfo.displayName + "\n" +
                       "running version " + std::to_string(typeInfo.version) + ".";
            // Otherwise the device is called unknown and the operator is asked to check both the
            // cable and that the firmware takes updates.
            return "The " + caption + " is unable to connect to your unknown device" + "\n on Comm Port " +
                   quoted + ".\n\nPlease check your serial cable and Comm Port choice.\n\n" +
                   "Please verify the device connected is a \"" + name + "\" and has a version of\n" +
                   "firmware that supports updates.";
        case status::session::kLoginRefused:
            return "The " + caption + " is unable to log into to your " + name + "\n on Comm Port " +
                   quoted + ".\n\nPlease try again or contact your Velmora representative.";
        default:
            return "The " + caption + " is unable to connect to your " + name + "\n on Comm Port " +
                   quoted + ".\n\nPlease check your serial cable and Comm Port choice.\nError " +
                   std::to_string(rc);
    }
}

// inLoader tells whether the firmware was already being replaced, which decides whether the
// instrument may have been changed.
std::string UpdateStoppedText(const std::string& name, bool inLoader) {
    if (inLoader) return "The update of your " + name + " was stopped while its firmware was being replaced.";
    return "The update of your " + name + " was stopped before anything on it was changed.";
}

// ---------------------------------------------------------------------------------------------
// Checking the instrument

std::string WrongDeviceText(const std::string& caption, const std::string& name, const std::string& found) {
    return "The " + caption + " expected to find a " + name + ";\nhowever, it found a " + found +
           ".\n\nThis updater can not update a " + found + ".";
}

std::string WrongDeviceQuestion(const std::string& caption, const std::string& name, const std::string& found) {
    // The same text as WrongDeviceText, with the factory override line added so that OK can load
    // the image anyway.
    return WrongDeviceText(caption, name, found) + kFactoryOverride;
}

std::string FirmwareTooOldText(const std::string& name) {
    return "The firmware in the connected " + name + "\nis too old.\n\nThis updater can not update this device.";
}

std::string NewerFirmwareQuestion(const std::string& name, uint32_t instrumentVersion, uint32_t imageVersion) {
    // Both versions go through VersionText, so 412 against 405 reads "runs 4.12; this updater
    // loads 4.05".
    return "The firmware in your " + name + "\nis newer than the version in this updater.\n\n" +
           "Are you sure you want to load older firmware." + "\n\nYour " + name + " runs " +
           VersionText(instrumentVersion) + "; this updater loads " + VersionText(imageVersion) + ".";
}

std::string UpdateAgainQuestion(const std::string& name, const std::string& serialNumber, const std::string& version,
                                bool erasesData) {
    // With no serial number only the name is shown; otherwise the serial number follows it after a
    // space, through ShownText.
    const std::string which = serialNumber.empty() ? name : name + " " + ShownText(serialNumber);
    // erasesData adds the warning that stored measurements are lost when the firmware is loaded
    // again.
    return "Your " + which + " was updated at this station and already runs " + version + ".\n\nUpdate it again? " +
           (erasesData ? "Its firmware is loaded again, and the measurements stored in it are erased."
                       : "Its firmware is loaded again.");
}

std::string HardwareRevisionText(const std::string& name, const std::string& revision, char wanted) {
    // The wanted revision is one char, so std::string(1, wanted) turns it into text; the revision
    // read from the instrument goes through ShownText.
    return "The hardware revision of the connected " + name + " is '" + ShownText(revision) + "'" +
           ".\n\nThis updater only works with " + name + " hardware revision '" + std::string(1, wanted) + "'.";
}

std::string VersionTooNewText(const std::string& caption, const std::string& name, uint32_t version,
                              uint32_t maxVersion) {
    // The maximum is an upper bound, hence "or older".
    return VersionOutOfRange(caption, name, version, maxVersion, "or older");
}

std::string VersionTooOldText(const std::string& caption, const std::string& name, uint32_t version,
                              uint32_t minVersion) {
    // The minimum is a lower bound, hence "or newer".
    return VersionOutOfRange(caption, name, version, minVersion, "or newer");
}

std::string ForceUpdateQuestion(const std::string& text) {
    // Wraps any check text in the OK/CANCEL choice, so a refusal can be turned into a question
    // without being rewritten.
    return text + "\n\nClick OK to force the update anyway." + "\nClick CANCEL to quit the updater.";
}

std::string BatteryTooLowText() {
    return "The battery power is too low!\n\nPlease replace the batteries before running this updater.";
}

std::string ImageDoesNotFitText(const std::string& imageName, const std::string& name, const std::string& reason) {
    // The reason completes the sentence after the colon and must carry no full stop of its own,
    // because ".\n\n" follows it.
    return "The firmware image \"" + ShownText(imageName) + "\" does not fit your " + name + ":\n" + reason + ".\n\n" +
           NothingChanged(name) + "\nPlease use the firmware file made for this instrument or contact Velmora " +
           "for help.";
}

// ---------------------------------------------------------------------------------------------
// Capturing the settings

std::string SettingsNotRetrievedText(const std::string& caption, const std::string& name) {
    // "This" because the capture itself failed and no question follows.
    return NotRetrieved("This", caption, name) + "\nPlease try again or contact Velmora for help.";
}

std::string SettingsNotSavedText(const std::string& caption, const std::string& name, const std::string& settingsPath,
                                 const std::string& reason) {
    // Starts from the not-retrieved text, then says that reading worked and saving did not. The
    // reason goes into parentheses as given.
    return SettingsNotRetrievedText(caption, name) + "\n\nThe settings were read from your " + name +
           ", but they could not be saved to\n" + settingsPath + "\n(" + reason + ").\nNothing on your " + name +
           " was changed.";
}

std::string BlankSettingsQuestion(const std::string& caption, const std::string& name) {
    // "The" because an OK/CANCEL question follows. CANCEL here means retry the capture, not stop
    // the update.
    return NotRetrieved("The", caption, name) + "\nThis can happen when an intrument is new or doesn't have " +
           "a serial number set yet.\n\nClick OK to continue loading new firmware." +
           "\nClick CANCEL to try retrieving the settings again.";
}


std::string SettingsUnreadQuestion(const std::string& caption, const std::string& name,
                                   const std::vector<std::string>& unread, bool partly) {
    // Names either the unread settings or the settings as a whole, then says what OK and CANCEL
    // lead to.
    std::string text = "The " + caption + " could not read ";
    if (unread.empty()) {
        // With no list, partly chooses between "all the settings" (some were read) and "the
        // settings" (none were).
        text += partly ? "all the settings from your " + name + "." : "the settings from your " + name + ".";
    } else {
        text += "these settings from your " + name + ":";
        // One indented line per setting: {"A","B"} gives "\n  A\n  B".
        for (const std::string& setting : unread) text += "\n  " + ShownText(setting);
    }
    text += "\n\nThe update erases them, and what was not read cannot be written back: if you go on, ";
    // partly decides whether the settings that were read are still written back after the update.
    text += partly ? "those settings are lost; the others are written back." : "they are lost.";
    return text + "\n\nClick OK to load the new firmware without them.\nClick CANCEL to stop with nothing changed, "
                  "and try again.";
}

std::string SettingsUnreadStopText(const std::string& caption, const std::string& name) {
    // Pairs with SettingsUnreadQuestion and is shown when the operator answers CANCEL.
    return "Nothing on your " + name + " was changed.\n\nCheck the cable and the connection, then run the " + caption +
           " again: a noisy line is the usual reason why a setting cannot be read. To load the new firmware " +
           "without the settings that cannot be read, run it again and answer OK yourself.";
}

std::string SettingsNotCarriedQuestion(const std::string& caption, const std::string& name,
                                       const std::vector<std::string>& settings) {
    // The list may not be empty for this text to make sense: with no entries the heading ends with
    // a colon and no lines follow.
    std::string text = "Your " + name + " holds settings the " + caption + " cannot write back as they are:";
    for (const std::string& setting : settings) text += "\n  " + ShownText(setting);
    // The string literals on the lines below are joined by the compiler into one literal; only the
    // name is added at run time.
    text += "\n\nThe update erases them, and its commands carry only plain text (letters A to Z, digits and "
            "punctuation) in the forms the instrument takes: written back, they would arrive changed or be refused, "
            "so they are not written back. If you go on, "
            "these settings are lost; the others are written back. Note them down first: they must be set again "
            "on the " + name + " itself.";
    return text + "\n\nClick OK to load the new firmware without them.\nClick CANCEL to stop with nothing changed.";
}

std::string SettingsNotCarriedStopText(const std::string& caption, const std::string& name) {
    // Pairs with SettingsNotCarriedQuestion and is shown when the operator answers CANCEL.
    return "Nothing on your " + name + " was changed.\n\nTo keep these settings, change them on the " + name +
           " to plain text (a name to at most 8 characters) and run the " + caption +
           " again. To load the new firmware without them, run it again and answer OK yourself.";
}

std::string SettingsFileKeptText(const std::string& caption, const std::string& name, const std::string& keptPath) {
    // The old file was kept under keptPath, and the settings read now go into a new file at the
    // usual name.
    return "The " + caption + " found the settings file of an unfinished update of your " + name +
           ".\nIt may hold the only copy of settings that instrument had, so it was kept as:\n" + keptPath +
           "\n\nThe settings now read from your " + name + " go into a new file.";
}

std::string SettingsFileNotKeptText(const std::string& caption, const std::string& name,
                                    const std::string& settingsPath, int32_t status) {
    // The status is printed raw, and the update stops so that the old file is not overwritten.
    return "The " + caption + " found the settings file of an unfinished update of your " + name + ":\n" +
           settingsPath + "\nbut could not keep it aside [Error " + std::to_string(status) +
           "].\n\nTo keep those settings, nothing was changed. " + "Please move the file elsewhere and try again.";
}

std::string OtherUpdateKeptText(const std::string& caption, const std::string& who, const std::string& recordPath,
                                const std::string& settingsPath) {
    // who goes through ShownText, while both kept paths are printed as given, one per line.
    return "The " + caption + " found an unfinished update of another instrument, " + ShownText(who) +
           ".\nIts record and settings were kept as:\n" + recordPath + "\n" + settingsPath +
           "\n\nConnect that instrument later to finish its update.";
}

std::string RecordNotKeptText(const std::string& caption, const std::string& recordPath, int32_t status) {
    // Like SettingsFileNotKeptText, but for the record file: the update stops so that the record
    // is not lost.
    return "The " + caption + " found the record of an unfinished update:\n" + recordPath +
           "\nbut could not keep it aside [Error " + std::to_string(status) +
           "].\n\nTo keep that update's settings, nothing was changed. Please move the file elsewhere and try again.";
}

// ---------------------------------------------------------------------------------------------
// The update's record

std::string SettingsNotReadBackText(const std::string& caption, const std::string& name,
                                    const std::string& settingsPath, int32_t status) {
    // Reading back the file just saved is checked before anything is changed, so this text ends
    // with NothingChanged and the raw status.
    return "The " + caption + " could not read back the settings file it just saved:\n" + settingsPath + "\n\n" +
           NothingChanged(name) + " [Error " + std::to_string(status) + "]";
}

std::string RecordNotWrittenText(const std::string& caption, const std::string& name, const std::string& recordPath,
                                 const std::string& reason, bool newUpdate) {
    // The reason is optional: when it is empty the parenthesised line is left out.
    std::string text = "The " + caption + " could not write the record of this update:\n" + recordPath;
    if (!reason.empty()) text += "\n(" + reason + ")";
    // For a new update the text explains why the missing record stops everything; otherwise only
    // NothingChanged follows.
    if (newUpdate)
        return text + "\n\nWithout it an interrupted update could not be finished safely, so nothing was changed on " +
               "your " + name + ".";
    return text + "\n\n" + NothingChanged(name);
}

// ---------------------------------------------------------------------------------------------
// The loader

std::string LoaderSilentText(const std::string& caption, const std::string& name) {
    // Said before anything is erased, so the operator may simply run again.
    return "Your " + name + " stopped answering when the " + caption +
           " asked it to start its firmware loader.\nNothing on it has been erased yet.\n\n" +
           "Please check the cable and the power of your " + name + ", then run the " + caption + " again.";
}

std::string NoLoaderText(const std::string& name) {
    return "This " + name + " does not have a working firmware loader." + "\n\nPlease contact Velmora for help.";
}

std::string LoaderUnreachableText(const std::string& caption, const std::string& name) {
    return "The " + caption + " is unable to connect to the firmware loader in your " + name +
           ".\n\nPlease try again.";
}

// A catch-all for loader errors, carrying the raw status at the end.
std::string LoaderErrorText(int32_t status, const std::string& caption, const std::string& name) {
    return "The " + caption + " encountered an error working with your " + name +
           ".\n\nPlease try again.\n\n[Error " + std::to_string(status) + "]";
}

// ---------------------------------------------------------------------------------------------
// Verifying the new firmware

std::string LoginAfterRestartText(const std::string& caption, const std::string& name) {
    return "This " + caption + " failed to log into your " + name +
           ".\nPlease check the settings on your instrument or contact Velmora for help.";
}

std::string FirmwareCorruptText(const std::string& name) {
    return "The new firmware for your " + name + " is corrupt!\n\nPlease try again or contact Velmora.";
}

// ---------------------------------------------------------------------------------------------
// Restoring the settings and finishing

std::vector<std::string> RestoreErrorTexts(int32_t rs, const std::string& caption, const std::string& name,
                                           const std::string& problem) {
    // Built first because it serves both as the second text for a missing file and as the default.
    const std::string generic = "The " + caption + " failed to restore the settings for your " + name +
                                ".\n\nPlease try again.\n\n[Error " + std::to_string(rs) + "]";
    // Returns one or two texts: only the missing-file case gives two, the specific one first and
    // then the generic one.
    switch (rs) {
        case status::session::kSettingsFileMissing:
            return {"The " + caption + " couldn't find the settings file for your " + name +
                        ".\n\nPlease try again or contact Velmora for help.",
                    generic};
        case status::session::kSettingsFileDamaged:
            // DamageText supplies the wording after "for your meter ", and the text states that
            // none of the file was written.
            return {"The settings file for your " + name + " " + DamageText(problem) + ", so the " + caption +
                    " did not write any of it to your " + name +
                    ".\n\nThe file is kept as it is. Please contact Velmora for help.\n\nError: " +
                    std::to_string(rs)};
        case status::session::kSettingsFileTooLarge:
            return {"The file at the settings file's name for your " + name + " is far larger than any settings " +
                    "file, so the " + caption + " did not write any of it to your " + name +
                    ".\n\nThe file is kept as it is. Please contact Velmora for help.\n\nError: " + std::to_string(rs)};
        case status::session::kSettingsFileDenied:
        case status::session::kSettingsFileUnreadable:
            return {"The " + caption + " failed to read the settings file for your " + name +
                    ".\n\nPlease try again or contact Velmora for help." + "\n\nError: " + std::to_string(rs)};
        // Some settings were written and some were not, so the text gives no error number and asks
        // the operator to check them.
        case status::command::kPartlyDone:
            return {"The " + caption + " failed to restore some of the settings for your " + name +
                    ".\n\nPlease check the settings after this updater is finished."};
        default:
            return {generic};
    }
}

namespace {

// A value as a message quotes it: a long one by its start and its length (the whole of it is in the
// file the message names), so that it never stretches a message box past any screen.
constexpr std::size_t kQuotedValueChars = 40;
// Values of up to 48 bytes are quoted whole. Longer ones are cut at 40 bytes, so a 45-byte value
// is shown whole instead of being cut to 40 bytes plus an ellipsis and a count.
std::string QuotedValue(const std::string& value) {
    if (value.size() <= kQuotedValueChars + 8) return "\"" + ShownText(value) + "\"";
    std::size_t cut = kQuotedValueChars;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;  // never inside a letter
    // The count is std::string::size, so it counts bytes: a 100-byte ASCII value gives its first
    // 40 bytes, the ellipsis, and "(100 characters)".
    return "\"" + ShownText(value.substr(0, cut)) + "\u2026\" (" + std::to_string(value.size()) + " characters)";
}

// One line per setting the instrument would not take back: its name, the value kept (as kept, "saved
// as" or "archived as"), and what the instrument holds now where that was read.
std::string RefusedLines(const std::vector<RefusedSetting>& refused, const std::string& kept) {
    // Each setting starts a new indented line, so the result can be appended straight after a
    // heading that ends with a colon.
    std::string lines;
    for (const RefusedSetting& r : refused) {
        lines += "\n  " + ShownText(r.name);
        // The kept value is shown when it is not empty or when the held value is known; in the
        // second case an empty saved value reads as "saved as \"\"" so it can be set against what
        // is held.
        if (!r.saved.empty() || r.heldKnown) lines += ": " + kept + " " + QuotedValue(r.saved);
        // The held value appears only when it was read. An empty one reads "it holds nothing now":
        // a setting "Unit" saved as "X" gives "Unit: saved as \"X\", it holds nothing now".
        if (r.heldKnown) lines += r.held.empty() ? ", it holds nothing now" : ", it holds " + QuotedValue(r.held) + " now";
    }
    return lines;
}

}  // namespace

std::string ClockNotSetText(const std::string& name) {
    // Said when every attempt to set the clock came back garbled; the instrument keeps the time it
    // had.
    return "The clock of your " + name + " could not be set: its answers came back garbled every time. It keeps "
           "the time it had; set its clock on the " + name + " itself.";
}

std::string SettingsRefusedText(const std::string& name, const std::vector<RefusedSetting>& refused,
                                const std::string& keptPath) {
    // The update counts as done; only the listed settings stayed different, and writing them again
    // is said not to help.
    std::string text = "The new firmware is in your " + name +
                       " and the update is done, but these settings did not come back, and writing them again "
                       "cannot help (it keeps them otherwise however often they are written, or the update cannot "
                       "write them):";
    // "saved as" because these values come from the settings file of this update;
    // RestoreRefusedText uses "archived as" for the history.
    text += RefusedLines(refused, "saved as");
    return text + "\n\nEvery other setting is back. The saved settings are kept in\n" + keptPath +
           "\n\nRunning the update again cannot change this. Enter these settings on the " + name +
           " by hand if it takes them in another form, or contact Velmora for help.";
}

std::string RestoreUnfinishedText(const std::string& caption, const std::string& name,
                                  const std::vector<std::string>& notRestored, const std::string& settingsPath) {
    // An empty list selects a general sentence, otherwise every missing setting is listed on its
    // own line.
    std::string text = "The new firmware is in your " + name + ", but ";
    if (notRestored.empty()) {
        text += "its settings are not all back on it yet.";
    } else {
        text += "these settings are not back on it yet:";
        for (const std::string& setting : notRestored) text += "\n  " + ShownText(setting);
    }
    // The settings path is printed as given. A later run only writes the settings back, because
    // the firmware is already loaded.
    return text + "\n\nThey are safe in\n" + settingsPath + "\n\nA run that finishes the update writes back only the " +
           "settings. If the " + caption + " is refused them again, keep that file and contact Velmora for help.";
}

std::string RestoreCutShortText(const std::string& name, const std::string& doing, const std::vector<std::string>& back,
                                const std::vector<std::string>& notBack, const std::string& settingsPath) {
    // doing completes "while ...", so callers pass a phrase such as one naming the step that was
    // running.
    std::string text = "Your " + name + " stopped answering while " + doing + ".";
    // Each list is optional, and an empty one adds no heading.
    if (!back.empty()) {
        text += "\n\nThese settings are back on it:";
        for (const std::string& setting : back) text += "\n  " + ShownText(setting);
    }
    if (!notBack.empty()) {
        text += "\n\nThese are not back yet:";
        for (const std::string& setting : notBack) text += "\n  " + ShownText(setting);
        // The settings file is named only when something is still missing from the instrument.
        text += "\n\nThey are safe in\n" + settingsPath + "\nuntil they are.";
    }
    return text;
}

std::string NotTheLoadedFirmwareText(const std::string& name, const std::string& reports, const std::string& loaded) {
    // The reported and loaded firmware names both go through ShownText. The settings stay in the
    // working folder because the update is not done.
    return "After its restart your " + name + " reports the firmware " + ShownText(reports) + ", not " +
           ShownText(loaded) + " that was loaded: the firmware file is not what its name says, and the update is " +
           "not done.\n\nIts settings are kept in the working folder. Load the firmware file made for it, or " +
           "contact Velmora for help.";
}

std::string DataEraseFailedText(int32_t status, const std::string& caption, const std::string& name) {
    // A failing data chip gets its own wording without a number; any other status asks for a retry
    // and prints the code.
    if (status == status::session::kDataFlashFailed)
        return "The " + caption + " was unable to erase the data in your " + name + " " +
               "because the data storage chip is reporting errors.\n\nPlease contact Velmora for help.";
    return "The " + caption + " was unable to erase the data in your " + name + ".\nPlease try again.\n[Error: " +
           std::to_string(status) + "]";
}

namespace {

std::string ZorrelCalibrationText() {
    // The first piece is made a std::string so that + joins the literals that follow; two bare
    // literals cannot be added with +.
    return std::string("The calibration of your Zorrel is outdated or missing.\n\n") +
           "Please contact Velmora or your authorized Velmora representative\n" + "to have your Zorrel calibrated.";
}

std::string SkavoCalibrationText() {
    return std::string("Updating the firmware in your Skavo requires you to calibrate\n") +
           "the internal sensors using the external sensor as a reference.\n\n" +
           "Please see your SK-4 user manual for probe calibration instructions.\n\n" +
           "Please also reset the Daylight Savings setting in your Skavo.";
}

// The manuals page from kLiteraturePage closes the text, on the line after the colon.
std::string WyvelCalibrationText() {
    return std::string("Updating the firmware in your Wyvel requires you to calibrate\n") +
           "the the sensor head using the Velmora-supplied calibration plate.\n\n" +
           "Please see the Wyvel user manual (version 7 or newer) for\n" +
           "calibration instructions. The latest user manual is available for download from:\n" + kLiteraturePage;
}

// Each entry pairs an instrument type index with a title and a function that builds the body. Each
// type appears once, so the first match is the only one.
constexpr CalibrationReminder kCalibrationReminders[] = {
    {kTypeZorrel, "Zorrel Calibration", ZorrelCalibrationText},
    {kTypeSkavo, "Please Calibrate Your SK-4", SkavoCalibrationText},
    {kTypeWyvel, "Please Calibrate Your Porometer", WyvelCalibrationText},
};

}  // namespace

// Walks the table in order and returns a pointer into it, valid for the whole run. A type with no
// entry gives nullptr, and the caller then shows no reminder.
const CalibrationReminder* CalibrationReminderFor(int typeIndex) {
    for (const CalibrationReminder& r : kCalibrationReminders)
        if (r.typeIndex == typeIndex) return &r;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Interrupted updates

std::string UnfinishedUpdatesQuestion(const std::string& caption, const std::string& name,
                                      const std::string& workFolder, const std::string& port, bool inLoader,
                                      const std::vector<std::string>& candidates) {
    // The count phrase reads "an unfinished update" for 1 and "3 unfinished updates" for 3. An
    // empty list would read "0 unfinished updates".
    std::string text = "The " + caption + " found " +
                       (candidates.size() == 1 ? std::string("an unfinished update")
                                               : std::to_string(candidates.size()) + " unfinished updates") +
                       " in\n" + ShownText(workFolder) + "\nthat could belong to the " + name + " on Comm Port \"" +
                       ShownText(port) +
                       "\"";
    // inLoader says why the instrument cannot be matched by itself: a loader gives no serial
    // number, and otherwise the serial number does not settle it.
    text += inLoader ? ", which waits in its firmware loader:\n" : ", which cannot tell by its serial number:\n";
    for (const std::string& candidate : candidates) text += "\n  " + ShownText(candidate);
    // The question asks which instrument is connected, because the settings of the chosen update
    // are written to it.
    return text + "\n\nWhich instrument is connected? The settings of the one you choose are written to it. If you "
                  "are not sure, cancel and check the instrument's label.";
}

std::string UnfinishedUpdateChoice(const UpdateRecord& record, const std::string& recordFile) {
    // Passes an empty ReaderPlace, so neither the other-station nor the other-port note can be
    // added.
    return UnfinishedUpdateChoice(record, recordFile, ReaderPlace{});
}

std::string UnfinishedUpdateChoice(const UpdateRecord& record, const std::string& recordFile,
                                   const ReaderPlace& reader) {
    std::string where;
    // Where the update ran is told only when the record names a port.
    if (!record.port.empty()) {
        where = " on Comm Port \"" + ShownText(record.port) + "\"";
        // A different station needs both stations known and unequal. Station "A" in the record and
        // "B" at the reader give the station note.
        const bool otherStation = !reader.station.empty() && !record.station.empty() && record.station != reader.station;
        // The station note takes precedence: when it is added, the other-port note is not added,
        // even if the ports differ too.
        if (otherStation)
            where += " at the station \"" + ShownText(record.station) + "\" (another station than this one)";
        else if (!reader.port.empty() && record.port != reader.port)
            where += " (another port than this instrument's)";
    }
    // One line per candidate: who, which image, when it started, where it ran, and the stage it
    // stopped in, followed by the record file in parentheses.
    return RecordDescription(record) + ", updating to " + ShownText(record.imageName) + ", " +
           RecordStartedText(record) + where + ", stopped " + UpdateStageWords(record.stage) + " (" +
           ShownText(recordFile) + ")";
}

std::string CancelledStatusLine(const std::string& name) { return "Cancelled. " + NothingChanged(name); }

std::string UpdatedButStatusLine(const std::string& name, const std::string& caption) {
    // caption here names what went wrong after the new firmware started; the details are in the
    // log.
    return "Your " + name + " runs its new firmware. " + caption + ": see the log.";
}

std::string RanOnThisPortNote(const UpdateRecord& record) {
    return "The update of " + RecordDescription(record) + " ran on this port.";
}

std::string AnotherPortQuestion(const std::string& name, const UpdateRecord& record, const std::string& readerPort) {
    // Empty when the record names no station, so the sentence then mentions only the port.
    const std::string station = record.station.empty() ? std::string() : " at the station \"" + ShownText(record.station) + "\"";
    return "The update you chose, of " + RecordDescription(record) + ", ran on Comm Port \"" +
           ShownText(record.port) + "\"" + station + ", not on \"" + ShownText(readerPort) + "\" where this " + name +
           " is connected.\n\nIts settings are written to this " + name +
           ". Are you sure it is that instrument? If you are not, cancel and check the instrument's label.";
}

std::string OrphanSettingsChoice(const UpdateRecord& record) {
    // kWithoutItsRecord completes the line for settings found without their update record.
    return RecordDescription(record) + ": the settings in " + ShownText(record.settingsFile) + ", " + kWithoutItsRecord;
}

std::string LoaderLeftAloneText(const std::string& caption, const std::string& name) {
    return NothingChanged(name) + "\n\n" +
           "An instrument waiting in its loader can only be finished with the settings of its own update. Run the " +
           caption + " with the working folder of that update.";
}

std::string HowToFinishText(const std::string& caption, const std::string& name,
                            const std::vector<std::string>& finishArguments, bool takesArguments) {
    // Without arguments (a graphical run) the text points to the button. Otherwise it lists one
    // command-line argument per update, as FinishArgumentText builds them.
    if (!takesArguments)
        return NothingChanged(name) + "\n\nTo finish one of these updates, press Finish Update and choose it.";
    std::string text = NothingChanged(name) + "\n\n" + "To finish one of these updates, run the " + caption +
                       " again and choose it; with hendle-cli, name it: --finish SERIAL, or --finish-record FILE for "
                       "one without a serial number:";
    for (const std::string& argument : finishArguments) text += "\n  " + ShownText(argument);
    return text;
}

std::string FinishArgumentText(const std::string& serialNumber, const std::string& recordFile) {
    // The serial number is used when there is one; an update without one is named by its record
    // file. A serial "A12" gives --finish "A12". Neither value goes through ShownText.
    return serialNumber.empty() ? "--finish-record \"" + recordFile + "\"" : "--finish \"" + serialNumber + "\"";
}

std::string UpdateWaitsElsewhereText(const std::string& instrument, const std::string& product, const std::string& again) {
    // again is the action that completes "and ... to finish it", such as running the updater or
    // pressing a button.
    return "The update of " + ShownText(instrument) + " is not finished. Connect that " + product + ", keep it powered, and " +
           again + " to finish it.";
}

std::string UpdateWaitsElsewhereStatus(const std::string& instrument, const std::string& again) {
    // The short form for a status line, without the product name.
    return "The update of " + ShownText(instrument) + " is not finished: connect it and " + again + ".";
}

std::string SerialNumberNamed(const std::string& serialNumber) {
    // A fragment that goes into "No unfinished update ... waits" and the like; RecordFileNamed is
    // its counterpart for updates named by record file.
    return "of serial number \"" + ShownText(serialNumber) + "\"";
}

std::string RecordFileNamed(const std::string& recordFile) { return "recorded in \"" + ShownText(recordFile) + "\""; }

std::string NamedUpdateNotWaitingText(const std::string& name, const std::string& what, const std::string& workFolder) {
    return "No unfinished update " + what + " waits in\n" + ShownText(workFolder) + "\n\n" + NothingChanged(name) +
           " To update it, run without --finish.";
}

std::string NamedUpdateOtherInstrumentText(const std::string& name, const std::string& what, const std::string& port,
                                           const std::string& family, const std::string& serialNumber) {
    // Without a serial number the instrument is shown only by its family, as "a Family".
    const std::string shows = serialNumber.empty() ? "a " + ShownText(family)
                                                   : ShownText(family) + " " + ShownText(serialNumber);
    return "The instrument on Comm Port \"" + ShownText(port) + "\" is " + shows + ", not the one whose update " + what +
           " waits to be finished.\n\n" + NothingChanged(name) + " Connect that instrument to finish its update.";
}

namespace {
std::string UpdateInstead(bool commandLine) {
    // The same advice in the form that fits the command line or the window.
    return commandLine ? " To update it, run without --finish." : " To update it, press Start.";
}
}  // namespace

std::string NoUpdateWaitingText(const std::string& name, const std::string& workFolder, bool commandLine) {
    // Ends with the advice UpdateInstead gives, so the operator learns how to start an ordinary
    // update.
    return "No unfinished update waits in\n" + ShownText(workFolder) + "\n\n" + NothingChanged(name) +
           UpdateInstead(commandLine);
}

std::string NoUpdateOfThisInstrumentText(const std::string& name, const std::string& port, bool commandLine) {
    // Said when unfinished updates exist but none of them matches the instrument on this port.
    return "None of the unfinished updates is the " + name + "'s on Comm Port \"" + ShownText(port) + "\".\n\n" +
           NothingChanged(name) + UpdateInstead(commandLine);
}

std::string NamedUpdateNotFoundText(const std::string& name, const std::string& what) {
    return "None of the unfinished updates that could be this " + name + "'s is " + what + ".\n\n" +
           NothingChanged(name);
}

std::string OtherImageText(const std::string& caption, const std::string& name, const UpdateRecord& record,
                           const std::string& imageName) {
    // After the shared text, says which firmware file to open so that the interrupted update can
    // be finished.
    return OtherImage(caption, name, record, imageName) +
           "\n\nNothing was changed on the instrument. To finish that update, open the " +
           RecordedFamilyText(record.imageType) + " firmware file (-rep) and try again.";
}

std::string OtherImageQuestion(const std::string& caption, const std::string& name, const UpdateRecord& record,
                               const std::string& imageName) {
    // Same start as OtherImageText, with the factory override that lets OK load this image anyway.
    return OtherImage(caption, name, record, imageName) + kFactoryOverride;
}

std::string RecordedFamilyText(int typeIndex) {
    // A record read from disk may name any number; only a known one has a name to show.
    if (const char* family = InstrumentTypeDisplayName(typeIndex)) return family;
    // An unknown index is shown by its number: 42 gives "type 42 instrument".
    return "type " + std::to_string(typeIndex) + " instrument";
}

std::string RecordedSettingsUnreadable(int32_t status, const std::string& problem) {
    // A damaged file reads like DamageText; any other status reads "could not be read [Error N]".
    // Both complete a sentence whose subject is the settings file.
    if (status == status::session::kSettingsFileDamaged) return DamageText(problem);
    return "could not be read [Error " + std::to_string(status) + "]";
}

std::string RecordedSettingsUnusableText(const std::string& caption, const std::string& name, const std::string& who,
                                         const std::string& settingsPath, const std::string& problem,
                                         bool copyInHistory, bool commandLine) {
    // problem is expected to come from RecordedSettingsUnreadable, so it completes the sentence
    // after the path.
    std::string text = "The " + caption + " cannot finish the interrupted update of " + ShownText(who) +
                       ": its settings file\n" + settingsPath + "\n" + problem + ".\n\n" + NothingChanged(name);
    // Without a copy in the history, the only advice is to put the file back or ask for help.
    if (!copyInHistory)
        return text + " Put the settings file back where it was and run the updater again, or contact Velmora for help.";
    text += "\n\nThe update history holds the very settings this update saved. ";
    // With a copy in the history, the text gives the option that finishes from it on the command
    // line, or tells the operator to finish again and answer OK in the window.
    return text + (commandLine ? "To finish the update from them, run the same command again with " +
                                     std::string(kSettingsFromHistoryOption) + "."
                               : std::string("To finish the update from them, finish it again and answer OK."));
}

std::string SettingsFromHistoryQuestion(const std::string& caption, const std::string& who,
                                        const std::string& settingsPath, const std::string& problem,
                                        const std::string& startedAt) {
    // The time the update began is labelled UTC, and the refused file is said to be kept under a
    // dated name next to the copy.
    return "The settings file of the interrupted update of " + ShownText(who) + "\n" + settingsPath + "\n" + problem +
           ".\n\nThe update history holds the very settings this update saved when it began (" + ShownText(startedAt) +
           " UTC), unchanged. The " + caption + " can finish the update from them; the refused file is kept beside " +
           "them under a dated name.\n\nClick OK to finish the update from the history's copy.\nClick CANCEL to stop " +
           "with nothing changed.";
}

std::string LoaderWithoutSettingsText(int32_t status, const std::string& name, const std::string& settingsPath,
                                      const std::string& problem) {
    // Used when the operator cannot choose to go on; it points to the working folder of the
    // interrupted update.
    return LoaderWithoutSettings(status, name, settingsPath, problem) + "\n\n" + NothingChanged(name) +
           " Run the updater with the working folder of the interrupted update, or contact Velmora for help.";
}

std::string LoaderWithoutSettingsQuestion(int32_t status, const std::string& name, const std::string& settingsPath,
                                          const std::string& problem) {
    // Used when going on is allowed: OK loads firmware with no settings restored.
    return LoaderWithoutSettings(status, name, settingsPath, problem) +
           "\n\nClick OK to load the firmware without restoring any settings.\nClick CANCEL to stop.";
}

std::string VersionText(uint32_t version) {
    // The version is held in hundredths: 312 gives "3.12", 5 gives "0.05", and 1200 gives "12.00".
    return StringPrintf("%u.%02u", version / 100, version % 100);
}

std::string HistoryNotWrittenText(const std::string& where, const std::string& why) {
    // The history is extra: the text says the update did not depend on it and that it was left
    // unchanged.
    return "This update could not be written to the update history\n" + ShownText(where) + "\n" + ShownText(why) +
           ".\n\nThe update did not depend on it, and the history was left as it was.";
}

std::string HistoryUnreadableText(const std::string& where, const std::string& why) {
    return "The update history\n" + ShownText(where) + "\ncannot be read: " + ShownText(why) + ".";
}

std::string InstrumentWhoText(const std::string& family, const std::string& serialNumber, const std::string& name) {
    // The family is always shown; serial number and given name are added only when known. Family
    // "Meter", serial "123" and no name give "Meter serial number 123".
    std::string who = ShownText(family);
    if (!serialNumber.empty()) who += " serial number " + ShownText(serialNumber);
    if (!name.empty()) who += " (\"" + ShownText(name) + "\")";
    return who;
}

std::string ArchivedSettingsText(const std::string& startedAt, const std::string& firmwareBefore,
                                 const std::string& station) {
    // Starts in lower case so it fits mid-sentence; RestoredText raises the first letter when it
    // opens a sentence.
    std::string text = "the settings archived on " + ShownText(startedAt) + " UTC";
    // The parentheses appear only when there is at least one detail, and the comma only when there
    // are both. Firmware "3.10" with no station gives "(running 3.10)".
    if (!firmwareBefore.empty() || !station.empty()) {
        text += " (";
        if (!firmwareBefore.empty()) text += "running " + ShownText(firmwareBefore);
        if (!firmwareBefore.empty() && !station.empty()) text += ", ";
        if (!station.empty()) text += "at " + ShownText(station);
        text += ")";
    }
    return text;
}

std::string RestoreArchivedQuestion(const std::string& who, const std::string& archived) {
    // archived is a phrase from ArchivedSettingsText and who comes from InstrumentWhoText.
    return "Write " + archived + " back to your " + who +
           "?\n\nIts present settings are replaced by them.\nClick OK to write them.\nClick CANCEL to stop.";
}

std::string RestoreInLoaderText(const std::string& name) {
    // Settings cannot be written while the instrument is in its loader, so nothing was tried.
    return "Your " + name + " waits in its firmware loader: finish its update first, then write its settings back." +
           "\n\nNothing was written.";
}

std::string RestoreNoSettingsText(const std::string& family) {
    return "A " + family + " keeps no settings that could be written back.\n\nNothing was written.";
}

std::string RestoreSerialUnreadText(const std::string& name) {
    // The serial number ties archived settings to one instrument; without it none are written.
    return "The serial number of your " + name +
           " could not be read, so its archived settings cannot be told from another's.\n\nNothing was written.";
}

std::string RestoreLoginRefusedText(const std::string& name) {
    return "Your " + name + " refused the login its settings need.\n\nNothing was written.";
}

std::string NoArchivedSettingsText(const std::string& who, const std::string& where) {
    // Said when the history holds no entry for this instrument at all.
    return "The update history\n" + ShownText(where) + "\nholds no settings of your " + ShownText(who) +
           ".\n\nNothing was written.";
}

std::string NoArchiveEntryText(const std::string& when, const std::string& where) {
    // Said when the time given matches no entry in the history.
    return "The update history\n" + ShownText(where) + "\nholds no settings archived on " + ShownText(when) +
           ".\n\nNothing was written. The history lists the times (in UTC) it holds.";
}

std::string OtherInstrumentsSettingsText(const std::string& archived, const std::string& theirs,
                                         const std::string& who) {
    // Archived settings are written only to the instrument they came from; theirs names that other
    // instrument.
    return "These are " + archived + " of " + theirs + ", not of your " + who +
           ".\nAn instrument never gets another's settings.\n\nNothing was written.";
}

std::string ArchivedSettingsUnusableText(const std::string& archived, const std::string& problem) {
    // problem completes "they ...", for example with the words RecordedSettingsUnreadable gives.
    return "Cannot write " + archived + " back: they " + problem + ".\n\nNothing was written.";
}

std::string RestoreCancelledText(const std::string& name) {
    return "Nothing was written: your " + name + " keeps the settings it has.";
}

std::string RestoreNotConfirmedText(const std::string& who, const std::vector<std::string>& names) {
    // Unlike the other lists, these names go on one line after the colon.
    std::string text = "Not every setting could be written back to your " + who + " and read back";
    if (!names.empty()) {
        text += ":";
        // The first name follows a space and the rest follow a comma: {"A","B"} gives ": A, B".
        for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : " ") + ShownText(names[i]);
    }
    return text +
           ".\n\nIts settings are now partly the archived ones. Keep it connected and powered and restore them "
           "again; the history still holds them.";
}

std::string RestoreFilesTroubleText(const std::string& path, const std::string& reason) {
    return "The archived settings could not be put in the file\n" + ShownText(path) + "\n" + reason +
           ".\n\nNothing was written.";
}

std::string RestoredText(const std::string& who, const std::string& archived,
                         const std::vector<std::string>& notWritten) {
    std::string text = archived;
    // Raises the first letter of the lower-case phrase. The cast to unsigned char keeps
    // std::toupper defined for bytes above 127.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    text += " were written back to your " + who + " and read back";
    // With nothing left out, the sentence ends here; otherwise the settings that were not written
    // follow, one per line.
    if (notWritten.empty()) return text + ".";
    text += ", except these, which were not written back:";
    for (const std::string& setting : notWritten) text += "\n  " + ShownText(setting);
    return text;
}

std::string RestoreNotCarriedQuestion(const std::string& who, const std::vector<std::string>& settings) {
    // Lists archived values that cannot be sent as they are; OK writes back the rest and leaves
    // these as they are on the instrument.
    std::string text = "These archived settings cannot be written back to your " + who + " as they are:";
    for (const std::string& setting : settings) text += "\n  " + ShownText(setting);
    return text +
           "\n\nWritten back, they would arrive changed or be refused, so they are not written back: your " + who +
           " keeps what it holds for them now, and the others are written back." +
           "\n\nClick OK to write back the others.\nClick CANCEL to write nothing.";
}

std::string RestoreRefusedText(const std::string& who, const std::vector<RefusedSetting>& refused) {
    // RefusedLines adds one line per setting with "archived as", because these values come from
    // the history.
    const std::string text = "These archived settings did not come back on your " + who +
                             ", and writing them again cannot help:" + RefusedLines(refused, "archived as");
    return text + "\n\nEvery other setting was written back and read back. Restoring again cannot change this; the "
                  "history still holds them.";
}

// ---------------------------------------------------------------------------------------------
// The update's own files

std::string RecordUnreadableText(const std::string& caption, const std::string& name, const std::string& path,
                                 const std::string& reason) {
    // The path goes through ShownText and the reason stays as given. Nothing is decided from an
    // unreadable record, since it may belong to this instrument.
    return "The " + caption + " could not read the record of an unfinished update:\n" + ShownText(path) + "\n(" +
           reason + ")\n\nIt may be the update of the " + name + " on this port, so nothing was decided from it " +
           "and no file was moved. " + NothingChanged(name) +
           " Please check that the file can be read (its disk, its permissions) and run the updater again.";
}

std::string FilesLeftText(const std::string& name, const std::vector<std::string>& files, bool nextRunRemoves) {
    // one picks the singular forms throughout; an empty list takes the plural forms with no file
    // lines.
    const bool one = files.size() == 1;
    std::string text = "The update of your " + name + " is done, but the updater could not remove " +
                       (one ? "this file of the update" : "these files of the update") + ":\n";
    // Each file is printed on its own line, and the text after the list begins with a blank line.
    for (const std::string& file : files) text += ShownText(file) + "\n";
    const std::string them = one ? "it" : "them";
    text += one ? "\nIt is no longer needed" : "\nThey are no longer needed";
    // When the next run removes the files itself, deleting them is optional; otherwise they must
    // go, or the next update will take them for an unfinished one.
    if (nextRunRemoves) return text + ": the next update removes " + them + ", or you may delete " + them + ".";
    return text + ". Please delete " + them + " before you update this " + name +
           " again, or the next update will take " + them + " for an unfinished one.";
}

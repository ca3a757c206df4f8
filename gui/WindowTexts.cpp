/*
 * Builds the window's texts for the user: the help and its paragraphs, the about box, the
 * signature and trusted-key lines with their tooltips, and the update history's labels. The help
 * is assembled once by HelpBeforeContact, then either joined with the contact block or split into
 * paragraphs. Signer names, key ids, hashes and folder paths go through ShownText before they are
 * shown, while fixed phrases are returned as literals.
 */
#include "gui/WindowTexts.h"

#include "app/UpdateHistory.h"
#include "app/WorkflowTexts.h"
#include "bsl/FileSignature.h"
#include "core/Text.h"

// One text with a newline ending each line; HelpText appends it as it is, while HelpParagraphs
// trims the trailing newlines and keeps the inner line breaks.
std::string ContactBlock() {
    return "Velmora Devices, Inc.\n"
           "2150 Harrow Ridge Road\n"
           "Pullman, WA 99163 USA\n"
           "Phone: +1 509 555 0142\n"
           "Fax: +1 509 555 0143\n"
           "E-mail: support@velmora.com\n"
           "Web: https://www.velmora.com\n";
}

namespace {

// The help up to the maker's address block, which closes it.
std::string HelpBeforeContact(const std::string& caption, const std::string& name, bool dataLossWarning) {
    // Paragraphs are separated by a blank line, "\n\n", which is what HelpParagraphs splits on; a
    // single "\n" inside a paragraph becomes a blank there.
    std::string t = "The " + caption + " replaces the firmware that operates your " + name + ".\n";
    t += "Following the simple steps will help ensure a successful update.\n\n";
    // The data-loss warning adds one paragraph between the introduction and the power-on line.
    if (dataLossWarning) {
        t += "WARNING: Updating the firmware in your " + name + " will erase any stored measurement data.\n";
        t += "Please download any measurement data stored in your " + name + " that you want to save.\n\n";
    }
    t += "Before beginning these steps, please make sure your instrument is powered on.\n\n";
    t += "Step 1. Connect your " + name + " to an available serial communication port on your computer.\n\n";
    t += "Step 2. Select the correct serial port from the Comm Port control.\n\n";
    t += "Step 3. Click the \"Start\" button. The updater shows progress in the Status area.\n\n";
    t += "WARNING: Do not disconnect your " + name + " from the computer while the updater is running.\n" +
         "An incomplete firmware update could leave your " + name + " unusable.\n\n";
    t += "WARNING: Do not quit the " + name + " Firmware Updater while the updater is running.\n" +
         "An incomplete firmware update could leave your " + name + " unusable.\n\n";
    t += "Step 4. Once the update is complete, you can disconnect your " + name + " from the computer.\n" +
         "Please verify your " + name + " configuration is correct. " +
         "Enjoy using the updated firmware version.\n\n";
    t += "If you have trouble with this " + name + " Firmware Updater, Please contact Velmora or\n" +
         "an authorized Velmora Distributor for help:\n\n";
    return t;
}

}  // namespace

std::string HelpText(const std::string& caption, const std::string& name, bool dataLossWarning) {
    return HelpBeforeContact(caption, name, dataLossWarning) + ContactBlock();
}

std::vector<HelpParagraph> HelpParagraphs(const std::string& caption, const std::string& name, bool dataLossWarning) {
    std::vector<HelpParagraph> paragraphs;
    const std::string text = HelpBeforeContact(caption, name, dataLossWarning);
    std::size_t start = 0;
    // Walks the text from blank line to blank line: for "A\nB\n\nC\n\n" the paragraphs are "A B"
    // and "C", and the separator at the text's last two characters puts start at its size, ending
    // the loop.
    while (start < text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        for (char& c : paragraph)
            if (c == '\n') c = ' ';
        // Empty pieces, as four newlines in a row leave, are dropped; the flag is false for each
        // help paragraph and true only for the contact block.
        if (!paragraph.empty()) paragraphs.push_back(HelpParagraph{std::move(paragraph), false});
        start = end + 2;
    }
    std::string contact = ContactBlock();
    while (!contact.empty() && contact.back() == '\n') contact.pop_back();
    paragraphs.push_back(HelpParagraph{std::move(contact), true});
    return paragraphs;
}

std::string AboutText(const std::string& caption, const std::string& version) {
    return caption + "\n" + "Version " + (version.empty() ? std::string("Unknown") : version) + "\n\n" +
           "Copyright \u00a9 2025 Velmora Devices, Inc.\nAll rights reserved.";
}

// Without the version macro defined at build time the version is empty, which AboutText shows as
// "Unknown".
std::string ProgramVersion() {
#ifdef HENDLE_VERSION
    return HENDLE_VERSION;
#else
    return std::string();
#endif
}

// ---------------------------------------------------------------------------------------------
// Signed firmware files

namespace {

// A key's name as the line under the image's name shows it: short enough that the line wraps at
// its blanks within the window's width; the tooltip has it whole.
constexpr std::size_t kShownKeyNameChars = 24;

std::string ShortKeyName(const std::string& name) {
    const std::string shown = ShownText(name);
    if (shown.size() <= kShownKeyNameChars) return shown;
    // Cut after ShownText, so the limit applies to what is shown: a name of 30 becomes its first
    // 21 plus "...", 24 in all.
    return shown.substr(0, kShownKeyNameChars - 3) + "...";
}

}  // namespace

std::string SignatureLineText(const SignatureCheck& check) {
    switch (check.state) {
        case SignatureState::Signed:
            return "Signed by " + ShortKeyName(check.signer) + " (key " + ShownText(check.keyId) + ")";
        case SignatureState::Unsigned: return "Unsigned file";
        case SignatureState::Unverifiable: return "Signature not checked: this build cannot verify";
        // A refused file is never loaded; should one ever show, it says so plainly.
        case SignatureState::Refused: return "Signature refused";
    }
    // Reached only for a state value outside the four cases, which then reads as unsigned.
    return "Unsigned file";
}

std::string SignatureLineTip(const SignatureCheck& check) {
    std::string tip;
    // The signer line is added only for a signed file, with the full signer name; the hash line is
    // added for any state that has a hash, after a newline when both are there, so the tip can be
    // empty.
    if (check.state == SignatureState::Signed)
        tip = "Signed by " + ShownText(check.signer) + " (key " + ShownText(check.keyId) + ")";
    if (!check.sha256.empty()) {
        if (!tip.empty()) tip += "\n";
        tip += "SHA-256 of the file: " + ShownText(check.sha256);
    }
    return tip;
}

std::string TrustedKeysTip(const std::string& folder, bool fromCommandLine) {
    // Checked first, so a folder from the command line gets this text even when it is empty.
    if (fromCommandLine) return "Named on the command line (--trusted-keys): " + ShownText(folder);
    if (folder.empty())
        return "Only firmware files signed by Velmora's own key count as signed. Choose a folder of public "
               "keys (NAME.pub) to trust them too.";
    return "Firmware files signed by Velmora's own key or by a key in " + ShownText(folder) + " count as signed.";
}

std::string TrustedKeysQuestion(const std::string& folder) {
    return "Firmware files signed by a key in this folder count as signed, besides those signed by Velmora's "
           "own key:\n\n" +
           ShownText(folder) + "\n\nChoose another folder, or none to trust Velmora's own key alone.";
}

std::string RequireSignedTip(bool fromCommandLine, bool signaturesAvailable) {
    // Checked before the command-line case, so a build that cannot verify shows this even when
    // --require-signed was given.
    if (!signaturesAvailable)
        return "This build of the updater cannot verify signatures, so it cannot require them.";
    if (fromCommandLine) return "Required for this run by the command line (--require-signed).";
    return "Refuses a firmware file that carries no signature of a trusted key (for the factory).";
}

std::string SignaturePreferenceStoredText(const std::string& unloadedImage, const std::string& loadedImage) {
    std::string text = "The setting is saved and holds from now on: every firmware file opened is judged by it.";
    // The second paragraph appears only when an image was put away; loadedImage is then shown as
    // given, even if it is empty.
    if (!unloadedImage.empty())
        text += "\n\nThe firmware file loaded before (" + ShownText(unloadedImage) +
                ") is not accepted under it and was put away; " + ShownText(loadedImage) + " is loaded again.";
    return text;
}

std::string StoredKeysUnreadableText(const std::string& problem) {
    std::string why = ShownText(problem);
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    return "The trusted keys folder chosen in the Settings menu cannot be read:\n" + why +
           ".\n\nUntil it can, only firmware files signed by Velmora's own key count as signed. " +
           "Choose another folder, or none, with Settings > Trusted Keys Folder.";
}

// ---------------------------------------------------------------------------------------------
// The update history

namespace {

// A dash stands in for a missing station or port so the line keeps its shape.
std::string OrDash(const std::string& text) { return text.empty() ? "-" : ShownText(text); }

}  // namespace

// where is shown as given, without ShownText.
std::string HistoryWhereText(const std::string& where) { return "Update history in " + where; }

std::string OnlyInstrumentOnPortText(const std::string& port) {
    return "Only the instrument on " + (port.empty() ? std::string("the chosen port") : port);
}

std::string OnlyInstrumentTip(const std::string& who, const std::string& port) {
    return "Shows only the updates of the " + who + ", the instrument last updated on " + port + ".";
}

std::string NoInstrumentOnPortTip(const std::string& port) {
    if (port.empty()) return "No port is chosen in the main window, so there is no instrument to show alone.";
    return "No update of an instrument with a serial number on " + port + " is recorded.";
}

std::string NoUpdatesRecordedText(bool onlyOneInstrument) {
    return onlyOneInstrument ? "No updates of this instrument are recorded." : "No updates are recorded.";
}

std::string HistoryEntryFacts(const ArchiveEntry& e) {
    std::string text = "Started " + ShownText(e.startedAt) + " UTC";
    // An entry without an end time is reported as not ended rather than with an empty time.
    text += e.endedAt.empty() ? ", not ended" : ", ended " + ShownText(e.endedAt) + " UTC";
    text += "\n" + InstrumentWhoText(e.family, e.serialNumber, e.name);
    text += "\nFirmware " + HistoryFirmwareText(e);
    text += "\nOutcome: " + HistoryOutcomeText(e);
    text += "\nStation " + OrDash(e.station) + ", port " + OrDash(e.port);
    if (!e.logFile.empty()) text += "\nLog: " + ShownText(e.logFile);
    return text;
}

std::string ArchivedSettingsHeading(bool hasSettings) {
    return hasSettings ? "Its settings as archived (passwords and keys hidden):"
                       : "This update archived no settings.";
}

std::string RestoreOffNoEntryTip() { return "Choose an update that archived settings."; }
std::string RestoreOffNoSettingsTip() { return "This update archived no settings."; }
std::string RestoreOffNoPortTip() { return "Choose the instrument's port in the main window first."; }
std::string RestoreOffBusyTip() { return "An update is running."; }

// step and steps are printed as passed, with no range check: (2, 5) gives "Step 2 of 5".
std::string StepOfText(int step, int steps) { return "Step " + std::to_string(step) + " of " + std::to_string(steps); }

// The texts the window shows of its own accord: help, about, the maker's contact block, the
// Start button's captions, and the update history's dialog.
#pragma once

#include <string>
#include <vector>

#include "archive/SettingsArchive.h"

struct SignatureCheck;

// The maker's address block, one item a line.
std::string ContactBlock();

// The "Help" box. caption is the main window's caption, name the product's display name;
// dataLossWarning adds the paragraph about the stored measurements an update erases.
std::string HelpText(const std::string& caption, const std::string& name, bool dataLossWarning);

// The help as its box lays it out: HelpText's paragraphs in order with the same words. A
// paragraph's lines are joined with a blank so that it flows and wraps at the box's width; the
// maker's address block keeps its lines (keepLines, its lines apart by "\n").
struct HelpParagraph {
    std::string text;
    bool keepLines = false;
};
std::vector<HelpParagraph> HelpParagraphs(const std::string& caption, const std::string& name, bool dataLossWarning);

// The "About" box; an empty version shows as "Unknown".
std::string AboutText(const std::string& caption, const std::string& version);

// The version this program was built as; empty when the build did not say.
std::string ProgramVersion();

// The Start button's caption: as a rule, and while an unfinished update waits on the chosen port.
constexpr const char* kStartCaption = "S&tart";
constexpr const char* kFinishUpdateCaption = "Finish &Update";
constexpr const char* kCloseCaption = "&Close";

// The button of an error box in the middle of a run that opens the diagnostic log's window.
constexpr const char* kShowLogButton = "Show &Log";

// The progress bar's words while a run is in a step of the update: "Step 5 of 9".
std::string StepOfText(int step, int steps);

// The status line while an update, or a restore of archived settings, waits for the feedback
// form's post to end.
constexpr const char* kUpdateAfterFeedbackNote = "The update starts once the feedback has been sent...";
constexpr const char* kRestoreAfterFeedbackNote = "The settings are written back once the feedback has been sent...";

// ---------------------------------------------------------------------------------------------
// Signed firmware files

// The Settings menu's commands.
constexpr const char* kTrustedKeysCommand = "&Trusted Keys Folder...";
constexpr const char* kRequireSignedCommand = "Require &Signed Firmware Files";

// The line under the image's name once a firmware file is opened: whose signature it carries
// ("Signed by factory (key 1a2b3c4d5e6f7a8b)"), or that it carries none. Its tooltip gives the
// file's SHA-256, to compare with what its maker published; empty when there is none.
std::string SignatureLineText(const SignatureCheck& check);
std::string SignatureLineTip(const SignatureCheck& check);

// The trusted keys folder's command: its tooltip (folder empty: none is chosen; fromCommandLine:
// --trusted-keys named it, and the command is off), and the question when a folder is chosen
// already, whose answers are another folder, none, or leaving it as it is.
std::string TrustedKeysTip(const std::string& folder, bool fromCommandLine);
constexpr const char* kTrustedKeysCaption = "Trusted Keys Folder";
std::string TrustedKeysQuestion(const std::string& folder);
constexpr const char* kAnotherKeysFolderButton = "&Choose Another...";
constexpr const char* kNoKeysFolderButton = "&None";
constexpr const char* kChooseKeysFolderTitle = "Choose the Trusted Keys Folder";

constexpr const char* kRequireSignedCaption = "Require Signed Firmware Files";
// Require Signed's tooltip: what it does, or why it is off (the command line requires it for
// this run, or this build cannot verify a signature at all).
std::string RequireSignedTip(bool fromCommandLine, bool signaturesAvailable);
// Either preference changed: it is stored and in force at once. unloadedImage: the opened file's
// image the new rule refused (empty when none was), loadedImage the one loaded again.
std::string SignaturePreferenceStoredText(const std::string& unloadedImage, const std::string& loadedImage);
// At start-up the stored trusted keys folder could not be read (problem says why): this run
// trusts Velmora's own key alone.
std::string StoredKeysUnreadableText(const std::string& problem);

// ---------------------------------------------------------------------------------------------
// The update history and writing archived settings back (the dialog's captions are the core's:
// kHistoryCaption and kRestoreSettingsCaption, app/WorkflowTexts.h)

// The File menu's commands, and the dialog's buttons.
constexpr const char* kUpdateHistoryCommand = "Update &History...";
constexpr const char* kRestoreSettingsCommand = "&Restore Settings...";
constexpr const char* kRestoreSettingsButton = "&Restore Settings...";
constexpr const char* kHistoryCloseButton = "Close";

// The history table's headings and cells are the command line's (app/UpdateHistory.h).

// Above the table: where the history is kept (a server's password already hidden).
std::string HistoryWhereText(const std::string& where);
// The filter's check box (port empty: none is chosen), and its tooltip: the instrument it keeps,
// or why there is none to keep.
std::string OnlyInstrumentOnPortText(const std::string& port);
std::string OnlyInstrumentTip(const std::string& who, const std::string& port);
std::string NoInstrumentOnPortTip(const std::string& port);
// An empty table's note: nothing recorded at all, or nothing of the instrument shown alone.
std::string NoUpdatesRecordedText(bool onlyOneInstrument);

// The chosen entry: its facts, one to a line, and the heading over its settings.
std::string HistoryEntryFacts(const ArchiveEntry& entry);
std::string ArchivedSettingsHeading(bool hasSettings);

// Why "Restore Settings..." is off for the chosen entry.
std::string RestoreOffNoEntryTip();
std::string RestoreOffNoSettingsTip();
std::string RestoreOffNoPortTip();
std::string RestoreOffBusyTip();

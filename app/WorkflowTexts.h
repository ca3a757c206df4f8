// What the update workflow says to the operator: its messages, its questions and the captions they
// are told under, grouped by the step that tells them. caption is the main window's caption
// ("Hendle Firmware Updater"), name the product's display name, port the chosen port as the port
// list shows it, reason the system's words for a failure (strerror).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RefusedSetting;

struct InstrumentTypeInfo;
struct UpdateRecord;
struct ReaderPlace;

// ---------------------------------------------------------------------------------------------
// Captions that more than one step tells under

constexpr const char* kConnectionErrorCaption = "Connection Error";
constexpr const char* kLoginErrorCaption = "Login Error";
constexpr const char* kSettingsErrorCaption = "Settings Error";
constexpr const char* kSettingsRetrieveErrorCaption = "Settings Retrieve Error";
constexpr const char* kSettingsNotCarriedCaption = "Settings Cannot Be Written Back";
constexpr const char* kClockNotSetCaption = "Clock Not Set";
constexpr const char* kSettingsFileKeptCaption = "Settings File Kept";
constexpr const char* kLoaderErrorCaption = "Firmware Loader Error";
constexpr const char* kFirmwareUploadErrorCaption = "Firmware Upload Error";
constexpr const char* kWrongFirmwareCaption = "Wrong Firmware";
constexpr const char* kUnfinishedUpdatesCaption = "Unfinished Updates";

// ---------------------------------------------------------------------------------------------
// Before any update: the program, its working folder, firmware files

// The loader host could not be built (LaunchErrorText).
constexpr const char* kApplicationLaunchErrorCaption = "Application Launch Error";

constexpr const char* kWorkFolderErrorCaption = "Working Folder Error";
// The working folder the operator named cannot be made or written: nothing is started.
std::string WorkFolderErrorText(const std::string& caption, const std::string& name, const std::string& workFolder,
                                const std::string& reason);

// The trusted keys folder the operator named cannot be read (problem names it, or the key file
// that could not be read, and why): nothing is started.
constexpr const char* kTrustedKeysErrorCaption = "Trusted Keys Error";
std::string TrustedKeysErrorText(const std::string& caption, const std::string& problem);
// Only signed firmware files are to be loaded, and this build cannot check a signature: nothing is
// started.
constexpr const char* kSignaturesUnavailableCaption = "Signatures Unavailable";
std::string SignaturesUnavailableText(const std::string& caption);

// "Data Erase Warning": shown before the first update of a product whose firmware update erases
// the stored measurements.
constexpr const char* kDataEraseWarningCaption = "Data Erase Warning";
std::string DataEraseWarningText(const std::string& caption, const std::string& name);

// "Don't Quit Now!": shown when the operator tries to quit while an update runs.
constexpr const char* kDontQuitCaption = "Don't Quit Now!";
std::string DontQuitText(const std::string& caption, const std::string& name);

// A firmware file that could not be opened is told under this caption (its text comes with the
// load's error).
constexpr const char* kFileErrorCaption = "File Error";
// The loaded image could not be written as TI-Text; problem names the file and what was wrong
// with it (FileProblemText, or the reason it is no regular file).
constexpr const char* kDumpErrorCaption = "Error";
std::string DumpFailedText(int32_t status, const std::string& problem);
std::string FileProblemText(const std::string& path, const std::string& reason);

// The instruction line while no update runs, during one, and after a successful one.
std::string ConnectInstruction(const std::string& name);
std::string DontDisconnectInstruction(const std::string& name);
std::string MayDisconnectInstruction(const std::string& name);

// ---------------------------------------------------------------------------------------------
// Taking the working folder and the port, connecting

// Another update holds the working folder.
constexpr const char* kUpdateRunningCaption = "Update Already Running";
std::string FolderInUseText(const std::string& workFolder);
// The lock of the working folder (forFolder) or of the port could not be taken: no update runs.
std::string LockNotTakenText(const std::string& lockFile, const std::string& reason, bool forFolder);

// The "Connection Error" text for a failed connect: port in use, missing, not permitted, not a
// serial port, nothing answering, refused instrument, failed login, anything else. device is the
// path that was really opened (a name without a folder is looked for under /dev/); a missing
// port names it when the operator knows the port by another name.
std::string ConnectionErrorText(int32_t rc, const std::string& caption, const std::string& name,
                                const std::string& port, const InstrumentTypeInfo& typeInfo,
                                const std::string& device = {});

// The operator stopped the update: while the loader was replacing the firmware, or before
// anything on the instrument was changed.
constexpr const char* kUpdateStoppedCaption = "Update Stopped";
std::string UpdateStoppedText(const std::string& name, bool inLoader);

// ---------------------------------------------------------------------------------------------
// Checking the instrument

// The instrument is of another family than the image; factory use is asked whether to go on.
constexpr const char* kWrongDeviceCaption = "Wrong Device";
std::string WrongDeviceText(const std::string& caption, const std::string& name, const std::string& found);
std::string WrongDeviceQuestion(const std::string& caption, const std::string& name, const std::string& found);

constexpr const char* kFirmwareTooOldCaption = "Firmware Too Old";
std::string FirmwareTooOldText(const std::string& name);

// The instrument runs a newer version than the image: asked before loading older firmware, with
// the version it runs and the one this updater would load (x 100). Cancel is the careful answer.
constexpr const char* kNewerFirmwareCaption = "Newer Firmware";
std::string NewerFirmwareQuestion(const std::string& name, uint32_t instrumentVersion, uint32_t imageVersion);

// The instrument on the port is the one just updated and already runs the image's version:
// asked before it is loaded again, naming what that erases. Cancel is the careful answer.
constexpr const char* kUpdateAgainCaption = "Update Again?";
std::string UpdateAgainQuestion(const std::string& name, const std::string& serialNumber, const std::string& version,
                                bool erasesData);

// revision is what the instrument reported (empty when nothing), wanted the one the image is for.
constexpr const char* kWrongHardwareCaption = "Wrong Hardware Revision";
std::string HardwareRevisionText(const std::string& name, const std::string& revision, char wanted);

// The instrument's version is above the newest (or below the oldest) this image may replace;
// factory and repair use are asked whether to force the update (ForceUpdateQuestion of the text).
constexpr const char* kWrongVersionCaption = "Wrong Firmware Version";
std::string VersionTooNewText(const std::string& caption, const std::string& name, uint32_t version,
                              uint32_t maxVersion);
std::string VersionTooOldText(const std::string& caption, const std::string& name, uint32_t version,
                              uint32_t minVersion);
std::string ForceUpdateQuestion(const std::string& text);

constexpr const char* kBatteryTooLowCaption = "Batteries Too Low";
std::string BatteryTooLowText();

// reason is why the image cannot be programmed into this instrument (ImageFit).
constexpr const char* kImageErrorCaption = "Firmware Image Error";
std::string ImageDoesNotFitText(const std::string& imageName, const std::string& name, const std::string& reason);

// ---------------------------------------------------------------------------------------------
// Capturing the settings

// The settings could not be read (also when the login they need failed).
std::string SettingsNotRetrievedText(const std::string& caption, const std::string& name);
// The settings were read but could not be saved to settingsPath.
std::string SettingsNotSavedText(const std::string& caption, const std::string& name, const std::string& settingsPath,
                                 const std::string& reason);
// Factory and repair use, when an instrument without settings (new, or no serial number yet) is
// asked whether to go on without them.
std::string BlankSettingsQuestion(const std::string& caption, const std::string& name);
// The question whether to update without the settings that could not be read (named; all of them
// when none are named, or the rest of them when partly), and what is said when the answer is no.
std::string SettingsUnreadQuestion(const std::string& caption, const std::string& name,
                                   const std::vector<std::string>& unread, bool partly);
std::string SettingsUnreadStopText(const std::string& caption, const std::string& name);
// The question whether to update without the settings whose values the instrument's commands
// cannot carry back as they are (each named with why), and what is said when the answer is no.
std::string SettingsNotCarriedQuestion(const std::string& caption, const std::string& name,
                                       const std::vector<std::string>& settings);
std::string SettingsNotCarriedStopText(const std::string& caption, const std::string& name);

// A settings file at the usual name that no record explains is moved aside to keptPath, or could
// not be (status).
std::string SettingsFileKeptText(const std::string& caption, const std::string& name, const std::string& keptPath);
std::string SettingsFileNotKeptText(const std::string& caption, const std::string& name,
                                    const std::string& settingsPath, int32_t status);
// The record at the usual name is another instrument's unfinished update (who): it was moved
// aside with its settings file, or could not be (status).
std::string OtherUpdateKeptText(const std::string& caption, const std::string& who, const std::string& recordPath,
                                const std::string& settingsPath);
std::string RecordNotKeptText(const std::string& caption, const std::string& recordPath, int32_t status);

// ---------------------------------------------------------------------------------------------
// The update's record

// The settings file just saved could not be read back to note its digest in the record.
std::string SettingsNotReadBackText(const std::string& caption, const std::string& name,
                                    const std::string& settingsPath, int32_t status);
// The record could not be written, so nothing was started. reason is left out when empty; a new
// update's record also says why it matters.
std::string RecordNotWrittenText(const std::string& caption, const std::string& name, const std::string& recordPath,
                                 const std::string& reason, bool newUpdate);

// ---------------------------------------------------------------------------------------------
// The loader: start, erase, upload, restart

// Nothing answered when the loader was asked for: a cable or the power, nothing erased yet.
std::string LoaderSilentText(const std::string& caption, const std::string& name);
// The instrument answered, but has no working loader.
std::string NoLoaderText(const std::string& name);
std::string LoaderUnreachableText(const std::string& caption, const std::string& name);

// The text shown for a failure of the loader stage (erase, upload, vectors, reconnect).
std::string LoaderErrorText(int32_t status, const std::string& caption, const std::string& name);
constexpr const char* kInfoEraseErrorCaption = "INFO Memory Erase Error";
constexpr const char* kFirmwareEraseErrorCaption = "Firmware Erase Error";

// ---------------------------------------------------------------------------------------------
// Verifying the new firmware

// The login after the restart failed; the update goes on.
std::string LoginAfterRestartText(const std::string& caption, const std::string& name);

constexpr const char* kFirmwareErrorCaption = "Firmware Error";
std::string FirmwareCorruptText(const std::string& name);
// After the restart the instrument reports another program than the one loaded.
std::string NotTheLoadedFirmwareText(const std::string& name, const std::string& reports, const std::string& loaded);

// ---------------------------------------------------------------------------------------------
// Restoring the settings and finishing

// The "Settings Error" boxes for a failed restore, in the order they are shown.
// problem: what the settings file reader found wrong with a file saved without a digest (the
// session's settingsFileProblem), told with a damaged file; empty for any other.
std::vector<std::string> RestoreErrorTexts(int32_t rs, const std::string& caption, const std::string& name,
                                           const std::string& problem = {});
// The update is not finished: the new firmware is in, the settings named (all of them when none
// are named) are not back on the instrument and wait in settingsPath for the next run.
constexpr const char* kUpdateNotFinishedCaption = "Update Not Finished";
// The clock could not be set, though the instrument answers.
std::string ClockNotSetText(const std::string& name);
// The update is done but the instrument keeps settings otherwise whatever is written: each named
// with the value saved and the value it holds now, and the file that keeps the saved ones.
std::string SettingsRefusedText(const std::string& name, const std::vector<RefusedSetting>& refused,
                                const std::string& keptPath);
std::string RestoreUnfinishedText(const std::string& caption, const std::string& name,
                                  const std::vector<std::string>& notRestored, const std::string& settingsPath);
// The instrument stopped answering in the last step, while doing ("its settings were being
// written back", "its clock was being set"): the settings back on it, those not yet and the file
// that keeps them. The way on follows it.
std::string RestoreCutShortText(const std::string& name, const std::string& doing, const std::vector<std::string>& back,
                                const std::vector<std::string>& notBack, const std::string& settingsPath);

// The old measurements could not be erased (status: the data chip's own failure is told as such).
constexpr const char* kDataEraseErrorCaption = "Data Erase Error";
std::string DataEraseFailedText(int32_t status, const std::string& caption, const std::string& name);

// After a successful update of a family whose sensors need calibrating again.
// The reminder a family's instrument gets after its update when it must be calibrated again:
// its caption and text, or null for a family that has none.
struct CalibrationReminder {
    int typeIndex;
    const char* caption;
    std::string (*text)();
};
const CalibrationReminder* CalibrationReminderFor(int typeIndex);

// ---------------------------------------------------------------------------------------------
// Interrupted updates

// The question which unfinished update is the connected instrument's: one choice a candidate
// (UnfinishedUpdateChoice, or OrphanSettingsChoice for a settings file found without its record),
// then none of them (a running instrument is then updated as a new one; one in its loader is left
// alone).
std::string UnfinishedUpdatesQuestion(const std::string& caption, const std::string& name,
                                      const std::string& workFolder, const std::string& port, bool inLoader,
                                      const std::vector<std::string>& candidates);
// The status line after a question was cancelled and nothing on the instrument changed.
std::string CancelledStatusLine(const std::string& name);
// An update done as far as it can be, with what it could not do under caption.
std::string UpdatedButStatusLine(const std::string& name, const std::string& caption);
// A candidate names the port its update ran on, and the station when it is another (reader: where
// the instrument is now; an update that ran elsewhere is marked so).
std::string UnfinishedUpdateChoice(const UpdateRecord& record, const std::string& recordFile);
std::string UnfinishedUpdateChoice(const UpdateRecord& record, const std::string& recordFile, const ReaderPlace& reader);
// Said under the question when exactly one candidate ran on the instrument's port (the operator
// still chooses): "The update of Hendle HQ2407135 ran on this port."
std::string RanOnThisPortNote(const UpdateRecord& record);
// Asked again (Cancel the default) when the update chosen ran on another port than the one the
// instrument is on now.
std::string AnotherPortQuestion(const std::string& name, const UpdateRecord& record, const std::string& readerPort);
std::string OrphanSettingsChoice(const UpdateRecord& record);
// How a choice names a settings file found without its update record.
constexpr const char* kWithoutItsRecord = "whose update record is lost or damaged";
constexpr const char* kNoneOfThese = "None of these: update it as a new instrument";
constexpr const char* kNoneOfTheseInLoader = "None of these: leave it in its loader";
// None was chosen: an instrument in its loader is left there, or the operator cancelled and is
// told how to finish one later: in the window, with its button; on the command line
// (takesArguments), also by the arguments that name one (FinishArgumentText of each that can be).
std::string LoaderLeftAloneText(const std::string& caption, const std::string& name);
std::string HowToFinishText(const std::string& caption, const std::string& name,
                            const std::vector<std::string>& finishArguments, bool takesArguments);
std::string FinishArgumentText(const std::string& serialNumber, const std::string& recordFile);
// An unfinished update waits for its instrument, which does not answer on the port: who it is,
// and how it is finished (connect it and start the update again). The second is the window's
// status line.
std::string UpdateWaitsElsewhereText(const std::string& instrument, const std::string& product, const std::string& again);
std::string UpdateWaitsElsewhereStatus(const std::string& instrument, const std::string& again);
// The update the command line named (what: SerialNumberNamed or RecordFileNamed) is none of those
// that could be this instrument's.
std::string SerialNumberNamed(const std::string& serialNumber);
std::string RecordFileNamed(const std::string& recordFile);
// A run asked only to finish an update found none to finish: the one named is not waiting in
// the working folder; the instrument on the port is another than the one named (its family, and
// its serial number when it showed one); no update waits at all; none of those waiting is this
// instrument's. Nothing was changed.
std::string NamedUpdateNotWaitingText(const std::string& name, const std::string& what, const std::string& workFolder);
std::string NamedUpdateOtherInstrumentText(const std::string& name, const std::string& what, const std::string& port,
                                           const std::string& family, const std::string& serialNumber);
// commandLine: the way to update it instead is said in hendle-cli's words.
std::string NoUpdateWaitingText(const std::string& name, const std::string& workFolder, bool commandLine);
std::string NoUpdateOfThisInstrumentText(const std::string& name, const std::string& port, bool commandLine);
std::string NamedUpdateNotFoundText(const std::string& name, const std::string& what);

// The interrupted update was loading an image for another family than the one this updater
// carries (imageName); factory use is asked whether to load it anyway.
std::string OtherImageText(const std::string& caption, const std::string& name, const UpdateRecord& record,
                           const std::string& imageName);
std::string OtherImageQuestion(const std::string& caption, const std::string& name, const UpdateRecord& record,
                               const std::string& imageName);
// A family as a record names it by number: its display name, or its number for a family this
// program does not know.
std::string RecordedFamilyText(int typeIndex);

// What is wrong with the settings file of an interrupted update, as its message and the log say it.
constexpr const char* kRecordedSettingsMissing = "is missing";
constexpr const char* kRecordedSettingsChanged = "is not the file that update saved: it was changed or damaged since";
constexpr const char* kRecordedSettingsIncomplete = "does not hold the settings that update saved";
std::string RecordedSettingsUnreadable(int32_t status, const std::string& problem = {});
// The interrupted update of who cannot be finished: its settings file (problem, above) cannot be
// used.
// copyInHistory: the update history holds the very settings the update saved; commandLine: the
// way to finish from them is an option (--settings-from-history), not a question.
std::string RecordedSettingsUnusableText(const std::string& caption, const std::string& name, const std::string& who,
                                         const std::string& settingsPath, const std::string& problem,
                                         bool copyInHistory = false, bool commandLine = false);
// The settings file of an interrupted update was refused, and the history holds the very text the
// update saved (archived at startedAt): finish from it?
std::string SettingsFromHistoryQuestion(const std::string& caption, const std::string& who,
                                        const std::string& settingsPath, const std::string& problem,
                                        const std::string& startedAt);
constexpr const char* kSettingsFromHistoryOption = "--settings-from-history";

// The instrument waits in its loader without a record, and the settings file at hand cannot be
// used (status): the update stops, or factory use is asked whether to go on without settings.
std::string LoaderWithoutSettingsText(int32_t status, const std::string& name, const std::string& settingsPath,
                                      const std::string& problem = {});
std::string LoaderWithoutSettingsQuestion(int32_t status, const std::string& name, const std::string& settingsPath,
                                          const std::string& problem = {});

// Versions are carried as whole numbers times 100; shown as 1.58.
std::string VersionText(uint32_t version);

// ---------------------------------------------------------------------------------------------
// The update history and its settings archive

constexpr const char* kHistoryCaption = "Update History";
// The update's entry could not be written (where the archive is, why): told once, after the update.
std::string HistoryNotWrittenText(const std::string& where, const std::string& why);
// The history cannot be read.
std::string HistoryUnreadableText(const std::string& where, const std::string& why);

// Writing archived settings back to an instrument. who names the instrument ("Hendle serial
// number HQ2501007"), archived the entry ("the settings archived on 2026-12-14 06:30:12 UTC").
constexpr const char* kRestoreSettingsCaption = "Restore Settings";
// "last" or nothing: the newest archived settings of the instrument.
constexpr const char* kLastArchivedSettings = "last";
std::string InstrumentWhoText(const std::string& family, const std::string& serialNumber, const std::string& name);
std::string ArchivedSettingsText(const std::string& startedAt, const std::string& firmwareBefore,
                                 const std::string& station);
std::string RestoreArchivedQuestion(const std::string& who, const std::string& archived);
std::string RestoreInLoaderText(const std::string& name);
std::string RestoreNoSettingsText(const std::string& family);
std::string RestoreSerialUnreadText(const std::string& name);
std::string RestoreLoginRefusedText(const std::string& name);
std::string NoArchivedSettingsText(const std::string& who, const std::string& where);
std::string NoArchiveEntryText(const std::string& when, const std::string& where);
std::string OtherInstrumentsSettingsText(const std::string& archived, const std::string& theirs,
                                         const std::string& who);
std::string ArchivedSettingsUnusableText(const std::string& archived, const std::string& problem);
std::string RestoreCancelledText(const std::string& name);
std::string RestoreNotConfirmedText(const std::string& who, const std::vector<std::string>& names);
std::string RestoreFilesTroubleText(const std::string& path, const std::string& reason);
// notWritten: the settings not written back (each with why), named when there are any.
std::string RestoredText(const std::string& who, const std::string& archived,
                         const std::vector<std::string>& notWritten = {});
// Archived settings the command line cannot carry back as they are: asked before anything is
// written.
std::string RestoreNotCarriedQuestion(const std::string& who, const std::vector<std::string>& settings);
// Archived settings the instrument keeps otherwise whatever is written.
std::string RestoreRefusedText(const std::string& who, const std::vector<RefusedSetting>& refused);

// ---------------------------------------------------------------------------------------------
// The update's own files

// An update record (or the working folder that holds the records) could not be read, even when
// tried again (reason: the system's words): nothing was decided from it, and nothing moved.
std::string RecordUnreadableText(const std::string& caption, const std::string& name, const std::string& path,
                                 const std::string& reason);
// A finished update whose files could not all be removed (each "path (reason)"): the update is
// done. nextRunRemoves: the record says so, and the next update removes them by itself; else the
// record still says the update is under way, and the files are to be removed by hand before the
// next update of the instrument.
constexpr const char* kFilesLeftCaption = "Files Left Behind";
std::string FilesLeftText(const std::string& name, const std::vector<std::string>& files, bool nextRunRemoves);

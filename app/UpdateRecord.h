// The record of an update in progress. Once an instrument's information memory is erased, the
// settings file beside this record holds the only copy of its settings; the record says whose
// they are, which image was going in and how far the update got, so that any later run can finish
// that update (and only that update) from where it stopped. It is replaced atomically at every
// stage; once the update is done it says so (the stage "finished") and is removed after the
// settings file, so that whatever stops the program between the two leaves a record that says the
// update is done rather than one whose settings are lost.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// The stages of an update, in order. The record holds the furthest stage entered, so a stage
// counts as soon as it may have changed anything on the instrument.
enum class UpdateStage : int {
    SettingsSaved = 0,  // settings captured (or none to capture); the instrument is unchanged
    LoaderStarting,     // the resident loader is being started: from here the instrument may
                        // have lost its settings and its program
    Erased,             // information memory and main flash erased
    Programmed,         // image uploaded and the restart about to be sent or sent: the new program
                        // may have been started
    Verified,           // the new program answered and reports good code
    Restored,           // the settings are back; clock and data erase remain
    Finished,           // the update is done: only its files (this record, the settings file)
                        // remain to be removed, and a record at this stage whose settings file is
                        // gone is closed without a word
};

// The name the record file carries for a stage ("settings-saved", "loader", ...).
const char* UpdateStageName(UpdateStage stage);
// Where an update at this stage stopped, in the operator's words ("after its firmware was erased,
// during the upload").
const char* UpdateStageWords(UpdateStage stage);
// Whether the instrument may no longer hold its own settings at this stage.
inline bool StageMayHaveChangedInstrument(UpdateStage stage) { return stage >= UpdateStage::LoaderStarting; }
// Whether the update is done at this stage: nothing of it waits to be finished.
inline bool StageIsFinished(UpdateStage stage) { return stage == UpdateStage::Finished; }

struct UpdateRecord {
    UpdateStage stage = UpdateStage::SettingsSaved;
    // The instrument.
    int typeIndex = 0;           // its row of the type tables
    std::string family;          // its family code ("HQ")
    std::string serialNumber;    // empty: the instrument had none
    std::string name;            // its own name, when it has one
    uint32_t versionBefore = 0;  // x 100
    // The image going in.
    std::string imageName;       // "HDC 1.58 C"
    int imageType = 0;
    uint32_t imageVersion = 0;   // x 100
    // The settings captured.
    std::string settingsFile;    // file name in the same folder as the record
    bool settingsSaved = false;  // false: there were none to save, or the operator went on without
    uint64_t settingsMask = 0;   // the settings the file holds (its snapshot or settings mask)
    uint32_t settingsChecksum = 0;  // CRC-32 of the whole file
    uint64_t settingsSize = 0;
    // What the update was asked to do beyond the defaults.
    std::string newSerial;       // replacement serial number; empty: keep the captured one
    bool keepData = false;       // the stored measurements were to be kept
    std::time_t started = 0;
    // The port the update last ran on (its device path), and the station (its host name) it ran
    // at; each empty in records written before it was kept. An instrument that cannot say whose
    // it is (it waits in its loader) is taken for this update's without a person's word only where
    // it is connected at that station on that port, and no other update ran there (RanAt).
    std::string port;
    std::string station;
};

// Where a reader is connected: this station's host name and its port's device path (either empty:
// not known).
struct ReaderPlace {
    std::string station;
    std::string port;
};

// Where an unfinished update is recorded in a working folder: "<product>.update.txt" beside
// "<product>.settings.txt". Records moved aside for another instrument carry its serial number:
// "<product>.update.<serial>.txt".
std::string UpdateRecordPath(const std::string& folder, const std::string& product);
std::string SettingsFilePath(const std::string& folder, const std::string& product);

// The record as text (key="value" lines ending in CR LF, as the settings file).
std::string UpdateRecordText(const UpdateRecord& record);
// Reads a record back. 1, or status::kUnparsable with a reason when the text is not a whole
// record this program wrote (anything read from disk is untrusted).
int32_t ParseUpdateRecord(const std::string& text, UpdateRecord* record, std::string* reason);

// Replaces the record file atomically (temporary file, flushed, renamed). 1, or the system error
// as -(status::kSystemErrorBase + errno).
int32_t WriteUpdateRecord(const std::string& path, const UpdateRecord& record);
// 1 read; status::session::kSettingsFileMissing when there is no such file; status::kUnparsable (with a
// reason) when it is damaged or is no regular file; status::session::kSettingsFileUnreadable or
// kSettingsFileDenied (with the system's words as the reason) when the system could not open or
// read it.
int32_t ReadUpdateRecord(const std::string& path, UpdateRecord* record, std::string* reason);

// Whether a read failed for the system's sake (the file could not be opened or read), not for its
// text: nothing may be concluded from such a record, and reading it again may well succeed.
bool RecordUnreadable(int32_t status);
// How often a record that could not be read is tried in all, and the pause between the tries.
constexpr int kRecordReadAttempts = 4;
constexpr uint32_t kRecordReadPauseMs = 250;
// Waits between two tries (DSDelay in the updater, so that tests run it in virtual time).
using RecordReadPause = std::function<void(uint32_t ms)>;
// ReadUpdateRecord, tried again after pause while the record cannot be read, kRecordReadAttempts
// times in all. *attempts (may be null) says how many reads it took.
int32_t ReadUpdateRecordPatiently(const std::string& path, UpdateRecord* record, std::string* reason,
                                  const RecordReadPause& pause, int* attempts = nullptr);

// The size and CRC-32 of a settings file, to put in a record or check against one. 1, or the
// read error (status::session::kSettingsFileMissing when it does not exist).
int32_t SettingsFileFingerprint(const std::string& path, uint64_t* size, uint32_t* checksum);
// Whether text is the very settings file the record's update saved: its size and check value.
bool IsSavedSettingsText(const UpdateRecord& record, const std::string& text);
// The settings file's whole text, for the update history. 1, or the status of a file that is
// missing, unreadable, not a regular file or far too large.
int32_t ReadSettingsFileText(const std::string& path, std::string* text);

// A record made up from a settings file whose own record is lost: the instrument (family row,
// serial number, name) and the settings (file name, mask, size, checksum) from the file, at the
// stage "loader" (how far its update got is unknown); the image and start are the caller's to
// fill. 1, or why the file is not a whole settings file of that family (a missing file, a damaged
// one, another family's).
int32_t RecordFromSettingsFile(const std::string& path, int row, UpdateRecord* record);

struct FoundRecord {
    std::string path;       // the record file; empty for a settings file found without its record
    UpdateRecord record;
    int32_t status = 1;     // 1, or why the record could not be read
    std::string reason;
    // A whole settings file at the usual name whose record is lost or damaged: the record is
    // made up from it, and how far that update got is unknown.
    bool withoutRecord = false;
};

// Every update record in folder (files named "*.update.txt" or "*.update.*.txt"), read or not,
// in name order. With a pause, a record that cannot be read is read again (ReadUpdateRecordPatiently),
// and a folder that cannot be listed is listed again; one that still cannot be gives a record of
// its own whose path is the folder and whose status says it could not be read.
std::vector<FoundRecord> FindUpdateRecords(const std::string& folder, const RecordReadPause& pause = {});

// The names a record and its settings file are kept under when another instrument's update needs
// the usual names: the serial number (made safe for a file name) or, without one, the start time
// of the update, and "-2", "-3", ... when that is taken.
std::string KeptRecordTag(const UpdateRecord& record, int attempt);

// A serial number or name as the operator should read it in a message.
std::string RecordDescription(const UpdateRecord& record);

// A record's start time as the operator reads it in a choice ("started 2026-06-01 14:00:07").
std::string RecordStartedText(const UpdateRecord& record);

// What the instrument on the port showed of itself.
struct InstrumentSeen {
    bool inLoader = false;     // only its resident loader answered: family and serial unknown
    int typeIndex = 0;         // its type row when its program answered
    std::string serialNumber;  // empty: none, it reads empty or could not be read, or the family
                               // keeps none
    uint32_t version = 0;      // the version its program runs (x 100)
};

enum class ResumeDecision {
    None,     // no unfinished update is this instrument's: update it as new
    Finish,   // finish candidates[0]: the instrument's serial number says it is that one
    Discard,  // candidates[0] is this instrument's, but nothing had changed on it yet
    Choose,   // candidates may be this instrument's, and nothing on it tells: the operator says
              // which (or none), even of one
};

struct ResumeMatch {
    ResumeDecision decision = ResumeDecision::None;
    std::vector<std::size_t> candidates;  // indexes into the records given
};

// Which unfinished update, if any, belongs to the instrument seen (a finished update's record is
// nobody's). A running instrument matches a
// record of its own family with its serial number (the one it had, or the replacement the update
// was writing). One without a serial number (its family keeps none, it was lost with the
// information memory, or it cannot be read) may be the instrument of any record of its family
// whose update may have changed it and that expects the firmware it runs: the version before
// until the main flash was erased, the image's version from then on. An instrument waiting in
// its loader may be the instrument of any update that started its loader. Only the operator can
// tell those apart.
ResumeMatch MatchUnfinishedUpdates(const std::vector<FoundRecord>& records, const InstrumentSeen& seen);

// The unfinished update that waits on a port (a device path, as PortDevicePath gives it): the
// readable record of an update not yet finished that may have changed its instrument and that
// last ran on that port;
// the one started last when several did. Null when none waits there.
const FoundRecord* UpdateWaitingOnPort(const std::vector<FoundRecord>& records, const std::string& port);

// Whether f's update last ran where a reader is connected now: at this station, on this port. A
// settings file found without its record, or a record from before the station was kept, ran
// nowhere that can be told.
bool RanAt(const FoundRecord& f, const ReaderPlace& place);

#include "app/RecordKeeper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/UpdateRun.h"
#include "app/SettingsBackup.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "app/WorkFolder.h"
#include "app/WorkflowTexts.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PathNames.h"
#include "platform/PrivateFile.h"
#include "platform/SerialPort.h"
#include "session/SessionStatus.h"

namespace {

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

}  // namespace

std::string SystemErrorText(int32_t code) {
    if (code >= 0) return {};
    // A named code is no error number: its value would read as an unrelated one (-13 as EACCES).
    if (!status::IsSystemError(code)) return "error " + std::to_string(code);
    return std::strerror(status::SystemErrorOf(code));
}

RecordKeeper::RecordKeeper(Updater& app, UpdateRun& run)
    : app_(app), run_(run), settingsPath_(app.settingsPath), recordPath_(app.recordPath) {}

int32_t RecordKeeper::Start(const UpdateRecord& record) {
    record_ = record;
    const int32_t w = WriteUpdateRecord(recordPath_, record_);
    if (w < 0) {
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not write the update record %s (%d): %s",
                   recordPath_.c_str(), w, SystemErrorText(w).c_str());
        return run_.Fail(Failure::FilesTrouble, status::update::kRecordNotWritten,
                         RecordNotWrittenText(app_.caption, app_.productName, recordPath_, SystemErrorText(w), true),
                         kTellError);
    }
    held_ = true;
    LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Recorded the update of %s in %s", RecordDescription(record_).c_str(),
               recordPath_.c_str());
    return status::kOk;
}

void RecordKeeper::Continue(const FoundRecord& found) {
    record_ = found.record;
    if (!found.withoutRecord) recordPath_ = found.path;
    settingsPath_ = JoinPath(app_.workFolder, record_.settingsFile);
    held_ = true;
    isNew_ = false;
}

int32_t RecordKeeper::Rewrite(const char* why) {
    const int32_t w = WriteUpdateRecord(recordPath_, record_);
    if (w < 0)
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not %s in the update record %s: %s", why,
                   recordPath_.c_str(), SystemErrorText(w).c_str());
    return w;
}

void RecordKeeper::NothingReachedTheInstrument() {
    if (!held_ || !isNew_ || record_.stage != UpdateStage::LoaderStarting) return;
    UpdateRecord before = record_;
    record_.stage = UpdateStage::SettingsSaved;
    if (WriteUpdateRecord(recordPath_, record_) < 0) {
        record_ = before;
        return;
    }
    LogMessage(app_.log.get(), LOG_INFO, kHostTag, "Update record: %s again; nothing reached the instrument",
               UpdateStageName(record_.stage));
}

int32_t RecordKeeper::Advance(UpdateStage stage, bool* written) {
    if (written) *written = false;
    if (!held_ || stage <= record_.stage) return status::kOk;
    if (faulthook::On(faulthook::Fault::RecordForgetsStage)) return status::kOk;
    const UpdateStage before = record_.stage;
    record_.stage = stage;
    const int32_t w = WriteUpdateRecord(recordPath_, record_);
    if (w >= 0) {
        LogMessage(app_.log.get(), LOG_DETAIL, kHostTag, "Update record: %s", UpdateStageName(stage));
        if (written) *written = true;
        return status::kOk;
    }
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not write stage %s to the update record %s (%d): %s",
               UpdateStageName(stage), recordPath_.c_str(), w, SystemErrorText(w).c_str());
    if (!StageMayHaveChangedInstrument(before) && StageMayHaveChangedInstrument(stage)) {
        // A record that still says nothing changed would let a later run start anew and lose
        // the settings: better not to start the loader at all.
        record_.stage = before;
        return run_.Fail(Failure::FilesTrouble, status::update::kRecordNotWritten,
                         RecordNotWrittenText(app_.caption, app_.productName, recordPath_, SystemErrorText(w), false),
                         kTellError);
    }
    // A later stage that could not be written leaves an earlier one on disk: a rerun then does
    // a little more than it needs to, never less.
    return status::kOk;
}

bool RecordKeeper::RemoveFile(const std::string& path, faulthook::FileFault fault, std::vector<std::string>* left) {
    const std::string why = RemoveRegularFile(path, fault);
    if (why.empty()) return true;
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not remove %s: %s", path.c_str(), why.c_str());
    if (left) left->push_back(path + " (" + why + ")");
    return false;
}

void RecordKeeper::RemoveRecordAndSettings() {
    // The record goes last: while it stays, the settings file it names is there too.
    const bool settingsGone = RemoveFile(settingsPath_, faulthook::FileFault::RemoveSettings);
    if (held_ && settingsGone) RemoveFile(recordPath_, faulthook::FileFault::RemoveRecord);
    held_ = false;
}

void RecordKeeper::RemoveFinishedUpdateFiles() {
    std::vector<std::string> left;
    bool nextRunRemoves = true;
    bool finished = false;
    if (held_) Advance(UpdateStage::Finished, &finished);
    if (!held_ || finished) {
        // The record says the update is done: whatever stops the program between the two
        // removals, the next run sees a finished update and only removes what is left of it.
        const bool settingsGone = RemoveFile(settingsPath_, faulthook::FileFault::RemoveSettings, &left);
        faulthook::Reach(faulthook::DeathPoint::BetweenLastDeletions);
        // A settings file that stays keeps its record, which tells the next run whose it is.
        if (held_ && settingsGone)
            RemoveFile(recordPath_, faulthook::FileFault::RemoveRecord, &left);
        else if (held_)
            left.push_back(recordPath_);
    } else if (RemoveFile(recordPath_, faulthook::FileFault::RemoveRecord, &left)) {
        // The record still says the update is under way: it goes first, so that it never stays
        // without the settings it would finish the update with.
        RemoveFile(settingsPath_, faulthook::FileFault::RemoveSettings, &left);
    } else {
        // It stays, and so does the settings file it would finish the update with.
        nextRunRemoves = false;
        left.push_back(settingsPath_);
    }
    held_ = false;
    if (left.empty()) return;
    app_.TellUser(FilesLeftText(app_.productName, left, nextRunRemoves), kFilesLeftCaption, kTellWarning);
}

std::function<void(uint32_t)> RecordKeeper::ReadPauser() {
    LogFile* log = app_.log.get();
    return [log](uint32_t ms) {
        LogMessage(log, LOG_ERROR, kHostTag, "An update record could not be read; reading it again in %u ms", ms);
        DSDelay(ms);
    };
}

std::vector<FoundRecord> RecordKeeper::FindAll() { return FindUpdateRecords(app_.workFolder, ReadPauser()); }

int32_t RecordKeeper::Unreadable(const std::string& path, const std::string& reason) {
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "The update record %s could not be read, even when tried again: %s",
               path.c_str(), reason.c_str());
    return run_.Fail(Failure::FilesTrouble, status::update::kRecordUnreadable,
                     RecordUnreadableText(app_.caption, app_.productName, path, reason),
                     kTellError);
}

void RecordKeeper::CloseFinished(std::vector<FoundRecord>* records) {
    for (auto it = records->begin(); it != records->end();) {
        const FoundRecord& f = *it;
        if (f.status <= 0 || f.withoutRecord || !StageIsFinished(f.record.stage)) {
            ++it;
            continue;
        }
        const std::string settings = JoinPath(app_.workFolder, f.record.settingsFile);
        bool settingsGone = true;
        uint64_t size = 0;
        uint32_t checksum = 0;
        const int32_t fingerprint = SettingsFileFingerprint(settings, &size, &checksum);
        if (fingerprint > 0 && f.record.settingsSaved && size == f.record.settingsSize &&
            checksum == f.record.settingsChecksum) {
            settingsGone = RemoveFile(settings, faulthook::FileFault::RemoveSettings);
        } else if (fingerprint != status::session::kSettingsFileMissing) {
            // Not the file the finished update kept: it is left where it is, for what it is.
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag,
                       "%s is not the settings file of the finished update %s; left as it is", settings.c_str(),
                       f.path.c_str());
        }
        if (settingsGone && RemoveFile(f.path, faulthook::FileFault::RemoveRecord)) {
            LogMessage(app_.log.get(), LOG_INFO, kHostTag, "The update of %s had finished; removed its record %s",
                       RecordDescription(f.record).c_str(), f.path.c_str());
            it = records->erase(it);
        } else {
            ++it;
        }
    }
}

int32_t RecordKeeper::MoveAside(const std::string& path, const UpdateRecord& record) {
    const std::string& product = app_.productName;
    const std::string& folder = app_.workFolder;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string tag = KeptRecordTag(record, attempt);
        const std::string settingsName = product + ".settings." + tag + ".txt";
        const std::string newRecordPath = JoinPath(folder, product + ".update." + tag + ".txt");
        const std::string newSettingsPath = JoinPath(folder, settingsName);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(FileSystemPath(newRecordPath), ec)) ||
            std::filesystem::exists(std::filesystem::symlink_status(FileSystemPath(newSettingsPath), ec)))
            continue;
        const std::string oldSettingsPath = JoinPath(folder, record.settingsFile);
        UpdateRecord moved = record;
        moved.settingsFile = settingsName;
        // The settings file first, then the record that names it under its new name; the old
        // record goes last, so at every moment some record leads to the settings.
        if (record.settingsSaved && std::rename(oldSettingsPath.c_str(), newSettingsPath.c_str()) != 0) {
            const int error = errno;
            if (error != ENOENT) {
                LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not move %s to %s: %s", oldSettingsPath.c_str(),
                           newSettingsPath.c_str(), std::strerror(error));
                return status::FromErrno(error);
            }
        }
        MakePrivate(newSettingsPath);
        const int32_t w = WriteUpdateRecord(newRecordPath, moved);
        if (w < 0) {
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not write the update record %s: %s",
                       newRecordPath.c_str(), SystemErrorText(w).c_str());
            if (record.settingsSaved && std::rename(newSettingsPath.c_str(), oldSettingsPath.c_str()) != 0)
                LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not move %s back to %s: %s",
                           newSettingsPath.c_str(), oldSettingsPath.c_str(), std::strerror(errno));
            return w;
        }
        // Left in place it is replaced by this update's own record.
        RemoveFile(path, faulthook::FileFault::RemoveRecord);
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Kept the unfinished update of %s as %s",
                   RecordDescription(record).c_str(), newRecordPath.c_str());
        app_.TellUser(OtherUpdateKeptText(app_.caption, RecordDescription(record), newRecordPath, newSettingsPath),
                      kSettingsFileKeptCaption, kTellInformation);
        return status::kOk;
    }
    return status::FromErrno(EEXIST);
}

int32_t RecordKeeper::ClearUsualNames() {
    UpdateRecord occupant;
    std::string reason;
    const int32_t r = ReadUpdateRecordPatiently(recordPath_, &occupant, &reason, ReadPauser());
    if (r == status::session::kSettingsFileMissing) return status::kOk;
    // Nothing is moved aside on account of a record that could not be read.
    if (RecordUnreadable(r)) return Unreadable(recordPath_, reason);
    // A finished update's record holds nothing to keep: this update's own replaces it.
    if (r > 0 && StageIsFinished(occupant.stage)) return status::kOk;
    int32_t moved;
    if (r > 0) {
        moved = MoveAside(recordPath_, occupant);
    } else {
        // A damaged record is kept for a person to look at, under a dated name.
        std::string kept;
        moved = KeepUnfinishedSettingsFile(recordPath_, DSSystemTime(), &kept);
        if (moved >= 0) {
            MakePrivate(kept);
            LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Kept the damaged update record %s (%s) as %s",
                       recordPath_.c_str(), reason.c_str(), kept.c_str());
        }
    }
    if (moved >= 0) return status::kOk;
    LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not keep the update record %s aside (%d): %s",
               recordPath_.c_str(), moved, SystemErrorText(moved).c_str());
    return run_.Fail(Failure::FilesTrouble, moved, RecordNotKeptText(app_.caption, recordPath_, moved), kTellError);
}

int32_t RecordKeeper::KeepSettingsAside(const std::string& what, std::string* kept) {
    const int32_t r = KeepUnfinishedSettingsFile(settingsPath_, DSSystemTime(), kept);
    if (r < 0) {
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Could not keep %s %s (error %d): %s", what.c_str(),
                   settingsPath_.c_str(), r, SystemErrorText(r).c_str());
        return run_.Fail(Failure::FilesTrouble, r,
                         SettingsFileNotKeptText(app_.caption, app_.productName, settingsPath_, r), kTellError);
    }
    if (r > 0) {
        MakePrivate(*kept);
        LogMessage(app_.log.get(), LOG_ERROR, kHostTag, "Kept %s as %s", what.c_str(), kept->c_str());
    }
    return r;
}

int32_t RecordKeeper::KeepUnfinishedSettings() {
    std::string kept;
    const int32_t r = KeepSettingsAside("the settings file of an unfinished update", &kept);
    if (r <= 0) return r < 0 ? r : status::kOk;
    app_.TellUser(SettingsFileKeptText(app_.caption, app_.productName, kept), kSettingsFileKeptCaption,
                  kTellInformation);
    return status::kOk;
}

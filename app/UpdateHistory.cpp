#include "app/UpdateHistory.h"

#include <utility>

#include "core/LogFile.h"
#include "core/Text.h"

namespace {
constexpr const char* kHistoryTag = "TovoBSL History";

// Every text of an entry was written by an instrument, a station or another program: it is shown
// with its control characters as visible escapes.
std::string OrDash(const std::string& text) { return text.empty() ? "-" : ShownText(text); }
}  // namespace

std::vector<std::string> HistoryColumnHeadings() {
    return {"Started (UTC)", "Family", "Serial", "Name", "Firmware", "Outcome", "Station", "Port"};
}

std::string HistoryFirmwareText(const ArchiveEntry& e) {
    if (e.firmwareAfter.empty() || e.firmwareAfter == e.firmwareBefore) return OrDash(e.firmwareBefore);
    return OrDash(e.firmwareBefore) + " -> " + ShownText(e.firmwareAfter);
}

std::string HistoryOutcomeText(const ArchiveEntry& e) {
    std::string text = ShownText(e.outcome);
    if (!e.failure.empty()) text += " (" + ShownText(e.failure) + ")";
    return text;
}

std::string HistorySignatureText(const ArchiveEntry& e) { return OrDash(e.firmwareSigner); }

std::vector<std::string> HistoryRowTexts(const ArchiveEntry& e) {
    std::string outcome = HistoryOutcomeText(e);
    if (!e.settings.empty()) outcome += ", settings kept";
    return {ShownText(e.startedAt), ShownText(e.family), OrDash(e.serialNumber), OrDash(e.name),
            HistoryFirmwareText(e), outcome,            OrDash(e.station),      OrDash(e.port)};
}

UpdateHistory::UpdateHistory(std::string location, LogFile* log) : location_(std::move(location)), log_(log) {}

UpdateHistory::~UpdateHistory() = default;

std::string UpdateHistory::Where() const { return archive_ ? archive_->Where() : ShownLocation(location_); }

void UpdateHistory::Reset() {
    entry_ = ArchiveEntry{};
    trouble_ = ArchiveStatus{};
    troubleTold_ = false;
}

SettingsArchive* UpdateHistory::Archive(ArchiveStatus* status) {
    *status = ArchiveStatus{};
    if (!archive_) archive_ = OpenSettingsArchive(location_, status, archiveOptions);
    return archive_.get();
}

void UpdateHistory::Note(const char* what, const ArchiveStatus& status) {
    LogMessage(log_, LOG_ERROR, kHistoryTag, "Could not %s the update history %s: %s (%s)", what, Where().c_str(),
               ArchiveErrorText(status.error), status.detail.c_str());
    // The first trouble of an update is the one told: it is usually the cause of the rest.
    if (trouble_.ok()) trouble_ = status;
}

void UpdateHistory::Begin(ArchiveEntry entry) {
    // Once an update found its archive in trouble it does not try again: a server that cannot be
    // reached would hold the update up for its whole time-out each time.
    if (!trouble_.ok()) return;
    ArchiveStatus status;
    SettingsArchive* archive = Archive(&status);
    if (archive) status = archive->Begin(&entry);
    if (status.error == ArchiveError::Replaced) {
        // The file was removed or replaced since an earlier update: this update begins in what
        // is at the path now, looked at afresh.
        LogMessage(log_, LOG_INFO, kHistoryTag, "Opening the update history %s again: %s", Where().c_str(),
                   status.detail.c_str());
        archive_.reset();
        archive = Archive(&status);
        if (archive) status = archive->Begin(&entry);
    }
    if (!status.ok()) {
        Note("begin the entry in", status);
        return;
    }
    entry_ = std::move(entry);
    LogMessage(log_, LOG_INFO, kHistoryTag, "Update history entry %lld begun in %s",
               static_cast<long long>(entry_.id), Where().c_str());
}

void UpdateHistory::End(const std::string& outcome, const std::string& failure, const std::string& firmwareAfter) {
    if (!Begun()) return;
    entry_.outcome = outcome;
    entry_.failure = failure;
    entry_.firmwareAfter = firmwareAfter;
    ArchiveStatus status;
    SettingsArchive* archive = Archive(&status);
    if (archive) status = archive->End(entry_);
    if (!status.ok()) {
        Note("end the entry in", status);
        // The next update opens what is at the path then.
        if (status.error == ArchiveError::Replaced) archive_.reset();
        return;
    }
    LogMessage(log_, LOG_INFO, kHistoryTag, "Update history entry %lld ended: %s", static_cast<long long>(entry_.id),
               outcome.c_str());
}

std::string UpdateHistory::TakeTrouble() {
    // A build without an archive has nothing to tell on every update; the log says it.
    if (trouble_.ok() || troubleTold_ || trouble_.error == ArchiveError::Unavailable) return {};
    troubleTold_ = true;
    return ArchiveTroubleText(trouble_);
}

bool UpdateHistory::FindSettings(const std::string& serialNumber,
                                 const std::function<bool(const std::string& text)>& matches, ArchiveEntry* found) {
    if (serialNumber.empty()) return false;
    HistoryQuery query;
    query.serialNumber = serialNumber;
    query.withSettingsOnly = true;
    std::vector<ArchiveEntry> entries;
    ArchiveStatus trouble;
    if (!History(query, &entries, &trouble)) return false;
    for (ArchiveEntry& entry : entries)
        if (matches(entry.settings)) {
            if (found) *found = std::move(entry);
            return true;
        }
    return false;
}

bool UpdateHistory::History(const HistoryQuery& query, std::vector<ArchiveEntry>* entries, ArchiveStatus* trouble) {
    entries->clear();
    SettingsArchive* archive = Archive(trouble);
    if (archive) *trouble = archive->History(query, entries);
    if (trouble->error == ArchiveError::Replaced) {
        // The history is what is at the path now.
        archive_.reset();
        archive = Archive(trouble);
        if (archive) *trouble = archive->History(query, entries);
    }
    if (!trouble->ok()) {
        LogMessage(log_, LOG_ERROR, kHistoryTag, "Could not read the update history %s: %s (%s)", Where().c_str(),
                   ArchiveErrorText(trouble->error), trouble->detail.c_str());
        return false;
    }
    return true;
}

#include "cli/History.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/InstrumentState.h"
#include "app/UpdateHistory.h"
#include "app/UpdateOutcome.h"
#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "cli/EventStream.h"
#include "cli/Options.h"
#include "core/Text.h"

namespace {

constexpr const char* kHistoryEvent = "history";
constexpr const char* kRestoreEvent = "restore";

EventFields HistoryFields(const ArchiveEntry& e) {
    EventFields f;
    f.Number("id", e.id)
        .Text("started", e.startedAt)
        .Text("ended", e.endedAt)
        .Text("family", e.family)
        .Text("serial", e.serialNumber)
        .Text("name", e.name)
        .Text("firmware_before", e.firmwareBefore)
        .Text("firmware_after", e.firmwareAfter)
        .Text("outcome", e.outcome)
        .Text("failure", e.failure)
        .Text("station", e.station)
        .Text("history_port", e.port)
        .Text("log", e.logFile)
        .Text("firmware_sha256", e.firmwareSha256)
        .Text("firmware_signature", e.firmwareSigner);
    // Settings as name=value texts, in the file's order; secrets hidden.
    std::vector<std::string> settings;
    for (const auto& [key, value] : ShownSettings(e.settings)) settings.push_back(key + "=" + value);
    f.Texts("settings", settings);
    return f;
}

// How many characters a cell takes on the terminal: "Gewächshaus" is 11 wide, not 12 (a shown
// text is whole UTF-8).
std::size_t CellWidth(const std::string& cell) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < cell.size();) {
        const std::size_t n = Utf8SequenceLength(std::string_view(cell).substr(i));
        i += n > 0 ? n : 1;
        ++width;
    }
    return width;
}

}  // namespace

std::string FormatHistory(const std::vector<ArchiveEntry>& entries) {
    // The window's columns, and whose signature the firmware carried right after its versions
    // (its digest, 64 digits, is for --events json).
    const std::vector<std::string> headings = HistoryColumnHeadings();
    const auto firmware = std::find(headings.begin(), headings.end(), "Firmware");
    const std::size_t at =
        firmware == headings.end() ? headings.size() : static_cast<std::size_t>(firmware - headings.begin()) + 1;
    const auto withSignature = [at](std::vector<std::string> row, std::string signature) {
        row.insert(row.begin() + static_cast<std::ptrdiff_t>(at), std::move(signature));
        return row;
    };
    std::vector<std::vector<std::string>> rows{withSignature(headings, "Signature")};
    for (const ArchiveEntry& e : entries) rows.push_back(withSignature(HistoryRowTexts(e), HistorySignatureText(e)));
    std::vector<std::size_t> width(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) width[c] = std::max(width[c], CellWidth(row[c]));
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) {
            line += row[c];
            if (c + 1 < width.size()) line += std::string(width[c] - CellWidth(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

int RunHistory(Updater& updater, const CliOptions& options, std::ostream& human, EventStream* events) {
    HistoryQuery query;
    query.serialNumber = options.historySerial;
    std::vector<ArchiveEntry> entries;
    ArchiveStatus trouble;
    if (!updater.history->History(query, &entries, &trouble)) {
        human << HistoryUnreadableText(updater.history->Where(), ArchiveTroubleText(trouble)) << "\n";
        return 1;
    }
    if (events) {
        for (const ArchiveEntry& e : entries) events->Emit("", kHistoryEvent, HistoryFields(e));
        return 0;
    }
    human << "Update history in " << ShownText(updater.history->Where()) << ":\n";
    if (entries.empty()) {
        human << (options.historySerial.empty() ? "No updates are recorded.\n"
                                                : "No updates of serial number " + ShownText(options.historySerial) +
                                                      " are recorded.\n");
        return 0;
    }
    human << FormatHistory(entries);
    return 0;
}

int RunRestoreSettings(Updater& updater, const CliOptions& options, const std::string& port, std::ostream& human,
                       EventStream* events) {
    SettingsRestoreRequest request;
    request.port = port;
    request.when = options.restoreWhen;
    const int32_t result = updater.RestoreArchivedSettings(request);
    const UpdateResult& run = updater.LastResult();
    if (result >= 0) human << run.successText << "\n";
    if (events) {
        EventFields f;
        f.Text("outcome", result >= 0 ? "restored" : "failed")
            .Number("status", result)
            .Text("family", run.instrument.family)
            .Text("serial", run.instrument.serialNumber)
            .Text("reason", result >= 0 ? std::string() : run.failureCaption)
            .Text("failure", result >= 0 ? std::string() : UpdateOutcomeName(run.outcome))
            .Text("instrument_state", InstrumentStateName(run.state));
        events->Emit(port, kRestoreEvent, f);
    }
    // Nothing waits to be finished after writing settings back: a failure is exit 1.
    return result >= 0 ? run.exitStatus : kExitFailed;
}

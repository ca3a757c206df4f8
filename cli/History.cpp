#include "cli/History.h"

#include <algorithm>
#include <array>

#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "cli/EventStream.h"
#include "cli/Options.h"

namespace {

constexpr const char* kHistoryEvent = "history";
constexpr const char* kRestoreEvent = "restore";

std::string OrDashText(const std::string& text) { return text.empty() ? "-" : text; }

std::string FirmwareColumn(const ArchiveEntry& e) {
    if (e.firmwareAfter.empty() || e.firmwareAfter == e.firmwareBefore) return OrDashText(e.firmwareBefore);
    return OrDashText(e.firmwareBefore) + " -> " + e.firmwareAfter;
}

std::string OutcomeColumn(const ArchiveEntry& e) {
    std::string text = e.outcome;
    if (!e.failure.empty()) text += " (" + e.failure + ")";
    if (!e.settings.empty()) text += ", settings kept";
    return text;
}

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
        .Text("log", e.logFile);
    // Settings as name=value texts, in the file's order; secrets hidden.
    std::vector<std::string> settings;
    for (const auto& [key, value] : ShownSettings(e.settings)) settings.push_back(key + "=" + value);
    f.Texts("settings", settings);
    return f;
}

}  // namespace

std::string FormatHistory(const std::vector<ArchiveEntry>& entries) {
    constexpr std::size_t kColumns = 8;
    using Row = std::array<std::string, kColumns>;
    std::vector<Row> rows{{"Started (UTC)", "Family", "Serial", "Name", "Firmware", "Outcome", "Station", "Port"}};
    for (const ArchiveEntry& e : entries)
        rows.push_back({e.startedAt, e.family, OrDashText(e.serialNumber), OrDashText(e.name), FirmwareColumn(e),
                        OutcomeColumn(e), OrDashText(e.station), OrDashText(e.port)});
    std::array<std::size_t, kColumns> width{};
    for (const Row& row : rows)
        for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], row[c].size());
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < kColumns; ++c) {
            line += row[c];
            if (c + 1 < kColumns) line += std::string(width[c] - row[c].size() + 2, ' ');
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
        std::string why = ArchiveErrorText(trouble.error);
        if (!trouble.detail.empty()) why += " (" + trouble.detail + ")";
        human << HistoryUnreadableText(updater.history->Where(), why) << "\n";
        return 1;
    }
    if (events) {
        for (const ArchiveEntry& e : entries) events->Emit("", kHistoryEvent, HistoryFields(e));
        return 0;
    }
    human << "Update history in " << updater.history->Where() << ":\n";
    if (entries.empty()) {
        human << (options.historySerial.empty() ? "No updates are recorded.\n"
                                                : "No updates of serial number " + options.historySerial +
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
    if (result >= 0) human << updater.lastSuccessText << "\n";
    if (events) {
        EventFields f;
        f.Text("outcome", result >= 0 ? "restored" : "failed")
            .Number("status", result)
            .Text("family", updater.lastInstrument.family)
            .Text("serial", updater.lastInstrument.serialNumber)
            .Text("reason", result >= 0 ? std::string() : updater.lastFailureCaption);
        events->Emit(port, kRestoreEvent, f);
    }
    return result >= 0 ? 0 : 1;
}

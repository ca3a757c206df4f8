#include "cli/SeveralPorts.h"

#include <memory>
#include <thread>
#include <vector>

#include "app/UpdateRecord.h"
#include "app/WorkFolder.h"
#include "cli/PortUpdate.h"
#include "cli/SharedConsole.h"
#include "cli/StopRelay.h"

namespace {

std::string BaseWorkFolder(const CliOptions& options) {
    return options.workFolder.empty() ? UnnamedWorkFolder(nullptr) : options.workFolder;
}

std::string Prefix(const std::string& port) { return "[" + port + "] "; }

// The reason given for ports that a record in the shared working folder keeps from starting.
constexpr const char* kUnfinishedElsewhere = "Unfinished Update in the Working Folder";

// An unfinished update recorded in the shared working folder belongs to an instrument that may
// be on any of the ports, and only an update of that one port in that folder can finish it.
// Starting the others in their own folders could program it with nobody knowing where its
// settings are: the line waits until it is finished.
bool RefuseForUnfinishedUpdates(const std::string& base, const CliOptions& options, std::ostream& human,
                                EventStream* events, std::vector<PortResult>* results) {
    const std::vector<FoundRecord> records = FindUpdateRecords(base);
    if (records.empty()) return false;
    human << kUnfinishedElsewhere << ":\nThe working folder " << base << " holds an update that did not finish:\n";
    for (const FoundRecord& r : records)
        human << "  " << r.path << (r.status > 0 ? " (" + RecordDescription(r.record) + ")" : std::string()) << "\n";
    human << "\nFinish it first with one port (hendle-cli --port PORT"
          << (options.workFolder.empty() ? std::string() : " --work-folder " + options.workFolder)
          << "), then update the instruments together. Nothing was started.\n";
    for (const std::string& port : options.ports) {
        PortResult r;
        r.port = port;
        r.reason = kUnfinishedElsewhere;
        results->push_back(r);
        if (events)
            events->Emit(port, event::kResult,
                         EventFields()
                             .Text("outcome", PortOutcomeName(PortOutcome::NotStarted))
                             .Flag("ok", false)
                             .Number("status", 0)
                             .Text("reason", kUnfinishedElsewhere));
    }
    return true;
}

}  // namespace

std::string WorkFolderOfOnePort(const CliOptions& options, const std::string& port, std::ostream& err) {
    if (port.empty()) return {};
    const std::string own = PortWorkFolder(BaseWorkFolder(options), port);
    if (FindUpdateRecords(own).empty()) return {};
    err << "The unfinished update of the instrument on " << port << " is in " << own
        << " (an update of several ports left it there); working in that folder.\n";
    return own;
}

int RunSeveralPorts(const CliOptions& options, std::ostream& human, const TerminalSetup& setup, EventStream* events) {
    const std::string base = BaseWorkFolder(options);
    std::vector<PortResult> results;
    if (RefuseForUnfinishedUpdates(base, options, human, events, &results)) {
        human << "\nSummary:\n" << FormatSummary(results);
        return 1;
    }

    {
        // Declared so that the updates go before their streams, and the streams before the console.
        SharedConsole console(human);
        std::vector<std::unique_ptr<std::ostream>> streams;
        std::vector<std::unique_ptr<PortUpdate>> updates;
        std::vector<bool> ready;
        for (const std::string& port : options.ports) {
            streams.push_back(console.Stream(Prefix(port)));
            std::ostream& stream = *streams.back();
            TerminalSetup own = setup;
            // A bar per update cannot share one terminal line: every update writes plain lines.
            own.outputIsTerminal = false;
            own.onQuestion = [&console, &stream](bool asking) {
                if (asking) console.Ask(stream);
                else console.Answered();
            };
            updates.push_back(std::make_unique<PortUpdate>(options, port, PortWorkFolder(base, port), stream, stream,
                                                           own, events));
            ready.push_back(updates.back()->Prepare());
        }

        PortUpdate* first = nullptr;
        for (std::size_t i = 0; i < updates.size(); ++i)
            if (ready[i] && !first) first = updates[i].get();
        if (first && !options.dumpImage.empty()) {
            if (first->updater().DumpFirmwareImage(options.dumpImage) < 0) return 1;
            human << "Wrote " << options.dumpImage << "\n";
        }

        StopRelay relay;
        for (std::size_t i = 0; i < updates.size(); ++i)
            if (ready[i]) updates[i]->WarnOfDataErase();
        if (first) first->PauseForReader();

        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < updates.size(); ++i)
            if (ready[i]) threads.emplace_back([&relay, update = updates[i].get()] { update->Run(relay); });
        for (std::thread& t : threads) t.join();
        for (auto& stream : streams) stream->flush();
        for (const auto& update : updates) results.push_back(update->result());
    }
    human << "\nSummary:\n" << FormatSummary(results);
    human.flush();
    return ExitStatusOf(results);
}

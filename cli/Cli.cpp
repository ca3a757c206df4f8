/*
 * Dispatches a parsed command line in a fixed order: help, port listing, several ports, restoring
 * settings, and then the one-port-or-none path. On that path the image is prepared, optionally
 * dumped, and then used for history, the version check, a printed description when there is no
 * port, or the update itself. CliMain and CliProcessMain both go through ParseAndRun and differ
 * only in the TerminalSetup they pass. With JSON Lines events, the events take standard output and
 * every human-readable line moves to the error stream.
 */
#include "cli/Cli.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FirmwareSelection.h"
#include "app/Updater.h"
#include "cli/CheckVersion.h"
#include "cli/EventStream.h"
#include "cli/History.h"
#include "cli/PortUpdate.h"
#include "cli/SeveralPorts.h"
#include "cli/StopRelay.h"
#include "cli/TerminalOperator.h"
#include "platform/PortDiscovery.h"
#include "platform/Terminal.h"

namespace {

void PrintImage(std::ostream& out, const Updater& updater) {
    out << "Image:   " << updater.userText2 << "\n"
        << "Family:  " << updater.productName << "\n"
        << "Version: " << updater.targetVersion << "\n"
        << "Signed:  " << updater.FirmwareSignerText() << "\n"
        << "SHA-256: " << updater.FirmwareSignature().sha256 << "\n";
}

// count goes in as the list's capacity and is then used as the number of entries to format. A
// failed enumeration resets it to 0 and prints an empty list, and the function always returns 0.
int ListPorts(std::ostream& out, bool findAll) {
    std::vector<CommPortInfo> entries(kCommPortListCapacity);
    uint32_t count = kCommPortListCapacity;
    const int32_t r = CommPortEnum(nullptr, entries.data(), &count, findAll ? 1 : 0);
    if (r < 0) count = 0;
    out << FormatPortList(entries.data(), count);
    return 0;
}

}  // namespace

int RunCli(const CliOptions& options, std::ostream& out, std::ostream& err, const TerminalSetup& setup) {
    if (options.help) {
        out << CliUsage();
        return 0;
    }
    // With events on standard output, everything meant for people goes to standard error.
    std::unique_ptr<EventStream> events;
    if (options.events == EventFormat::JsonLines) events = std::make_unique<EventStream>(out);
    std::ostream& human = events ? err : out;

    if (options.listPorts) {
        ListPorts(human, options.findAllPorts);
        // A listing on its own ends the run with 0. When an update, a firmware or a dump is also
        // asked for, the run carries on after the list.
        if (!options.Updates() && options.firmware.empty() && options.dumpImage.empty()) return 0;
    }
    if (options.SeveralPorts()) return RunSeveralPorts(options, human, setup, events.get());

    if (options.restoreSettings) {
        // Only the first listed port is restored, and front() needs ports to hold at least one
        // entry here.
        const std::string& restorePort = options.ports.front();
        PortUpdate update(options, restorePort, WorkFolderOfOnePort(options, restorePort, err), human, err, setup,
                          events.get());
        if (!update.Prepare()) return 1;
        return RunRestoreSettings(update.updater(), options, restorePort, human, events.get());
    }

    // Without an update the port stays empty, so PortUpdate only prepares the image and the run
    // stops at the description below instead of updating.
    const std::string port = options.Updates() ? options.ports.front() : std::string();
    PortUpdate update(options, port, WorkFolderOfOnePort(options, port, err), human, err, setup, events.get());
    if (!update.Prepare()) return 1;
    Updater& updater = update.updater();
    // The dump is written before history, the version check or the description, so it combines
    // with any of them. A failed dump exits 1.
    if (!options.dumpImage.empty()) {
        if (updater.DumpFirmwareImage(options.dumpImage) < 0) return 1;
        human << "Wrote " << options.dumpImage << "\n";
    }
    if (options.history) return RunHistory(updater, options, human, events.get());
    if (options.checkVersion) {
        return RunCheckVersion(options.webHost, static_cast<int>(updater.targetVersion),
                               MainWindowCaption(updater.productName), options.yes, human);
    }
    if (port.empty()) {
        PrintImage(human, updater);
        return 0;
    }

    StopRelay relay;
    // The warning is shown and the reader given a pause before Run starts. The single result is
    // then turned into the exit status through the same ExitStatusOf used for lists of results.
    update.WarnOfDataErase();
    update.PauseForReader();
    update.Run(relay);
    return ExitStatusOf({update.result()});
}

namespace {

// The setup of a run whose standard streams are not a terminal (tests, pipes).
TerminalSetup PlainSetup() {
    TerminalSetup setup;
    setup.inputFd = 0;
    setup.inputIsTerminal = false;
    setup.outputIsTerminal = false;
    return setup;
}

int ParseAndRun(int argc, char** argv, std::ostream& out, std::ostream& err,
                const TerminalSetup& setup) {
    // argv[0] is left out of parsing but kept in options.command below, which records the whole
    // command line.
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(args, &options, &error)) {
        err << "hendle-cli: " << error << "\n\n" << CliUsage();
        // Exit 2 marks a refused command line, kept apart from the check's own statuses.
        return 2;
    }
    options.command.assign(argv, argv + argc);
    return RunCli(options, out, err, setup);
}

}  // namespace

// Without a terminal setup nothing can be asked on a terminal, and progress shows as plain lines.
int RunCli(const CliOptions& options, std::ostream& out, std::ostream& err) {
    return RunCli(options, out, err, PlainSetup());
}

int CliMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    return ParseAndRun(argc, argv, out, err, PlainSetup());
}

int CliProcessMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    TerminalSetup setup;
    // Whether standard input and output are terminals decides between asking questions and drawing
    // a progress bar.
    setup.inputFd = StandardInput();
    setup.inputIsTerminal = StandardInputIsTerminal();
    setup.outputIsTerminal = StandardOutputIsTerminal();
    return ParseAndRun(argc, argv, out, err, setup);
}

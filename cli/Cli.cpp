#include "cli/Cli.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/UpdateStatus.h"
#include "app/FirmwareSelection.h"
#include "app/Updater.h"
#include "bsl/HostBSL.h"
#include "cli/CheckVersion.h"
#include "cli/TerminalOperator.h"
#include "core/Status.h"
#include "platform/PortDiscovery.h"
#include "platform/SerialPort.h"
#include "platform/Signals.h"
#include "platform/Terminal.h"

namespace {

// A second stop request within this time stops the update (the warning says five seconds).
constexpr int64_t kSecondSignalWindowMs = 5000;

void PrintImage(std::ostream& out, const Updater& updater) {
    out << "Image:   " << updater.userText2 << "\n"
        << "Family:  " << updater.productName << "\n"
        << "Version: " << updater.targetVersion << "\n";
}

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
    if (options.listPorts) {
        ListPorts(out, options.findAllPorts);
        if (options.port.empty() && options.firmware.empty() && options.dumpImage.empty()) return 0;
    }

    TerminalSetup terminal = setup;
    if (options.yes) terminal.answers = AnswerPolicy::AlwaysOk;
    if (options.no) terminal.answers = AnswerPolicy::AlwaysCancel;
    TerminalOperator oper(out, err, terminal);

    UpdaterOptions updaterOptions;
    updaterOptions.factory = options.factory;
    updaterOptions.rep = options.rep;
    updaterOptions.workFolder = options.workFolder;
    updaterOptions.logPath = options.logPath;
    Updater updater(&oper, updaterOptions);
    // When an update was asked for, its closing line says so even if it never started.
    auto notStarted = [&](const char* why) {
        if (!options.port.empty()) out << "Result: the update did not start: " << why << "\n";
        return 1;
    };
    if (updater.ReportWorkFolderError()) return notStarted("Working Folder Error");
    if (updater.ReportConstructionError()) return notStarted("Application Launch Error");

    if (!options.firmware.empty() && updater.OpenFirmwareFile(options.firmware) < 0)
        return notStarted("File Error");
    if (!options.dumpImage.empty()) {
        if (updater.DumpFirmwareImage(options.dumpImage) < 0) return 1;
        out << "Wrote " << options.dumpImage << "\n";
    }
    if (options.checkVersion) {
        return RunCheckVersion(options.webHost, static_cast<int>(updater.targetVersion),
                               MainWindowCaption(updater.productName), options.yes, out);
    }
    if (options.port.empty()) {
        PrintImage(out, updater);
        return 0;
    }

    UpdateRequest request;
    request.port = options.port;
    request.newSerial = options.replaceSerial ? options.newSerial : std::string();
    request.keepData = options.dontEraseData;
    request.finishSerial = options.finishSerial;

    StopRequestGuard guard(kSecondSignalWindowMs);
    int handledSignals = 0;
    bool stopTold = false;
    auto pump = [&] {
        if (StopRequestGuard::Requests() == handledSignals) return;
        handledSignals = StopRequestGuard::Requests();
        if (StopRequestGuard::StopAsked()) {
            if (stopTold) return;
            oper.FinishLine();
            switch (updater.RequestStop()) {
                case StopEffect::BeforeAnyChange:
                    stopTold = true;
                    err << "Stopping: the update ends before anything on your " << updater.productName
                        << " is changed.\n";
                    break;
                case StopEffect::LoaderStops:
                    stopTold = true;
                    err << "Stopping: the firmware loader stops at its next step. Run the same command again "
                           "to finish the update of your "
                        << updater.productName << ".\n";
                    break;
                case StopEffect::TooLate:
                case StopEffect::NotRunning:
                    // Nothing is left to stop; another press is answered the same way.
                    StopRequestGuard::ForgetStop();
                    err << "The new firmware is already in your " << updater.productName
                        << "; the update finishes its last steps and cannot be stopped now.\n";
                    break;
            }
        } else {
            updater.ConfirmQuit();
            err << "(Press Ctrl+C again within 5 seconds to stop the update anyway.)\n";
        }
        err.flush();
    };
    oper.onPump = pump;
    oper.onBusy = [](bool busy) { StopRequestGuard::SetUpdating(busy); };
    SetEventPump(pump);

    if (updater.NeedsDataEraseWarning()) {
        updater.ShowDataEraseWarning();
        oper.PauseForReader();
    }
    out << "Updating the " << updater.productName << " on " << options.port << " with firmware "
        << updater.userText2 << "\n";
    out.flush();

    const int32_t result = updater.timerStartTimer(request);
    SetEventPump(nullptr);
    oper.FinishLine();
    if (result > 0) {
        out << "Result: Successfully updated firmware in " << updater.lastUpdateSeconds << " seconds.\n";
        return 0;
    }
    if (result == status::update::kStoppedByOperator) {
        out << "Result: the update was stopped (" << result << ")\n";
        return 1;
    }
    out << "Result: the update failed (" << result << ")";
    if (!oper.lastCaption().empty()) out << ": " << oper.lastCaption();
    out << "\n";
    return 1;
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
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(args, &options, &error)) {
        err << "hendle-cli: " << error << "\n\n" << CliUsage();
        return 2;
    }
    return RunCli(options, out, err, setup);
}

}  // namespace

int RunCli(const CliOptions& options, std::ostream& out, std::ostream& err) {
    return RunCli(options, out, err, PlainSetup());
}

int CliMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    return ParseAndRun(argc, argv, out, err, PlainSetup());
}

int CliProcessMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    TerminalSetup setup;
    setup.inputFd = StandardInput();
    setup.inputIsTerminal = StandardInputIsTerminal();
    setup.outputIsTerminal = StandardOutputIsTerminal();
    return ParseAndRun(argc, argv, out, err, setup);
}

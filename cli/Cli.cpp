#include "cli/Cli.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "app/Updater.h"
#include "bsl/HostBSL.h"
#include "cli/TerminalOperator.h"
#include "core/Status.h"
#include "serial/PortDiscovery.h"
#include "serial/SerialPort.h"

namespace {

// What the signal handler and the event pump share. An update is the one thing a signal must not
// cut short: while it runs, a signal is only noted, and the pump deals with it between steps.
volatile std::sig_atomic_t gUpdating = 0;
volatile std::sig_atomic_t gSignals = 0;     // signals noted while updating
volatile std::sig_atomic_t gStopAsked = 0;   // a second one came within the grace time
std::atomic<int64_t> gLastSignalMs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

constexpr int64_t kSecondSignalWindowMs = 5000;
constexpr int kGuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void OnSignal(int sig) {
    if (!gUpdating) {
        // Idle: nothing can be harmed, so the signal does what it always does.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const int64_t now = MonotonicMs();
    const int64_t last = gLastSignalMs.load();
    if (last != 0 && now - last <= kSecondSignalWindowMs) gStopAsked = 1;
    gLastSignalMs.store(now);
    gSignals = gSignals + 1;
}

// Installs the guard for the life of one run and puts the previous handlers back afterwards.
class SignalGuard {
public:
    SignalGuard() {
        gUpdating = 0;
        gSignals = 0;
        gStopAsked = 0;
        gLastSignalMs.store(0);
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: a question waiting for input must see the signal
        for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i)
            sigaction(kGuardedSignals[i], &sa, &previous_[i]);
    }
    ~SignalGuard() {
        gUpdating = 0;
        for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i)
            sigaction(kGuardedSignals[i], &previous_[i], nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    struct sigaction previous_[std::size(kGuardedSignals)] {};
};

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
    if (options.port.empty()) {
        PrintImage(out, updater);
        return 0;
    }

    UpdateRequest request;
    request.port = options.port;
    request.newSerial = options.replaceSerial ? options.newSerial : std::string();
    request.keepData = options.dontEraseData;
    request.finishSerial = options.finishSerial;

    SignalGuard guard;
    int handledSignals = 0;
    bool stopTold = false;
    auto pump = [&] {
        if (gSignals == handledSignals) return;
        handledSignals = gSignals;
        if (gStopAsked) {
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
                    gStopAsked = 0;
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
    oper.onBusy = [](bool busy) { gUpdating = busy ? 1 : 0; };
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
    if (result == status::kStoppedByOperator) {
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
    setup.inputFd = STDIN_FILENO;
    setup.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    setup.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    return ParseAndRun(argc, argv, out, err, setup);
}

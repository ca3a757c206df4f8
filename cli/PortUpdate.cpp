#include "cli/PortUpdate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "app/FirmwareSelection.h"
#include "app/NextRun.h"
#include "app/UpdateStatus.h"
#include "app/WorkFolder.h"
#include "platform/PathNames.h"
#include "core/Status.h"
#include "platform/SerialPort.h"

namespace {

UpdaterOptions UpdaterOptionsFor(const CliOptions& options, const std::string& workFolder) {
    UpdaterOptions u;
    u.factory = options.factory;
    u.rep = options.rep;
    u.workFolder = workFolder.empty() ? options.workFolder : workFolder;
    u.logPath = options.logPath;
    u.frontEnd = FrontEndKind::CommandLine;
    // Every port of a line writes to one history, the shared working folder's, not its own.
    u.historyDb = options.historyDb;
    u.trustedKeys = options.trustedKeys;
    u.requireSigned = options.requireSigned;
    if (u.historyDb.empty() && !workFolder.empty())
        u.historyDb = JoinPath(options.workFolder.empty() ? UnnamedWorkFolder(nullptr) : options.workFolder,
                               kArchiveFileName);
    return u;
}

TerminalSetup AnsweredAsAsked(TerminalSetup setup, const CliOptions& options) {
    if (options.yes) setup.answers = AnswerPolicy::AlwaysOk;
    if (options.no) setup.answers = AnswerPolicy::AlwaysCancel;
    return setup;
}

// A missing value in the summary.
std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string ResultText(const PortResult& r) {
    switch (r.outcome) {
        case PortOutcome::Updated: return "updated";
        case PortOutcome::Unfinished:
            return r.reason.empty() ? "unfinished: run again to finish" : "unfinished: " + r.reason + ": run again to finish";
        case PortOutcome::Stopped: return "stopped";
        case PortOutcome::NotStarted: return "not started: " + r.reason;
        case PortOutcome::Failed: break;
    }
    std::string text = "failed";
    if (!r.reason.empty()) text += ": " + r.reason;
    return text + " (" + std::to_string(r.status) + ")";
}

std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

const char* PortOutcomeName(PortOutcome outcome) {
    switch (outcome) {
        case PortOutcome::Updated: return "updated";
        case PortOutcome::Unfinished: return "unfinished";
        case PortOutcome::Failed: return "failed";
        case PortOutcome::Stopped: return "stopped";
        case PortOutcome::NotStarted: return "not-started";
    }
    return "failed";
}

int ExitStatusOf(const std::vector<PortResult>& results) {
    int status = kExitUpdated;
    for (const PortResult& r : results) {
        if (r.outcome == PortOutcome::NotStarted || r.exitStatus == kExitFailed) return kExitFailed;
        // Arguments to add outweigh a plain rerun: the one command that finishes every port is the
        // one with them.
        if (r.exitStatus == kExitRunWithArguments) status = kExitRunWithArguments;
        else if (r.exitStatus == kExitRunAgain && status == kExitUpdated) status = kExitRunAgain;
    }
    return status;
}

std::string FormatSummary(const std::vector<PortResult>& results) {
    std::vector<std::vector<std::string>> rows = {
        {"Port", "Instrument", "Serial number", "Before", "After", "Result", "Seconds"}};
    for (const PortResult& r : results)
        rows.push_back({r.port, OrDash(r.instrument.family), OrDash(r.instrument.serialNumber),
                        OrDash(r.instrument.versionBefore), OrDash(r.instrument.versionAfter), ResultText(r),
                        Seconds(r.elapsedMs)});
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string& cell = row[c];
            const std::string pad(widths[c] - cell.size(), ' ');
            // Seconds are numbers: right-aligned, and the last column needs no padding after it.
            if (c + 1 == row.size()) line += pad + cell;
            else line += cell + pad + "  ";
        }
        table += line + "\n";
    }
    return table;
}

PortUpdate::PortUpdate(const CliOptions& options, std::string port, const std::string& workFolder,
                       std::ostream& out, std::ostream& err, const TerminalSetup& setup, EventStream* events)
    : options_(options), out_(out), err_(err), events_(events), terminal_(out, err, AnsweredAsAsked(setup, options)) {
    result_.port = std::move(port);
    Operator* op = &terminal_;
    if (events_) {
        eventOperator_ = std::make_unique<EventOperator>(terminal_, *events_, result_.port);
        op = eventOperator_.get();
    }
    updater_ = std::make_unique<Updater>(op, UpdaterOptionsFor(options, workFolder));
}

PortUpdate::~PortUpdate() = default;

namespace {

// The arguments that name the update to finish, apart: {"--finish", "HQ2407135"}.
std::vector<std::string> FinishArgumentList(const NextRunPlan& plan) {
    if (!plan.finishSerial.empty()) return {"--finish", plan.finishSerial};
    if (!plan.finishRecord.empty()) return {"--finish-record", plan.finishRecord};
    return {};
}

// Arguments as a POSIX shell reads them back unchanged: each in single quotes where it holds
// anything but plain characters, a quote inside written '\''.
std::string ShellWords(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        bool plain = !w.empty();
        for (unsigned char c : w)
            plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              std::string_view("-_./=:,@%+").find(static_cast<char>(c)) != std::string_view::npos);
        if (plain) {
            line += w;
            continue;
        }
        line += '\'';
        for (char c : w) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// The command that finishes the update after run: the same command (exit 5), or the same command
// on this port alone with the arguments that name the update in place of any it had (exit 6);
// nothing otherwise.
std::vector<std::string> NextCommand(const std::vector<std::string>& command, const std::string& port,
                                     const UpdateResult& run) {
    if (command.empty()) return {};
    if (run.exitStatus == kExitRunAgain) return command;
    if (run.exitStatus != kExitRunWithArguments) return {};
    std::vector<std::string> next{command[0]};
    for (std::size_t i = 1; i < command.size(); ++i) {
        const std::string& a = command[i];
        const bool takesValue = a == "--port" || a == "--finish" || a == "--finish-record";
        if (takesValue && i + 1 < command.size()) {
            const std::string& value = command[++i];
            if (a == "--port" && value == port) next.insert(next.end(), {a, value});
            continue;
        }
        next.push_back(a);
    }
    for (const std::string& a : FinishArgumentList(run.next)) next.push_back(a);
    return next;
}

}  // namespace

void PortUpdate::Finish(PortOutcome outcome, const std::string& reason) {
    result_.outcome = outcome;
    result_.reason = reason;
    if (!events_) return;
    const InstrumentReport& i = result_.instrument;
    const UpdateResult& run = updater_->LastResult();
    // The firmware the update loaded; when the file named was refused, that file (its digest, and
    // empty ones when it could not be read at all), never the carried image it did not load.
    SignatureCheck firmware = updater_->FirmwareSignature();
    if (!options_.firmware.empty() && IsCarriedImageCheck(firmware)) firmware = updater_->OpenedFileSignature();
    const std::string signer = firmware.sha256.empty() ? std::string() : FirmwareSignerText(firmware);
    events_->Emit(result_.port, event::kResult,
                  EventFields()
                      .Text("outcome", PortOutcomeName(outcome))
                      .Flag("ok", outcome == PortOutcome::Updated)
                      .Number("status", result_.status)
                      .Text("reason", reason)
                      .Text("failure", result_.failure)
                      .Text("instrument", i.family)
                      .Text("serial_number", i.serialNumber)
                      .Text("version_before", i.versionBefore)
                      .Text("version_after", i.versionAfter)
                      .Text("instrument_state", InstrumentStateName(outcome == PortOutcome::NotStarted
                                                                        ? InstrumentState::Unchanged
                                                                        : run.state))
                      .Text("next", result_.next)
                      .Text("next_arguments", result_.nextArguments)
                      .Texts("next_command", result_.nextCommand)
                      .Number("exit_status", result_.exitStatus)
                      .Number("elapsed_ms", result_.elapsedMs)
                      .Text("folder", updater_->workFolder)
                      .Text("log", updater_->errorsPath)
                      .Text("firmware_sha256", firmware.sha256)
                      .Text("firmware_signature", signer));
}

bool PortUpdate::Prepare() {
    // When an update was asked for, its closing line says so even if it never started.
    auto notStarted = [&](const char* why) {
        if (result_.port.empty()) return false;
        out_ << "Result: the update did not start: " << why << "\n";
        out_.flush();
        Finish(PortOutcome::NotStarted, why);
        return false;
    };
    if (updater_->ReportWorkFolderError()) return notStarted("Working Folder Error");
    if (updater_->ReportConstructionError()) return notStarted("Application Launch Error");
    if (updater_->ReportTrustError()) return notStarted(updater_->TrustErrorCaption());
    if (!options_.firmware.empty() && updater_->OpenFirmwareFile(options_.firmware) < 0)
        return notStarted("File Error");
    return true;
}

void PortUpdate::WarnOfDataErase() {
    if (updater_->NeedsDataEraseWarning()) updater_->ShowDataEraseWarning();
}

void PortUpdate::Run(StopRelay& relay) {
    Updater& updater = *updater_;
    StopListener stops(relay, updater, err_);
    stops.beforeTelling = [this] { terminal_.FinishLine(); };
    stops.onStop = [this](const char* effect) {
        if (events_) events_->Emit(result_.port, event::kStop, EventFields().Text("effect", effect));
    };
    terminal_.onPump = [&stops] { stops.Poll(); };
    bool busy = false;
    terminal_.onBusy = [&relay, &busy](bool nowBusy) {
        if (nowBusy == busy) return;
        busy = nowBusy;
        relay.Busy(nowBusy);
    };
    // The driver's long waits pump this thread's update only.
    SetEventPump([&stops] { stops.Poll(); });

    out_ << "Updating the " << updater.productName << " on " << result_.port << " with firmware "
           << updater.userText2 << "\n";
    out_.flush();
    if (events_)
        events_->Emit(result_.port, event::kStart,
                      EventFields()
                          .Text("image", updater.userText2)
                          .Text("family", updater.productName)
                          .Text("folder", updater.workFolder)
                          .Text("log", updater.errorsPath));

    UpdateRequest request;
    request.port = result_.port;
    request.newSerial = options_.replaceSerial ? options_.newSerial : std::string();
    request.keepData = options_.dontEraseData;
    request.finishSerial = options_.finishSerial;
    request.finishRecord = options_.finishRecord;
    request.settingsFromHistory = options_.settingsFromHistory;
    request.giveUpSettings = options_.giveUpSettings;

    const auto started = std::chrono::steady_clock::now();
    std::string crash;
    try {
        result_.status = updater.timerStartTimer(request);
    } catch (const std::bad_alloc&) {
        // Out of memory in one update must not end the others (an exception leaving a thread
        // would end the whole program).
        result_.status = status::kNoMemory;
        crash = "Out of Memory";
    } catch (const std::exception& e) {
        result_.status = status::update::kBrokeOff;
        crash = std::string("Internal Error: ") + e.what();
    }
    result_.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    SetEventPump(nullptr);
    terminal_.onPump = nullptr;
    terminal_.onBusy = nullptr;
    terminal_.FinishLine();

    // The update broke off where it was: the instrument may wait in its loader, and the next run
    // finishes it from its record as after any other interruption, as the core's plan says.
    UpdateResult run = crash.empty() ? updater.LastResult() : updater.BrokeOffResult(request, crash);
    if (!crash.empty()) {
        if (busy) relay.Busy(false);
    } else {
        // Time the operator spent reading and answering is not the update's.
        result_.elapsedMs = run.elapsedMs;
    }
    result_.instrument = run.instrument;
    result_.failure = UpdateOutcomeName(run.outcome);
    result_.exitStatus = run.exitStatus;
    result_.next = run.wayOn;
    result_.nextCommand = NextCommand(options_.command, result_.port, run);
    if (run.exitStatus == kExitRunWithArguments) result_.nextArguments = ShellWords(FinishArgumentList(run.next));
    const std::string code = " (" + std::to_string(result_.status) + ")";
    const std::string& why = run.failureCaption;
    std::string line;
    switch (EventOutcomeOf(run.outcome, run.next)) {
        case EventOutcome::Updated: {
            // The closing words over one line.
            std::string said = run.successText;
            std::replace(said.begin(), said.end(), '\n', ' ');
            line = "Result: " + said;
            Finish(PortOutcome::Updated, "");
            break;
        }
        case EventOutcome::Stopped:
            line = "Result: the update was stopped" + code;
            Finish(PortOutcome::Stopped, why);
            break;
        case EventOutcome::Unfinished:
            line = "Result: the update is not finished" + code + ": " + why;
            Finish(PortOutcome::Unfinished, why);
            break;
        case EventOutcome::Failed:
            line = "Result: the update failed" + code;
            if (!why.empty()) line += ": " + why;
            Finish(PortOutcome::Failed, why);
            break;
    }
    // The way on, on the same line: the plan the next run follows decides it.
    if (!run.wayOn.empty()) line += ". " + run.wayOn;
    out_ << line << "\n";
    out_.flush();
}

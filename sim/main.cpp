// hendle-sim: plays one instrument on a pseudo-terminal linked at --port until SIGINT or SIGTERM,
// or until a cut switched on with --cut-at takes its power away. While it plays, the updater's
// port list offers it (sim/Announcement.h).
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/LogFile.h"
#include "sim/Announcement.h"
#include "sim/Simulator.h"
#include "sim/State.h"

namespace {

// Prints the whole option list to out; main calls it with stdout for --help and with stderr before
// exiting 2 on an unknown option or a missing --port.
void Usage(FILE* out) {
    std::fputs(
        "usage: hendle-sim --port PATH [options]\n"
        "  --port PATH            link the simulated instrument's serial port at PATH\n"
        "  --family CODE          family of a new instrument (default HQ)\n"
        "  --version X.YY         firmware version of a new instrument (default 1.50)\n"
        "  --state FILE           keep the instrument in FILE (read at start when it exists)\n"
        "  --battery PERCENT      battery charge (default 80)\n"
        "  --hver LETTER          hardware revision (default C)\n"
        "  --sensor TYPE:VERSION  digital-sensor reader (family PLIMMOXR): the SDI-12 sensor behind\n"
        "                         it, e.g. 122:356 (a K7A of firmware 3.56; the default)\n"
        "  --baud-emulation       pace every byte at the line rate\n"
        "  --radio                reached over a radio link (query, login, logout, wake)\n"
        "  --loader HOW           how its loader comes up at power-up: learns-rate (waiting, it\n"
        "                         learns the host's rate from any carriage return; the default),\n"
        "                         own-rate (waiting at the family's loader rate only) or\n"
        "                         in-conversation (at that rate, answering \"?\" to a carriage return)\n"
        "  --framing LEAD/CLOSE   the line breaks around an answer's text, each cr or crlf; the\n"
        "                         close also crlfcr (a CR LF, then the prompt after a CR)\n"
        "                         (default cr/cr: \"\\rOK\\r>\"; crlf/cr: \"\\r\\nOK\\r>\")\n"
        "  --paced SEED           hand answers over byte by byte, each after a gap drawn from SEED\n"
        "  --capacity host|wide   how much of a text setting it keeps: what the updater's buffers\n"
        "                         hold (the default) or well past that\n"
        "  --keeps-shorter-from VERSION\n"
        "                         from that firmware version on, keep a text setting only to its\n"
        "                         first 128 characters (as a newer firmware of smaller buffers)\n"
        "  --cut-at erase:N       lose power after the N-th erase command (\"X\")\n"
        "  --cut-at write:N       lose power after the N-th write command (\"W\")\n"
        "  --cut-at restart[:N]   lose power as the loader restarts the new program (the N-th\n"
        "                         \"V\", default the first): the program is whole in flash, nothing\n"
        "                         is acknowledged, and the next start runs it\n"
        "  --cut-at command:N     lose power after the N-th application command: every line\n"
        "                         the firmware ends at a carriage return (empty, refused and\n"
        "                         wake lines too) and every SDI-12 command it passes on; the\n"
        "                         command is carried out but not answered\n"
        "                         A cut saves the state and ends the program; counts run from\n"
        "                         this start, and a next start with the same --state goes on\n"
        "                         from where the cut left the instrument.\n"
        "  --noise RATE[:SEED]    flip one bit of a byte now and then, both ways, with probability\n"
        "                         RATE per byte (0.0001: one byte in 10,000); the same SEED\n"
        "                         (default 1) hits the same byte positions every run\n"
        "  --log FILE             trace every byte and event (and every noise hit) to FILE\n"
        "While it runs, the updater's port list shows it as \"Simulated <product> <family> <version>\":\n"
        "it announces its port in $XDG_RUNTIME_DIR/hendle-sim (else /tmp/hendle-sim-<uid>).\n",
        out);
}

// Accepts only a decimal count from 1 to 1,000,000 with nothing after it; empty text, trailing
// characters, zero, negatives and strtol's overflow result are refused, leaving value untouched.
bool ParseCount(const char* text, int* value) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v <= 0 || v > 1000000) return false;
    *value = static_cast<int>(v);
    return true;
}

// "RATE" or "RATE:SEED": a probability per byte and a whole number.
bool ParseNoise(const char* text, sim::FaultOptions* faults) {
    std::string v = text;
    // Without a colon find gives npos, so substr takes the whole text as the rate.
    std::string rateText = v.substr(0, v.find(':'));
    char* end = nullptr;
    const double rate = std::strtod(rateText.c_str(), &end);
    // The negated range test also refuses NaN, since every comparison with NaN is false; a rate of
    // exactly 0 or 1 passes.
    if (rateText.empty() || *end || !(rate >= 0.0 && rate <= 1.0)) return false;
    uint64_t seed = 1;
    if (v.find(':') != std::string::npos) {
        const std::string seedText = v.substr(v.find(':') + 1);
        // Requiring a leading digit refuses "-1", which strtoull would otherwise wrap to a huge
        // seed, as well as a leading sign or space.
        if (seedText.empty() || seedText[0] < '0' || seedText[0] > '9') return false;
        errno = 0;
        const unsigned long long s = std::strtoull(seedText.c_str(), &end, 10);
        if (*end || errno == ERANGE) return false;
        seed = s;
    }
    // faults change only after both parts have parsed, so a refused --noise leaves them as they
    // were.
    faults->noiseRate = rate;
    faults->noiseSeed = seed;
    return true;
}

}  // namespace

// Reads options in order into SimOptions, so a repeated option's last value wins; then starts the
// simulator, prints a one-line summary and waits for SIGINT, SIGTERM or the simulator ending by
// itself after a power cut. Exit codes: 0 for help or a normal end, 2 for bad usage, 1 when Start
// fails.
int main(int argc, char** argv) {
    sim::SimOptions options;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as this option's value and moves i past it; an option with
        // nothing after it prints a message and exits with code 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "hendle-sim: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--port") {
            options.portPath = value("--port");
        } else if (arg == "--radio") {
            options.radioLink = true;
        } else if (arg == "--family") {
            options.family = value("--family");
        } else if (arg == "--version") {
            options.version = value("--version");
        } else if (arg == "--state") {
            options.statePath = value("--state");
        } else if (arg == "--battery") {
            const char* v = value("--battery");
            char* end = nullptr;
            long pct = std::strtol(v, &end, 10);
            if (!*v || *end || pct < 0 || pct > 100) {
                std::fprintf(stderr, "hendle-sim: --battery takes a percentage 0-100\n");
                return 2;
            }
            options.battery = static_cast<int>(pct);
        } else if (arg == "--hver") {
            const char* v = value("--hver");
            if (std::strlen(v) != 1 || v[0] < 'A' || v[0] > 'Z') {
                std::fprintf(stderr, "hendle-sim: --hver takes one capital letter\n");
                return 2;
            }
            options.hardware = v[0];
        } else if (arg == "--sensor") {
            const char* v = value("--sensor");
            int type = 0, version = 0;
            char end = 0;
            // The trailing %c catches anything after VERSION: "122:356x" makes sscanf return 3 and
            // is refused, while "122:356" returns 2.
            if (std::sscanf(v, "%d:%d%c", &type, &version, &end) != 2 || type < 1 || type > 255 ||
                version < 0 || version > 999) {
                std::fprintf(stderr, "hendle-sim: --sensor takes TYPE:VERSION, e.g. 122:356\n");
                return 2;
            }
            options.sensorType = type;
            options.sensorVersion = version;
        } else if (arg == "--loader") {
            if (!sim::ParseLoaderPowerUp(value("--loader"), &options.variant.loader)) {
                std::fprintf(stderr, "hendle-sim: --loader takes learns-rate, own-rate or in-conversation\n");
                return 2;
            }
        } else if (arg == "--framing") {
            if (!sim::ParseFraming(value("--framing"), &options.variant.framing)) {
                std::fprintf(stderr, "hendle-sim: --framing takes LEAD/CLOSE, each cr or crlf, e.g. crlf/cr\n");
                return 2;
            }
        } else if (arg == "--paced") {
            const char* v = value("--paced");
            char* end = nullptr;
            errno = 0;
            const unsigned long long seed = std::strtoull(v, &end, 10);
            // strtoull would accept a leading sign or space and wrap "-1", so the first character
            // must be a digit; errno was cleared just before so ERANGE means this seed overflowed.
            if (!*v || *v < '0' || *v > '9' || *end || errno == ERANGE) {
                std::fprintf(stderr, "hendle-sim: --paced takes a seed, a whole number\n");
                return 2;
            }
            // Any accepted seed, 0 included, switches pacing on.
            options.variant.pacing = {true, seed};
        } else if (arg == "--capacity") {
            if (!sim::ParseTextCapacity(value("--capacity"), &options.variant.capacity)) {
                std::fprintf(stderr, "hendle-sim: --capacity takes host or wide\n");
                return 2;
            }
        } else if (arg == "--keeps-shorter-from") {
            // VersionNumber gives 0 for text that is no version, so "1.58" becomes 158 and "abc"
            // is refused below; the field is written before the check, but a refusal ends the
            // program anyway.
            const int version = sim::VersionNumber(value("--keeps-shorter-from"));
            options.variant.keepsShorterFrom = static_cast<uint32_t>(version);
            if (version <= 0) {
                std::fprintf(stderr, "hendle-sim: --keeps-shorter-from takes a version such as 1.58\n");
                return 2;
            }
        } else if (arg == "--baud-emulation") {
            options.baudEmulation = true;
        } else if (arg == "--cut-at") {
            std::string v = value("--cut-at");
            int n = 0;
            // rfind(prefix, 0) tests for a leading prefix; the count is read after the six- or
            // eight-character prefix, so "erase:3" cuts at the third erase and "erase:" or
            // "erase:0" is refused.
            if (v.rfind("erase:", 0) == 0 && ParseCount(v.c_str() + 6, &n)) {
                options.faults.cutAtErase = n;
            } else if (v.rfind("write:", 0) == 0 && ParseCount(v.c_str() + 6, &n)) {
                options.faults.cutAtWrite = n;
            } else if (v == "restart") {
                options.faults.cutAtRestart = 1;
            } else if (v.rfind("restart:", 0) == 0 && ParseCount(v.c_str() + 8, &n)) {
                options.faults.cutAtRestart = n;
            } else if (v.rfind("command:", 0) == 0 && ParseCount(v.c_str() + 8, &n)) {
                options.faults.cutAtCommand = n;
            } else {
                std::fprintf(stderr,
                             "hendle-sim: --cut-at takes erase:N, write:N, restart[:N] or command:N\n");
                return 2;
            }
        } else if (arg == "--noise") {
            if (!ParseNoise(value("--noise"), &options.faults)) {
                std::fprintf(stderr, "hendle-sim: --noise takes RATE[:SEED], a rate from 0 to 1, e.g. 0.0001:7\n");
                return 2;
            }
        } else if (arg == "--log") {
            logPath = value("--log");
        } else {
            std::fprintf(stderr, "hendle-sim: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    // --port is the one required option; without it usage goes to stderr and the exit code is 2.
    if (options.portPath.empty()) {
        Usage(stderr);
        return 2;
    }
    std::unique_ptr<LogFile> log;
    if (!logPath.empty()) {
        // The log is owned here and options keeps only its raw pointer; simulator is declared
        // later, so it is destroyed before the log it writes to.
        log = std::make_unique<LogFile>(logPath.c_str(), LOG_TRACE, false);
        options.log = log.get();
    }

    // Signals are taken synchronously below, never inside the simulator's thread.
    sigset_t signals;
    // Blocking happens before the simulator starts, so threads it creates inherit this mask and
    // the signals stay pending for sigtimedwait; blocked later, a signal could reach another
    // thread and its default action would end the process at once.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Without the announcement the instrument still plays; only the port list does not offer it.
    std::string unannounced;
    // A reason lands in unannounced and is only printed below; it never stops the start.
    options.announceFolder = sim::PrepareAnnouncementFolder(&unannounced);

    sim::Simulator simulator(options);
    std::string error;
    // A negative Start result is fatal: its reason goes to stderr with exit code 1.
    if (simulator.Start(&error) < 0) {
        std::fprintf(stderr, "hendle-sim: %s\n", error.c_str());
        return 1;
    }
    sim::SimSnapshot start = simulator.Snapshot();
    // An announcement error the simulator reports after starting replaces the folder's reason, so
    // at most one reason is printed.
    if (!start.announceError.empty()) unannounced = start.announceError;
    if (!unannounced.empty()) std::fprintf(stderr, "hendle-sim: not in the updater's port list: %s\n", unannounced.c_str());
    // Shows the firmware identity when there is one, else the family code, with mode and code
    // state; the flush lets a process reading stdout see the line at once.
    std::printf("hendle-sim: %s on %s (%s, %s)\n",
                start.state.identity.empty() ? start.state.family.c_str() : start.state.identity.c_str(),
                simulator.Path().c_str(), sim::ModeName(start.state.mode),
                start.state.codeGood ? "code good" : "no good code");
    std::fflush(stdout);

    // The 100 ms timeout turns the wait into a poll of Running(), which goes false when a cut ends
    // the simulation with no signal; a timeout just loops.
    timespec tick{0, 100 * 1000 * 1000};
    while (simulator.Running()) {
        int sig = sigtimedwait(&signals, nullptr, &tick);
        if (sig == SIGINT || sig == SIGTERM) break;
    }
    // Read before Stop and reported after it; a cut and a signal both end with exit code 0.
    const sim::SimSnapshot end = simulator.Snapshot();
    simulator.Stop();
    if (end.cut) std::printf("hendle-sim: power cut after %s\n", end.cutAfter.c_str());
    return 0;
}

// hendle-sweep: runs the update of every family the simulator plays with a fault at every point
// (tests/sweep/Scenario.h), in virtual time, and checks the instruments after every run
// (tests/sweep/Runner.h). scripts/sweep.sh builds and runs it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <ctime>
#include <map>
#include <string>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/sweep/Known.h"
#include "tests/sweep/Runner.h"
#include "tests/sweep/Scenario.h"

namespace {

using namespace sweep;

// Prints the help text to the stream it is given: main passes stdout for --help, which then exits
// 0, and stderr for an unknown option, which exits 2.
void Usage(FILE* out) {
    std::fputs(
        "usage: hendle-sweep [--quick] [--family CODE] [--jobs N] [--list] [--known FILE] [--plain-values]\n"
        "       hendle-sweep --replay CASE [--keep] [--plain-values]\n"
        "  --quick          a sample of every kind of fault in every family (over 2,000 scenarios)\n"
        "  --family CODE    only this family (HQ, ORLN, PMF, ...)\n"
        "  --jobs N         scenarios run in N worker processes (default: the processors)\n"
        "  --list           print the case ids instead of running them\n"
        "  --replay CASE    run one scenario and tell every run of it, e.g. HQ/cut/write:100\n"
        "  --keep           keep the replayed scenario's folders (working folders, logs)\n"
        "  --plain-values   the instruments' texts only of plain printable characters, within\n"
        "                   the sizes the updater keeps (their variants and numbers as always)\n"
        "  --known FILE     violations that belong to an open issue (default: the source's\n"
        "                   tests/sweep/known-violations.txt): told with their issue, not counted\n"
        "Every scenario runs in Central European time (clocks set with daylight saving); one in four\n"
        "starts minutes before a change of it.\n"
        "The last line is \"sweep: N scenarios, F families, V violations\"; the exit status is 1 when\n"
        "V is above 0, 2 for bad arguments.\n",
        out);
}

// Tells one run of a replayed scenario, numbered from 1. The result line appears only for runs
// whose result was read, and each text the run said is printed on an indented line of its own.
void PrintRun(std::size_t index, const RunReport& r) {
    std::printf("run %zu: instrument %s, folder %s, %s", index + 1, r.instrument.c_str(), r.folder.c_str(),
                r.person ? "a person answers" : "a script (--yes)");
    if (!r.command.Text().empty()) std::printf(" with %s", r.command.Text().c_str());
    std::printf(": ");
    // A run whose host died has no status to show, so that takes the status's place.
    if (r.hostDied)
        std::printf("the host died");
    else
        std::printf("status %d", r.result);
    if (!r.stopEffect.empty()) std::printf(", stopped (%s)", r.stopEffect.c_str());
    if (!r.struck.empty()) std::printf(", %s struck in step %s", r.struck.c_str(), r.struckIn.c_str());
    std::printf("; %d commands, %d erases, %d writes, %d restarts\n", r.commands, r.erases, r.writes, r.restarts);
    // Only a run that ended has a result in last; for other runs its fields would tell nothing.
    if (r.ended) {
        std::printf("    result: %s in step %s, instrument %s, exit %d", UpdateOutcomeName(r.last.outcome),
                    UpdateStepName(r.last.endedIn), InstrumentStateName(r.last.state), r.last.exitStatus);
        if (!r.last.next.FinishArguments().empty()) std::printf(", naming %s", r.last.next.FinishArguments().c_str());
        std::printf("\n");
    }
    // Newlines in a said text become spaces, so a text that spans several lines still prints as
    // one indented line.
    for (const std::string& said : r.said) {
        std::string flat;
        for (char c : said) flat += c == '\n' ? ' ' : c;
        std::printf("    %s\n", flat.c_str());
    }
}

// Runs one scenario once and tells all of it. Known violations are printed with their issue but
// not counted. Returns 2 for a text that is no case id, 1 when an unknown violation is left, and 0
// otherwise.
int Replay(const std::string& id, bool keep, Values values, const std::vector<KnownViolation>& known) {
    Scenario s;
    std::string error;
    if (!ParseCaseId(id, &s, &error)) {
        std::fprintf(stderr, "hendle-sweep: %s\n", error.c_str());
        return 2;
    }
    RunnerOptions options;
    options.keepFolder = keep;
    options.values = values;
    const Outcome outcome = RunScenario(s, options);
    // Prints CaseId(s) rather than the text given, so the case appears in its canonical form.
    std::printf("case %s%s\n", CaseId(s).c_str(), values == Values::Plain ? " (--plain-values)" : "");
    for (const std::string& instrument : outcome.instruments) std::printf("%s\n", instrument.c_str());
    for (std::size_t i = 0; i < outcome.runs.size(); ++i) PrintRun(i, outcome.runs[i]);
    std::size_t violations = 0;
    for (const std::string& v : outcome.violations) {
        if (const KnownViolation* k = FindKnown(known, CaseId(s), v)) {
            std::printf("VIOLATION (known, issue %s): %s\n", k->issue.c_str(), v.c_str());
        } else {
            std::printf("VIOLATION: %s\n", v.c_str());
            ++violations;
        }
    }
    // The transcript hash is printed so two replays of the same case can be compared at a glance.
    std::printf("transcript %016llx\n", static_cast<unsigned long long>(outcome.transcriptHash));
    if (keep) std::printf("folders kept in %s\n", outcome.folder.c_str());
    // Keeps the last line in the format of a full sweep, with the scenario and family counts fixed
    // at 1.
    std::printf("sweep: 1 scenarios, 1 families, %zu violations\n", violations);
    return violations ? 1 : 0;
}

// A worker's results, in its file: for each scenario that found something, its index, then its
// violations and its instruments, each list a count followed by its texts, every text its length
// and its bytes.
void PutText(std::FILE* f, const std::string& text) {
    // Writes the length as a raw 8-byte integer in host byte order, then the bytes with no
    // terminator. Write errors are not checked here; the worker looks at ferror once, before it
    // exits.
    const uint64_t n = text.size();
    std::fwrite(&n, sizeof n, 1, f);
    std::fwrite(text.data(), 1, text.size(), f);
}

void PutList(std::FILE* f, const std::vector<std::string>& list) {
    const uint64_t n = list.size();
    std::fwrite(&n, sizeof n, 1, f);
    for (const std::string& text : list) PutText(f, text);
}

// Returns false on a short read, which at the end of a worker's file is what ends the reading loop
// in RunInWorkers.
bool GetCount(std::FILE* f, uint64_t* n) { return std::fread(n, sizeof *n, 1, f) == 1; }

// Appends to list rather than replacing it. The caps of 1<<20 texts and 1<<26 bytes per text
// reject a damaged count before a huge string is allocated. A short read returns false and may
// leave the list partly filled.
bool GetList(std::FILE* f, std::vector<std::string>* list) {
    uint64_t n = 0;
    if (!GetCount(f, &n) || n > (1u << 20)) return false;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t size = 0;
        if (!GetCount(f, &size) || size > (1u << 26)) return false;
        std::string text(size, '\0');
        if (size && std::fread(text.data(), 1, size, f) != size) return false;
        list->push_back(std::move(text));
    }
    return true;
}

// The scenarios shared among worker processes, each taking the next one not yet taken until none
// is left. Processes rather than threads: the scenarios map and unmap memory all the time (the
// history's database, the instruments' flash), and in one process every such change stops the
// other threads' processors; a worker pays only for its own. False when the workers could not be
// started or did not all report.
bool RunInWorkers(const std::vector<Scenario>& scenarios, Values values, unsigned jobs,
                  std::vector<std::vector<std::string>>* found, std::vector<std::vector<std::string>>* instruments) {
    // Two counters that every worker shares: next hands out scenario indices, and done counts the
    // scenarios that finished.
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> done{0};
    };
    // An anonymous MAP_SHARED mapping stays shared across fork, so a change one process makes is
    // seen by all of them; ordinary heap memory would be copied into each child.
    void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("hendle-sweep: mmap");
        return false;
    }
    // Placement new builds the atomics inside the mapping. No destructor runs; the mapping is
    // simply unmapped at the end.
    Shared* shared = new (memory) Shared;
    std::vector<std::FILE*> results;
    std::vector<pid_t> workers;
    // Empties every stdio buffer before forking, so no child starts with output the parent has not
    // written yet.
    std::fflush(nullptr);
    for (unsigned id = 0; id < jobs; ++id) {
        // The file is opened before fork, so the parent keeps its FILE* and reads what the child
        // wrote once the child has exited.
        std::FILE* out = std::tmpfile();
        if (!out) {
            std::perror("hendle-sweep: tmpfile");
            return false;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("hendle-sweep: fork");
            return false;
        }
        if (pid == 0) {
            RunnerOptions options;
            // Each worker gets its own line path, so scenarios running at the same time in
            // different workers do not share a port.
            options.linePath = "/virtual/sweep-port-" + std::to_string(id);
            options.values = values;
            // The atomic increment hands each index to exactly one worker. next keeps climbing
            // past the size as each worker makes its last, failed take.
            for (std::size_t i = shared->next++; i < scenarios.size(); i = shared->next++) {
                Outcome outcome = RunScenario(scenarios[i], options);
                // Only scenarios that found something are written. The index comes first, so the
                // parent can put the lists back in their place.
                if (!outcome.violations.empty()) {
                    const uint64_t index = i;
                    std::fwrite(&index, sizeof index, 1, out);
                    PutList(out, outcome.violations);
                    PutList(out, outcome.instruments);
                }
                // done counts every scenario, clean or not; a sweep of 2,000 scenarios prints four
                // progress lines.
                const std::size_t n = ++shared->done;
                if (n % 500 == 0) std::fprintf(stderr, "hendle-sweep: %zu of %zu scenarios\n", n, scenarios.size());
            }
            // _exit does not flush stdio, so the flush must come first. A write error shows up as
            // exit status 3.
            std::fflush(out);
            ::_exit(std::ferror(out) ? 3 : 0);
        }
        results.push_back(out);
        workers.push_back(pid);
    }
    bool whole = true;
    for (pid_t pid : workers) {
        int status = 0;
        // Every worker is waited for, even after one fails. A signal or a nonzero exit marks the
        // sweep as not whole.
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "hendle-sweep: a worker (process %d) did not finish its scenarios\n", static_cast<int>(pid));
            whole = false;
        }
    }
    for (std::FILE* f : results) {
        // The child's writes moved the file offset it shares with the parent, so the parent
        // rewinds before reading.
        std::rewind(f);
        uint64_t index = 0;
        while (GetCount(f, &index)) {
            // The index must fall inside the vectors, which the caller sizes to the number of
            // scenarios; one bad record abandons that file.
            if (index >= scenarios.size() || !GetList(f, &(*found)[index]) || !GetList(f, &(*instruments)[index])) {
                std::fprintf(stderr, "hendle-sweep: a worker's results are damaged\n");
                whole = false;
                break;
            }
        }
        std::fclose(f);
    }
    // Catches scenarios that no worker finished, even when every worker exited 0.
    if (whole && shared->done != scenarios.size()) {
        std::fprintf(stderr, "hendle-sweep: %zu of %zu scenarios ran\n", shared->done.load(), scenarios.size());
        whole = false;
    }
    ::munmap(memory, sizeof(Shared));
    return whole;
}

}  // namespace

// Sets the zone, tunes malloc and reads the options and the known violations, then either replays
// one case or sweeps the chosen families.
int main(int argc, char** argv) {
    // Before any thread reads the zone.
    ::setenv("TZ", kSweepZone, 1);
    ::tzset();
    // Every scenario makes instruments with a megabyte of flash each: kept in the heap and used
    // again, rather than mapped afresh and faulted in page by page each time.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    bool quick = false, list = false, keep = false;
    Values values = Values::Full;
    std::string family, replay;
    // An empty path, given as --known "", skips reading the known violations altogether.
    std::string knownPath = HENDLE_KNOWN_VIOLATIONS;
    // hardware_concurrency may return 0; the max keeps at least one worker.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and advances i past it. An option at the end with no value exits
        // with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "hendle-sweep: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--quick") quick = true;
        else if (arg == "--list") list = true;
        else if (arg == "--keep") keep = true;
        else if (arg == "--plain-values") values = Values::Plain;
        else if (arg == "--family") family = value();
        else if (arg == "--replay") replay = value();
        else if (arg == "--known") knownPath = value();
        else if (arg == "--jobs") {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // Rejects an empty value, trailing characters ("8x" leaves end at 'x') and anything
            // outside 1 to 64.
            if (v.empty() || *end || n < 1 || n > 64) {
                std::fprintf(stderr, "hendle-sweep: --jobs takes 1 to 64\n");
                return 2;
            }
            jobs = static_cast<unsigned>(n);
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "hendle-sweep: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    std::vector<KnownViolation> known;
    std::string error;
    if (!knownPath.empty() && !ReadKnownViolations(knownPath, &known, &error)) {
        std::fprintf(stderr, "hendle-sweep: %s\n", error.c_str());
        return 2;
    }
    // A replay ignores --quick, --family, --list and --jobs.
    if (!replay.empty()) return Replay(replay, keep, values, known);

    std::vector<Family> families;
    for (const Family& f : Families())
        if (family.empty() || f.code == family) families.push_back(f);
    // Only a code that matches no family leaves this list empty; an empty --family matches them
    // all.
    if (families.empty()) {
        std::fprintf(stderr, "hendle-sweep: no family \"%s\"\n", family.c_str());
        return 2;
    }

    // Scenarios are listed in family order, then in EveryScenario's order. The index into this
    // vector is what the workers report back.
    std::vector<Scenario> scenarios;
    for (const Family& f : families) {
        const std::vector<Scenario> all = EveryScenario(f, CountPoints(f));
        const std::vector<Scenario> chosen = quick ? QuickSample(all) : all;
        scenarios.insert(scenarios.end(), chosen.begin(), chosen.end());
    }
    // Listing prints the case ids and runs nothing.
    if (list) {
        for (const Scenario& s : scenarios) std::printf("%s\n", CaseId(s).c_str());
        return 0;
    }

    std::vector<std::vector<std::string>> found(scenarios.size());
    std::vector<std::vector<std::string>> instruments(scenarios.size());
    // Any worker failure ends the sweep with status 2, with no partial report.
    if (!RunInWorkers(scenarios, values, jobs, &found, &instruments)) return 2;

    std::size_t violations = 0;
    std::map<std::string, std::size_t> knownByIssue;
    // Counts matches per known line. The pointer subtraction relies on FindKnown returning an
    // element of known.
    std::vector<std::size_t> hits(known.size(), 0);
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        if (found[i].empty()) continue;
        const std::string id = CaseId(scenarios[i]);
        std::vector<std::string> unknown;
        for (const std::string& v : found[i]) {
            if (const KnownViolation* k = FindKnown(known, id, v)) {
                ++knownByIssue[k->issue];
                ++hits[static_cast<std::size_t>(k - known.data())];
            } else {
                unknown.push_back(v);
            }
        }
        // A scenario whose violations are all known prints nothing.
        if (unknown.empty()) continue;
        std::printf("VIOLATION %s\n", id.c_str());
        for (const std::string& v : unknown) std::printf("  %s\n", v.c_str());
        for (const std::string& instrument : instruments[i]) std::printf("  (%s)\n", instrument.c_str());
        // Adds --plain-values when the sweep used them, since the instruments drawn for a case
        // differ with them.
        std::printf("  replay: bash scripts/sweep.sh --replay '%s'%s\n", id.c_str(),
                    values == Values::Plain ? " --plain-values" : "");
        // Counts violation texts, not scenarios, so one scenario can add several.
        violations += unknown.size();
    }
    for (const auto& [issue, count] : knownByIssue)
        std::printf("known: %zu violations of issue %s (%s)\n", count, issue.c_str(), knownPath.c_str());
    // Known lines that matched nothing are reported but do not change the exit status.
    for (std::size_t i = 0; i < known.size(); ++i)
        if (hits[i] == 0)
            std::printf("known: line %d of %s matched nothing in this sweep\n", known[i].line, knownPath.c_str());
    // The exit status rests only on violations that are not known.
    std::printf("sweep: %zu scenarios, %zu families, %zu violations\n", scenarios.size(), families.size(), violations);
    return violations ? 1 : 0;
}

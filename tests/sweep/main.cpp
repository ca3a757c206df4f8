// hendle-sweep: runs the update of every family the simulator plays with a fault at every point
// (tests/sweep/Scenario.h), in virtual time, and checks the instruments after every run
// (tests/sweep/Runner.h). scripts/sweep.sh builds and runs it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/sweep/Known.h"
#include "tests/sweep/Runner.h"
#include "tests/sweep/Scenario.h"

namespace {

using namespace sweep;

void Usage(FILE* out) {
    std::fputs(
        "usage: hendle-sweep [--quick] [--family CODE] [--jobs N] [--list] [--known FILE] [--plain-values]\n"
        "       hendle-sweep --replay CASE [--keep] [--plain-values]\n"
        "  --quick          a sample of every kind of fault in every family (over 2,000 scenarios)\n"
        "  --family CODE    only this family (HQ, ORLN, PMF, ...)\n"
        "  --jobs N         scenarios run on N threads (default: the processors)\n"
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

void PrintRun(std::size_t index, const RunReport& r) {
    std::printf("run %zu: instrument %s, folder %s, %s", index + 1, r.instrument.c_str(), r.folder.c_str(),
                r.person ? "a person answers" : "a script (--yes)");
    if (!r.command.Text().empty()) std::printf(" with %s", r.command.Text().c_str());
    std::printf(": ");
    if (r.hostDied)
        std::printf("the host died");
    else
        std::printf("status %d", r.result);
    if (!r.stopEffect.empty()) std::printf(", stopped (%s)", r.stopEffect.c_str());
    if (!r.struck.empty()) std::printf(", %s struck in step %s", r.struck.c_str(), r.struckIn.c_str());
    std::printf("; %d commands, %d erases, %d writes, %d restarts\n", r.commands, r.erases, r.writes, r.restarts);
    if (r.ended) {
        std::printf("    result: %s in step %s, instrument %s, exit %d", UpdateOutcomeName(r.last.outcome),
                    UpdateStepName(r.last.endedIn), InstrumentStateName(r.last.state), r.last.exitStatus);
        if (!r.last.next.FinishArguments().empty()) std::printf(", naming %s", r.last.next.FinishArguments().c_str());
        std::printf("\n");
    }
    for (const std::string& said : r.said) {
        std::string flat;
        for (char c : said) flat += c == '\n' ? ' ' : c;
        std::printf("    %s\n", flat.c_str());
    }
}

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
    std::printf("transcript %016llx\n", static_cast<unsigned long long>(outcome.transcriptHash));
    if (keep) std::printf("folders kept in %s\n", outcome.folder.c_str());
    std::printf("sweep: 1 scenarios, 1 families, %zu violations\n", violations);
    return violations ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread reads the zone.
    ::setenv("TZ", kSweepZone, 1);
    ::tzset();
    bool quick = false, list = false, keep = false;
    Values values = Values::Full;
    std::string family, replay;
    std::string knownPath = HENDLE_KNOWN_VIOLATIONS;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
    if (!replay.empty()) return Replay(replay, keep, values, known);

    std::vector<Family> families;
    for (const Family& f : Families())
        if (family.empty() || f.code == family) families.push_back(f);
    if (families.empty()) {
        std::fprintf(stderr, "hendle-sweep: no family \"%s\"\n", family.c_str());
        return 2;
    }

    std::vector<Scenario> scenarios;
    for (const Family& f : families) {
        const std::vector<Scenario> all = EveryScenario(f, CountPoints(f));
        const std::vector<Scenario> chosen = quick ? QuickSample(all) : all;
        scenarios.insert(scenarios.end(), chosen.begin(), chosen.end());
    }
    if (list) {
        for (const Scenario& s : scenarios) std::printf("%s\n", CaseId(s).c_str());
        return 0;
    }

    std::vector<std::vector<std::string>> found(scenarios.size());
    std::vector<std::vector<std::string>> instruments(scenarios.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex progressMutex;
    auto worker = [&](unsigned id) {
        RunnerOptions options;
        options.linePath = "/virtual/sweep-port-" + std::to_string(id);
        options.values = values;
        for (std::size_t i = next++; i < scenarios.size(); i = next++) {
            Outcome outcome = RunScenario(scenarios[i], options);
            found[i] = std::move(outcome.violations);
            if (!found[i].empty()) instruments[i] = std::move(outcome.instruments);
            const std::size_t n = ++done;
            if (n % 500 == 0) {
                std::lock_guard<std::mutex> lock(progressMutex);
                std::fprintf(stderr, "hendle-sweep: %zu of %zu scenarios\n", n, scenarios.size());
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned id = 0; id < jobs; ++id) threads.emplace_back(worker, id);
    for (std::thread& t : threads) t.join();

    std::size_t violations = 0;
    std::map<std::string, std::size_t> knownByIssue;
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
        if (unknown.empty()) continue;
        std::printf("VIOLATION %s\n", id.c_str());
        for (const std::string& v : unknown) std::printf("  %s\n", v.c_str());
        for (const std::string& instrument : instruments[i]) std::printf("  (%s)\n", instrument.c_str());
        std::printf("  replay: bash scripts/sweep.sh --replay '%s'%s\n", id.c_str(),
                    values == Values::Plain ? " --plain-values" : "");
        violations += unknown.size();
    }
    for (const auto& [issue, count] : knownByIssue)
        std::printf("known: %zu violations of issue %s (%s)\n", count, issue.c_str(), knownPath.c_str());
    for (std::size_t i = 0; i < known.size(); ++i)
        if (hits[i] == 0)
            std::printf("known: line %d of %s matched nothing in this sweep\n", known[i].line, knownPath.c_str());
    std::printf("sweep: %zu scenarios, %zu families, %zu violations\n", scenarios.size(), families.size(), violations);
    return violations ? 1 : 0;
}

// hendle-bench: how long a whole update of the simulated reader takes when every byte takes its
// time on the line, stage by stage, beside the least the line and the protocol allow: the bytes
// that crossed, at the rate they crossed at, and the fixed waits the protocol asks for. What is
// left between the two is ours: per-command overhead, file work, needless waits.
//
// It runs the real workflow in this process against the simulator, times every status change the
// operator sees and reads the simulator's byte counters at each one. It reports; it judges
// nothing, because timing varies on a shared machine (run it a few times and keep the best).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "app/Operator.h"
#include "app/UpdateSteps.h"
#include "app/Updater.h"
#include "core/InstrumentTypes.h"
#include "platform/SerialPort.h"
#include "sim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using ByteCounts = std::map<uint32_t, uint64_t>;

// The stages are the update's own steps, entered as the updater names them.
const std::vector<UpdateStepRow>& Stages() { return UpdateSteps(); }

int StageOf(const std::string& name) {
    const auto& stages = Stages();
    for (std::size_t i = 0; i < stages.size(); ++i)
        if (name == stages[i].name) return static_cast<int>(i);
    return -1;
}

int StageIndex(UpdateStep step) { return StageOf(UpdateStepName(step)); }

// A fixed wait the protocol asks for on the path a clean update of the reader takes.
struct Wait {
    int stage;
    uint32_t ms;
    const char* what;
};

// The reader's loader talks at 57600 (its type row); the firmware at 9600.
constexpr uint32_t kFirmwareRate = 9600;
constexpr uint32_t kLoaderRate = 57600;

const std::vector<Wait>& MandatedWaits() {
    static const std::vector<Wait> waits = {
        {StageIndex(UpdateStep::Connect), 100, "pause after opening the port before the first command (link connection)"},
        {StageIndex(UpdateStep::StartLoader), 100, "pause after closing the session's port (session logout)"},
        {StageIndex(UpdateStep::StartLoader), 1000, "pause after the loader host opens the port (loader connect)"},
        {StageIndex(UpdateStep::StartLoader), 750, "answer time of \"boot REMM\" (loader invocation)"},
        {StageIndex(UpdateStep::StartLoader), 100, "answer time of the loader's \"$\" to a carriage return (loader invocation)"},
        {StageIndex(UpdateStep::StartLoader), 100, "answer time of the loader's \"#\" to \"P\" (loader invocation)"},
        {StageIndex(UpdateStep::Restart), 50, "pause before the vectors (vector write)"},
        {StageIndex(UpdateStep::Verify), 100, "pause after closing the loader's port (loader close)"},
        {StageIndex(UpdateStep::Verify), 2000, "restart delay of the reader's type row (update workflow)"},
        {StageIndex(UpdateStep::Verify), 100, "pause after opening the port before the first command (link connection)"},
        {StageIndex(UpdateStep::Restore), 100, "pause after closing the session's port (session logout)"},
    };
    return waits;
}

// Bytes that cross the line inside one of the fixed waits above take no time of their own: the
// boot command and its "\rOK\r>" inside the 750 ms, "\r" and "$", "P" and "#" inside the 100 ms.
const std::map<int, ByteCounts>& BytesInsideWaits() {
    static const std::map<int, ByteCounts> inside = {
        {StageIndex(UpdateStep::StartLoader), {{kFirmwareRate, 10 + 5}, {kLoaderRate, 2 + 2}}},
    };
    return inside;
}

double LineMs(const ByteCounts& bytes) {
    double ms = 0;
    for (const auto& [rate, count] : bytes)
        if (rate) ms += static_cast<double>(count) * 10.0 * 1000.0 / rate;
    return ms;
}

ByteCounts Minus(const ByteCounts& a, const ByteCounts& b) {
    ByteCounts out = a;
    for (const auto& [rate, count] : b) out[rate] -= std::min(out[rate], count);
    return out;
}

ByteCounts Plus(const ByteCounts& a, const ByteCounts& b) {
    ByteCounts out = a;
    for (const auto& [rate, count] : b) out[rate] += count;
    return out;
}

uint64_t Total(const ByteCounts& bytes) {
    uint64_t n = 0;
    for (const auto& [rate, count] : bytes) n += count;
    return n;
}

std::string Rates(const ByteCounts& in, const ByteCounts& out) {
    std::string text;
    for (const auto& [rate, count] : Plus(in, out)) {
        if (!count) continue;
        if (!text.empty()) text += "+";
        text += std::to_string(rate);
    }
    return text.empty() ? "-" : text;
}

struct Mark {
    double ms = 0;
    ByteCounts in, out;
};

// Times each stage as the updater enters it, and reads the line's counters there.
class StageClock : public Operator {
public:
    StageClock(sim::Simulator* simulator, Clock::time_point t0) : sim_(simulator), t0_(t0) {}

    void Tell(const std::string& text, const std::string& caption, int) override {
        told.push_back(caption + ": " + text);
    }
    bool Ask(const std::string&, const std::string&) override { return true; }
    void Status(const std::string&) override {}
    void Stage(const std::string& name) override {
        const int stage = StageOf(name);
        if (stage < 0 || stage <= current_) return;
        // A stage that never showed (a path without it) starts where the next one does.
        while (current_ < stage) {
            ++current_;
            marks.push_back(Now());
        }
    }
    void Progress(int) override {}
    void PumpEvents() override {}

    Mark Now() const {
        Mark m;
        m.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0_).count();
        const sim::SimSnapshot snap = sim_->Snapshot();
        m.in = snap.bytesInByRate;
        m.out = snap.bytesOutByRate;
        return m;
    }

    std::vector<Mark> marks;  // where each stage started
    std::vector<std::string> told;

private:
    sim::Simulator* sim_;
    Clock::time_point t0_;
    int current_ = -1;
};

struct StageResult {
    double ms = 0;
    ByteCounts in, out;
};

struct Run {
    bool ok = false;
    std::string why;
    double totalMs = 0;
    std::vector<StageResult> stages;
    int erases = 0, writes = 0, restarts = 0, commands = 0;
};

Run RunOnce(const std::string& folder, int index, bool paced) {
    Run run;
    const std::string dir = folder + "/run" + std::to_string(index);
    std::filesystem::create_directories(dir);

    sim::SimOptions options;
    options.portPath = dir + "/port";
    options.family = "HQ";
    options.version = "1.50";
    // No state file: saving the instrument after every flash command is the simulator's cost,
    // which a real reader does not have.
    options.baudEmulation = paced;
    sim::Simulator simulator(options);
    std::string error;
    if (simulator.Start(&error) != 1) {
        run.why = "the simulated reader did not start: " + error;
        return run;
    }

    UpdaterOptions uo;
    uo.workFolder = dir + "/work";
    const Clock::time_point t0 = Clock::now();
    StageClock clock(&simulator, t0);
    int32_t result;
    Mark end;
    {
        Updater updater(&clock, uo);
        if (updater.ReportWorkFolderError() || updater.ReportConstructionError()) {
            run.why = "the updater could not start";
            return run;
        }
        UpdateRequest request;
        request.port = simulator.Path();
        result = updater.timerStartTimer(request);
        end = clock.Now();
    }
    const sim::SimSnapshot snap = simulator.Snapshot();
    simulator.Stop();
    run.erases = snap.erases;
    run.writes = snap.writes;
    run.restarts = snap.restarts;
    run.commands = snap.commands;

    if (result < 0) {
        run.why = "the update failed (" + std::to_string(result) + ")";
        for (const std::string& t : clock.told) run.why += "\n  " + t;
        return run;
    }
    if (clock.marks.size() != Stages().size()) {
        run.why = "the update did not pass every stage";
        return run;
    }
    // Any message at all means the update did not take the clean path the floors assume.
    if (!clock.told.empty()) {
        run.why = "the update told the operator something:";
        for (const std::string& t : clock.told) run.why += "\n  " + t;
        return run;
    }
    clock.marks.push_back(end);
    for (std::size_t i = 0; i + 1 < clock.marks.size(); ++i) {
        StageResult s;
        s.ms = clock.marks[i + 1].ms - clock.marks[i].ms;
        s.in = Minus(clock.marks[i + 1].in, clock.marks[i].in);
        s.out = Minus(clock.marks[i + 1].out, clock.marks[i].out);
        run.stages.push_back(s);
    }
    // The first stage starts with the update itself, before its first status text.
    run.stages[0].ms += clock.marks[0].ms;
    run.totalMs = end.ms;
    run.ok = true;
    return run;
}

// The simulated line's own cost, without the updater: a bare client on the same pseudo-terminal
// starts the loader and sends the erase walk's commands, each as soon as the last was answered.
// What it needs beyond the line time is the handing over of bytes between two threads and the
// pacing's sleeps, which a real cable does not have; the updater's stages carry it too.
struct BareLine {
    bool ok = false;
    int commands = 0;
    double ms = 0, lineMs = 0;
};

bool SetRate(int fd, speed_t speed) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Sends bytes and reads until last arrives (or a second passes). True when it arrived.
bool Exchange(int fd, const std::string& bytes, char last, std::size_t* received) {
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    char buffer[256];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        *received += static_cast<std::size_t>(n);
        if (std::memchr(buffer, last, static_cast<std::size_t>(n))) return true;
    }
    return false;
}

std::string LoaderFrame(char letter, const std::string& payload) {
    uint32_t sum = 46 + static_cast<unsigned char>(letter);
    for (unsigned char c : payload) sum += c;
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%04X\r", sum % 65535);
    return letter + payload + tail;
}

BareLine MeasureBareLine(const std::string& folder) {
    BareLine bare;
    sim::SimOptions options;
    options.portPath = folder + "/bare-port";
    options.baudEmulation = true;
    sim::Simulator simulator(options);
    if (simulator.Start() != 1) return bare;
    const int fd = ::open(simulator.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return bare;
    std::size_t received = 0;
    bool ok = SetRate(fd, B9600) && Exchange(fd, "boot REMM\r", '>', &received) && SetRate(fd, B57600) &&
              Exchange(fd, "\r", '$', &received) && Exchange(fd, "P", '#', &received);
    if (ok) {
        received = 0;
        std::size_t sent = 0;
        const Clock::time_point t0 = Clock::now();
        for (uint32_t a = 0x2100; ok && a < 0x1FF00;) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%05X", a);
            const std::string frame = LoaderFrame('X', digits);
            sent += frame.size();
            ok = Exchange(fd, frame, '\r', &received);
            ++bare.commands;
            a += 512;
            if (a >= 0xFA00 && a <= 0xFFFF) a = 0x10000;
        }
        bare.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        bare.lineMs = LineMs({{kLoaderRate, sent + received}});
    }
    ::close(fd);
    simulator.Stop();
    bare.ok = ok;
    return bare;
}

// A real reader takes its time over some answers (the code check, the data erase: seconds); the
// simulated one answers at once, so the update above never waits long for an answer. Here the
// driver waits for answers that come late: a peer on a pseudo-terminal answers D ms after the
// host starts waiting, and what counts is how long after the answer's arrival the wait ends.
struct LateAnswers {
    bool ok = false;
    int answers = 0;
    double meanMs = 0, worstMs = 0;
};

LateAnswers MeasureLateAnswers() {
    LateAnswers late;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) ::close(master);
        return late;
    }
    const char* slaveName = ::ptsname(master);
    // One descriptor of the slave stays open in raw mode, so the host's opens and closes never
    // make the master's side fail or echo.
    const int held = slaveName ? ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    SerialPort sp;
    if (held < 0 || !SetRate(held, B9600) || DSOpen(&sp, slaveName, 9600) != 1) {
        if (held >= 0) ::close(held);
        ::close(master);
        return late;
    }
    double sum = 0;
    bool ok = true;
    // Arrival times over the part of a long wait where the driver reads in pauses, a step apart
    // that does not divide its rhythm of reads, so they fall on every phase of it.
    for (int d = 600; ok && d <= 1450; d += 53) {
        DSFlush(&sp, FlushMode::AllInput);
        const Clock::time_point t0 = Clock::now();
        Clock::time_point sent;
        std::thread peer([&] {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(d));
            sent = Clock::now();
            ok = ::write(master, "\rCode Good!\r>", 13) == 13 && ok;
        });
        const int32_t r = DSWait(&sp, 5000, '>');
        const Clock::time_point seen = Clock::now();
        peer.join();
        char reply[64];
        uint32_t count = 0;
        DSRead(&sp, reply, sizeof reply, &count);
        ok = ok && r == '>';
        const double lateMs = std::chrono::duration<double, std::milli>(seen - sent).count();
        sum += lateMs;
        late.worstMs = std::max(late.worstMs, lateMs);
        ++late.answers;
    }
    DSClose(&sp);
    ::close(held);
    ::close(master);
    late.ok = ok;
    late.meanMs = late.answers ? sum / late.answers : 0;
    return late;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Usage(std::ostream& out) {
    out << "usage: hendle-bench [--runs N] [--unpaced]\n"
           "\n"
           "Updates a simulated Hendle (HQ 1.50 to the carried 1.58) N times (default 3; 0 skips it) in this\n"
           "process, every byte paced at its line rate, and prints per stage the time taken (best\n"
           "and median of the runs), the bytes on the line, the rates they crossed at, the floor\n"
           "(line time plus the fixed waits the protocol asks for) and the ratio of the best time\n"
           "to the floor.\n"
           "\n"
           "  --unpaced  bytes cross at once: what is left of each stage is the cost of the\n"
           "             updater and the simulator themselves (the floors do not apply)\n";
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool paced = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(std::cout);
            return 0;
        }
        if (a == "--unpaced") {
            paced = false;
            continue;
        }
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs >= 0) continue;
        }
        Usage(std::cerr);
        return 2;
    }

    char pattern[] = "/tmp/hendle-bench.XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (!folder) {
        std::perror("hendle-bench: mkdtemp");
        return 1;
    }
    std::vector<Run> done;
    int status = 0;
    for (int i = 0; i < runs; ++i) {
        Run run = RunOnce(folder, i, paced);
        if (!run.ok) {
            std::cerr << "hendle-bench: run " << i + 1 << ": " << run.why << "\n";
            status = 1;
            break;
        }
        std::cerr << "hendle-bench: run " << i + 1 << " of " << runs << ": "
                  << static_cast<long>(run.totalMs) << " ms\n";
        done.push_back(std::move(run));
    }
    const BareLine bare = paced && !done.empty() ? MeasureBareLine(folder) : BareLine{};
    const LateAnswers late = status == 0 ? MeasureLateAnswers() : LateAnswers{};
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (done.empty()) {
        if (late.ok)
            std::printf("Late answers: the wait ends %.1f ms after the answer arrives on average, %.1f ms at worst "
                        "(%d answers).\n", late.meanMs, late.worstMs, late.answers);
        return status ? status : late.ok ? 0 : 1;
    }

    const auto& stages = Stages();
    std::vector<double> waitMs(stages.size(), 0);
    for (const Wait& w : MandatedWaits()) waitMs[static_cast<std::size_t>(w.stage)] += w.ms;

    // The bytes of a stage are the same on every clean run; the times are not.
    const Run& first = done.front();
    std::printf("Whole update of a simulated Hendle %s (HQ 1.50 to 1.58), %zu run%s: best and median\n",
                paced ? "at line rate" : "UNPACED (bytes cross at once; the floors do not apply)", done.size(),
                done.size() == 1 ? "" : "s");
    std::printf("%-22s %9s %9s %8s %8s %-12s %8s %8s %8s %6s\n", "stage", "best ms", "median", "bytes in",
                "out", "rate (bd)", "line ms", "waits ms", "floor ms", "ratio");
    double floorTotal = 0, lineTotal = 0, waitTotal = 0;
    uint64_t inTotal = 0, outTotal = 0;
    for (std::size_t s = 0; s < stages.size(); ++s) {
        std::vector<double> times;
        for (const Run& r : done) times.push_back(r.stages[s].ms);
        const double best = *std::min_element(times.begin(), times.end());
        const StageResult& st = first.stages[s];
        double line = LineMs(Plus(st.in, st.out));
        if (auto it = BytesInsideWaits().find(static_cast<int>(s)); it != BytesInsideWaits().end())
            line -= std::min(line, LineMs(it->second));
        const double floorMs = line + waitMs[s];
        floorTotal += floorMs;
        lineTotal += line;
        waitTotal += waitMs[s];
        inTotal += Total(st.in);
        outTotal += Total(st.out);
        std::printf("%-22s %9.0f %9.0f %8llu %8llu %-12s %8.0f %8.0f %8.0f %6.2f\n", stages[s].name, best,
                    Median(times), static_cast<unsigned long long>(Total(st.in)),
                    static_cast<unsigned long long>(Total(st.out)), Rates(st.in, st.out).c_str(), line,
                    waitMs[s], floorMs, floorMs > 0 ? best / floorMs : 0.0);
    }
    std::vector<double> totals;
    for (const Run& r : done) totals.push_back(r.totalMs);
    const double bestTotal = *std::min_element(totals.begin(), totals.end());
    std::printf("%-22s %9.0f %9.0f %8llu %8llu %-12s %8.0f %8.0f %8.0f %6.2f\n", "whole update", bestTotal,
                Median(totals), static_cast<unsigned long long>(inTotal),
                static_cast<unsigned long long>(outTotal), "", lineTotal, waitTotal, floorTotal,
                bestTotal / floorTotal);
    std::printf("(whole update: the best single run; %d erase, %d write commands, %d restart, %d firmware commands)\n",
                first.erases, first.writes, first.restarts, first.commands);

    if (bare.ok)
        std::printf("The simulated line alone (a bare client, no updater): %d erase commands in %.0f ms, line time "
                    "%.0f ms, %.0f us a command over it.\n",
                    bare.commands, bare.ms, bare.lineMs, (bare.ms - bare.lineMs) * 1000.0 / bare.commands);

    if (late.ok)
        std::printf("Late answers (0.6 to 1.45 s into a 5 s wait, as a real reader's code check or data erase may "
                    "come): the wait ends %.1f ms after the answer arrives on average, %.1f ms at worst (%d answers).\n",
                    late.meanMs, late.worstMs, late.answers);

    std::printf("\nFloor = line time + fixed waits. Line time: every byte that crossed, both ways, at 10 bits\n"
                "a byte at the rate it crossed at (the reads twice and read-backs of the settings included);\n"
                "bytes that cross inside a fixed wait count once, in the wait. Fixed waits:\n");
    for (const Wait& w : MandatedWaits())
        std::printf("  %-22s %5u ms  %s\n", stages[static_cast<std::size_t>(w.stage)].name, w.ms, w.what);
    return status;
}

// The simulator's fault switches: a power cut as the loader restarts the new program, a power cut
// after a chosen application command, and seeded line noise.
#include <gtest/gtest.h>

#include <bitset>
#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/LogFile.h"
#include "core/Text.h"
#include "firmware/Generator.h"
#include "firmware/IdentityBlock.h"
#include "sim/Noise.h"
#include "sim/Simulator.h"
#include "tests/sim/PtyClient.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using sim::SimOptions;
using sim::Simulator;

// Family and version are left at their defaults, which answer "HQ 1.50" further down.
SimOptions Options(const TempDir& dir) {
    SimOptions o;
    o.portPath = dir.file("port");
    o.statePath = dir.file("state.json");
    return o;
}

// Polls every 5 ms until the deadline. Returns false if the simulator is still running when time
// is up.
bool WaitUntilStopped(const Simulator& s, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (s.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !s.Running();
}

// Everything that arrives until the line has been quiet for quietMs.
std::string ReadUntilQuiet(PtyClient& client, int quietMs = 300) {
    // Reads in quietMs windows and stops at the first empty one. A line that never goes quiet
    // keeps this looping.
    std::string all;
    for (;;) {
        std::string more = client.ReadFor(quietMs);
        if (more.empty()) return all;
        all += more;
    }
}

// Four uppercase hex digits for each vector word, in order, so 0xA001 gives "A001".
std::string VectorPayload(const fwgen::MemoryImage& image) {
    std::string payload;
    for (uint16_t v : image.vectors) payload += StringPrintf("%04X", v);
    return payload;
}

TEST(SimulatorFaults, ACutAtTheRestartLeavesTheNewProgramToRunAtTheNextPowerUp) {
    TempDir dir;
    SimOptions options = Options(dir);
    // Cut the power at the first restart.
    options.faults.cutAtRestart = 1;
    const fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    {
        Simulator s(options);
        ASSERT_EQ(s.Start(), 1);
        PtyClient client(s.Path());
        ASSERT_TRUE(OpenLoaderConversation(client, 57600));
        LoaderDriver host{client};
        ASSERT_TRUE(host.EraseInfo(0x1000, 3, 64));
        ASSERT_TRUE(host.EraseFlash(0x2100, 0x1FF00));
        ASSERT_TRUE(host.SendCompact(fwgen::ToCompactText(image)));
        // The power goes with the restart: not even the loader's "+" comes back.
        client.Discard();
        // This frame carries the vectors; the power goes as the loader restarts the new program.
        client.Send(Frame('V', VectorPayload(image)));
        EXPECT_EQ(client.ReadFor(300), "");
        EXPECT_TRUE(WaitUntilStopped(s, 2000));
        const sim::SimSnapshot snap = s.Snapshot();
        EXPECT_TRUE(snap.cut);
        EXPECT_EQ(snap.cutAfter, "restart 1");
        // The cut comes before the restart is counted.
        EXPECT_EQ(snap.restarts, 0);
    }
    // The state file holds the whole new program, vectors and all, though nothing ran it yet.
    sim::InstrumentState saved;
    std::string error;
    ASSERT_EQ(sim::LoadStateFile(options.statePath, &saved, &error), 1) << error;
    EXPECT_EQ(saved.mode, sim::Mode::Loader);
    const fwid::ReadByte expected = fwgen::MemoryReader(image);
    // Compares the last 64 addresses, 0xFFC0 to 0xFFFF, byte for byte with the image that was
    // sent.
    for (uint32_t a = 0xFFC0; a <= 0xFFFF; ++a) ASSERT_EQ(saved.flash.Read(a), expected(a)) << std::hex << a;

    // Clearing the faults and starting a new simulator on the same state file stands for the next
    // power-up.
    options.faults = {};
    Simulator again(options);
    ASSERT_EQ(again.Start(), 1);
    const sim::SimSnapshot snap = again.Snapshot();
    EXPECT_EQ(snap.state.mode, sim::Mode::Application);
    EXPECT_EQ(snap.state.identity, "HQ 1.58");
    EXPECT_TRUE(snap.state.codeGood);
    // What the information memory holds after the update erased it.
    EXPECT_EQ(snap.state.settings, (json{{"name", ""}, {"serial_number", ""}}));
    PtyClient client(again.Path());
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.58\r>");
}

// What one application command is, as the cut and the snapshot count them.
TEST(SimulatorFaults, EachLineTheFirmwareEndsIsOneCommand) {
    struct Case {
        const char* what;
        const char* family;
        std::function<void(PtyClient&)> drive;
        int commands;
    };
    // Returns a driver that sets the client's line rate, 9600 unless given, and then sends the
    // bytes.
    auto send = [](std::string bytes, uint32_t rate = 9600) {
        return [bytes, rate](PtyClient& c) {
            c.SetRate(rate);
            c.Send(bytes);
        };
    };
    const std::vector<Case> cases = {
        {"a command", "HQ", send("get -ver\r"), 1},
        {"an empty line", "HQ", send("\r"), 1},
        {"a refused line", "HQ", send("get -nothing\r"), 1},
        {"a line too long to keep", "HQ", send(std::string(300, 'x') + "\r"), 1},
        {"bytes the firmware skips", "HQ", send("\x01\x7F\xFF"), 0},
        {"skipped bytes, then a carriage return", "HQ", send("\x01\xFF\r"), 1},
        {"a line at a rate the firmware is not at", "HQ", send("get -ver\r", 57600), 0},
        {"the updater's login, ended CR LF CR", "HQ", send("login *5827\r\n\r"), 2},
        {"an SDI-12 command passed on to the sensor", "PLIMMOXR", send("?!"), 1},
        {"a bus break", "PLIMMOXR", send("|"), 0},
        {"loader frames after the command that starts the loader", "HQ",
         [](PtyClient& c) {
             ASSERT_TRUE(OpenLoaderConversation(c, 57600));
             EXPECT_EQ(c.Exchange(Frame('g', ""), '\r'), "+21+\r");
             EXPECT_EQ(c.Exchange("get -ver\r", '\r'), "+21+\r");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SimOptions options;
        options.portPath = dir.file("port");
        options.family = c.family;
        // Non-HQ families are started at version 3.40.
        options.version = c.family == std::string("HQ") ? "1.50" : "3.40";
        Simulator s(options);
        ASSERT_EQ(s.Start(), 1);
        PtyClient client(s.Path());
        c.drive(client);
        // Draining the replies first lets the firmware handle every byte before the count is read.
        ReadUntilQuiet(client, 200);
        EXPECT_EQ(s.Snapshot().commands, c.commands);
    }
}

TEST(SimulatorFaults, ACommandCutCarriesOutTheNthCommandAndNothingAfterIt) {
    TempDir dir;
    SimOptions options = Options(dir);
    // The third command is the last one carried out.
    options.faults.cutAtCommand = 3;
    Simulator s(options);
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.50\r>");
    EXPECT_EQ(client.Exchange("set -contr 9\r", '>'), "\rOK\r>");
    // The third is carried out and the power goes before its answer; the fourth meets no one.
    client.Discard();
    client.Send("set -contr 11\rset -contr 12\r");
    EXPECT_EQ(client.ReadFor(300), "");
    EXPECT_TRUE(WaitUntilStopped(s, 2000));
    const sim::SimSnapshot snap = s.Snapshot();
    EXPECT_TRUE(snap.cut);
    EXPECT_EQ(snap.cutAfter, "command 3");
    EXPECT_EQ(snap.commands, 3);
    // The third command's value is kept and the fourth's never applied. The state file on disk
    // agrees below.
    EXPECT_EQ(snap.state.settings["contrast"], 11);
    const json doc = json::parse(ReadWholeFile(options.statePath));
    EXPECT_EQ(doc["settings"]["contrast"], 11);
    EXPECT_EQ(doc["mode"], "application");
}

TEST(LineNoise, HitsBytesAtItsRateAndFlipsOneBitOfEach) {
    constexpr uint64_t kBytes = 200000;
    for (double rate : {0.0, 0.001, 0.01, 1.0}) {
        SCOPED_TRACE(rate);
        // Each rate uses seed 5. Both directions are checked separately.
        const sim::LineNoise noise{rate, 5};
        for (sim::LineDirection d : {sim::LineDirection::ToInstrument, sim::LineDirection::ToHost}) {
            uint64_t hits = 0;
            for (uint64_t i = 0; i < kBytes; ++i) {
                // Multiplying by 37 and keeping the low byte spreads the sent values over the
                // whole byte range.
                const uint8_t sent = static_cast<uint8_t>(i * 37);
                const uint8_t arrived = noise.Apply(d, i, sent);
                if (arrived == sent) continue;
                ++hits;
                // A hit flips exactly one bit.
                ASSERT_EQ(std::bitset<8>(arrived ^ sent).count(), 1u) << i;
            }
            const double expected = rate * kBytes;
            // Allows five standard deviations plus one. At rate 0.01, 2000 hits are expected, give
            // or take about 225. At rate 0 at most one hit is allowed.
            EXPECT_NEAR(static_cast<double>(hits), expected, 5 * std::sqrt(expected) + 1);
        }
    }
    // Each seed and each direction has noise of its own.
    const sim::LineNoise one{0.01, 1}, two{0.01, 2};
    std::vector<uint64_t> a, b, c;
    for (uint64_t i = 0; i < 20000; ++i) {
        if (one.Apply(sim::LineDirection::ToInstrument, i, 0x41) != 0x41) a.push_back(i);
        if (two.Apply(sim::LineDirection::ToInstrument, i, 0x41) != 0x41) b.push_back(i);
        if (one.Apply(sim::LineDirection::ToHost, i, 0x41) != 0x41) c.push_back(i);
    }
    // A different seed, or the other direction, must hit different byte positions.
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
}

struct NoisyRun {
    std::string received;
    std::vector<std::string> hits;  // the trace's noise lines
    sim::SimSnapshot snap;
};

// Forty version questions over a line with noise at rate and seed.
NoisyRun RunWithNoise(double rate, uint64_t seed) {
    TempDir dir;
    // Trace level makes the simulator write one "Noise: " line for each byte it corrupts.
    LogFile log(dir.file("trace.txt").c_str(), LOG_TRACE, true);
    SimOptions options;
    options.portPath = dir.file("port");
    options.log = &log;
    options.faults.noiseRate = rate;
    options.faults.noiseSeed = seed;
    Simulator s(options);
    NoisyRun run;
    // If the simulator fails to start, the run comes back empty and the comparisons below fail.
    if (s.Start() != 1) return run;
    PtyClient client(s.Path());
    std::string questions;
    for (int i = 0; i < 40; ++i) questions += "get -ver\r";
    client.Send(questions);
    run.received = ReadUntilQuiet(client);
    run.snap = s.Snapshot();
    s.Stop();
    std::istringstream lines(ReadWholeFile(dir.file("trace.txt")));
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find("Noise: "); at != std::string::npos) run.hits.push_back(line.substr(at));
    return run;
}

TEST(SimulatorFaults, NoiseAtASeedHitsTheSameBytesOnEveryRun) {
    const NoisyRun first = RunWithNoise(0.02, 7), again = RunWithNoise(0.02, 7),
                   otherSeed = RunWithNoise(0.02, 8), clean = RunWithNoise(0.0, 7);
    std::string answers;
    for (int i = 0; i < 40; ++i) answers += "\rHQ 1.50\r>";

    // 40 questions of 9 bytes each make 360 bytes.
    EXPECT_EQ(first.snap.bytesIn, 360u);
    EXPECT_GT(first.snap.noisyIn, 0u);
    EXPECT_GT(first.snap.noisyOut, 0u);
    // Every corrupted byte in either direction writes exactly one trace line.
    EXPECT_EQ(first.hits.size(), first.snap.noisyIn + first.snap.noisyOut);
    EXPECT_NE(first.received, answers);
    // The same seed must corrupt the same bytes and deliver the same text; another seed must not.
    EXPECT_EQ(again.hits, first.hits);
    EXPECT_EQ(again.received, first.received);
    EXPECT_NE(otherSeed.hits, first.hits);

    // With rate 0, all 40 answers arrive intact and each question counts as one command.
    EXPECT_EQ(clean.received, answers);
    EXPECT_TRUE(clean.hits.empty());
    EXPECT_EQ(clean.snap.noisyIn + clean.snap.noisyOut, 0u);
    EXPECT_EQ(clean.snap.commands, 40);
}

}  // namespace

// The pieces of an update of several instruments at once that can be checked without one: the
// event lines a line controller parses, the shared terminal, the relay of stop requests, the
// summary table, and the options that cannot go with several ports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/WorkFolder.h"
#include "cli/EventStream.h"
#include "cli/Options.h"
#include "cli/PortUpdate.h"
#include "cli/SharedConsole.h"
#include "cli/StopRelay.h"
#include "cli/TerminalOperator.h"

using ::testing::HasSubstr;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whatever bytes a port name or an instrument's reply holds, the line stays valid JSON and says
// the same text back where the text was UTF-8.
TEST(EventStream, EveryLineIsJsonWhateverTheTextHolds) {
    struct {
        std::string text;
        std::string decoded;  // what a JSON reader gets back
    } cases[] = {
        {"plain", "plain"},
        {"quote \" and \\ backslash", "quote \" and \\ backslash"},
        {"line\nbreak\r\ttab", "line\nbreak\r\ttab"},
        {std::string("nul\0bell\x07" "del\x7f", 12), std::string("nul\0bell\x07" "del\x7f", 12)},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8b", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8b"},
        {"stray \x80 byte", "stray \xef\xbf\xbd byte"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
        {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"latin-1 \xe9t\xe9", "latin-1 \xef\xbf\xbdt\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EventStream events(out);
        events.Emit(c.text, event::kMessage, EventFields().Text("text", c.text).Texts("choices", {c.text, "b"}));
        const nlohmann::json line = nlohmann::json::parse(out.str());
        EXPECT_EQ(line["port"], c.decoded);
        EXPECT_EQ(line["text"], c.decoded);
        EXPECT_EQ(line["choices"][0], c.decoded);
        EXPECT_EQ(out.str().back(), '\n');
        EXPECT_EQ(out.str().find('\n'), out.str().size() - 1) << "one event, one line";
    }
}

TEST(EventStream, LinesFromManyThreadsStayWholeAndNumberedInOrder) {
    std::ostringstream out;
    EventStream events(out);
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&events, t] {
            for (int i = 0; i < kEach; ++i)
                events.Emit("port" + std::to_string(t), event::kProgress, EventFields().Number("percent", i));
        });
    for (auto& t : threads) t.join();

    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    std::string lastTime;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json e = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(e["v"], kEventFormatVersion);
        EXPECT_EQ(e["seq"], i + 1);
        EXPECT_EQ(e["event"], "progress");
        const std::string time = e["time"];
        EXPECT_THAT(time, ::testing::MatchesRegex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9][0-9][0-9]Z"));
        EXPECT_GE(time, lastTime);
        lastTime = time;
        // Each thread's own events keep their order.
        const int t = std::stoi(e["port"].get<std::string>().substr(4));
        EXPECT_EQ(e["percent"], next[t]++);
    }
}

TEST(SharedConsole, LinesCarryTheirPortAndWaitWhileAnotherUpdateAsks) {
    std::ostringstream out;
    {
        SharedConsole console(out);
        auto a = console.Stream("[A] ");
        auto b = console.Stream("[B] ");
        *a << "one\ntwo ";
        *a << "halves\n";
        *b << "from b\n";
        console.Ask(*a);
        *a << "Newer Firmware:\nOK or Cancel? ";
        a->flush();  // the prompt goes out without its line end
        *b << "held while A asks\n";
        EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("held")));
        *a << "ok\n";
        console.Answered();
        *b << "after\n";
    }
    EXPECT_EQ(out.str(),
              "[A] one\n[A] two halves\n[B] from b\n[A] Newer Firmware:\n[A] OK or Cancel? ok\n"
              "[B] held while A asks\n[B] after\n");
}

// The terminal the updates share gets no control character but line feeds and tabs, whatever a
// line holds; every letter stays.
TEST(SharedConsole, NoControlCharacterReachesTheTerminal) {
    std::ostringstream out;
    {
        SharedConsole console(out);
        auto a = console.Stream("[tty\x1B[2JUSB0] ");
        *a << "Finishing the update of \"\x1B[2J\rA\tB\x9B\xC2\x9B Gew\xC3\xA4" "chshaus\x07\"\n";
    }
    EXPECT_EQ(out.str(), "[tty\\x1B[2JUSB0] Finishing the update of \"\\x1B[2J\\rA\tB\\x9B\\u009B Gew\xC3\xA4"
                         "chshaus\\x07\"\n");
}

// The C1 controls and the line separators a terminal or a script might act on are escapes in an
// event's JSON: the same text to a reader.
TEST(EventStream, C1ControlsAndSeparatorsAreEscaped) {
    std::ostringstream out;
    EventStream events(out);
    const std::string text = "a\xC2\x9B" "2J b\xE2\x80\xA8" "c";
    events.Emit("p", event::kMessage, EventFields().Text("text", text));
    EXPECT_THAT(out.str(), HasSubstr("\"a\\u009b2J b\\u2028c\""));
    EXPECT_EQ(nlohmann::json::parse(out.str())["text"], text);
}

// Questions of several updates: one at a time, each with its port, each answered from the
// terminal in turn.
TEST(SharedConsole, UpdatesAskOneAtATime) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string typed = "ok\ncancel\n";
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(fds[1]);
    std::ostringstream out;
    std::vector<bool> answers(2);
    {
        SharedConsole console(out);
        std::vector<std::unique_ptr<std::ostream>> streams;
        std::vector<std::unique_ptr<TerminalOperator>> operators;
        for (const char* port : {"[A] ", "[B] "}) {
            streams.push_back(console.Stream(port));
            std::ostream& s = *streams.back();
            TerminalSetup setup;
            setup.inputFd = fds[0];
            setup.inputIsTerminal = true;
            setup.onQuestion = [&console, &s](bool asking) {
                if (asking) console.Ask(s);
                else console.Answered();
            };
            operators.push_back(std::make_unique<TerminalOperator>(s, s, setup));
        }
        std::thread a([&] { answers[0] = operators[0]->Ask("Load older firmware?", "Newer Firmware"); });
        std::thread b([&] { answers[1] = operators[1]->Ask("Load older firmware?", "Newer Firmware"); });
        a.join();
        b.join();
    }
    close(fds[0]);
    // Whoever asked first got the first line typed; each question is whole and named, the other
    // waiting until it was answered (the typed answers are not echoed by a pipe).
    const auto asked = [](const char* port) {
        return std::string(port) + "Newer Firmware:\n" + port + "Load older firmware?\n" + port +
               "OK or Cancel? [ok/cancel] ";
    };
    EXPECT_THAT(out.str(), ::testing::AnyOf(asked("[A] ") + asked("[B] "), asked("[B] ") + asked("[A] ")));
    EXPECT_EQ(answers[0], out.str().rfind("[A] ", 0) == 0);
}

// Every running update is handed each request once: a first warns, a second soon after stops.
TEST(StopRelay, EveryUpdateGetsEachRequestOnce) {
    StopRelay relay;
    relay.Busy(true);
    relay.Busy(true);
    StopRelay::Seen a, b;
    EXPECT_EQ(relay.Next(&a), StopRelay::Request::None);

    ASSERT_EQ(raise(SIGINT), 0);  // counted, not ending the program: updates run
    EXPECT_EQ(relay.Next(&a), StopRelay::Request::Warn);
    EXPECT_EQ(relay.Next(&a), StopRelay::Request::None);
    ASSERT_EQ(raise(SIGINT), 0);  // within the five seconds
    EXPECT_EQ(relay.Next(&a), StopRelay::Request::Stop);
    // The other update looks later: it is handed the stop, not the warning before it.
    EXPECT_EQ(relay.Next(&b), StopRelay::Request::Stop);
    EXPECT_EQ(relay.Next(&b), StopRelay::Request::None);

    // One update has ended: the other still keeps the program from being ended by a request.
    relay.Busy(false);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(relay.Next(&b), StopRelay::Request::Stop);
    relay.Busy(false);
}

TEST(Summary, ALinePerPortWithWhatIsKnown) {
    PortResult updated;
    updated.port = "/dev/ttyUSB0";
    updated.instrument = {"Hendle", "HQ2501007", "1.50", "1.58"};
    updated.outcome = PortOutcome::Updated;
    updated.status = 1;
    updated.elapsedMs = 31420;
    PortResult refused;
    refused.port = "COM12";
    refused.instrument = {"Zorrel", "", "1.50", ""};
    refused.outcome = PortOutcome::Failed;
    refused.status = -121;
    refused.reason = "Wrong Device";
    refused.elapsedMs = 240;
    PortResult notStarted;
    notStarted.port = "/dev/ttyUSB2";
    notStarted.reason = "Working Folder Error";
    EXPECT_EQ(FormatSummary({updated, refused, notStarted}),
              "Port          Instrument  Serial number  Before  After  Result                             Seconds\n"
              "/dev/ttyUSB0  Hendle      HQ2501007      1.50    1.58   updated                               31.4\n"
              "COM12         Zorrel      -              1.50    -      failed: Wrong Device (-121)            0.2\n"
              "/dev/ttyUSB2  -           -              -       -      not started: Working Folder Error      0.0\n");
}

TEST(CliOptions, SeveralPortsRefuseWhatNamesOneInstrument) {
    struct {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    } cases[] = {
        {{"--port", "ttyUSB0", "--port", "ttyUSB1", "--yes", "--events", "json"}, ""},
        {{"--port", "ttyUSB0", "--port", "/dev/ttyUSB0"}, "--port /dev/ttyUSB0 is named twice (as ttyUSB0)"},
        {{"--port", "/tmp/a/p", "--port", "/tmp/a_p"}, "would share the folder"},
        {{"--port", "a", "--port", "b", "--factory", "--replace-serial", "HQ1"}, "--replace-serial writes one"},
        {{"--port", "a", "--port", "b", "--finish", "HQ1"}, "--finish names one instrument"},
        {{"--port", "a", "--port", "b", "--log", "l.txt"}, "--log names one file"},
        {{"--port", "a", "--factory", "--replace-serial", "HQ1", "--log", "l.txt", "--finish", "HQ1"}, ""},
        {{"--port", "a", "--events", "xml"}, "--events takes json"},
        {{"--events"}, "--events needs a format"},
    };
    for (const auto& c : cases) {
        CliOptions o;
        std::string error;
        EXPECT_EQ(ParseCliOptions(c.args, &o, &error), c.error.empty()) << ::testing::PrintToString(c.args);
        EXPECT_THAT(error, HasSubstr(c.error));
    }
    CliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"--port", "ttyUSB1", "--port", "ttyUSB0"}, &o, &error));
    EXPECT_EQ(o.ports, (std::vector<std::string>{"ttyUSB1", "ttyUSB0"}));
}

TEST(WorkFolder, EachPortHasAFolderOfItsOwn) {
    struct {
        std::string port, folder;
    } cases[] = {
        {"/dev/ttyUSB0", "/w/ports/ttyUSB0"},
        {"ttyUSB0", "/w/ports/ttyUSB0"},
        {"/dev/serial/by-id/usb-Velmora_WQA-if00", "/w/ports/serial_by-id_usb-Velmora_WQA-if00"},
        {"/tmp/bench/port 1", "/w/ports/tmp_bench_port_1"},
        {"/dev/..", "/w/ports/_._"},
        {"/tmp/port.", "/w/ports/tmp_port_"},
        // Names Windows keeps for its devices, in any case and with any extension.
        {"COM8", "/w/ports/COM8_"},
        {"/dev/nul", "/w/ports/nul_"},
        {"/dev/lpt1.x", "/w/ports/lpt1.x_"},
        {"COM12", "/w/ports/COM12"},
        {"/dev/CONSOLE", "/w/ports/CONSOLE"},
    };
    for (const auto& c : cases) EXPECT_EQ(PortWorkFolder("/w", c.port), c.folder) << c.port;
}

}  // namespace

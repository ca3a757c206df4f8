// hendle-sim as a program: the link, signals, the state file, a cut that ends the process, and
// the updater's port list offering it while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/SimAnnouncement.h"
#include "platform/PortDiscovery.h"
#include "tests/sim/PtyClient.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

class Program {
public:
    // What the program prints goes to out (nowhere when empty). It announces itself in a runtime
    // folder of its own (XDG_RUNTIME_DIR), so that no test's simulator shows up in the port list
    // of whoever runs the tests, nor is left there when a test kills it.
    explicit Program(std::vector<std::string> args, const std::string& out = "") {
        args.insert(args.begin(), std::string(HENDLE_BINARY_DIR) + "/sim/hendle-sim");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
        }
        env.push_back("XDG_RUNTIME_DIR=" + runtime_.path());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // The XDG_RUNTIME_DIR it runs with.
    const std::string& runtime() const { return runtime_.path(); }
    // Its announcements.
    std::vector<std::string> Announcements() const {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(runtime_.path() + "/hendle-sim", ec)) {
            if (IsSimAnnouncementFileName(item.path().filename().string())) files.push_back(item.path().string());
        }
        return files;
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void Signal(int sig) { ::kill(pid_, sig); }
    // The exit status, or -1 when still running after ms.
    int WaitExit(int ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

private:
    TempDir runtime_;  // goes after the process: the destructor's kill comes first
    pid_t pid_ = -1;
};

bool WaitForPath(const std::string& path, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path);
}

TEST(HendleSim, PlaysUntilTerminatedThenSavesAndRemovesItsLink) {
    TempDir dir;
    std::string port = dir.file("ttyHendle"), state = dir.file("state.json");
    Program sim({"--port", port, "--state", state, "--family", "ORLN", "--version", "2.02", "--battery", "41",
                 "--hver", "E"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    {
        PtyClient client(port);
        EXPECT_EQ(client.Exchange("get -ver\r", '>', 2000), "\rORLN 2.02\r>");
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(5000), 0);
    EXPECT_FALSE(std::filesystem::exists(port));
    nlohmann::json doc = nlohmann::json::parse(ReadWholeFile(state));
    EXPECT_EQ(doc["mode"], "application");
    EXPECT_EQ(doc["identity"], "ORLN 2.02");
    EXPECT_EQ(doc["code_good"], true);
    EXPECT_EQ(doc["battery"], 41);
    EXPECT_EQ(doc["hardware"], "E");
    EXPECT_GE(doc["data_records"].size(), 100u);
    EXPECT_TRUE(doc["settings"].is_object());
    EXPECT_TRUE(doc["clock"].is_number_integer());
}

TEST(HendleSim, ACutEndsTheProgramWithTheInstrumentInItsLoader) {
    TempDir dir;
    std::string port = dir.file("ttyHendle"), state = dir.file("state.json");
    Program sim({"--port", port, "--state", state, "--cut-at", "erase:2"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    PtyClient client(port);
    ASSERT_TRUE(OpenLoaderConversation(client, 57600));
    EXPECT_EQ(client.Exchange(Frame('X', "02000"), '\r'), "+\r");
    EXPECT_EQ(sim.Announcements().size(), 1u);
    EXPECT_EQ(client.Exchange(Frame('X', "02200"), '\r', 300), "");
    EXPECT_EQ(sim.WaitExit(5000), 0);
    // Without power it is no longer offered.
    EXPECT_TRUE(sim.Announcements().empty());
    nlohmann::json doc = nlohmann::json::parse(ReadWholeFile(state));
    EXPECT_EQ(doc["mode"], "loader");
    EXPECT_EQ(doc["identity"], "");
    EXPECT_FALSE(doc["flash"].contains("02200"));
}

TEST(HendleSim, ACommandCutCarriesTheCommandOutAndSaysWhereThePowerWent) {
    TempDir dir;
    std::string port = dir.file("ttyHendle"), state = dir.file("state.json");
    Program sim({"--port", port, "--state", state, "--cut-at", "command:2", "--noise", "0:3"}, dir.file("out.txt"));
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    PtyClient client(port);
    EXPECT_EQ(client.Exchange("set -contr 9\r", '>', 2000), "\rOK\r>");
    EXPECT_EQ(client.Exchange("set -contr 10\r", '>', 300), "");
    EXPECT_EQ(sim.WaitExit(5000), 0);
    EXPECT_NE(ReadWholeFile(dir.file("out.txt")).find("hendle-sim: power cut after command 2\n"), std::string::npos);
    nlohmann::json doc = nlohmann::json::parse(ReadWholeFile(state));
    EXPECT_EQ(doc["settings"]["contrast"], 10);
}

TEST(HendleSim, PlaysTheVariantItsOptionsChoose) {
    TempDir dir;
    std::string port = dir.file("ttyHendle");
    Program sim({"--port", port, "--framing", "crlf/cr", "--paced", "3", "--capacity", "wide", "--loader",
                 "own-rate"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    PtyClient client(port);
    EXPECT_EQ(client.Exchange("get -ver\r", '>', 2000), "\r\nHQ 1.50\r>");
    const std::string value(600, 'w');
    EXPECT_EQ(client.Exchange("set -adc15 " + value + "\r", '>', 3000), "\r\nOK\r>");
    EXPECT_EQ(client.Exchange("get -adc15\r", '>', 3000), "\r\n" + value + "\r>");
    // Started by the firmware, its loader waits at its own rate only.
    EXPECT_EQ(client.Exchange("boot REMM\r", '>', 2000), "\r\nOK\r>");
    EXPECT_EQ(client.Exchange("\r", '$', 300), "");
    client.SetRate(57600);
    EXPECT_EQ(client.Exchange("\r", '$', 2000), "$");
}

// The port list's entry for port, if it has one.
std::optional<CommPortInfo> Listed(const std::string& port) {
    CommPortInfo entries[kCommPortListCapacity];
    uint32_t count = kCommPortListCapacity;
    if (CommPortEnum(nullptr, entries, &count, 0) < 0) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].name == port) return entries[i];
    }
    return std::nullopt;
}

TEST(HendleSim, TheUpdatersPortListOffersItWhileItRuns) {
    TempDir dir;
    std::string port = dir.file("ttyOrlan");
    Program sim({"--port", port, "--family", "ORLN", "--version", "2.02"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    // The updater looks where the simulator announced itself.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", sim.runtime().c_str(), 1);

    std::optional<CommPortInfo> entry;
    for (int i = 0; i < 500 && !entry; ++i) {
        entry = Listed(port);
        if (!entry) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(entry.has_value());
    SimAnnouncement expected{static_cast<int32_t>(sim.pid()), port, "ORLN", "Orlan", "2.02", false};
    EXPECT_EQ(std::string(entry->description), SimulatedPortDescription(expected, false));
    EXPECT_EQ(std::string(entry->description).rfind("Simulated Orlan ORLN 2.02 (", 0), 0u);
    EXPECT_EQ(entry->simulated, 1);
    EXPECT_EQ(entry->directLink, 1);
    {
        // What is listed is what the updater opens.
        PtyClient client(entry->name);
        EXPECT_EQ(client.Exchange("get -ver\r", '>', 2000), "\rORLN 2.02\r>");
    }

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(5000), 0);
    EXPECT_FALSE(Listed(port).has_value());
    EXPECT_TRUE(sim.Announcements().empty());
    if (saved)
        setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST(HendleSim, RefusesBadOptions) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"--port"}, {"--port", "x", "--cut-at", "read:1"},
          {"--port", "x", "--cut-at", "command:0"}, {"--port", "x", "--cut-at", "restart:"},
          {"--port", "x", "--noise", "1.5"}, {"--port", "x", "--noise", "0.1:-2"}, {"--port", "x", "--noise", ""},
          {"--port", "x", "--battery", "120"}, {"--port", "x", "--bogus"}, {"--port", "x", "--loader", "own"},
          {"--port", "x", "--framing", "lf"}, {"--port", "x", "--paced", "-1"}, {"--port", "x", "--paced"},
          {"--port", "x", "--capacity", "narrow"}}) {
        Program sim(args);
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(sim.WaitExit(5000), 2) << (args.empty() ? "" : args.back());
    }
}

}  // namespace

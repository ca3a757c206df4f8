// hendle-sim as a program: the link, signals, the state file, a cut that ends the process, and
// the updater's port list offering it while it runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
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
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Polls every 10 ms. The existence check after the loop lets a path that appears just at the
// deadline still count.
bool WaitForPath(const std::string& path, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path);
}

TEST(HendleSim, PlaysUntilTerminatedThenSavesAndRemovesItsLink) {
    TempDir dir;
    std::string port = dir.file("ttyHendle"), state = dir.file("state.json");
    SimProcess sim({"--port", port, "--state", state, "--family", "ORLN", "--version", "2.02", "--battery", "41",
                   "--hver", "E"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    {
        // The client sits in its own scope so the pty is closed before the process is signalled.
        PtyClient client(port);
        EXPECT_EQ(client.Exchange("get -ver\r", '>', 2000), "\rORLN 2.02\r>");
    }
    // SIGTERM is the orderly end: exit status 0, the link removed, and the state file written with
    // the options given at start.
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
    SimProcess sim({"--port", port, "--state", state, "--cut-at", "erase:2"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    PtyClient client(port);
    ASSERT_TRUE(OpenLoaderConversation(client, 57600));
    // With erase:2 the first erase is acknowledged and the second gets no answer within 300 ms.
    // The process then exits 0, and the second segment is missing from the saved flash.
    EXPECT_EQ(client.Exchange(Frame('X', "02000"), '\r'), "+\r");
    // While it runs there is exactly one announcement. After the cut it has none.
    EXPECT_EQ(sim.Announcements().size(), 1u);
    EXPECT_EQ(client.Exchange(Frame('X', "02200"), '\r', 300), "");
    EXPECT_EQ(sim.WaitExit(5000), 0);
    // Without power it is no longer offered.
    EXPECT_TRUE(sim.Announcements().empty());
    nlohmann::json doc = nlohmann::json::parse(ReadWholeFile(state));
    // The state records the loader as the running mode, with an empty identity.
    EXPECT_EQ(doc["mode"], "loader");
    EXPECT_EQ(doc["identity"], "");
    EXPECT_FALSE(doc["flash"].contains("02200"));
}

TEST(HendleSim, ACommandCutCarriesTheCommandOutAndSaysWhereThePowerWent) {
    TempDir dir;
    std::string port = dir.file("ttyHendle"), state = dir.file("state.json");
    SimProcess sim({"--port", port, "--state", state, "--cut-at", "command:2", "--noise", "0:3"}, dir.file("out.txt"));
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    PtyClient client(port);
    EXPECT_EQ(client.Exchange("set -contr 9\r", '>', 2000), "\rOK\r>");
    // The second command gets no reply, yet the saved contrast is 10. The command is carried out
    // before the cut ends the process, and the process reports the cut in the file given as its
    // output.
    EXPECT_EQ(client.Exchange("set -contr 10\r", '>', 300), "");
    EXPECT_EQ(sim.WaitExit(5000), 0);
    EXPECT_NE(ReadWholeFile(dir.file("out.txt")).find("hendle-sim: power cut after command 2\n"), std::string::npos);
    nlohmann::json doc = nlohmann::json::parse(ReadWholeFile(state));
    EXPECT_EQ(doc["settings"]["contrast"], 10);
}

TEST(HendleSim, PlaysTheVariantItsOptionsChoose) {
    TempDir dir;
    std::string port = dir.file("ttyHendle");
    SimProcess sim({"--port", port, "--framing", "crlf/cr", "--paced", "3", "--capacity", "wide", "--loader",
                   "own-rate"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    PtyClient client(port);
    // With crlf/cr framing each reply starts with CR LF but still ends with CR and the prompt.
    EXPECT_EQ(client.Exchange("get -ver\r", '>', 2000), "\r\nHQ 1.50\r>");
    const std::string value(600, 'w');
    // A 600-character value is accepted and read back whole under the wide capacity.
    EXPECT_EQ(client.Exchange("set -adc15 " + value + "\r", '>', 3000), "\r\nOK\r>");
    EXPECT_EQ(client.Exchange("get -adc15\r", '>', 3000), "\r\n" + value + "\r>");
    // Started by the firmware, its loader waits at its own rate only.
    EXPECT_EQ(client.Exchange("boot REMM\r", '>', 2000), "\r\nOK\r>");
    // The client is still at its default 9600, so the loader started through the firmware ignores
    // this carriage return. It answers '$' only at 57600.
    EXPECT_EQ(client.Exchange("\r", '$', 300), "");
    client.SetRate(57600);
    EXPECT_EQ(client.Exchange("\r", '$', 2000), "$");
}

// The port list's entry for port, if it has one.
std::optional<CommPortInfo> Listed(const std::string& port) {
    // count goes in as the array's capacity and comes back as the number of entries filled. A
    // negative result counts as not listed.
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
    SimProcess sim({"--port", port, "--family", "ORLN", "--version", "2.02"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitForPath(port, 10000));
    // The updater looks where the simulator announced itself.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    // Port discovery reads announcements from the runtime directory, so the variable is pointed at
    // the simulator's directory and put back after the exit checks.
    setenv("XDG_RUNTIME_DIR", sim.runtime().c_str(), 1);

    std::optional<CommPortInfo> entry;
    // Up to 500 tries, 10 ms apart: about five seconds for the announcement to appear.
    for (int i = 0; i < 500 && !entry; ++i) {
        entry = Listed(port);
        if (!entry) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(entry.has_value());
    SimAnnouncement expected{static_cast<int32_t>(sim.pid()), port, "ORLN", "Orlan", "2.02", false};
    EXPECT_EQ(std::string(entry->description), SimulatedPortDescription(expected, false));
    // Besides matching the shared formatter, the description must begin with this fixed text.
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
    // After a clean exit the port is gone from the list, and no announcement is left behind.
    EXPECT_FALSE(Listed(port).has_value());
    EXPECT_TRUE(sim.Announcements().empty());
    if (saved)
        setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// Killed, it takes back nothing: the list passes over its announcement and removes the file, even
// while whoever started it has not yet collected the process (which then still answers kill()).
TEST(HendleSim, OnceKilledItIsNoLongerListedAndItsAnnouncementGoes) {
    TempDir dir;
    std::string port = dir.file("ttyHendle");
    SimProcess sim({"--port", port, "--state", dir.file("state.json")});
    ASSERT_TRUE(sim.started());
    const std::string folder = sim.runtime() + "/hendle-sim";
    // Waits up to about five seconds for the single announcement before killing.
    for (int i = 0; i < 500 && ListAnnouncedSimulators(folder, nullptr).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ListAnnouncedSimulators(folder, nullptr).size(), 1u);

    sim.Signal(SIGKILL);
    // The process has ended but is not yet reaped. The listing must still skip its announcement
    // and remove it.
    ASSERT_TRUE(sim.WaitEndedUncollected(5000));
    EXPECT_TRUE(ListAnnouncedSimulators(folder, nullptr).empty());
    EXPECT_TRUE(sim.Announcements().empty());
    // Reaped after SIGKILL, the status is reported as 128 + 9 = 137.
    EXPECT_EQ(sim.WaitExit(5000), 128 + SIGKILL);
}

TEST(HendleSim, RefusesBadOptions) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"--port"}, {"--port", "x", "--cut-at", "read:1"},
          {"--port", "x", "--cut-at", "command:0"}, {"--port", "x", "--cut-at", "restart:"},
          {"--port", "x", "--noise", "1.5"}, {"--port", "x", "--noise", "0.1:-2"}, {"--port", "x", "--noise", ""},
          {"--port", "x", "--battery", "120"}, {"--port", "x", "--bogus"}, {"--port", "x", "--loader", "own"},
          {"--port", "x", "--framing", "lf"}, {"--port", "x", "--paced", "-1"}, {"--port", "x", "--paced"},
          {"--port", "x", "--capacity", "narrow"}}) {
        SimProcess sim(args);
        ASSERT_TRUE(sim.started());
        // Every set, including no arguments at all, ends with status 2. The failure message names
        // the last argument, or nothing for the empty set.
        EXPECT_EQ(sim.WaitExit(5000), 2) << (args.empty() ? "" : args.back());
    }
}

}  // namespace

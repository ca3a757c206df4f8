// The simulated instrument played over its pseudo-terminal, as the updater meets it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/InstrumentTypes.h"
#include "firmware/Generator.h"
#include "sim/Simulator.h"
#include "tests/sim/PtyClient.h"
#include "tests/support/TempDir.h"

namespace {

using sim::Mode;
using sim::SimOptions;
using sim::Simulator;

SimOptions Options(const TempDir& dir) {
    SimOptions o;
    o.portPath = dir.file("port");
    o.statePath = dir.file("state.json");
    return o;
}

bool WaitUntilStopped(const Simulator& s, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (s.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !s.Running();
}

TEST(Simulator, CarriedImageUpdateRestartsIntoNewFirmwareWithGoodCode) {
    TempDir dir;
    Simulator s(Options(dir));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.50\r>");

    ASSERT_TRUE(OpenLoaderConversation(client, 57600));
    LoaderDriver host{client};
    EXPECT_EQ(host.Command('g', ""), "+21+\r");
    auto t0 = std::chrono::steady_clock::now();
    fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    ASSERT_TRUE(host.Update(image));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    std::printf("update took %lld ms\n", static_cast<long long>(ms.count()));

    client.SetRate(9600);
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.58\r>");
    sim::SimSnapshot snap = s.Snapshot();
    EXPECT_EQ(snap.state.mode, Mode::Application);
    EXPECT_TRUE(snap.state.codeGood);
    EXPECT_EQ(snap.state.identity, "HQ 1.58");
    EXPECT_EQ(snap.restarts, 1);
}

}  // namespace

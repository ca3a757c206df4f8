// The loader host against the simulated reader: whole updates, an update cut by a power loss and
// finished by a second run, and a host talking at the wrong rate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bsl/BslStatus.h"
#include "bsl/LoaderFlash.h"
#include "bsl/LoaderLink.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "platform/PortStatus.h"
#include "sim/Application.h"
#include "sim/Simulator.h"
#include "sim/State.h"
#include "sim/Variant.h"
#include "tests/bsl/LoaderTestSupport.h"
#include "tests/support/SimBench.h"

using ::testing::HasSubstr;

namespace {

using sim::Mode;

InstrumentTypeInfo Reader() {
    InstrumentTypeInfo info{};
    SetInstrumentType(14, 150, &info);
    return info;
}

// What the firmware at the other end answers to "get -ver", asked at its own rate.
std::string AskVersion(const std::string& path) {
    SerialPort sp;
    if (DSOpen(&sp, path.c_str(), 9600) != 1) return "(no port)";
    char reply[64] = {};
    uint32_t count = 0;
    DSFlush(&sp, FlushMode::AllInput);
    DSWrite(&sp, "get -ver\r", 9, &count);
    DSWait(&sp, 2000, '>');
    count = 0;
    DSRead(&sp, reply, sizeof reply - 1, &count);
    reply[count] = '\0';
    DSClose(&sp);
    return reply;
}

// The loader-host half of an update, as the workflow runs it once the loader is connected.
void EraseProgramRestart(HostBSL* bsl, const InstrumentTypeInfo& t) {
    const bool ext = t.extendedAddress != 0;
    EXPECT_GT(BSLEraseINFO(bsl, t.infoStart, t.infoSegments, t.infoSegmentSize, ext), 0);
    EXPECT_GT(BSLEraseFlash(bsl, t.flashStart, t.flashEnd, ext), 0);
    EXPECT_GT(BSLSendFirmware(bsl, ext), 0);
    EXPECT_GT(BSLSendVectors(bsl), 0);
    EXPECT_EQ(BSLClose(bsl), 1);
}

TEST(LoaderSimTest, AReaderRunningItsFirmwareIsStartedInItsLoaderUpdatedAndRestarted) {
    SimBench bench;  // a reader (HQ) running firmware 1.50
    ASSERT_NO_FATAL_FAILURE(bench.Start());
    SimBench& s = bench;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    const InstrumentTypeInfo t = Reader();
    ASSERT_EQ(t.bslBaud, 57600u);
    ASSERT_EQ(s.Snapshot().state.identity, "HQ 1.50");

    ASSERT_EQ(BSLConnect(bsl, s.Port().c_str(), t.bslBaud, true, 3), sim::Loader::kVersion);
    sim::SimSnapshot snap = s.Snapshot();
    EXPECT_EQ(snap.state.mode, Mode::Loader);
    EXPECT_EQ(snap.loaderPhase, sim::Loader::Phase::Conversation);
    EXPECT_EQ(snap.lineRate, 57600u);
    EXPECT_EQ(bsl->baud, 57600u);

    int xReports = 0, wReports = 0;
    bsl->progressHook = [&](uint32_t, uint32_t, ProgressPhase, LoaderStep step) {
        (step == LoaderStep::Erase ? xReports : wReports)++;
        return true;
    };
    EraseProgramRestart(bsl, t);
    EXPECT_GT(xReports, 0);
    EXPECT_GT(wReports, 0);

    EXPECT_EQ(AskVersion(s.Port()), "\rHQ 1.58\r>");
    snap = s.Snapshot();
    EXPECT_EQ(snap.state.mode, Mode::Application);
    EXPECT_TRUE(snap.state.codeGood);
    EXPECT_EQ(snap.state.identity, "HQ 1.58");
    EXPECT_EQ(snap.restarts, 1);
    bench.Stop();
    const nlohmann::json state = nlohmann::json::parse(ReadWholeFile(bench.StatePath()));
    EXPECT_EQ(state["code_good"], true);
    EXPECT_EQ(state["identity"], "HQ 1.58");

    const std::string log = host.Log();
    EXPECT_THAT(log, HasSubstr(BslLine("BSLConnect connected to device running TovoBSL version 21")));
    EXPECT_THAT(log, HasSubstr("TovoBSL: BSLEraseINFO successful: 3 segments @ 10C0 ("));
    EXPECT_THAT(log, HasSubstr("TovoBSL: BSLEraseFlash successful: segment 2100 to 1FF00 ("));
    EXPECT_THAT(log, HasSubstr("TovoBSL: BSLSendFirmware successful ("));
    EXPECT_THAT(log, HasSubstr(BslLine("BSLSendVectors successful")));
}

TEST(LoaderSimTest, AnUpdateCutDuringTheWritesIsFinishedByTheNextRun) {
    SimBench bench;
    const InstrumentTypeInfo t = Reader();
    sim::FaultOptions cutAtWrite;
    cutAtWrite.cutAtWrite = 40;
    ASSERT_NO_FATAL_FAILURE(bench.Start(cutAtWrite));
    {
        SimBench& s = bench;
        HeldLoader host;
        HostBSL* bsl = host.bsl.get();
        ASSERT_GT(BSLConnect(bsl, s.Port().c_str(), t.bslBaud, true, 3), 0);
        ASSERT_GT(BSLEraseINFO(bsl, t.infoStart, t.infoSegments, t.infoSegmentSize, true), 0);
        ASSERT_GT(BSLEraseFlash(bsl, t.flashStart, t.flashEnd, true), 0);
        // Power goes during the 40th write, which is never answered; nor is its address sent again.
        EXPECT_EQ(BSLSendFirmware(bsl, true), status::port::kFailed);
        EXPECT_FALSE(s.Running());
        EXPECT_TRUE(s.Snapshot().cut);
        EXPECT_EQ(s.Snapshot().writes, 40);
        EXPECT_EQ(BSLClose(bsl), 1);
        EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLSendAddress (04B00) failed with error -21")));
    }
    bench.Stop();
    const nlohmann::json cut = nlohmann::json::parse(ReadWholeFile(bench.StatePath()));
    EXPECT_EQ(cut["mode"], "loader");
    EXPECT_EQ(cut["code_good"], false);

    // The next run finds the instrument waiting in its loader, as the workflow does, and finishes.
    ASSERT_NO_FATAL_FAILURE(bench.PowerCycle());
    SimBench& again = bench;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    EXPECT_EQ(BSLCheck(bsl, again.Port().c_str(), t.bslBaud), status::bsl::kLoaderWaiting);
    EXPECT_EQ(BSLClose(bsl), 1);
    ASSERT_EQ(BSLConnect(bsl, again.Port().c_str(), t.bslBaud, true, 3), sim::Loader::kVersion);
    EraseProgramRestart(bsl, t);
    EXPECT_EQ(AskVersion(again.Port()), "\rHQ 1.58\r>");
    EXPECT_TRUE(again.Snapshot().state.codeGood);
    EXPECT_EQ(again.Snapshot().state.mode, Mode::Application);
}

// Every way a loader may come up after the power went during the upload: the next run finds it
// (waiting, or in a conversation), takes it into a conversation and finishes the update.
TEST(LoaderSimTest, AnUploadCutByThePowerIsFinishedHoweverTheLoaderComesUp) {
    struct Case {
        sim::LoaderPowerUp loader;
        int32_t found;        // what the check at the loader's rate finds after the cut
        bool opensItself;     // BSLConnect opens the conversation with a waiting loader itself
    };
    const Case cases[] = {
        {sim::LoaderPowerUp::LearnsRate, status::bsl::kLoaderWaiting, false},
        {sim::LoaderPowerUp::OwnRate, status::bsl::kLoaderWaiting, true},
        {sim::LoaderPowerUp::InConversation, status::bsl::kLoaderActive, false},
    };
    const InstrumentTypeInfo t = Reader();
    // What the flash holds after an update nothing interrupted.
    nlohmann::json updatedFlash;
    {
        SimBench bench;
        ASSERT_NO_FATAL_FAILURE(bench.Start());
        HeldLoader host;
        ASSERT_EQ(BSLConnect(host.bsl.get(), bench.Port().c_str(), t.bslBaud, true, 3), sim::Loader::kVersion);
        EraseProgramRestart(host.bsl.get(), t);
        updatedFlash = sim::StateToJson(bench.State())["flash"];
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::LoaderPowerUpName(c.loader));
        SimBench bench;
        sim::Variant variant;
        variant.loader = c.loader;
        bench.SetVariant(variant);
        sim::FaultOptions cutAtWrite;
        cutAtWrite.cutAtWrite = 60;
        ASSERT_NO_FATAL_FAILURE(bench.Start(cutAtWrite));
        const nlohmann::json before = sim::StateToJson(bench.State());
        {
            HeldLoader host;
            HostBSL* bsl = host.bsl.get();
            ASSERT_EQ(BSLConnect(bsl, bench.Port().c_str(), t.bslBaud, true, 3), sim::Loader::kVersion);
            ASSERT_GT(BSLEraseINFO(bsl, t.infoStart, t.infoSegments, t.infoSegmentSize, true), 0);
            ASSERT_GT(BSLEraseFlash(bsl, t.flashStart, t.flashEnd, true), 0);
            EXPECT_EQ(BSLSendFirmware(bsl, true), status::port::kFailed);
            EXPECT_EQ(bench.Snapshot().cutAfter, "write 60");
            BSLClose(bsl);
        }

        // The operator switches the instrument on again and runs the update again: nothing answers
        // the firmware's rate, so the workflow looks for a loader at the loader's rate.
        ASSERT_NO_FATAL_FAILURE(bench.PowerCycle());
        HeldLoader host;
        HostBSL* bsl = host.bsl.get();
        EXPECT_EQ(AskVersion(bench.Port()), c.loader == sim::LoaderPowerUp::LearnsRate ? "$" : "");
        EXPECT_EQ(BSLCheck(bsl, bench.Port().c_str(), t.bslBaud), c.found);
        EXPECT_EQ(BSLClose(bsl), 1);
        ASSERT_EQ(BSLConnect(bsl, bench.Port().c_str(), t.bslBaud, true, 3), sim::Loader::kVersion);
        EXPECT_EQ(host.Log().find("BSLConnect opens a conversation with the TovoBSL waiting at 57600 baud") !=
                      std::string::npos,
                  c.opensItself);
        EraseProgramRestart(bsl, t);

        // The whole instrument: its flash as an update nothing interrupted leaves it, the
        // information memory's settings at their factory values (the restore is the session's),
        // and everything else as it was.
        nlohmann::json expected = before;
        expected["flash"] = updatedFlash;
        expected["mode"] = "application";
        expected["identity"] = "HQ 1.58";
        expected["code_good"] = true;
        const sim::InstrumentState now = bench.State();
        expected["settings"] = sim::MakeProfile(kTypeHendle).factorySettings(now);
        nlohmann::json after = sim::StateToJson(now);
        // The clock ran on meanwhile; where it stands against the host's is what must not change.
        for (nlohmann::json* doc : {&expected, &after}) {
            (*doc)["clock_offset"] = (*doc)["clock"].get<int64_t>() - (*doc)["clock_saved_at"].get<int64_t>();
            doc->erase("clock");
            doc->erase("clock_saved_at");
        }
        EXPECT_EQ(after, expected) << nlohmann::json::diff(expected, after).dump(1);
    }
}

TEST(LoaderSimTest, AHostAtTheWrongRateFailsWithoutTouchingTheInstrument) {
    SimBench bench;
    ASSERT_NO_FATAL_FAILURE(bench.Start());
    SimBench& s = bench;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    const InstrumentTypeInfo t = Reader();
    ASSERT_EQ(BSLConnect(bsl, s.Port().c_str(), t.bslBaud, false, 1), sim::Loader::kVersion);
    const nlohmann::json settings = s.Snapshot().state.settings;

    ASSERT_EQ(DSHostBaud(bsl, 19200), 1);
    EXPECT_EQ(BSLEraseINFO(bsl, t.infoStart, t.infoSegments, t.infoSegmentSize, true), status::port::kFailed);
    EXPECT_THAT(host.Log(), HasSubstr("TovoBSL: BSLEraseINFO failed with error -21 ("));
    EXPECT_EQ(s.Snapshot().erases, 0);
    EXPECT_EQ(s.Snapshot().state.settings, settings);

    // The loader is still there at its own rate.
    ASSERT_EQ(DSHostBaud(bsl, t.bslBaud), 1);
    EXPECT_GT(BSLEraseINFO(bsl, t.infoStart, 1, t.infoSegmentSize, true), 0);
    EXPECT_EQ(s.Snapshot().erases, 1);
    EXPECT_EQ(BSLClose(bsl), 1);
}

}  // namespace

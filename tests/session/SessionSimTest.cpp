// The session against the simulated instruments: connect, save the settings, lose them to the
// erase of an update, and get them back, from memory and, after a restart of the program, from
// the settings file alone, also with a new serial number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "session/InstrumentSession.h"
#include "session/SettingsCapture.h"
#include "sim/SessionCommands.h"
#include "sim/Simulator.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateChanges.h"

namespace {

using nlohmann::json;

struct Family {
    const char* code;
    const char* version;
    int type;
    std::vector<const char*> keys;  // the settings the session carries over
    const char* newSerial;
    bool serialReplaced = true;     // false: the instrument's device id keeps its serial number
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.code; }

class SessionSimTest : public ::testing::TestWithParam<Family> {
protected:
    // What the erase of the information memory during an update does to the settings.
    void ResetToFactory() {
        ASSERT_NO_FATAL_FAILURE(bench.ResetSettingsToFactory());
        bench.Start();
    }
    json Carried() const {
        const json settings = bench.State().settings;
        json out = json::object();
        for (const char* key : GetParam().keys)
            if (settings.contains(key)) out[key] = settings[key];
        return out;
    }
    void Connect(InstrumentSession& session) {
        InstrumentTypeInfo info{};
        ASSERT_EQ(DPConnect(&session, port.c_str(), 2, 3, &info), 1);
        EXPECT_EQ(info.type, GetParam().type);
        EXPECT_EQ(session.typeIndex, GetParam().type);
    }

    SimBench bench{GetParam().code, GetParam().version};
    LogFile log{bench.File("log.txt").c_str(), LOG_DETAIL, true};
    std::string port = bench.Port();
    std::string settingsPath = bench.File("Hendle.settings.txt");
};

TEST_P(SessionSimTest, SettingsSurviveTheEraseOfAnUpdate) {
    const Family& f = GetParam();
    ASSERT_NO_FATAL_FAILURE(bench.Start());
    const json original = Carried();
    ASSERT_EQ(original.size(), f.keys.size());
    // What the restore gives back: the originals, with the changes an update makes on purpose
    // (a K7A's first calibration loses its "-1" entries on the way).
    const json restored = updatechanges::SettingsAfterUpdate(f.code, original, original);
    if (f.type == kTypeDigitalSensor) {
        ASSERT_EQ(original["sdi12"]["calibration"], "1.0213 -1 0.99871 -1");
        ASSERT_EQ(restored["sdi12"]["calibration"], "1.0213 +0 0.99871 +0");
    }

    {
        InstrumentSession session(&log);
        Connect(session);
        if (session.typeInfo.needsLogin) {
            EXPECT_EQ(DPLogin(&session), 1);
        }
        ASSERT_EQ(DPSaveInfo(&session, settingsPath.c_str()), 1);
        if (f.type == kTypePmf) {
            // Read and saved as it is, and set to 0 only as the loader is about to start.
            EXPECT_EQ(bench.Snapshot().state.settings["sensor"], 3);
            EXPECT_EQ(DPReadyForLoader(&session), 1);
            EXPECT_EQ(bench.Snapshot().state.settings["sensor"], 0);
        }
        EXPECT_NE(ReadWholeFile(settingsPath).find("type=\""), std::string::npos);
        EXPECT_EQ(DPLogout(&session, true), 1);

        ResetToFactory();
        ASSERT_NE(Carried(), original);
        Connect(session);
        ASSERT_EQ(DPRestoreInfo(&session, settingsPath.c_str(), nullptr), 1);
        EXPECT_EQ(Carried(), restored);
        DPLogout(&session, true);
    }

    // The program restarted in between: the settings file alone brings them back, here with a
    // new serial number in place of the old one.
    ResetToFactory();
    {
        InstrumentSession fresh(&log);
        Connect(fresh);
        ASSERT_EQ(DPRestoreInfo(&fresh, settingsPath.c_str(), f.newSerial), 1);
        DPLogout(&fresh, true);
    }
    json expected = restored;
    if (f.type == kTypeDigitalSensor) {
        expected["sdi12"]["serial_number"] = f.newSerial;
    } else if (f.serialReplaced) {
        expected["serial_number"] = f.newSerial;
        if (f.type == kTypePmf) {
            expected["config"] = std::to_string(sim::PelmarConfigFor(f.newSerial));
        }
    }
    EXPECT_EQ(Carried(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Families, SessionSimTest,
    ::testing::Values(
        Family{"HQ", "1.58", kTypeHendle,
               {"name", "serial_number", "contrast", "adc15", "adc30", "calibration"}, "HQ2501001"},
        Family{"PMF", "2.10", kTypePmf,
               {"serial_number", "config", "tadj", "uvals", "equations", "users", "sensor"}, "PMF2501002"},
        Family{"PLIMMOXR", "3.40", kTypeDigitalSensor, {"sdi12"}, "K7A-2501003"},
        Family{"ORLN", "2.02", kTypeOrln,
               {"name", "serial_number", "site", "wake", "padc", "radio_mode", "trait_byte", "rch",
                "rsch", "device_id", "report", "depths", "latitude", "longitude", "time_zone",
                "ports", "adc30", "adc15", "data_parameter", "apn", "apn_user",
                "apn_password", "auth_key", "host", "ip_port"},
               "ORLN2501004", false}),
    [](const ::testing::TestParamInfo<Family>& info) {
        std::string name = std::string(info.param.code) + "_" + info.param.version;
        for (char& c : name)
            if (c == '.') c = '_';
        return name;
    });

TEST(SessionSimChecks, TheReaderAnswersTheChecksOfAnUpdate) {
    SimBench bench("HQ", "1.58");
    LogFile log{bench.File("log.txt").c_str(), LOG_DETAIL, true};
    sim::SimOptions o = bench.Options();
    o.battery = 64;
    ASSERT_NO_FATAL_FAILURE(bench.Start(o));
    SimBench& simulator = bench;
    ASSERT_FALSE(simulator.Snapshot().state.dataRecords.empty());

    InstrumentSession session(&log);
    InstrumentTypeInfo info{};
    ASSERT_EQ(DPConnect(&session, bench.Port().c_str(), 2, 3, &info), 1);
    int32_t percent = 0;
    EXPECT_EQ(DPCheckBattery(&session, &percent), 1);
    EXPECT_EQ(percent, 64);
    std::string revision;
    EXPECT_EQ(GetValueString(&session, "get -hver", 1500, &revision), 1);
    EXPECT_EQ(revision, "C");
    EXPECT_EQ(DPCheckFirmware(&session, info.postInit), 1);
    EXPECT_EQ(DPEraseData(&session), 1);
    EXPECT_TRUE(simulator.Snapshot().state.dataRecords.empty());

    // The clock runs behind until it is set to the computer's local time.
    const auto localNow = [] { return sim::HostLocalSeconds(); };
    EXPECT_GT(std::llabs(simulator.Snapshot().state.ClockNow() - localNow()), 600);
    EXPECT_EQ(DPSetTime(&session), 1);
    EXPECT_LE(std::llabs(simulator.Snapshot().state.ClockNow() - localNow()), 2);
    EXPECT_EQ(DPLogout(&session, true), 1);
}

// An optional setting (the Zorrel's "-sample") that the line loses is unread, not absent: the
// capture says so and names it. One the instrument refuses is simply not there.
TEST(SessionSimCapture, AnOptionalSettingLostOnTheLineIsNotTakenForAbsent) {
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "lost on the line" : "refused");
        SimBench bench("ZQ", "1.50");
        LogFile log{bench.File("log.txt").c_str(), LOG_DETAIL, true};
        if (!lost) bench.Prepare([](sim::InstrumentState& s) { s.settings.erase("sample"); });
        sim::SimOptions o = bench.Options();
        if (lost) {
            o.faults.silenceAt = "get -sample";
            o.faults.silentLines = 12;
        }
        ASSERT_NO_FATAL_FAILURE(bench.Start(o));
        InstrumentSession session(&log);
        session.confirmTransfers = true;
        InstrumentTypeInfo info{};
        ASSERT_EQ(DPConnect(&session, bench.Port().c_str(), 2, 3, &info), 1);
        const int32_t r = DPSaveInfo(&session, bench.File("ZQ.settings.txt").c_str());
        if (lost) {
            EXPECT_LT(r, 0);
            EXPECT_TRUE(session.notCaptured.hasAny(kInstSample));
        } else {
            EXPECT_EQ(r, 1) << ReadWholeFile(bench.File("log.txt"));
            EXPECT_TRUE(session.notCaptured.none());
        }
    }
}

// Before 2.00 an Orlan has no device id, site or position, and cannot take its trait word back.
TEST(SessionSimOldOrlan, CapturesWhatItHasAndSaysWhatCouldNotBeRestored) {
    SimBench bench("ORLN", "1.58");
    LogFile log{bench.File("log.txt").c_str(), LOG_DETAIL, true};
    const std::string settingsPath = bench.File("Hendle.settings.txt");
    bench.Start();
    const json original = bench.Snapshot().state.settings;

    InstrumentSession session(&log);
    InstrumentTypeInfo info{};
    ASSERT_EQ(DPConnect(&session, bench.Port().c_str(), 2, 3, &info), 1);
    // Settings this firmware cannot have are no failure of the capture.
    EXPECT_EQ(DPSaveInfo(&session, settingsPath.c_str()), 1);
    EXPECT_EQ(session.fileMask & (kSetDeviceId | kSetSite | kSetLatitude), SnapshotMask{});
    DPLogout(&session, true);

    ASSERT_NO_FATAL_FAILURE(bench.ResetSettingsToFactory());
    ASSERT_NO_FATAL_FAILURE(bench.Start());

    ASSERT_EQ(DPConnect(&session, bench.Port().c_str(), 2, 3, &info), 1);
    EXPECT_EQ(DPRestoreInfo(&session, settingsPath.c_str(), nullptr), -35);
    const json now = bench.Snapshot().state.settings;
    // The trait word, and with it the radio's and the modem's parameters, did not come back.
    for (const char* key : {"name", "serial_number", "wake", "padc", "radio_mode", "ports", "adc30",
                            "adc15", "data_parameter"})
        EXPECT_EQ(now[key], original[key]) << key;
    EXPECT_TRUE(ReadWholeFile(bench.File("log.txt")).find("TraitCommand failed with error -12 (") !=
                std::string::npos);
}

}  // namespace

// Capturing, restoring and erasing the simulated data loggers the way the session does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "protocol/CommandStatus.h"
#include "protocol/Connection.h"
#include "protocol/DeviceLink.h"
#include "protocol/SettingCommands.h"
#include "protocol/SignOn.h"
#include "protocol/Snapshot.h"
#include "sim/Simulator.h"
#include "tests/protocol/SettingsRig.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"

namespace {

// What the session asks of a logger.
constexpr SnapshotMask kLoggerMask{0x7FFEFFF};
// Every setting there is.
constexpr SnapshotMask kEverySetting{0x0FFFFFFF};

// The simulated logger on its bench and the host's end of the line, logging to the bench.
struct Bench : SimBench {
    // log is declared before link, so it is built first and its address is valid when link's
    // initializer takes it.
    LogFile log{File("log.txt").c_str(), LOG_TRACE, true};
    DeviceLink link{&log};

    // The same tries count is used for direct and radio links; faults and the radio flag go into
    // the simulator options before Start.
    Bench(const char* family, const char* version, uint32_t tries = 3,
          const sim::FaultOptions& faults = {}, bool radio = false)
        : SimBench(family, version) {
        sim::SimOptions o = Options();
        o.faults = faults;
        o.radioLink = radio;
        Start(o);
        LinkOptions options;
        options.triesDirect = tries;
        options.triesRadio = tries;
        EXPECT_EQ(DeviceOptions(&link, &options, SettingMode::Set), 1);
    }

    // Index 6 is the one the sign-on tests show switching a direct link to 115200.
    int32_t Connect(uint8_t kind = kLinkDirect) {
        ConnectRequest request;
        request.portName = Port();
        request.linkKind = kind;
        request.baudIndex = 6;
        return ConnectDevice(&link, &request);
    }

    // The instrument's information memory erased while the host is away: every setting back to
    // its factory value.
    void FactoryReset() {
        // The order matters: the host disconnects first, the simulator's settings are reset and it
        // is restarted, and only then does the host reconnect, so the session sees factory values.
        ASSERT_EQ(DisconnectDevice(&link, false), 1);
        ASSERT_NO_FATAL_FAILURE(ResetSettingsToFactory());
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_EQ(Connect(), 1);
    }

    // The simulator's own record of its settings serves as the ground truth every snapshot is
    // compared against.
    nlohmann::json Settings() const { return State().settings; }
    std::string Log() const { return ReadWholeFile(File("log.txt")); }
};

TEST(SimulatedLogger, FullReadGetsEverySettingTheCapabilitiesAllow) {
    Bench bench("ORLN", "2.02");
    ASSERT_EQ(bench.Connect(), 1);
    DeviceInfo snapshot{};
    SnapshotMask mask = kEverySetting;
    EXPECT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Get), 1) << bench.Log();
    // The mask is in and out: it comes back unchanged, and presentMask marks every field as
    // filled.
    EXPECT_EQ(mask, kEverySetting);
    EXPECT_EQ(snapshot.presentMask, kEverySetting);

    const nlohmann::json s = bench.Settings();
    EXPECT_EQ(snapshot.deviceName, s["name"].get<std::string>());
    EXPECT_EQ(snapshot.serialNumber, s["serial_number"].get<std::string>());
    EXPECT_EQ(snapshot.deviceId, s["device_id"].get<std::string>());
    EXPECT_EQ(snapshot.siteName, s["site"].get<std::string>());
    EXPECT_EQ(snapshot.buildText, s["build"].get<std::string>());
    EXPECT_EQ(snapshot.apn, s["apn"].get<std::string>());
    EXPECT_EQ(snapshot.apnUser, s["apn_user"].get<std::string>());
    EXPECT_EQ(snapshot.apnPassword, s["apn_password"].get<std::string>());
    EXPECT_EQ(snapshot.authKey, s["auth_key"].get<std::string>());
    EXPECT_EQ(snapshot.hostName, s["host"].get<std::string>());
    EXPECT_EQ(snapshot.ipPort, s["ip_port"].get<int>());
    EXPECT_EQ(snapshot.latitude, s["latitude"].get<double>());
    EXPECT_EQ(snapshot.longitude, s["longitude"].get<double>());
    EXPECT_EQ(snapshot.timeZone, s["time_zone"].get<int>());
    EXPECT_EQ(snapshot.reportMode, s["report"].get<int>());
    EXPECT_EQ(snapshot.measurementInterval, s["wake"].get<int>());
    EXPECT_EQ(snapshot.padc, s["padc"].get<int>());
    EXPECT_EQ(snapshot.dataParameter, s["data_parameter"].get<int>());
    EXPECT_EQ(snapshot.radioMode, s["radio_mode"].get<int>());
    EXPECT_EQ(snapshot.radioChannel, s["rch"].get<int>());
    EXPECT_EQ(snapshot.radioSubchannel, s["rsch"].get<int>());
    EXPECT_EQ(snapshot.radioVersion, s["rver"].get<std::string>());
    // The trait word is 0x4000 ORed with the 8-bit complement of trait_byte, so a trait_byte of
    // 0x0F reads as 0x4000 | 0xF0 = 0x40F0.
    EXPECT_EQ(snapshot.traits, 0x4000u | (255u - s["trait_byte"].get<unsigned>()));
    // adc30 and adc15 interleave the A and B values: entry 2 reads elements 4 and 5.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(snapshot.depths[i], s["depths"][i].get<int>());
        EXPECT_EQ(snapshot.ports[i], s["ports"][i].get<int>());
        EXPECT_EQ(snapshot.adc30A[i], s["adc30"][2 * i].get<int>());
        EXPECT_EQ(snapshot.adc30B[i], s["adc30"][2 * i + 1].get<int>());
        EXPECT_EQ(snapshot.adc15A[i], s["adc15"][2 * i].get<int>());
        EXPECT_EQ(snapshot.adc15B[i], s["adc15"][2 * i + 1].get<int>());
    }
}

TEST(SimulatedLogger, RestoreAfterAFactoryResetBringsBackEverySetting) {
    Bench bench("ORLN", "2.02");
    ASSERT_EQ(bench.Connect(), 1);
    DeviceInfo snapshot{};
    SnapshotMask mask = kEverySetting;
    ASSERT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Get), 1);
    const nlohmann::json original = bench.Settings();

    bench.FactoryReset();
    ASSERT_NE(bench.Settings(), original);
    EXPECT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Set), 1) << bench.Log();
    // Identity and radio version drop out of the returned mask on a Set, yet the settings below
    // still equal the originals.
    EXPECT_EQ(mask, kEverySetting & ~(kSetIdentity | kSetRadioVersion));
    EXPECT_EQ(bench.Settings(), original);
}

// Before 2.00 an Orlan cannot write its trait word: the write is refused, and the instrument has
// kept it through the erase where its firmware cannot reach it.
TEST(SimulatedLogger, BeforeVersion200TheTraitWordCannotBeWrittenAndIsKept) {
    Bench bench("ORLN", "1.99");
    ASSERT_EQ(bench.Connect(), 1);
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetName | kSetSerialNumber | kSetInterval | kSetTraits;
    ASSERT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Get), 1);
    const nlohmann::json original = bench.Settings();

    bench.FactoryReset();
    mask = kSetName | kSetSerialNumber | kSetInterval | kSetTraits;
    // The refused trait write clears kSetTraits from the mask and turns the result into
    // kPartlyDone while the other three settings are written.
    EXPECT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Set), status::command::kPartlyDone);
    EXPECT_EQ(mask, kSetName | kSetSerialNumber | kSetInterval);
    const nlohmann::json now = bench.Settings();
    EXPECT_EQ(now["name"], original["name"]);
    EXPECT_EQ(now["serial_number"], original["serial_number"]);
    EXPECT_EQ(now["wake"], original["wake"]);
    EXPECT_EQ(now["trait_byte"], original["trait_byte"]);
    // The refusal is logged by TraitCommand as error -12.
    EXPECT_NE(bench.Log().find("TraitCommand failed with error -12 ("), std::string::npos);
}

// One silent line at "get -site" with a single try forces the capture to reconnect partway; the
// full mask and the site name still come back.
TEST(SimulatedLogger, SilenceMidCaptureIsBridgedByLoggingInAgain) {
    sim::FaultOptions faults;
    faults.silenceAt = "get -site";
    faults.silentLines = 1;
    Bench bench("ORLN", "2.02", 1, faults);
    ASSERT_EQ(bench.Connect(), 1);
    DeviceInfo snapshot{};
    SnapshotMask mask = kLoggerMask;
    EXPECT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Get), 1);
    EXPECT_EQ(mask, kLoggerMask);
    EXPECT_EQ(snapshot.siteName, "Lower Weir North") << bench.Log();
    EXPECT_NE(bench.Log().find(" - ******: DeviceSettings re-connected to device"), std::string::npos);
}

TEST(SimulatedLogger, ClockIsSetAndReadBack) {
    ScopedTimeZone zone(kUtcPlusOne);
    Bench bench("ORLN", "2.02");
    ASSERT_EQ(bench.Connect(), 1);
    int32_t set = 0;
    ASSERT_EQ(DeviceTime(&bench.link, &set, SettingMode::Set), 1);
    // The expected clock is host time plus 3600 s for the UTC+1 zone, minus the 2000 epoch, so the
    // device is set in local seconds counted from 2000; a 2 s tolerance covers the exchange.
    const int64_t expected = DSSystemTime() + 3600 - kUnixTimeOf2000;
    EXPECT_LE(std::llabs(set - expected), 2);
    EXPECT_LE(std::llabs(bench.Snapshot().state.ClockNow() - set), 2);
    int32_t read = 0;
    ASSERT_EQ(DeviceTime(&bench.link, &read, SettingMode::Get), 1);
    EXPECT_LE(std::abs(read - set), 2);

    set = 510476889;  // 2016-03-05 07:08:09
    ASSERT_EQ(DeviceTime(&bench.link, &set, SettingMode::Set), 1);
    ASSERT_EQ(DeviceTime(&bench.link, &read, SettingMode::Get), 1);
    EXPECT_LE(std::abs(read - set), 2);
}

TEST(SimulatedLogger, EraseEmptiesTheDataOfTheRightInstrumentOnly) {
    Bench bench("ORLN", "2.02");
    ASSERT_EQ(bench.Connect(), 1);
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetName;
    ASSERT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Get), 1);
    ASSERT_FALSE(bench.Snapshot().state.dataRecords.empty());

    bench.link.info.deviceName = "OTHER01";
    // The erase checks the link's device name against the instrument: a mismatch gives
    // kWrongInstrument and leaves the records in place.
    EXPECT_EQ(EraseData(&bench.link), status::command::kWrongInstrument);
    EXPECT_FALSE(bench.Snapshot().state.dataRecords.empty());

    bench.link.info.deviceName = snapshot.deviceName;
    EXPECT_EQ(EraseData(&bench.link), 1);
    EXPECT_TRUE(bench.Snapshot().state.dataRecords.empty());
}

TEST(SimulatedLogger, OldestOrloThroughShowTimeAndItsRadioModule) {
    Bench bench("ORL", "1.58");
    ASSERT_EQ(bench.Connect(), 1);
    // This oldest version gives okStyle 0.
    ASSERT_EQ(bench.link.info.okStyle, 0);
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetName | kSetInterval | kSetRadioMode;
    EXPECT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Get), 1);
    EXPECT_EQ(snapshot.deviceName, "ORL-SIM7");
    EXPECT_EQ(snapshot.measurementInterval, 900);

    // The radio module is reached through "term" and its own command mode.
    int32_t channel = -1, subchannel = -1;
    // The radio word is passed in and read back unchanged. The subchannel 0x1A2B is 6699 in
    // decimal, the figure the radio log line uses.
    uint32_t radio = 0xC00;
    EXPECT_EQ(MSRadioCommand(&bench.link, &channel, &subchannel, nullptr, SettingMode::Get, &radio), 1);
    EXPECT_EQ(radio, 0xC00u);
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(subchannel, 0x1A2B);
    channel = 3;
    radio = 0x400;
    // Only the channel is set here, with 0x400 as the radio word; the simulator's rch then reads
    // 3.
    EXPECT_EQ(MSRadioCommand(&bench.link, &channel, nullptr, nullptr, SettingMode::Set, &radio), 1);
    EXPECT_EQ(bench.Settings()["rch"], 3);

    int32_t seconds = 0;
    EXPECT_EQ(DeviceTime(&bench.link, &seconds, SettingMode::Get), 1);
    EXPECT_LE(std::llabs(bench.Snapshot().state.ClockNow() - seconds), 2);
    EXPECT_EQ(EraseData(&bench.link), 1);
    EXPECT_TRUE(bench.Snapshot().state.dataRecords.empty());
}

TEST(SimulatedLogger, OverTheRadioTheModuleIsAskedInItsCommandMode) {
    Bench bench("ORLN", "2.02", 2, {}, true);
    ASSERT_EQ(bench.Connect(kLinkRadio), 1);
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetRadio;
    EXPECT_EQ(DeviceSettings(&bench.link, &snapshot, &mask, SettingMode::Get), 1) << bench.Log();
    // A radio request comes back as identity, traits, channel and subchannel only, and the radio
    // version stays empty.
    EXPECT_EQ(mask, kSetIdentity | kSetTraits | kSetRadioChannel | kSetRadioSubchannel);
    EXPECT_EQ(snapshot.radioChannel, 5);
    EXPECT_EQ(snapshot.radioSubchannel, 0x1A2B);
    EXPECT_STREQ(snapshot.radioVersion, "");
    EXPECT_NE(bench.Log().find("MSRadioCommand asked the Kx4 and found the RCH is 5 and RSCH is 6699"),
              std::string::npos);
    // Still talking to the instrument afterwards.
    std::string name;
    // A normal command still works after the radio query, so the module's command mode was left
    // behind.
    EXPECT_EQ(NameCommand(&bench.link, &name, SettingMode::Get), 1);
    EXPECT_EQ(name, "ORLNSIM7");
}

}  // namespace

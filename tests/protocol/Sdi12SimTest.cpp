// The SDI-12 link against the simulated digital-sensor reader: what is read from a sensor before
// an update is written back to it after the update has reset it to factory values.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/LogFile.h"
#include "platform/SerialPort.h"
#include "protocol/DeviceLink.h"
#include "protocol/Sdi12Link.h"
#include "sim/Sdi12Sensor.h"
#include "sim/Simulator.h"
#include "tests/support/SimBench.h"

namespace {

constexpr const char* kCal2 = "1 1.40211 2.01377 2.53316 2.9871";
constexpr const char* kK7Cal = "1.0213 +0 0.99871 +0";
constexpr const char* kPlainCal = "1.013 0.0021 -0.0004 25.0";
constexpr const char* kOldForm = "0.5 100 300 0 10 20 0 0 7.5";

struct RoundTrip {
    int type;
    int version;
    const char* calibration;   // what the sensor holds after the restore
    const char* calibration2;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.type << " v" << c.version; }

class Sdi12SimTest : public ::testing::TestWithParam<RoundTrip> {
protected:
    // The reader with the sensor of this case behind it.
    sim::SimOptions Options() const {
        sim::SimOptions o = bench.Options();
        o.sensorType = GetParam().type;
        o.sensorVersion = GetParam().version;
        return o;
    }
    sim::Sdi12Sensor Sensor() { return sim::Sdi12Sensor::FromSettings(bench.Snapshot().state.settings); }

    SimBench bench{"PLIMMOXR", "3.40"};
    LogFile log{bench.File("log.txt").c_str(), LOG_DETAIL, true};
};

TEST_P(Sdi12SimTest, InfoReadBeforeAndWrittenAfterAFactoryReset) {
    const RoundTrip& c = GetParam();
    DeviceLink link(&log);
    Sdi12Link sdi(&log, &link);

    ASSERT_NO_FATAL_FAILURE(bench.Start(Options()));
    const sim::Sdi12Sensor before = Sensor();
    ASSERT_EQ(DSOpen(&link, bench.Port().c_str(), 9600), 1);
    EXPECT_EQ(SDIGetSensorInfo(&sdi), 1);
    DSClose(&link);
    EXPECT_EQ(sdi.address, '3');
    EXPECT_EQ(sdi.sensorType, c.type);
    EXPECT_EQ(sdi.sensorVersion, static_cast<uint32_t>(c.version));
    EXPECT_EQ(std::string(sdi.serialNumber), before.serialNumber);

    // What the information-memory erase of an update does to the reader's settings.
    ASSERT_NO_FATAL_FAILURE(bench.ResetSettingsToFactory());
    ASSERT_NO_FATAL_FAILURE(bench.Start(Options()));
    sim::Sdi12Sensor factory = Sensor();
    ASSERT_EQ(factory.address, '0');
    ASSERT_EQ(factory.serialNumber, "");

    ASSERT_EQ(DSOpen(&link, bench.Port().c_str(), 9600), 1);
    EXPECT_EQ(SDISetSensorInfo(&sdi), 1);
    DSClose(&link);

    sim::Sdi12Sensor after = Sensor();
    EXPECT_EQ(after.address, '3');
    EXPECT_EQ(after.serialNumber, before.serialNumber);
    EXPECT_EQ(after.calibration, c.calibration);
    EXPECT_EQ(after.calibration2, c.calibration2);
}

INSTANTIATE_TEST_SUITE_P(
    RuledTypes, Sdi12SimTest,
    ::testing::Values(
        RoundTrip{94, 300, "", ""},                       // TQ-2: no calibration at all
        RoundTrip{122, 350, kK7Cal, kCal2},               // K7A
        RoundTrip{120, 360, kK7Cal, kCal2},               // K7B
        RoundTrip{107, 400, kK7Cal, kCal2},               // K12B
        RoundTrip{121, 330, kPlainCal, kCal2},            // WRT-1
        RoundTrip{108, 330, kPlainCal, kCal2},            // WRT-4: second one read, not written: kept
        RoundTrip{119, 353, kPlainCal, kCal2},            // HV6
        RoundTrip{117, 310,                               // Z9 before 3.40: converted
                  "0.500 -5.000000e+02 5.000000e+00 0.000000e+00 15.0 7.5", ""},
        RoundTrip{116, 345, kOldForm, ""}),               // NLF from 3.40 on: as read
    [](const ::testing::TestParamInfo<RoundTrip>& info) {
        return "type" + std::to_string(info.param.type);
    });

}  // namespace

// The SDI-12 sensor behind the simulated digital-sensor reader: its answers, the reader's
// pass-through, and the facts it loses when the reader's firmware is updated.
#include "sim/Sdi12Sensor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/InstrumentTypes.h"
#include "firmware/Generator.h"
#include "sim/Application.h"
#include "sim/Simulator.h"
#include "sim/State.h"
#include "tests/sim/PtyClient.h"
#include "tests/support/TempDir.h"

namespace {

using sim::Sdi12Sensor;

// One command to the fresh sensor and its expected answer; std::nullopt stands for silence, as
// when the command is addressed elsewhere or cannot be read.
struct AnswerCase {
    const char* command;
    std::optional<std::string> answer;
};

// Lets gtest print a failing case by its command alone rather than by the struct's raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.command; }

class Sdi12SensorAnswers : public ::testing::TestWithParam<AnswerCase> {};

// Every case starts from the same sensor built by Initial(122, 356): type 122, version 356,
// answering as address 3. `changed` starts true, so the check below shows that Answer sets it on
// every call and does not merely OR into it.
TEST_P(Sdi12SensorAnswers, K7AAtAddressThree) {
    Sdi12Sensor sensor = Sdi12Sensor::Initial(122, 356);
    bool changed = true;
    EXPECT_EQ(sensor.Answer(GetParam().command, &changed), GetParam().answer);
    EXPECT_FALSE(changed);
}

// Both the wildcard "?" and the sensor's own address "3" reach it, and "0!" does not. The
// identification answer ends with the version 356. "?X4" lacks its closing "!", so it gets no
// answer.
INSTANTIATE_TEST_SUITE_P(
    Reads, Sdi12SensorAnswers,
    ::testing::Values(AnswerCase{"?!", "3"}, AnswerCase{"3!", "3"},
                      AnswerCase{"0!", std::nullopt},  // another sensor's address
                      AnswerCase{"?I!", "313VELMORA K7A   356"}, AnswerCase{"?X8!", "3z"},
                      AnswerCase{"?X#!", "3 K7A-240713"},
                      AnswerCase{"?X4!", "3 1.0213 -1 0.99871 -1"},
                      AnswerCase{"?Xa!", "3 1 1.40211 2.01377 2.53316 2.9871"},
                      AnswerCase{"?A5!", std::nullopt},  // no address change by wildcard
                      AnswerCase{"?X9!", std::nullopt}, AnswerCase{"?X4", std::nullopt}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
        // Cases are named by index because their commands hold '?' and '!', which cannot appear in
        // a gtest name.
        return "case" + std::to_string(info.index);
    });

// Each extended write ("?X#…", "?X5…", "?Xb…") answers "<address>OK" and sets `changed`. Its value
// is read back through "?X#", "?X4" and "?Xa" respectively.
TEST(Sdi12Sensor, WritesAreConfirmedAndKept) {
    Sdi12Sensor sensor = Sdi12Sensor::Initial(119, 353);
    bool changed = false;
    EXPECT_EQ(sensor.Answer("?X#HV6-9!", &changed), "3OK");
    EXPECT_TRUE(changed);
    EXPECT_EQ(sensor.Answer("?X51 2 3!", &changed), "3OK");
    EXPECT_EQ(sensor.Answer("?Xb4 5 6!", &changed), "3OK");
    // An address change sent to the sensor's own address answers with the new address. Every later
    // answer starts with it, as the three reads below show.
    EXPECT_EQ(sensor.Answer("3A7!", &changed), "7");
    EXPECT_EQ(sensor.address, '7');
    EXPECT_EQ(sensor.Answer("?X#!", &changed), "7 HV6-9");
    EXPECT_EQ(sensor.Answer("?X4!", &changed), "7 1 2 3");
    EXPECT_EQ(sensor.Answer("?Xa!", &changed), "7 4 5 6");
    // Only the last call decides `changed`, and that call was a read, so the earlier writes leave
    // no trace here.
    EXPECT_FALSE(changed);

    // Round trip through the state file's form.
    Sdi12Sensor copy = Sdi12Sensor::FromJson(sensor.ToJson());
    // Comparing the two JSON forms shows that FromJson followed by ToJson keeps every field the
    // sensor has.
    EXPECT_EQ(copy.ToJson(), sensor.ToJson());
}

// A type-94 sensor refuses a write to "?X5" with "<address>ERROR" and leaves `changed` false. Its
// type is answered as the character "^" by default, and as " 94" in decimal once numericType is
// set.
TEST(Sdi12Sensor, RainGaugeRefusesCalibrationAndTypesMayBeNumbers) {
    Sdi12Sensor gauge = Sdi12Sensor::Initial(94, 300);
    bool changed = false;
    EXPECT_EQ(gauge.Answer("?X51 2!", &changed), "3ERROR");
    EXPECT_FALSE(changed);
    EXPECT_EQ(gauge.Answer("?X8!", &changed), "3^");
    gauge.numericType = true;
    EXPECT_EQ(gauge.Answer("?X8!", &changed), "3 94");
}

// Factory keeps only the type and the version. The address goes back to '0', the serial number is
// emptied, and both calibrations differ from those that Initial gave.
TEST(Sdi12Sensor, FactoryKeepsTypeAndVersionOnly) {
    Sdi12Sensor sensor = Sdi12Sensor::Initial(121, 330);
    Sdi12Sensor factory = sensor.Factory();
    EXPECT_EQ(factory.type, 121);
    EXPECT_EQ(factory.version, 330);
    EXPECT_EQ(factory.address, '0');
    EXPECT_EQ(factory.serialNumber, "");
    EXPECT_NE(factory.calibration, sensor.calibration);
    EXPECT_NE(factory.calibration2, sensor.calibration2);
}

// The reader application is built from its type's profile, with its settings made by
// profile.initialSettings, and is fed bytes directly without a simulator or port.
TEST(Sdi12Sensor, ReaderPassesSdi12CommandsOnAndKeepsItsCommandLine) {
    sim::AppProfile profile = sim::MakeProfile(kTypeDigitalSensor);
    sim::InstrumentState state;
    state.typeIndex = kTypeDigitalSensor;
    state.identity = "PLIMMOXR 3.40";
    state.settings = profile.initialSettings(state);
    sim::Application app(profile);

    // Sends the bytes one at a time, joins every reply, and reports whether any byte changed the
    // state.
    auto feed = [&](const std::string& bytes) {
        std::string replies;
        bool changed = false;
        for (char c : bytes) {
            sim::Application::Output out = app.Receive(static_cast<uint8_t>(c), state);
            replies += out.reply;
            changed = changed || out.changed;
        }
        return std::make_pair(replies, changed);
    };
    // A lone "|" answers nothing and changes nothing.
    EXPECT_EQ(feed("|"), std::make_pair(std::string(), false));
    // An SDI-12 answer passes through unchanged, with "\r" appended by the reader.
    EXPECT_EQ(feed("?X#!"), std::make_pair(std::string("3 K7A-240713\r"), false));
    // A break drops half a command.
    EXPECT_EQ(feed("?X#|?X#NEW!"), std::make_pair(std::string("3OK\r"), true));
    // The write lands in the reader's settings under sim::kSdi12Key, where FromSettings later
    // finds it.
    EXPECT_EQ(state.settings[sim::kSdi12Key]["serial_number"], "NEW");
    EXPECT_EQ(feed("0!"), std::make_pair(std::string(), false));
    // The reader's own commands still answer in its "\r<text>\r>" shape after the SDI-12 traffic.
    EXPECT_EQ(feed("get -ver\r"), std::make_pair(std::string("\rPLIMMOXR 3.40\r>"), false));
}

// Runs a whole simulator on a pseudo-terminal with sensor type 121 and version 330. The reader is
// updated to "3.41" through the loader. Afterwards the sensor answers at address 0 with an empty
// serial number and default calibrations, while its type and version stay in the settings.
TEST(Sdi12Sensor, ReaderFirmwareUpdateLosesTheSensorsFacts) {
    TempDir dir;
    sim::SimOptions options;
    options.portPath = dir.file("port");
    options.statePath = dir.file("state.json");
    options.family = "PLIMMOXR";
    options.version = "3.40";
    options.sensorType = 121;
    options.sensorVersion = 330;
    sim::Simulator simulator(options);
    // Start returns 1 on success.
    ASSERT_EQ(simulator.Start(), 1);
    PtyClient client(simulator.Path());
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Exchange("?X#!", '\r'), "3 WRT-1-240713\r");
    EXPECT_EQ(client.Exchange("?I!", '\r'), "313VELMORA WRT-1 330\r");

    const InstrumentTypeRow* row = InstrumentTypeRowAt(kTypeDigitalSensor);
    ASSERT_NE(row, nullptr);
    // The loader is opened at the rate that the digital-sensor type's table row gives.
    ASSERT_TRUE(OpenLoaderConversation(client, row->loader.bslBaud));
    LoaderDriver host{client};
    fwgen::MemoryImage image = fwgen::MakeFamilyImage(kTypeDigitalSensor, "3.41");
    // The update's order: erase the information memory, erase the main flash, send the compact
    // image, then the vectors.
    ASSERT_TRUE(host.EraseInfo(0x1000, 3, 64));
    ASSERT_TRUE(host.EraseFlash(0x8000, 63999));
    ASSERT_TRUE(host.SendCompact(fwgen::ToCompactText(image)));
    ASSERT_TRUE(host.SendVectors(image));

    // Back at 9600 for the new firmware's commands.
    client.SetRate(9600);
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rPLIMMOXR 3.41\r>");
    // "0\r" shows the address back at '0'. "?X#!" answers the address alone, so the serial number
    // is empty.
    EXPECT_EQ(client.Exchange("?!", '\r'), "0\r");
    EXPECT_EQ(client.Exchange("?X#!", '\r'), "0\r");
    EXPECT_EQ(client.Exchange("?X4!", '\r'), "0 1 0 0 0\r");
    EXPECT_EQ(client.Exchange("?Xa!", '\r'), "0 1 1 1 1 1\r");
    // Reads the sensor out of the settings as the simulator holds them now.
    Sdi12Sensor kept = Sdi12Sensor::FromSettings(simulator.Snapshot().state.settings);
    EXPECT_EQ(kept.type, 121);
    EXPECT_EQ(kept.version, 330);

    // The sensor survives a restart of the simulator as it was left.
    simulator.Stop();
    // A second simulator on the same options loads the state file that the first one left.
    sim::Simulator again(options);
    ASSERT_EQ(again.Start(), 1);
    EXPECT_EQ(Sdi12Sensor::FromSettings(again.Snapshot().state.settings).ToJson(), kept.ToJson());
}

}  // namespace

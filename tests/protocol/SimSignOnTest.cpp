// Connecting to the simulated instrument of each family the way the session does.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/Connection.h"
#include "protocol/DeviceCommand.h"
#include "protocol/DeviceLink.h"
#include "protocol/Identification.h"
#include "protocol/SignOn.h"
#include "sim/Simulator.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"

namespace {

// The simulated instrument on its bench and the host's end of the line, logging to the bench.
struct Bench : SimBench {
    LogFile log{File("log.txt").c_str(), LOG_TRACE, true};
    DeviceLink link{&log};

    Bench(const char* family, const char* version, bool radio = false) : SimBench(family, version) {
        sim::SimOptions o = Options();
        o.radioLink = radio;
        Start(o);
        LinkOptions options;
        options.triesRadio = 2;
        EXPECT_EQ(DeviceOptions(&link, &options, SettingMode::Set), 1);
    }

    ConnectRequest Request(uint8_t baudIndex, uint8_t kind = kLinkDirect) const {
        ConnectRequest r;
        r.portName = Port();
        r.linkKind = kind;
        r.baudIndex = baudIndex;
        return r;
    }

    bool Logged(const std::string& text) const {
        return ReadWholeFile(File("log.txt")).find(text) != std::string::npos;
    }
};

struct ProfileCase {
    const char* family;
    const char* version;
    int deviceFamily;
    const char* typeName;
    int32_t versionNumber;
    uint32_t fastRate;  // the rate both ends run at after asking for index 6; 9600 when it cannot
};

inline void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.family; }

class ConnectToEachProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ConnectToEachProfile, IdentifiesSwitchesRateAndReturnsToRest) {
    const ProfileCase& c = GetParam();
    Bench bench(c.family, c.version);
    ConnectRequest request = bench.Request(6);
    ASSERT_EQ(ConnectDevice(&bench.link, &request), 1);
    EXPECT_EQ(bench.link.info.deviceFamily, c.deviceFamily);
    EXPECT_STREQ(bench.link.info.typeName, c.typeName);
    EXPECT_EQ(bench.link.info.versionNumber, c.versionNumber);
    EXPECT_EQ(request.baudIndex, c.fastRate == 9600 ? 2 : 6);
    EXPECT_EQ(bench.link.baud, c.fastRate);
    EXPECT_EQ(bench.Snapshot().lineRate, c.fastRate);

    // Still talking at the new rate.
    char reply[32];
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    const char* probe = bench.link.info.okStyle ? "get -ver\r" : "show\r";
    EXPECT_GT(DeviceCommand(&bench.link, probe, '>', 1500, reply, &length, &elapsed), 0);

    EXPECT_EQ(DisconnectDevice(&bench.link, false), 1);
    EXPECT_EQ(bench.Snapshot().lineRate, 9600u);
    EXPECT_EQ(bench.link.port, -1);
    EXPECT_EQ(bench.link.connectParams.linkKind, kLinkNone);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ConnectToEachProfile,
                         ::testing::Values(ProfileCase{"HQ", "1.58", 10, "Hendle", 158, 115200},
                                           ProfileCase{"ORLN", "2.02", 3, "Orlan", 202, 115200},
                                           ProfileCase{"PMF", "3.10", 0, "Unknown", 310, 115200},
                                           ProfileCase{"ORL", "1.21", 2, "Orlo", 0, 9600}),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.family; });

TEST(ConnectToSimulator, OldestOrloIsReadThroughShow) {
    Bench bench("ORL", "1.21");
    ConnectRequest request = bench.Request(6);
    ASSERT_EQ(ConnectDevice(&bench.link, &request), 1);
    EXPECT_EQ(bench.link.info.okStyle, 0);
    EXPECT_EQ(bench.link.info.capMask, 0x331Cu);
    EXPECT_EQ(bench.link.baud, 9600u);
    EXPECT_EQ(VerCommand(&bench.link, 0), 1);
    EXPECT_EQ(bench.link.info.deviceName, "ORL-SIM7");
    EXPECT_STREQ(bench.link.info.versionText, "1.21");
    EXPECT_EQ(bench.link.info.versionNumber, 121);
    EXPECT_EQ(bench.link.info.measurementInterval, 900);
    EXPECT_EQ(bench.link.deviceCounter, 3);
    EXPECT_TRUE(bench.Logged("VerCommand found Orlo with old firmware ("));
    EXPECT_TRUE(bench.Logged("ParseShowCommand found ORL-SIM7:1.21:0:900:3 ("));
}

TEST(ConnectToSimulator, WaitingLoaderGives81AndAnActiveOne80) {
    Bench bench("HQ", "1.58");
    ConnectRequest request = bench.Request(2);
    ASSERT_EQ(ConnectDevice(&bench.link, &request), 1);
    char reply[32];
    uint32_t length = sizeof reply;
    int32_t elapsed = 0;
    ASSERT_EQ(DeviceCommand(&bench.link, "boot REMM\r", '>', 1500, reply, &length, &elapsed), 5);
    ASSERT_EQ(DisconnectDevice(&bench.link, false), 1);

    request = bench.Request(2);
    EXPECT_EQ(ConnectDevice(&bench.link, &request), status::command::kLoaderWaiting);
    EXPECT_EQ(bench.link.port, -1);

    // A host that opened a conversation with the loader and went away leaves it active.
    ASSERT_EQ(DSOpen(&bench.link, bench.Port().c_str(), 9600), 1);
    uint32_t written = 0;
    DSFlush(&bench.link, FlushMode::AllInput);
    DSWrite(&bench.link, "P", 1, &written);
    ASSERT_EQ(DSWait(&bench.link, 1000, '#'), '#');
    ASSERT_EQ(DSClose(&bench.link), 1);
    request = bench.Request(2);
    EXPECT_EQ(ConnectDevice(&bench.link, &request), status::command::kLoaderActive);
}

TEST(ConnectToSimulator, RadioInstrumentIsQueriedLoggedInAndLoggedOut) {
    Bench bench("HQ", "1.58", true);
    ConnectRequest request = bench.Request(6, kLinkRadio);
    ASSERT_EQ(ConnectDevice(&bench.link, &request), 1);
    EXPECT_STREQ(request.user, "HQ-SIM7");
    EXPECT_EQ(bench.link.info.deviceName, "HQ-SIM7");
    EXPECT_EQ(request.baudIndex, 2);
    EXPECT_EQ(bench.link.tries, 2u);
    // The first round hears the answer to its own "logout"; the next one meets a sleeping radio.
    EXPECT_EQ(DisconnectDevice(&bench.link, false), 1);
    EXPECT_TRUE(bench.Logged("DisconnectDevice successful"));
    EXPECT_EQ(bench.link.port, -1);
}

// A sleeping radio instrument hears nothing but the wake train: the first query goes unanswered,
// 909 carriage returns 55 ms apart (about 50 s on the line) wake it, and the query and login after
// them get in.
TEST(ConnectToSimulator, RadioWakesASleepingInstrument) {
    Bench bench("HQ", "1.58", true);
    ConnectRequest request = bench.Request(6, kLinkRadio);
    ASSERT_EQ(ConnectDevice(&bench.link, &request), 1);
    ASSERT_EQ(DisconnectDevice(&bench.link, false), 1);  // the radio sleeps from its logout on

    bench.link.tries = 1;
    bench.link.options.triesRadio = 1;
    ASSERT_EQ(DSOpen(&bench.link, bench.Port().c_str(), 9600), 1);
    bench.link.connectParams.linkKind = kLinkRadio;
    bench.link.connectParams.portName = bench.Port();
    const uint64_t start = bench.Virtual()->NowMs();
    const int commandsBefore = bench.Snapshot().commands;
    char name[9] = {};
    int8_t index = 2;
    EXPECT_EQ(DeviceLogin(&bench.link, name, "", &index), 1);
    EXPECT_EQ(bench.link.info.deviceName, "HQ-SIM7");
    EXPECT_TRUE(bench.Logged("QueryCommand didn't get any answers after 1 tries ("));
    EXPECT_TRUE(bench.Logged("SendWake sent 909 packets"));
    // The query (a carriage return of its own first), the train, the query again and the login.
    EXPECT_EQ(bench.Snapshot().commands - commandsBefore, 2 + 909 + 2 + 1);
    const uint64_t took = bench.Virtual()->NowMs() - start;
    EXPECT_GE(took, 909u * 55u);
    EXPECT_LT(took, 909u * 55u + 10000u);
}

}  // namespace

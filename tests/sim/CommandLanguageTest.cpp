// The sign-on part of the simulated firmware's command language, byte for byte.
#include <gtest/gtest.h>

#include "sim/Simulator.h"
#include "tests/sim/PtyClient.h"
#include "tests/support/TempDir.h"

namespace {

using sim::SimOptions;
using sim::Simulator;

// Puts the port and state file in the temporary folder. radio turns on the radio-link behaviour.
SimOptions Instrument(const TempDir& dir, const char* family, const char* version, bool radio = false) {
    SimOptions o;
    o.portPath = dir.file("port");
    o.statePath = dir.file("state.json");
    o.family = family;
    o.version = version;
    o.radioLink = radio;
    return o;
}

TEST(CommandLanguage, NewerCommandSetSwitchesRateAfterItsAnswer) {
    TempDir dir;
    Simulator s(Instrument(dir, "ORLN", "1.58"));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rORLN 1.58\r>");
    EXPECT_EQ(client.Exchange("show\r", '>'), "\rERROR\r>");
    EXPECT_EQ(client.Exchange("set -baud 7\r", '>'), "\rERROR\r>");
    // Rate code 7 is refused and 4 accepted. The OK is read at 9600, so the answer comes before
    // the switch, and the snapshot then shows 115200.
    EXPECT_EQ(client.Exchange("set -baud 4\r", '>'), "\rOK\r>");
    EXPECT_EQ(s.Snapshot().lineRate, 115200u);
    client.SetRate(115200);
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rORLN 1.58\r>");
    // Code 0 returns to 9600, and the client must follow before the next question.
    EXPECT_EQ(client.Exchange("set -baud 0\r", '>'), "\rOK\r>");
    client.SetRate(9600);
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rORLN 1.58\r>");
}

// The ORL 1.21 instrument rejects get -ver and set -baud and reports only through show. Its rate
// stays at 9600.
TEST(CommandLanguage, OldestOrloRejectsGetVerAndReportsThroughShow) {
    TempDir dir;
    Simulator s(Instrument(dir, "ORL", "1.21"));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rERROR\r>");
    EXPECT_EQ(client.Exchange("set -baud 4\r", '>'), "\rERROR\r>");
    EXPECT_EQ(client.Exchange("show\r", '>'),
              "\rID: ORL-SIM7\rVersion: 1.21\rRadio: 0\rWake: 900\rResets: 3\r>");
    EXPECT_EQ(s.Snapshot().lineRate, 9600u);
}

TEST(CommandLanguage, ActiveLoaderAnswersTheVersionQuestion) {
    TempDir dir;
    Simulator s(Instrument(dir, "HQ", "1.50"));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    ASSERT_TRUE(OpenLoaderConversation(client, 9600));
    // Once the loader is talking, it answers the version question in its own reply form. An
    // unknown command gets "?".
    EXPECT_EQ(client.Exchange("get -ver\r", '\r'), "+21+\r");
    EXPECT_EQ(client.Exchange("got -ver\r", '\r'), "?\r");
}

TEST(CommandLanguage, RadioInstrumentQueriesLogsInSleepsAndWakes) {
    TempDir dir;
    Simulator s(Instrument(dir, "HQ", "1.50", true));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    // Before login, query answers with the instrument's ID only. A login with another ID gets no
    // answer within 300 ms.
    EXPECT_EQ(client.Exchange("\rquery\r", '>'), "HQ-SIM7\r>");
    EXPECT_EQ(client.Exchange("login OTHER\r", '>', 300), "");
    EXPECT_EQ(client.Exchange("login HQ-SIM7\r", '>'), "\rOK\r>");
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.50\r>");
    EXPECT_EQ(client.Exchange("logout\r", '>'), "\rOK\r>");
    // After logout the instrument sleeps, so login and query both go unanswered.
    EXPECT_EQ(client.Exchange("login HQ-SIM7\r", '>', 300), "");
    EXPECT_EQ(client.Exchange("\rquery\r", '>', 300), "");
    // A run of carriage returns wakes it. The wake bytes themselves get no answer, and then query
    // works again.
    client.Send(std::string(120, '\r'));
    EXPECT_EQ(client.ReadFor(200), "");
    EXPECT_EQ(client.Exchange("\rquery\r", '>'), "HQ-SIM7\r>");
}

}  // namespace

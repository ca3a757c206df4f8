// The SDI-12 link against a scripted reader: the bytes it sends (wake character, commands,
// recovery), what it makes of the replies, its status codes and its log lines.
#include "protocol/Sdi12Link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/DeviceLink.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

namespace {

// Parameterised cases are named by their index; printing them would show raw bytes.
template <typename T>
std::string CaseName(const ::testing::TestParamInfo<T>& info) {
    // Gives each case a name from its index only: "case0", "case1" and so on.
    return "case" + std::to_string(info.index);
}

// These three calibration texts are the second calibrations expected when a default is applied by
// version. kEarly is also sent back by the sensor in some cases and written out in the K7 test.
constexpr const char* kEarly = "1 1.44832 1.91683 2.35961 2.991";
constexpr const char* kK7Mid = "1 1.39619 2.03054 2.54573 2.9907";
constexpr const char* kHv6Mid = "1 1.4724 2.03944 2.5652 2.9907";

// Members are built in declaration order, and that order is needed: the log path comes from dir,
// and link and sdi both take &log. Every test gets a fresh folder, log and peer.
class Sdi12LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT stops the test at once if the DeviceLink failed to construct or the port at 9600
        // cannot be opened.
        ASSERT_EQ(link.initStatus, 1);
        ASSERT_EQ(DSOpen(&link, peer.Path().c_str(), 9600), 1);
    }
    void TearDown() override { DSClose(&link); }

    // One woken exchange: the wake character, the command, and the sensor's answer.
    void Exchange(const std::string& command, const std::string& answer) {
        // The peer must see "|" on its own before the command, and only then does it send the
        // reply.
        peer.Expect("|").Expect(command).Send(answer);
    }
    // Blocks until the peer has consumed its whole script. On failure the peer's diagnostic is
    // printed.
    void Finish() { EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic(); }

    std::string Log() const { return ReadWholeFile(dir.file("log.txt")); }
    // Matches a whole log line, including the "TovoSDI12: " prefix and the "\r\n" ending, so a
    // text that only starts a longer line does not count.
    bool Logged(const std::string& line) const {
        return Log().find("TovoSDI12: " + line + "\r\n") != std::string::npos;
    }

    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_DETAIL, true};
    ScriptedPeer peer;
    DeviceLink link{&log};
    Sdi12Link sdi{&log, &link};
};

// A fresh Sdi12Link starts with a 2000 ms timeout, 5 tries and address '0'. When the inner object
// is destroyed, the fixture's port stays open.
TEST_F(Sdi12LinkTest, ConstructionSetsTheWaitAndTheTriesAndDestructionLeavesTheLinkAlone) {
    {
        Sdi12Link other(&log, &link);
        EXPECT_EQ(other.timeoutMs, 2000u);
        EXPECT_EQ(other.tries, 5u);
        EXPECT_EQ(other.address, '0');
        EXPECT_EQ(other.sensorType, 0);
        EXPECT_EQ(other.sensorVersion, 0u);
        EXPECT_EQ(other.log, &log);
        EXPECT_EQ(other.link, &link);
    }
    // The session still owns an open link.
    EXPECT_GE(link.port, 0);
    EXPECT_EQ(link.initStatus, 1);
}

// The first reply character, '0', becomes the address and the rest is stored as identity. The
// version is read from positions 17 to 19 of the full reply, here "356". The misspelt log texts
// are matched exactly as the code writes them.
TEST_F(Sdi12LinkTest, VersionComesFromCharactersSeventeenToNineteen) {
    //                  0 12 3       11    17 20
    Exchange("?I!", "013VELMORA K7A   356SN0042\r");
    EXPECT_EQ(SDIGetSensorVersion(&sdi), 356);
    Finish();
    EXPECT_EQ(peer.Received(), "|?I!");
    EXPECT_EQ(sdi.sensorVersion, 356u);
    EXPECT_EQ(sdi.address, '0');
    EXPECT_STREQ(sdi.identity, "13VELMORA K7A   356SN0042");
    EXPECT_TRUE(Logged("SDISendCommand sent \"?I!\"")) << Log();
    EXPECT_TRUE(Logged("SDISendCommand recieved \"013VELMORA K7A   356SN0042\"")) << Log();
    EXPECT_TRUE(Logged("SDIGetSensorVersion found sensor info: 13VELMORA K7A   356SN0042")) << Log();
}

// The leading byte 0x01 is not a valid address, so address keeps '0'. The digits still sit at
// positions 17 to 19, so the version is still 356.
TEST_F(Sdi12LinkTest, AnIdentificationWithoutAnAddressKeepsTheFactoryAddress) {
    // The first byte would otherwise become the address written back to the sensor.
    sdi.address = '0';
    Exchange("?I!", "\x01" "13VELMORA K7A   356\r");
    EXPECT_EQ(SDIGetSensorVersion(&sdi), 356);
    Finish();
    EXPECT_EQ(sdi.address, '0');
}

// "5AB" is too short to hold a version, so the call returns 0, while address '5' and identity "AB"
// are still taken. In the second reply the address becomes '1', the version 401, and the 38
// characters after the address are cut to the first 36.
TEST_F(Sdi12LinkTest, IdentificationTooShortForAVersionGivesZeroAndLongOneIsCut) {
    Exchange("?I!", "5AB\r");
    EXPECT_EQ(SDIGetSensorVersion(&sdi), 0);
    EXPECT_EQ(sdi.address, '5');
    EXPECT_STREQ(sdi.identity, "AB");

    Exchange("?I!", "113VELMORA HV6   4011234567890123456789\r");
    EXPECT_EQ(SDIGetSensorVersion(&sdi), 401);
    Finish();
    EXPECT_EQ(sdi.address, '1');
    EXPECT_STREQ(sdi.identity, "13VELMORA HV6   40112345678901234567");
}

// One row for the "?X8!" reply: the raw answer, the sensorType expected and the numericType flag
// expected.
struct TypeCase {
    const char* answer;
    uint8_t type;
    uint8_t numeric;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << ShowBytes(c.answer); }

class Sdi12TypeTest : public Sdi12LinkTest, public ::testing::WithParamInterface<TypeCase> {};

// The call returns 1 in every case. The sensorType logged must equal the type expected.
TEST_P(Sdi12TypeTest, NumericAndLetterTypes) {
    Exchange("?X8!", GetParam().answer);
    EXPECT_EQ(SDIGetSensorType(&sdi), 1);
    Finish();
    EXPECT_EQ(sdi.sensorType, GetParam().type);
    EXPECT_EQ(sdi.numericType, GetParam().numeric);
    EXPECT_TRUE(Logged("SDIGetSensorType found sensor type as \"" +
                       std::to_string(GetParam().type) + "\""))
        << Log();
}

// Digits after the space give a numeric type and set numericType to 1; only three digits are kept,
// so "1234" gives 123. A single letter gives its character code with numericType 0: 'z' gives 122
// and '^' gives 94. The reply's address character does not matter, as "3 7" shows.
INSTANTIATE_TEST_SUITE_P(Answers, Sdi12TypeTest,
                         ::testing::Values(TypeCase{"0 122\r", 122, 1}, TypeCase{"0z\r", 122, 0},
                                           TypeCase{"0 ^\r", 94, 0}, TypeCase{"3 7\r", 7, 1},
                                           TypeCase{"0 1234\r", 123, 1}),
    CaseName<TypeCase>);

// A reply that holds only the address makes the code fall back to the stored identity. The K7A
// identity yields type 122 and a return of 1.
TEST_F(Sdi12LinkTest, TypeFallsBackToTheIdentificationWhenTheSensorCannotSay) {
    CopyText(sdi.identity, "13VELMORA K7A   340");
    Exchange("?X8!", "0\r");  // nothing after the address
    EXPECT_EQ(SDIGetSensorType(&sdi), 1);
    Finish();
    EXPECT_EQ(peer.Received(), "|?X8!");
    EXPECT_EQ(sdi.sensorType, 122);

    // With the HV6 identity no type is found: the call returns -1 and logs that fact.
    Sdi12Link unknown(&log, &link);
    CopyText(unknown.identity, "13VELMORA HV6   340");
    Exchange("?X8!", "0\r");
    EXPECT_EQ(SDIGetSensorType(&unknown), -1);
    Finish();
    EXPECT_TRUE(Logged("SDIGetSensorType couldn't detirmine sensor type")) << Log();
}

struct SnCase {
    const char* answer;
    int32_t result;
    const char* serial;
};
void PrintTo(const SnCase& c, std::ostream* os) { *os << ShowBytes(c.answer); }

class Sdi12SnTest : public Sdi12LinkTest, public ::testing::WithParamInterface<SnCase> {};

// Where text follows the address and a space, the call returns 1 and stores it as the serial. An
// address alone gives 0 and an empty serial.
TEST_P(Sdi12SnTest, SerialNumberOnlyWhereTheReplyHasOne) {
    Exchange("?X#!", GetParam().answer);
    EXPECT_EQ(SDIGetSensorSN(&sdi), GetParam().result);
    Finish();
    EXPECT_STREQ(sdi.serialNumber, GetParam().serial);
}

// A trailing "\r\n" passed on from the sensor is stripped. A 36-character serial is cut to its
// first 32 characters.
INSTANTIATE_TEST_SUITE_P(
    Answers, Sdi12SnTest,
    ::testing::Values(SnCase{"0\r", 0, ""},                 // the address alone
                      SnCase{"0\r\n\r", 0, ""},             // the sensor's own line end passed on
                      SnCase{"0 K7-001234\r", 1, "K7-001234"},
                      SnCase{"0 K7-0012\r\n\r", 1, "K7-0012"},
                      SnCase{"0 123456789012345678901234567890123456\r", 1,
                             "12345678901234567890123456789012"}),
    CaseName<SnCase>);

// A K7B at version 400 sends "?!", then "?X4!", then "?Xa!". Each "-1" that stands alone in the X4
// reply becomes "+0", the change is logged, and the Xa reply minus its address is stored as
// calibration2.
TEST_F(Sdi12LinkTest, K7BMinusOnesBecomePlusZeroInTheFirstCalibration) {
    sdi.sensorType = kSensorK7b;
    sdi.sensorVersion = 400;
    Exchange("?!", "0\r");
    Exchange("?X4!", "0 1.2 -1 3 -1\r");
    Exchange("?Xa!", "0 1 1.5 2.0 2.5 3.0\r");
    EXPECT_EQ(SDIGetSensorCalibration(&sdi), 1);
    Finish();
    EXPECT_EQ(peer.Received(), "|?!|?X4!|?Xa!");
    EXPECT_STREQ(sdi.calibration, "1.2 +0 3 +0");
    EXPECT_STREQ(sdi.calibration2, "1 1.5 2.0 2.5 3.0");
    EXPECT_TRUE(Logged("SDIGetSensorCalibration updated X4 to remove '-1'")) << Log();
    EXPECT_TRUE(Logged("SDIGetSensorCalibration found calibration X4 \"1.2 +0 3 +0\"")) << Log();
    EXPECT_TRUE(Logged("SDIGetSensorCalibration found calibration Xa \"1 1.5 2.0 2.5 3.0\""))
        << Log();
}

// Only a "-1" standing as its own field is replaced. The exponent in "1.5e-1" is left as it is.
TEST_F(Sdi12LinkTest, K7AKeepsTheExponentOfANumberThatEndsInMinusOne) {
    sdi.sensorType = kSensorK7a;
    sdi.sensorVersion = 400;
    Exchange("?!", "0\r");
    Exchange("?X4!", "0 1.5e-1 -1 2.5e-1\r");
    Exchange("?Xa!", "0 1 1.5 2.0 2.5 3.0\r");
    EXPECT_EQ(SDIGetSensorCalibration(&sdi), 1);
    Finish();
    EXPECT_STREQ(sdi.calibration, "1.5e-1 +0 2.5e-1");
}

// A type outside the K7 family reads only X4. It keeps its "-1" fields, including "-1.5", drops
// the line ending, and logs no replacement.
TEST_F(Sdi12LinkTest, OtherTypesKeepMinusOnesAndReadOneCalibration) {
    sdi.sensorType = 104;
    Exchange("?!", "0\r");
    Exchange("?X4!", "0 1.2 -1 -1.5 3 -1\r\n\r");
    EXPECT_EQ(SDIGetSensorCalibration(&sdi), 1);
    Finish();
    EXPECT_EQ(peer.Received(), "|?!|?X4!");
    EXPECT_STREQ(sdi.calibration, "1.2 -1 -1.5 3 -1");
    EXPECT_EQ(Log().find("remove '-1'"), std::string::npos);
}

// For TQ-2 both get and set return 0 and send nothing. ExpectSilence checks that the line stays
// quiet for 100 ms.
TEST_F(Sdi12LinkTest, RainGaugeHasNoCalibration) {
    sdi.sensorType = kSensorTq2;
    EXPECT_EQ(SDIGetSensorCalibration(&sdi), 0);
    EXPECT_EQ(SDISetSensorCalibration(&sdi, "1 2 3"), 0);
    peer.ExpectSilence(100);
    Finish();
    EXPECT_EQ(peer.Received(), "");
    EXPECT_TRUE(Logged("SDIGetSensorCalibration no calibration for version TQ-2")) << Log();
    EXPECT_TRUE(Logged("SDISetSensorCalibration skipped TQ-2")) << Log();
}

struct Cal2Case {
    uint8_t type;
    uint32_t version;
    const char* answer;      // to "?Xa!"
    const char* expected;    // calibration2
    const char* word;        // "set" or "found"
};
void PrintTo(const Cal2Case& c, std::ostream* os) {
    *os << int(c.type) << " v" << c.version << " " << ShowBytes(c.answer);
}

class Sdi12Cal2Test : public Sdi12LinkTest, public ::testing::WithParamInterface<Cal2Case> {};

// X4 is always stored as it is. calibration2 is either the sensor's Xa reply ("found") or a
// default chosen by type and version ("set").
TEST_P(Sdi12Cal2Test, SecondCalibrationDefaultsByVersion) {
    const Cal2Case& c = GetParam();
    sdi.sensorType = c.type;
    sdi.sensorVersion = c.version;
    Exchange("?!", "0\r");
    Exchange("?X4!", "0 1 2 3 4\r");
    Exchange("?Xa!", c.answer);
    EXPECT_EQ(SDIGetSensorCalibration(&sdi), 1);
    Finish();
    EXPECT_STREQ(sdi.calibration, "1 2 3 4");
    EXPECT_STREQ(sdi.calibration2, c.expected);
    EXPECT_TRUE(Logged(std::string("SDIGetSensorCalibration ") + c.word + " calibration Xa \"" +
                       c.expected + "\""))
        << Log();
}

// In the sampled versions, a K7A or K7B at 350 gets kEarly, at 356 and 399 it gets kK7Mid, and at
// 400 it keeps the reply. An HV6 gets kEarly at 352, kHv6Mid at 353 and 401, and keeps the reply
// at 402. A WRT-4 keeps the reply.
INSTANTIATE_TEST_SUITE_P(
    Versions, Sdi12Cal2Test,
    ::testing::Values(
        Cal2Case{kSensorK7a, 350, "0 1\r", kEarly, "set"},  // a K7A of version 350
        Cal2Case{kSensorK7b, 356, "0 1\r", kK7Mid, "set"},
        Cal2Case{kSensorK7a, 399, "0 1\r", kK7Mid, "set"},
        Cal2Case{kSensorK7a, 400, "0 1\r", "1", "found"},
        Cal2Case{kSensorHv6, 352, "0 1\r", kEarly, "set"},
        Cal2Case{kSensorHv6, 353, "0 1\r", kHv6Mid, "set"},
        Cal2Case{kSensorHv6, 401, "0 1\r", kHv6Mid, "set"},
        Cal2Case{kSensorHv6, 402, "0 1\r", "1", "found"},
        Cal2Case{kSensorWrt4, 300, "0 1\r", "1", "found"},
        // Mid versions still carrying the early default get their own; a made calibration stays.
        Cal2Case{kSensorK7a, 360, "0 1 1.44832 1.91683 2.35961 2.991\r", kK7Mid, "set"},
        Cal2Case{kSensorHv6, 380, "0 1 1.44832 1.91683 2.35961 2.991\r", kHv6Mid, "set"},
        Cal2Case{kSensorK7a, 360, "0 1 1.44832 1.91683 2.35961 2.9912\r",
                 "1 1.44832 1.91683 2.35961 2.9912", "found"},
        Cal2Case{kSensorK7a, 360, "0 1 1.5 2.0 2.5 3.0\r", "1 1.5 2.0 2.5 3.0", "found"},
        Cal2Case{kSensorK7a, 350, "0 1 1.44832 1.91683 2.35961 2.991\r", kEarly, "found"}),
    CaseName<Cal2Case>);

// With the default 5 tries, each write goes out woken and each gets ERROR. The call returns -34
// and logs no success.
TEST_F(Sdi12LinkTest, FiveErrorAnswersToAWriteGiveMinus34) {
    CopyText(sdi.serialNumber, "SN42");
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        Exchange("?X#SN42!", "0ERROR\r");
        expected += "|?X#SN42!";
    }
    EXPECT_EQ(SDISetSensorSN(&sdi), -34);
    Finish();
    EXPECT_EQ(peer.Received(), expected);
    EXPECT_EQ(Log().find("SDISetSensorSN successfully"), std::string::npos);
}

// A reply holding only the address does not confirm the write, so it is sent again, and "0OK" then
// confirms it. Clearing the serial makes the call return 0 without sending anything.
TEST_F(Sdi12LinkTest, WriteConfirmedWithOkAfterAnUnconfirmedAttempt) {
    CopyText(sdi.serialNumber, "SN42");
    Exchange("?X#SN42!", "0\r");
    Exchange("?X#SN42!", "0OK\r");
    EXPECT_EQ(SDISetSensorSN(&sdi), 1);
    Finish();
    EXPECT_EQ(peer.Received(), "|?X#SN42!|?X#SN42!");
    EXPECT_TRUE(Logged("SDISetSensorSN successfully set sensor serial number to \"SN42\"")) << Log();

    sdi.serialNumber[0] = '\0';
    EXPECT_EQ(SDISetSensorSN(&sdi), 0);
    EXPECT_TRUE(Logged("SDISetSensorSN didn't find a valid serial number")) << Log();
}

// Neither "0" nor "0 what" confirms the write, so after both tries the call returns -22. The
// command is "?X5" followed by the calibration text.
TEST_F(Sdi12LinkTest, UnconfirmedWritesGiveMinus22) {
    sdi.tries = 2;
    sdi.sensorType = 104;
    Exchange("?X51 2 3!", "0\r");
    Exchange("?X51 2 3!", "0 what\r");
    EXPECT_EQ(SDISetSensorCalibration(&sdi, "1 2 3"), -22);
    Finish();
    EXPECT_TRUE(Logged("SDISetSensorCalibration did not set sensor calibration")) << Log();
}

// With a null argument the stored calibration is written as X5 and then calibration2 as Xb. Both
// must be acknowledged for the call to return 1.
TEST_F(Sdi12LinkTest, CalibrationWritesBothHalvesForTheK7Family) {
    sdi.sensorType = kSensorK7a;
    CopyText(sdi.calibration, "1.2 +0 3 +0");
    CopyText(sdi.calibration2, kEarly);
    Exchange("?X51.2 +0 3 +0!", "0OK\r");
    Exchange(std::string("?Xb") + kEarly + "!", "0OK\r");
    EXPECT_EQ(SDISetSensorCalibration(&sdi, nullptr), 1);
    Finish();
    EXPECT_TRUE(Logged("SDISetSensorCalibration successfully set sensor X5 calibration to "
                       "\"1.2 +0 3 +0\""))
        << Log();
    EXPECT_TRUE(Logged(std::string("SDISetSensorCalibration successfully set sensor Xb "
                                   "calibration to \"") + kEarly + "\""))
        << Log();
}

// With one try, X5 fails with ERROR but Xb is still sent and accepted. The call returns the -34
// from the first write.
TEST_F(Sdi12LinkTest, FirstHalfFailureStandsEvenWhenTheSecondIsTaken) {
    sdi.sensorType = kSensorWrt1;
    sdi.tries = 1;
    CopyText(sdi.calibration2, "9 8 7");
    Exchange("?X51 2!", "0ERROR\r");
    Exchange("?Xb9 8 7!", "0OK\r");
    EXPECT_EQ(SDISetSensorCalibration(&sdi, "1 2"), -34);
    Finish();
    EXPECT_TRUE(Logged("SDISetSensorCalibration did not set sensor calibration")) << Log();
}

// A K12B with an empty calibration returns 0 without writing anything.
TEST_F(Sdi12LinkTest, EmptyCalibrationsAreNotWritten) {
    sdi.sensorType = kSensorK12b;
    EXPECT_EQ(SDISetSensorCalibration(&sdi, nullptr), 0);
    EXPECT_TRUE(Logged("SDISetSensorCalibration doesn't have a valid X5 calibration string"))
        << Log();

    // A second calibration that could not be read is left alone rather than wiped.
    CopyText(sdi.calibration, "1 2");
    // When calibration2 is empty, only X5 goes out. The 300 ms of silence that follows shows no Xb
    // was sent.
    Exchange("?X51 2!", "0OK\r");
    peer.ExpectSilence(300);
    EXPECT_EQ(SDISetSensorCalibration(&sdi, nullptr), 1);
    Finish();
    EXPECT_EQ(peer.Received(), "|?X51 2!");
}

// The sensor is asked where it answers first: an erased one at "0", one whose address a cut
// restore already wrote back at that address, which a command to "0" would never reach.
TEST_F(Sdi12LinkTest, AddressTakenOrRefused) {
    // The sensor is found at '0' and answers "0A3!" with "3", so the change succeeds.
    Exchange("?!", "0\r");
    Exchange("0A3!", "3\r");
    EXPECT_EQ(SDISetSensorAddress(&sdi, '3'), 1);
    // An answer that still names '0', or an empty answer, means the change was refused, and the
    // call gives -30.
    Exchange("?!", "0\r");
    Exchange("0A4!", "0\r");
    EXPECT_EQ(SDISetSensorAddress(&sdi, '4'), -30);
    Exchange("?!", "0\r");
    Exchange("0A5!", "\r");
    EXPECT_EQ(SDISetSensorAddress(&sdi, '5'), -30);
    // Found at '7', the sensor takes its command at '7'. Found already at '3', it gets no A
    // command at all, returns 1, and the "already" line is logged.
    Exchange("?!", "7\r");
    Exchange("7A6!", "6\r");
    EXPECT_EQ(SDISetSensorAddress(&sdi, '6'), 1);
    Exchange("?!", "3\r");
    EXPECT_EQ(SDISetSensorAddress(&sdi, '3'), 1);
    Finish();
    EXPECT_TRUE(Logged("SDISetSensorAddress successfully set sensor address to '3'")) << Log();
    EXPECT_TRUE(Logged("SDISetSensorAddress could not set sensor address to '4'")) << Log();
    EXPECT_TRUE(Logged("SDISetSensorAddress found the sensor at address '3' already")) << Log();
}

// The command and the recovery "|||" then "?!" go unanswered. The call returns -21, empties out,
// and sets size to 0. The elapsed time the call reports must be at least 975 ms.
TEST_F(Sdi12LinkTest, SilentSensorThatIgnoresRecoveryFailsWithMinus21) {
    sdi.timeoutMs = 300;
    peer.Expect("|").Expect("?X4!").Expect("|||").Expect("?!");
    char out[16] = "stale";
    uint32_t size = sizeof out;
    uint32_t elapsed = 0;
    EXPECT_EQ(SDISendCommand(&sdi, "?X4!", out, &size, &elapsed), -21);
    peer.ExpectSilence(200);
    Finish();
    EXPECT_EQ(peer.Received(), "|?X4!|||?!");
    EXPECT_STREQ(out, "");
    EXPECT_EQ(size, 0u);
    EXPECT_GE(elapsed, 175u + 300u + 500u);
}

// Because the recovery "?!" is answered, the sensor counts as present, so after both tries the
// result is -22 rather than the silent -21.
TEST_F(Sdi12LinkTest, SensorDeafToTheCommandButAnsweringRecoveryFailsWithMinus22) {
    sdi.timeoutMs = 300;
    sdi.tries = 2;
    // The recovery answer toggles the wake character off for the second attempt and on again.
    peer.Expect("|").Expect("?X4!").Expect("|||").Expect("?!").Send("0\r");
    peer.Expect("?X4!").Expect("|||").Expect("?!").Send("0\r");
    EXPECT_EQ(SDISendCommand(&sdi, "?X4!", nullptr, nullptr, nullptr), -22);
    peer.ExpectSilence(200);
    Finish();
    EXPECT_EQ(peer.Received(), "|?X4!|||?!?X4!|||?!");
}

// The retry's reply "0 1 2" is 5 bytes, which is the return value, and sdi.reply holds all of it.
// The 4-byte out gets "0 1" plus its terminator, size is 3, and the 2 bytes that did not fit are
// logged.
TEST_F(Sdi12LinkTest, SensorThatMissedTheCommandAnswersTheRetry) {
    sdi.timeoutMs = 300;
    peer.Expect("|").Expect("?X4!").Expect("|||").Expect("?!").Send("0\r");
    peer.Expect("?X4!").Send("0 1 2\r");
    char out[4];
    uint32_t size = sizeof out;
    EXPECT_EQ(SDISendCommand(&sdi, "?X4!", out, &size, nullptr), 5);
    Finish();
    EXPECT_STREQ(sdi.reply, "0 1 2");
    EXPECT_STREQ(out, "0 1");
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(Logged("DeviceCommand got 2 more bytes than expected (?X4!)")) << Log();
}

// With one try, an answered recovery leaves nothing to return. The call gives 0, and out, size and
// reply are all emptied.
TEST_F(Sdi12LinkTest, SingleTryWithAnsweredRecoveryReturnsNothing) {
    sdi.timeoutMs = 300;
    sdi.tries = 1;
    peer.Expect("|").Expect("?I!").Expect("|||").Expect("?!").Send("0\r");
    char out[8] = "stale";
    uint32_t size = sizeof out;
    EXPECT_EQ(SDISendCommand(&sdi, "?I!", out, &size, nullptr), 0);
    Finish();
    EXPECT_STREQ(out, "");
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(sdi.reply, "");
}

// On a closed port the first write fails with -21. SDIGetSensorVersion passes that same code up
// and logs it.
TEST_F(Sdi12LinkTest, ClosedPortFailsAtTheFirstWrite) {
    DSClose(&link);
    uint32_t size = 0;
    EXPECT_EQ(SDISendCommand(&sdi, "?I!", nullptr, &size, nullptr), -21);
    EXPECT_TRUE(Logged("SDISendCommand got unexpected response (-21) from DCommWrite")) << Log();
    EXPECT_EQ(SDIGetSensorVersion(&sdi), -21);
    EXPECT_TRUE(Logged("SDIGetSensorVersion recieved error -21")) << Log();
}

// A call without a link or a command asks no sensor anything: it must not read as a sensor that
// stayed silent (-21), which the session and the workflow take for an instrument that stopped
// answering.
TEST_F(Sdi12LinkTest, MissingArgumentsAreNoSilentSensor) {
    // The three cases are: no Sdi12Link, an Sdi12Link without a DeviceLink, and no command. Each
    // must return kMissingArgument, empty out and set size to 0.
    Sdi12Link unlinked(&log, nullptr);
    struct {
        const char* what;
        Sdi12Link* sdi;
        const char* command;
    } cases[] = {
        {"no link record", nullptr, "?I!"},
        {"no link to the reader", &unlinked, "?I!"},
        {"no command", &sdi, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char out[8] = "stale";
        uint32_t size = sizeof out;
        EXPECT_EQ(SDISendCommand(c.sdi, c.command, out, &size, nullptr), status::kMissingArgument);
        // The test could not tell the two outcomes apart if the codes were equal.
        EXPECT_NE(status::kMissingArgument, status::sensor::kSilent);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(SDIGetSensorVersion(&unlinked), status::kMissingArgument);
    // Nothing went out on the line.
    peer.ExpectSilence(200);
    Finish();
    EXPECT_EQ(peer.Received(), "");
    EXPECT_FALSE(Logged("SDISendCommand sent \"?I!\"")) << Log();

    // The silent sensor keeps its own code.
    sdi.timeoutMs = 300;
    sdi.tries = 1;
    peer.Expect("|").Expect("?I!").Expect("|||").Expect("?!");
    EXPECT_EQ(SDISendCommand(&sdi, "?I!", nullptr, nullptr, nullptr), status::sensor::kSilent);
    peer.ExpectSilence(200);
    Finish();
}

// The info read runs identification, type, serial, "?!" and X4, in that order. The address '2'
// from the replies replaces '7'. For this Z9 at version 310, X4 is converted and calibration2 is
// cleared, and no Xa is asked for.
TEST_F(Sdi12LinkTest, InfoOfAnOldSeepMeterIsReadAndItsCalibrationConverted) {
    sdi.address = '7';
    CopyText(sdi.calibration2, "stale");
    Exchange("?I!", "213VELMORA Z9    310\r");
    Exchange("?X8!", "2 u\r");
    Exchange("?X#!", "2 Z9-000815\r");
    Exchange("?!", "2\r");
    Exchange("?X4!", "2 0.5 100 300 0 10 20 0 0 7.5\r");
    EXPECT_EQ(SDIGetSensorInfo(&sdi), 1);
    Finish();
    EXPECT_EQ(peer.Received(), "|?I!|?X8!|?X#!|?!|?X4!");
    EXPECT_EQ(sdi.address, '2');
    EXPECT_EQ(sdi.sensorVersion, 310u);
    EXPECT_EQ(sdi.sensorType, kSensorZ9);
    EXPECT_STREQ(sdi.serialNumber, "Z9-000815");
    EXPECT_STREQ(sdi.calibration, "0.500 -5.000000e+02 5.000000e+00 0.000000e+00 15.0 7.5");
    EXPECT_STREQ(sdi.calibration2, "");
}

// With confirmed reads the facts are taken once two whole readings agree (three once two have
// differed), and a serial number the line lost fails the reading instead of going missing.
TEST_F(Sdi12LinkTest, ConfirmedReadsTakeTheFactsOnlyWhenReadingsAgree) {
    // One reading: the five exchanges of a full info read, with only the serial varying.
    auto reading = [&](const char* serial) {
        Exchange("?I!", "213VELMORA Z9    350\r");
        Exchange("?X8!", "2 u\r");
        Exchange("?X#!", std::string("2 ") + serial + "\r");
        Exchange("?!", "2\r");
        Exchange("?X4!", "2 0.5 100 300\r");
    };
    // The second reading differs from the first in its serial. Finish shows that the single call
    // went on to consume all five scripted readings before it took the serial.
    sdi.confirmReads = true;
    reading("Z9-000815");
    reading("Z9-0q0815");
    reading("Z9-000815");
    reading("Z9-000815");
    reading("Z9-000815");
    EXPECT_EQ(SDIGetSensorInfo(&sdi), 1);
    Finish();
    EXPECT_STREQ(sdi.serialNumber, "Z9-000815");
    EXPECT_TRUE(Logged("SDIGetSensorInfo: two readings differ; reading again")) << Log();

    // The serial number's read fails (the sensor falls silent): so does the reading, where a
    // single reading would go on without it.
    sdi.timeoutMs = 100;
    Exchange("?I!", "213VELMORA Z9    350\r");
    Exchange("?X8!", "2 u\r");
    peer.Expect("|").Expect("?X#!").Expect("|").Expect("|").Expect("|").Expect("?!");
    EXPECT_EQ(SDIGetSensorInfo(&sdi), -21);
    Finish();
}

// After a restore the facts are read back: one the sensor does not hold is told, and the link
// keeps what it was to write.
TEST_F(Sdi12LinkTest, TheCheckAfterARestoreTellsAFactTheSensorDoesNotHold) {
    // Each round reads the full info back and compares it with the stored facts. A matching serial
    // gives 1, and a different one gives -35 and logs both values. The stored serial stays the one
    // that was to be written.
    sdi.address = '2';
    sdi.sensorType = kSensorZ9;
    sdi.sensorVersion = 350;
    CopyText(sdi.serialNumber, "Z9-000815");
    CopyText(sdi.calibration, "0.5 100 300");
    for (const char* serial : {"Z9-000815", "Z9-999999"}) {
        Exchange("?I!", "213VELMORA Z9    350\r");
        Exchange("?X8!", "2 u\r");
        Exchange("?X#!", std::string("2 ") + serial + "\r");
        Exchange("?!", "2\r");
        Exchange("?X4!", "2 0.5 100 300\r");
        EXPECT_EQ(SDICheckSensorInfo(&sdi), std::string(serial) == "Z9-000815" ? 1 : -35) << serial;
        EXPECT_STREQ(sdi.serialNumber, "Z9-000815");
    }
    Finish();
    EXPECT_TRUE(Logged("SDICheckSensorInfo: the sensor's serial number is \"Z9-999999\", not \"Z9-000815\""))
        << Log();
}

// A second calibration the restore never writes (a WRT-4's) that reads back otherwise is no
// restore to finish: the check passes on what it wrote and tells that one apart.
TEST_F(Sdi12LinkTest, TheCheckTellsAnUnwrittenSecondCalibrationApart) {
    // In both rounds the call returns 1 and calibration2 stays as stored. Only when the Xa reply
    // differs is that reply put in calibration2Now; otherwise calibration2Now is empty.
    sdi.address = '2';
    sdi.sensorType = kSensorWrt4;
    sdi.sensorVersion = 356;
    CopyText(sdi.serialNumber, "W4-0001");
    CopyText(sdi.calibration, "1.5 2.5");
    CopyText(sdi.calibration2, "1 1.1 2.2 3.3 4.4");
    for (const char* second : {"1 1.1 2.2 3.3 4.4", "1 1 1 1 1"}) {
        Exchange("?I!", "213VELMORA WRT-4 356\r");
        Exchange("?X8!", "2 l\r");
        Exchange("?X#!", "2 W4-0001\r");
        Exchange("?!", "2\r");
        Exchange("?X4!", "2 1.5 2.5\r");
        Exchange("?Xa!", std::string("2 ") + second + "\r");
        EXPECT_EQ(SDICheckSensorInfo(&sdi), 1) << second;
        EXPECT_EQ(sdi.calibration2Now, std::string(second) == "1 1 1 1 1" ? "1 1 1 1 1" : "") << second;
        EXPECT_STREQ(sdi.calibration2, "1 1.1 2.2 3.3 4.4");
    }
    Finish();
}

// The identification fails at once on the closed port with -21. The serial is cleared even though
// nothing was read, and the address stays '0'.
TEST_F(Sdi12LinkTest, InfoReadStopsAtAFailedIdentification) {
    DSClose(&link);
    CopyText(sdi.serialNumber, "old");
    EXPECT_EQ(SDIGetSensorInfo(&sdi), -21);
    EXPECT_STREQ(sdi.serialNumber, "");
    EXPECT_EQ(sdi.address, '0');
}

// The serial is written at factory address '0' first, before "?!" and "0A3!" move the sensor. X5
// and Xb then go to the new address and are acknowledged as "3OK".
TEST_F(Sdi12LinkTest, InfoIsWrittenBackToTheFactoryAddress) {
    sdi.sensorType = kSensorK7a;
    sdi.address = '3';
    CopyText(sdi.serialNumber, "K7-1");
    CopyText(sdi.calibration, "1 +0 2");
    CopyText(sdi.calibration2, "4 5 6");
    Exchange("?X#K7-1!", "0OK\r");
    Exchange("?!", "0\r");
    Exchange("0A3!", "3\r");
    Exchange("?X51 +0 2!", "3OK\r");
    Exchange("?Xb4 5 6!", "3OK\r");
    EXPECT_EQ(SDISetSensorInfo(&sdi), 1);
    Finish();
    EXPECT_EQ(peer.Received(), "|?X#K7-1!|?!|0A3!|?X51 +0 2!|?Xb4 5 6!");
}

// With no serial, that write is skipped and logged. The address change is refused, yet X5 is still
// sent to '0' and accepted, and the call reports the -30 from the address step.
TEST_F(Sdi12LinkTest, InfoWriteReportsTheAddressFailureWhenTheCalibrationWasTaken) {
    sdi.sensorType = 104;
    sdi.address = '3';
    sdi.tries = 1;
    CopyText(sdi.calibration, "1 2");
    Exchange("?!", "0\r");
    Exchange("0A3!", "0\r");
    Exchange("?X51 2!", "0OK\r");
    EXPECT_EQ(SDISetSensorInfo(&sdi), -30);
    Finish();
    EXPECT_TRUE(Logged("SDISetSensorSN didn't find a valid serial number")) << Log();
}

// The conversion works on the record alone.
struct ConvertCase {
    uint32_t version;
    const char* before;
    int32_t result;
    const char* after;
};
void PrintTo(const ConvertCase& c, std::ostream* os) {
    *os << "v" << c.version << " \"" << c.before << "\"";
}

class Sdi12ConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Sdi12ConvertTest, OldFormCalibration) {
    // A record with no log and no DeviceLink is enough for the conversion.
    Sdi12Link sdi(nullptr, nullptr);
    sdi.sensorType = kSensorZ9;
    sdi.sensorVersion = GetParam().version;
    CopyText(sdi.calibration, GetParam().before);
    EXPECT_EQ(SDIConvertCalibration(&sdi), GetParam().result);
    EXPECT_STREQ(sdi.calibration, GetParam().after);
}

// At versions 339 and 200 the Z9 text is rewritten and the call returns 1. The first value gets
// three decimals, and fields missing from a short text come out as zeros. Version 340, an empty
// text, or equal points leave the text as it is and return 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, Sdi12ConvertTest,
    ::testing::Values(
        ConvertCase{339, "0.5 100 300 0 10 20 0 0 7.5", 1,
                    "0.500 -5.000000e+02 5.000000e+00 0.000000e+00 15.0 7.5"},
        ConvertCase{200, "1.25 2 3", 1, "1.250 0.000000e+00 0.000000e+00 0.000000e+00 0.0 0.0"},
        // Equal points: no slope to compute, the old text stays.
        ConvertCase{339, "1 5 5 0 1 1 0 0 2", 0, "1 5 5 0 1 1 0 0 2"},
        ConvertCase{339, "", 0, ""},
        ConvertCase{340, "0.5 100 300 0 10 20 0 0 7.5", 0, "0.5 100 300 0 10 20 0 0 7.5"}),
    CaseName<ConvertCase>);

}  // namespace

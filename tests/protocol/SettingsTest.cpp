/*
 * Tests the instrument setting commands against a scripted peer. Each test first gives the link an
 * instrument's identity with Identify, which sets the family, version and capabilities. It then
 * queues the lines it expects on rig.peer, each with its reply, calls a member in Get or Set mode,
 * and checks four things: the returned status, the value left in the caller's storage, what the
 * peer received, and the log. The table suites run one test body over many rows. The plain TESTs
 * cover refusals, capability gates and the special rules of single members. Expectations must be
 * queued before the call, because the member sends its command and waits for the reply in the same
 * call.
 */
#include "protocol/SettingCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/Status.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"
#include "protocol/RadioConfig.h"
#include "tests/protocol/SettingsRig.h"

namespace {

// The confirmation a set gets from an instrument that answers OK: a line break, OK, another break
// and the prompt. A bare prompt alone is not enough for this kind of instrument, as
// OlderCommandSetConfirmsWithItsPrompt shows.
constexpr char kSetOk[] = "\rOK\r>";

// ---- the common shape, over the members that share it ----------------------------------------

struct GetCase {
    // Becomes the generated test name through the instantiation's name function, so it must be a
    // valid test-name identifier and unique in the table.
    const char* label;
    // Points the member at a field of link->info so the same lambda type serves strings, numbers
    // and byte arrays.
    std::function<int32_t(DeviceLink*)> call;   // runs the member in get mode into link->info
    // The exact line the peer must receive, trailing carriage return included; any other byte
    // fails the peer's expectation.
    const char* command;
    // The raw answer, including its leading line break and closing prompt, as the instrument would
    // send it.
    const char* reply;
    // Renders the stored field as text so a single string comparison checks every kind of value.
    // For example, latitude is printed with "%+.5f" and the depth array with Five.
    std::function<std::string(const DeviceInfo&)> value;  // what the field holds afterwards
    // The rendering the field must show after the call; it may differ from the reply when the
    // member transforms the value, as the depth row does.
    const char* expected;
    // The start of the log line the member must write; each row's text stops at the opening
    // parenthesis.
    const char* logLine;
};

// Empty fixture; it exists only to bind the GetCase table to TEST_P.
class MemberGet : public testing::TestWithParam<GetCase> {};

// Every row uses an Orlan 2.02, which is new enough for the position, extended and PADC members
// that older versions refuse in the tests below.
TEST_P(MemberGet, SendsItsCommandAndReadsItsField) {
    const GetCase& c = GetParam();
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // MissingCapabilityIsSilent shows that APNCommand refuses without the modem trait, so the Apn
    // row needs these trait bits set before the call.
    rig.link.info.traits = 0x4009;  // valid, radio and modem fitted
    rig.peer.Expect(c.command).Send(c.reply);
    // A return of 1 is success for every member here; refusals and failures come back as the
    // negative status constants used further down.
    EXPECT_EQ(c.call(&rig.link), 1);
    // Fails when any queued exchange was never used, so it also catches a member that sent nothing
    // or stopped early.
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(c.value(rig.link.info), c.expected);
    EXPECT_TRUE(rig.Logged(c.logLine)) << rig.Log();
}

// Prints five bytes as decimals separated by blanks, the same layout the depth and port commands
// use on the wire. For example, {1, 20, 255, 255, 255} becomes "1 20 255 255 255".
std::string Five(const uint8_t* v) {
    return StringPrintf("%d %d %d %d %d", v[0], v[1], v[2], v[3], v[4]);
}

// In the depth row, 300 and -4 both come back as 255, so a value outside a byte is stored as 255
// rather than wrapped or cut to 0. The PADC row expects "get -padc", the newer command set's form;
// PADCCommand, OlderCommandSet shows the older one.
INSTANTIATE_TEST_SUITE_P(
    Table, MemberGet,
    testing::Values(
        GetCase{"Name", [](DeviceLink* l) { return NameCommand(l, &l->info.deviceName, SettingMode::Get); },
                "get -i\r", "\rSITE_07\r>", [](const DeviceInfo& i) { return std::string(i.deviceName); },
                "SITE_07", "NameCommand found device named \"SITE_07\" ("},
        GetCase{"DeviceIdWithItsBlanksAndWhole",
                [](DeviceLink* l) { return DeviceIDCommand(l, &l->info.deviceId, SettingMode::Get); }, "get -devid\r",
                "\r  ABCDEFGHIJ\r>", [](const DeviceInfo& i) { return std::string(i.deviceId); },
                "  ABCDEFGHIJ", "DeviceIDCommand found DeviceID \"  ABCDEFGHIJ\" ("},
        GetCase{"SiteKeepsInnerBlanks",
                [](DeviceLink* l) { return SiteCommand(l, &l->info.siteName, SettingMode::Get); }, "get -site\r",
                "\rLake Brenna North\r>", [](const DeviceInfo& i) { return std::string(i.siteName); },
                "Lake Brenna North", "SiteCommand found site name \"Lake Brenna North\" ("},
        GetCase{"Latitude", [](DeviceLink* l) { return LatitudeCommand(l, &l->info.latitude, SettingMode::Get); },
                "get -lat\r", "\r-46.73120\r>",
                [](const DeviceInfo& i) { return StringPrintf("%+.5f", i.latitude); }, "-46.73120",
                "LatitudeCommand found device latitude -46.73120 ("},
        GetCase{"TimeZone", [](DeviceLink* l) { return TimeZoneCommand(l, &l->info.timeZone, SettingMode::Get); },
                "get -tz\r", "\r-20\r>",
                [](const DeviceInfo& i) { return std::to_string(i.timeZone); }, "-20",
                "TimeZoneCommand found device time zone -20 ("},
        GetCase{"DepthsClampedToAByte",
                [](DeviceLink* l) { return DepthCommand(l, l->info.depths, SettingMode::Get); }, "get -depth\r",
                "\r1 20 300 -4 255\r>", [](const DeviceInfo& i) { return Five(i.depths); },
                "1 20 255 255 255", "DepthCommand: depths are 1 20 255 255 255 ("},
        GetCase{"Ports", [](DeviceLink* l) { return PortsCommand(l, l->info.ports, SettingMode::Get); },
                "get -ports\r", "\r3 0 7 1 2\r>", [](const DeviceInfo& i) { return Five(i.ports); },
                "3 0 7 1 2", "PortsCommand: ports are 3 0 7 1 2 ("},
        GetCase{"Interval", [](DeviceLink* l) { return WakeCommand(l, &l->info.measurementInterval, SettingMode::Get); },
                "get -w\r", "\r900\r>",
                [](const DeviceInfo& i) { return std::to_string(i.measurementInterval); }, "900",
                "WakeCommand found device measurement interval 900 ("},
        GetCase{"PadcNewerCommandSet", [](DeviceLink* l) { return PADCCommand(l, &l->info.padc, SettingMode::Get); },
                "get -padc\r", "\r32768\r>",
                [](const DeviceInfo& i) { return std::to_string(i.padc); }, "32768",
                "PADCCommand found device PADC 32768 Hz ("},
        GetCase{"BuildText", [](DeviceLink* l) { return TovoBuildCommand(l, &l->info.buildText, SettingMode::Get); },
                "get -build\r", "\rB2024-11-05 rc3x tail\r>",
                [](const DeviceInfo& i) { return std::string(i.buildText); }, "B2024-11-05 rc3x tail",
                "TovoBuildCommand found TovoBuild info \"B2024-11-05 rc3x tail\" ("},
        GetCase{"Apn", [](DeviceLink* l) { return APNCommand(l, &l->info.apn, SettingMode::Get); }, "get -apn\r",
                "\rinternet.example\r>", [](const DeviceInfo& i) { return std::string(i.apn); },
                "internet.example", "APNCommand found APN \"internet.example\" ("},
        GetCase{"IpPort", [](DeviceLink* l) { return IPPortCommand(l, &l->info.ipPort, SettingMode::Get); },
                "get -ipport\r", "\r5021\r>",
                [](const DeviceInfo& i) { return std::to_string(i.ipPort); }, "5021",
                "IPPortCommand found device ipport 5021 ("}),
    [](const testing::TestParamInfo<GetCase>& info) { return std::string(info.param.label); });

// Names the generated test, as in GetCase.
struct SetCase {
    const char* label;
    // Each lambda loads its value into a global and hands its address to the member.
    std::function<int32_t(DeviceLink*)> call;   // runs the member in set mode
    // The complete set line, showing how the member formats the value, such as sign, decimals or
    // the inverted trait byte.
    const char* command;
    // The start of the confirmation line in the log, where secrets must appear as "***".
    const char* logLine;
};

// Empty fixture binding the SetCase table.
class MemberSet : public testing::TestWithParam<SetCase> {};

TEST_P(MemberSet, SendsTheValueAndWantsOk) {
    const SetCase& c = GetParam();
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.link.info.traits = 0x4009;
    // Every row is confirmed with kSetOk, so a set that is rejected or goes unconfirmed would fail
    // the return check below.
    rig.peer.Expect(c.command).Send(kSetOk);
    EXPECT_EQ(c.call(&rig.link), 1);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged(c.logLine)) << rig.Log();
}

// The table's lambdas capture nothing, so the values they pass by pointer live in these globals.
// Each row assigns its value just before its call, so the order of the rows does not matter.
double gLatitude = 0;
std::string gText;
uint8_t gFive[5];

INSTANTIATE_TEST_SUITE_P(
    Table, MemberSet,
    testing::Values(
        SetCase{"LatitudeZeroClears", [](DeviceLink* l) { gLatitude = 0.0; return LatitudeCommand(l, &gLatitude, SettingMode::Set); },
                "set -lat \r", "LatitudeCommand set latitude to +0.00000 ("},
        SetCase{"LatitudeSignAndFiveDecimals",
                [](DeviceLink* l) { gLatitude = 46.7312; return LatitudeCommand(l, &gLatitude, SettingMode::Set); },
                "set -lat +46.73120\r", "LatitudeCommand set latitude to +46.73120 ("},
        SetCase{"LongitudeNegative",
                [](DeviceLink* l) { gLatitude = -8.25; return LongitudeCommand(l, &gLatitude, SettingMode::Set); },
                "set -long -8.25000\r", "LongitudeCommand set longitude to -8.25000 ("},
        SetCase{"SiteWholeWithItsBlanks",
                [](DeviceLink* l) {
                    // The value starts and ends with a blank. The expected line keeps both, giving
                    // two blanks after "-site", and keeps the whole length, so the member neither
                    // trims nor shortens a site name.
                    gText = " A site name far longer than our instruments keep ";
                    return SiteCommand(l, &gText, SettingMode::Set);
                },
                "set -site  A site name far longer than our instruments keep \r",
                "SiteCommand set site to \" A site name far longer than our instruments keep \" ("},
        SetCase{"Depths",
                [](DeviceLink* l) {
                    // 0 and 255, the two ends of a byte, must be sent as given and not treated as
                    // markers.
                    const uint8_t v[5] = {1, 2, 30, 0, 255};
                    std::memcpy(gFive, v, 5);
                    // gFive receives the values before the call because DepthCommand takes the
                    // array by pointer.
                    return DepthCommand(l, gFive, SettingMode::Set);
                },
                "set -depth 1 2 30 0 255\r", "DepthCommand set depths to 1 2 30 0 255 ("},
        SetCase{"TraitInverted",
                [](DeviceLink* l) {
                    // 0x4009 is 16393. The wire carries its low byte inverted: 0x09 becomes 0xF6,
                    // which is 246. The log shows the whole word in decimal.
                    uint32_t traits = 0x4009;
                    return TraitCommand(l, &traits, SettingMode::Set);
                },
                "set -trait 246\r", "TraitCommand set trait to 16393 ("},
        SetCase{"AuthKeyNeverLogged",
                [](DeviceLink* l) {
                    // A 32-digit hexadecimal key. It is sent verbatim, but the log line must show
                    // only "***".
                    gText = "0123456789abcdef0123456789ABCDEF";
                    return AuthKeyCommand(l, &gText, SettingMode::Set);
                },
                "set -authkey 0123456789abcdef0123456789ABCDEF\r",
                "AuthKeyCommand set authkey to \"***\" ("},
        SetCase{"Serial", [](DeviceLink* l) { gText = "SN-0042"; return SNCommand(l, &gText, SettingMode::Set); },
                "set -sn SN-0042\r", "SNCommand set device serial number to \"SN-0042\" ("}),
    [](const testing::TestParamInfo<SetCase>& info) { return std::string(info.param.label); });

// ---- the one-value members: each row's own words in its log lines ------------------------------

struct WordsCase {
    // Names the generated test.
    const char* label;
    // Text rows use gText and numeric rows use gNumber or gLatitude, so a get stores the value the
    // following set then sends back.
    std::function<int32_t(DeviceLink*, SettingMode mode)> call;  // on gText or gNumber
    // The get line and its reply, which is the first exchange of each row.
    const char* get;
    const char* reply;
    const char* foundLine;
    // When it is set, the row also asks a third time, gets "none" and expects this line along with
    // a negative status.
    const char* missingLine;  // null for a text member
    // The set line, which must carry the value the get just stored.
    const char* set;
    const char* setLine;
};

// Integer storage for the numeric rows, shared the same way as gText.
int32_t gNumber = 0;

// Empty fixture binding the WordsCase table.
class MemberWords : public testing::TestWithParam<WordsCase> {};

// Each row runs get, then set, then for numeric rows a failed get. The three exchanges are queued
// one at a time, and each is queued before the call that uses it.
TEST_P(MemberWords, LogsItsFindingsAndItsSetting) {
    const WordsCase& c = GetParam();
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.link.info.traits = 0x4009;
    // Every capability bit is turned on so no row is refused for a missing capability; these rows
    // check only each member's wording and round trip.
    rig.link.info.capMask = 0xFFFFFFFFu;
    rig.peer.Expect(c.get).Send(c.reply);
    // The value read here lands in the global, and the set below sends that same global. For
    // example, Report reads 2 and must then send "set -report 2".
    EXPECT_EQ(c.call(&rig.link, SettingMode::Get), 1);
    rig.peer.Expect(c.set).Send(kSetOk);
    EXPECT_EQ(c.call(&rig.link, SettingMode::Set), 1);
    // Only numeric rows script this third exchange, so text rows send exactly two lines and
    // WaitDone still passes for them.
    if (c.missingLine) {
        rig.peer.Expect(c.get).Send("\rnone\r>");
        // "none" is not a number, so the member must return a negative status. The check does not
        // pin which negative status.
        EXPECT_LT(c.call(&rig.link, SettingMode::Get), 0);
    }
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    // Each member has its own wording in the log, so every row names the exact phrases.
    EXPECT_TRUE(rig.Logged(c.foundLine)) << rig.Log();
    EXPECT_TRUE(rig.Logged(c.setLine)) << rig.Log();
    if (c.missingLine) {
        EXPECT_TRUE(rig.Logged(c.missingLine)) << rig.Log();
    }
}

// The DataParameter and RadioMode replies lack the leading line break, so those members must parse
// a bare value too. Longitude reads "7.5" but logs and sends "+7.50000": a sign and five decimals.
// The password appears in the log only as "***".
INSTANTIATE_TEST_SUITE_P(
    Table, MemberWords,
    testing::Values(
        WordsCase{"DeviceId", [](DeviceLink* l, SettingMode m) { return DeviceIDCommand(l, &gText, m); },
                  "get -devid\r", "\rID1\r>", "DeviceIDCommand found DeviceID \"ID1\" (", nullptr,
                  "set -devid ID1\r", "DeviceIDCommand set DeviceID to \"ID1\" ("},
        WordsCase{"Site", [](DeviceLink* l, SettingMode m) { return SiteCommand(l, &gText, m); },
                  "get -site\r", "\rMoor\r>", "SiteCommand found site name \"Moor\" (", nullptr,
                  "set -site Moor\r", "SiteCommand set site to \"Moor\" ("},
        WordsCase{"BuildText", [](DeviceLink* l, SettingMode m) { return TovoBuildCommand(l, &gText, m); },
                  "get -build\r", "\rB7\r>", "TovoBuildCommand found TovoBuild info \"B7\" (", nullptr,
                  "set -build B7\r", "TovoBuildCommand set TovoBuild number to \"B7\" ("},
        WordsCase{"Apn", [](DeviceLink* l, SettingMode m) { return APNCommand(l, &gText, m); },
                  "get -apn\r", "\rnet\r>", "APNCommand found APN \"net\" (", nullptr,
                  "set -apn net\r", "APNCommand set APN to \"net\" ("},
        WordsCase{"ApnUser", [](DeviceLink* l, SettingMode m) { return APNUserCommand(l, &gText, m); },
                  "get -user\r", "\rbob\r>", "APNUserCommand found APN user name \"bob\" (", nullptr,
                  "set -user bob\r", "APNUserCommand set APN user name to \"bob\" ("},
        WordsCase{"ApnPassword", [](DeviceLink* l, SettingMode m) { return APNPasswdCommand(l, &gText, m); },
                  "get -passwd\r", "\rpw\r>", "APNPasswdCommand found APN password \"***\" (", nullptr,
                  "set -passwd pw\r", "APNPasswdCommand set APN password to \"***\" ("},
        WordsCase{"Host", [](DeviceLink* l, SettingMode m) { return HostCommand(l, &gText, m); },
                  "get -host\r", "\rh.example\r>",
                  "HostCommand found the remote host name \"h.example\" (", nullptr,
                  "set -host h.example\r", "HostCommand set remote host name to \"h.example\" ("},
        WordsCase{"Report", [](DeviceLink* l, SettingMode m) { return ReportCommand(l, &gNumber, m); },
                  "get -report\r", "\r2\r>", "ReportCommand found device report mode 2 (",
                  "ReportCommand could not find device report mode (", "set -report 2\r",
                  "ReportCommand set report mode to 2 ("},
        WordsCase{"TimeZone", [](DeviceLink* l, SettingMode m) { return TimeZoneCommand(l, &gNumber, m); },
                  "get -tz\r", "\r-8\r>", "TimeZoneCommand found device time zone -8 (",
                  "TimeZoneCommand could not find device time zone (", "set -tz -8\r",
                  "TimeZoneCommand set time zone to -8 ("},
        WordsCase{"Wake", [](DeviceLink* l, SettingMode m) { return WakeCommand(l, &gNumber, m); },
                  "get -w\r", "\r600\r>", "WakeCommand found device measurement interval 600 (",
                  "WakeCommand could not find device measurement interval (", "set -w 600\r",
                  "WakeCommand set device measurement interval to 600 ("},
        WordsCase{"Padc", [](DeviceLink* l, SettingMode m) { return PADCCommand(l, &gNumber, m); },
                  "get -padc\r", "\r100\r>", "PADCCommand found device PADC 100 Hz (",
                  "PADCCommand could not find device PADC value (", "set -padc 100\r",
                  "PADCCommand set device PADC 100 Hz ("},
        WordsCase{"DataParameter",
                  [](DeviceLink* l, SettingMode m) { return DataParameterCommand(l, &gNumber, m); },
                  "get -data\r", "7\r>", "DataParameterCommand found data parameter 7 (",
                  "DataParameterCommand could not find device data parameter (", "set -data 7\r",
                  "DataParameterCommand set data parameter to 7 ("},
        WordsCase{"IpPort", [](DeviceLink* l, SettingMode m) { return IPPortCommand(l, &gNumber, m); },
                  "get -ipport\r", "\r80\r>", "IPPortCommand found device ipport 80 (",
                  "IPPortCommand could not find device ipport (", "set -ipport 80\r",
                  "IPPortCommand set ipport to 80 ("},
        WordsCase{"RadioMode", [](DeviceLink* l, SettingMode m) { return RmodeCommand(l, &gNumber, m); },
                  "get -r\r", "3\r>", "RmodeCommand found rmode 3 (",
                  "RmodeCommand could not find device rmode (", "set -r 3\r",
                  "RmodeCommand set rmode to 3 ("},
        WordsCase{"Longitude",
                  [](DeviceLink* l, SettingMode m) { return LongitudeCommand(l, &gLatitude, m); },
                  "get -long\r", "\r7.5\r>", "LongitudeCommand found device longitude +7.50000 (",
                  "LongitudeCommand could not find device longitude (", "set -long +7.50000\r",
                  "LongitudeCommand set longitude to +7.50000 ("}),
    [](const testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.label); });

// ---- a text value read whole, in every answer form ------------------------------------------------

// Whatever line breaks lead and close the answer, the value between them comes back exactly: its
// blanks, a ">" or quote inside it, and however long it is.
TEST(TextValues, AreReadWholeInEveryAnswerForm) {
    // The values cover blanks at both ends, only blanks, a prompt character, quotes and a percent
    // sign, and a 301-character value.
    const std::string values[] = {" Lake Brenna North ", "  ", "a>b \"quoted\" 50%", std::string(300, 'S') + "!"};
    // Two leading forms times two closing forms times four values gives 16 runs, each with its own
    // rig.
    for (const char* lead : {"\r", "\r\n"})
        for (const char* close : {"\r>", "\r\n>"})
            for (const std::string& value : values) {
                // A fresh rig for each run keeps the peer script and the log from carrying over
                // between combinations.
                ProtocolRig rig(1);
                Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
                // The leading and closing forms are both C strings, so the std::string value in
                // the middle is what makes the concatenation valid.
                rig.peer.Expect("get -site\r").Send(lead + value + close);
                std::string site;
                EXPECT_EQ(SiteCommand(&rig.link, &site, SettingMode::Get), 1) << value;
                EXPECT_EQ(site, value);
                // The same framing with nothing between the breaks must be reported as
                // kEmptyAnswer and not as a successful empty site.
                rig.peer.Expect("get -site\r").Send(std::string(lead) + close);
                EXPECT_EQ(SiteCommand(&rig.link, &site, SettingMode::Get), status::command::kEmptyAnswer);
                EXPECT_EQ(site, value);  // an empty answer leaves the field as it was
                // Both queued exchanges must have been used, the good answer and the empty one.
                EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
            }
}

// ---- refusals that send nothing --------------------------------------------------------------

TEST(SettingCommands, RefusedValuesSendNothing) {
    // Every call in this test is refused before anything is sent; the final check of Received
    // confirms it.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // Valid and modem bits without the radio bit. Orlo radio detection below yields 0x4001, so
    // 0x0001 is the radio bit.
    rig.link.info.traits = 0x4008;
    // One digit short of the 32 a key needs.
    std::string key = "0123456789abcdef0123456789abcde";  // 31 digits
    EXPECT_EQ(AuthKeyCommand(&rig.link, &key, SettingMode::Set), status::command::kInvalidValue);
    // Full length, but 'g' is not a hexadecimal digit.
    key = "0123456789abcdef0123456789abcdeg";
    EXPECT_EQ(AuthKeyCommand(&rig.link, &key, SettingMode::Set), status::command::kInvalidValue);
    // 34 digits: a key is never cut to fit.
    key = "0123456789abcdef0123456789ABCDEF99";
    // Also refused as too long.
    EXPECT_EQ(AuthKeyCommand(&rig.link, &key, SettingMode::Set), status::command::kInvalidValue);
    // Negative intervals and PADC frequencies are refused locally for both members.
    int32_t negative = -5;
    EXPECT_EQ(WakeCommand(&rig.link, &negative, SettingMode::Set), status::command::kInvalidValue);
    EXPECT_EQ(PADCCommand(&rig.link, &negative, SettingMode::Set), status::command::kInvalidValue);
    std::string name = "log in";
    // The blank in "log in" is refused with its own status code, not kInvalidValue, and with a log
    // line naming the value.
    EXPECT_EQ(NameCommand(&rig.link, &name, SettingMode::Set), status::command::kNameBadCharacter);
    EXPECT_TRUE(rig.Logged("NameCommand: \"log in\" is an illegal device name (error -50)"));
    // A line end inside a value would be taken by the instrument as a second command.
    // Nor one the firmware would drop bytes of: a tab, a letter outside ASCII.
    for (std::string site : {"Lake\rset -sn X", "Lake\nset -sn X", "Lake\tNorth", "Gew\xC3\xA4" "chshaus"})
        EXPECT_EQ(SiteCommand(&rig.link, &site, SettingMode::Set), status::command::kInvalidValue) << site;
    // A null value pointer is a missing argument, distinct from an invalid value.
    EXPECT_EQ(TimeZoneCommand(&rig.link, nullptr, SettingMode::Set), status::kMissingArgument);
    EXPECT_TRUE(rig.Logged("TimeZoneCommand failed with error -10 ("));
    // AuthKeyCommand returned only kInvalidValue in this test, so error -11 is logged from those
    // refusals.
    EXPECT_TRUE(rig.Logged("AuthKeyCommand failed with error -11 ("));
    // Proves that no refusal above reached the line.
    EXPECT_EQ(rig.peer.Received(), "");
}

// Unlike the refusals above, capability gates log nothing; the last check here proves it.
TEST(SettingCommands, MissingCapabilityIsSilent) {
    ProtocolRig rig(1);
    // Version 1.99 is below the extended settings, which gives the kNoCapability results that
    // follow.
    Identify(rig.link, kFamilyOrlan, "ORLN 1.99", 199);  // no position, no extended settings
    double latitude = 12.0;
    uint8_t depths[5] = {1, 2, 3, 4, 5};
    std::string apn = "x";
    EXPECT_EQ(LatitudeCommand(&rig.link, &latitude, SettingMode::Get), status::command::kNoCapability);
    // A refused latitude leaves the caller's value as it was.
    EXPECT_EQ(latitude, 12.0);
    EXPECT_EQ(DepthCommand(&rig.link, depths, SettingMode::Get), status::command::kNoCapability);
    // A refused depth read overwrites all five entries with 255 rather than leaving them.
    for (uint8_t d : depths) EXPECT_EQ(d, 255);
    EXPECT_EQ(APNCommand(&rig.link, &apn, SettingMode::Get), status::command::kNoCapability);  // no modem trait
    Identify(rig.link, kFamilyFennix, "FQ 1.10", 110);               // no sensor ports
    uint8_t ports[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(PortsCommand(&rig.link, ports, SettingMode::Get), status::command::kNoCapability);
    // A refused port read overwrites all five entries with 0.
    for (uint8_t p : ports) EXPECT_EQ(p, 0);
    std::string serial = "A1";
    // With okStyle 0, setting the serial number is refused here for lack of capability.
    rig.link.info.okStyle = 0;
    EXPECT_EQ(SNCommand(&rig.link, &serial, SettingMode::Set), status::command::kNoCapability);
    EXPECT_EQ(rig.peer.Received(), "");
    // No log line contains "Command" at all, so none of these gates wrote anything.
    EXPECT_FALSE(rig.Logged("Command")) << rig.Log();
}

// ---- special rules ---------------------------------------------------------------------------

TEST(TimeZoneCommand, MinusTwoSendsThisComputersZoneAndKeepsIt) {
    // Pins the process time zone to one hour east so the zone sent does not depend on where the
    // test runs.
    ScopedTimeZone zone(kUtcPlusOne);
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // One hour east is sent as 4.
    rig.peer.Expect("set -tz 4\r").Send(kSetOk);
    // This special value asks the member to send the computer's own zone.
    int32_t tz = kTimeZoneOfComputer;
    EXPECT_EQ(TimeZoneCommand(&rig.link, &tz, SettingMode::Set), 1);
    // The member writes the zone it sent back over the special value.
    EXPECT_EQ(tz, 4);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged("TimeZoneCommand set time zone to 4 ("));
}

// An empty answer to the name query is its own status, kNameUnset, and not kEmptyAnswer as for the
// site.
TEST(NameCommand, EmptyAnswerMeansNoNameAtAll) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("get -i\r").Send("\r\r>");
    std::string name = "KEEP";
    // The caller's name is left untouched on this status.
    EXPECT_EQ(NameCommand(&rig.link, &name, SettingMode::Get), status::command::kNameUnset);
    EXPECT_EQ(name, "KEEP");
    // kNameUnset is logged as error -36.
    EXPECT_TRUE(rig.Logged("NameCommand failed with error -36 ("));
}

TEST(NameCommand, OlderCommandSetConfirmsWithItsPrompt) {
    ProtocolRig rig(1);
    // An empty version text, version 158 and okStyle 0 select the older command set.
    Identify(rig.link, kFamilyOrlo, "", 158, 0);
    // For that set a bare prompt confirms the set.
    rig.peer.Expect("set -i SITE_07\r").Send("\r>");
    std::string name = "SITE_07";
    EXPECT_EQ(NameCommand(&rig.link, &name, SettingMode::Set), 1);
    // The newer command set must say OK; a bare prompt does not confirm.
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("set -i SITE_07\r").Send("\r>");
    EXPECT_EQ(NameCommand(&rig.link, &name, SettingMode::Set), status::kUnparsable);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

TEST(TextValues, PromptWhereTheValueShouldBeMeansNotSet) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // A prompt where the value should be, even after a blank, counts as no value.
    rig.peer.Expect("get -site\r").Send("\r >\r>");
    // A prompt at the start means empty even when text follows it.
    rig.peer.Expect("get -build\r").Send("\r>junk\r>");
    std::string site = "old";
    std::string build = "old";
    EXPECT_EQ(SiteCommand(&rig.link, &site, SettingMode::Get), status::command::kEmptyAnswer);
    EXPECT_EQ(TovoBuildCommand(&rig.link, &build, SettingMode::Get), status::command::kEmptyAnswer);
    EXPECT_EQ(site, "old");
    EXPECT_EQ(build, "old");
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

TEST(SNCommand, AsksAgainUntilTheNumberComes) {
    // The rig's 3 matches the three answers scripted below: the member asks again after each empty
    // answer until the number arrives.
    ProtocolRig rig(3);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("get -sn\r").Send("\r\r>");
    // A blank before the prompt still counts as empty and triggers another ask.
    rig.peer.Expect("get -sn\r").Send("\r\r >");
    rig.peer.Expect("get -sn\r").Send("\rA-77031\r>");
    std::string serial;
    EXPECT_EQ(SNCommand(&rig.link, &serial, SettingMode::Get), 1);
    EXPECT_EQ(serial, "A-77031");
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

TEST(DepthCommand, TooFewValuesChangeNothing) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // Three values where five are needed: parsing fails with kUnparsable, and the array keeps its
    // 9s.
    rig.peer.Expect("get -depth\r").Send("\r1 2 3\r>");
    uint8_t depths[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(DepthCommand(&rig.link, depths, SettingMode::Get), status::kUnparsable);
    EXPECT_EQ(depths[0], 9);
    // The member logs the count found against the count needed, then the generic failure with -30.
    EXPECT_TRUE(rig.Logged("DepthCommand only found 3 of 5 port depths ("));
    EXPECT_TRUE(rig.Logged("DepthCommand failed with error -30 ("));
}

TEST(PADCCommand, OlderCommandSet) {
    ProtocolRig rig(1);
    // Version 164 has no PADC: the call is refused and sets the value to -1.
    Identify(rig.link, kFamilyOrlo, "", 164, 0);
    int32_t padc = 100;
    EXPECT_EQ(PADCCommand(&rig.link, &padc, SettingMode::Get), status::command::kNoCapability);
    EXPECT_EQ(padc, -1);
    // From 165 on, the older set reads through "hertz", parsing "2048 Hz" to 2048, and sets with
    // "set -p". The set is confirmed by a bare prompt because okStyle is 0.
    Identify(rig.link, kFamilyOrlo, "", 165, 0);
    rig.peer.Expect("hertz\r").Send("\r2048 Hz\r>").Expect("set -p 4096\r").Send("\r>");
    EXPECT_EQ(PADCCommand(&rig.link, &padc, SettingMode::Get), 1);
    EXPECT_EQ(padc, 2048);
    padc = 4096;
    EXPECT_EQ(PADCCommand(&rig.link, &padc, SettingMode::Set), 1);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

// A Kesto's radio mode is fixed, so neither call sends anything.
TEST(RmodeCommand, KestoIsNeverAsked) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyKesto, "KST 1.00", 100);
    int32_t radioMode = 3;
    EXPECT_EQ(RmodeCommand(&rig.link, &radioMode, SettingMode::Set), 1);
    // A set succeeds without changing the caller's value.
    EXPECT_EQ(radioMode, 3);
    EXPECT_EQ(RmodeCommand(&rig.link, &radioMode, SettingMode::Get), 1);
    // A get reports 16 whatever was passed in.
    EXPECT_EQ(radioMode, 16);
    // Both calls write the same log line, so it appears twice.
    EXPECT_EQ(Count(rig.Log(), "RmodeCommand found an Kesto that is always mode 16"), 2);
    EXPECT_EQ(rig.peer.Received(), "");
}

TEST(AuthKeyCommand, OlderModemCallsItTeakey) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.link.info.traits = 0x4008;
    // An ERROR to the newer "authkey" command makes the member ask again with "teakey".
    rig.peer.Expect("get -authkey\r").Send("\rERROR\r>");
    rig.peer.Expect("get -teakey\r").Send("\r00112233445566778899AABBCCDDEEFF\r>");
    std::string key;
    EXPECT_EQ(AuthKeyCommand(&rig.link, &key, SettingMode::Get), 1);
    EXPECT_EQ(key, "00112233445566778899AABBCCDDEEFF");
    // The key itself never reaches the log.
    EXPECT_TRUE(rig.Logged("AuthKeyCommand found authkey (as teakey) \"***\" ("));
    // The key's digits appear nowhere in the log, not even in a line beyond the one checked above.
    EXPECT_FALSE(rig.Logged("00112233445566778899AABBCCDDEEFF"));
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

// ---- traits ----------------------------------------------------------------------------------

TEST(TraitCommand, InvertedByteBecomesTheTraitWord) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // 254 inverted is 1, and the valid bit 0x4000 is added, giving 0x4001, which is 16385.
    rig.peer.Expect("get -trait\r").Send("\r254\r>");
    uint32_t traits = 0;
    EXPECT_EQ(TraitCommand(&rig.link, &traits, SettingMode::Get), 1);
    EXPECT_EQ(traits, 0x4001u);
    EXPECT_TRUE(rig.Logged("TraitCommand: found 16385 ("));
}

TEST(TraitCommand, CannotBeWrittenBeforeExtendedSettingsNorWithoutItsValidBit) {
    ProtocolRig rig(1);
    // Version 1.99 is too early to write traits, which returns kNotNow.
    Identify(rig.link, kFamilyOrlan, "ORLN 1.99", 199);
    uint32_t traits = 0x4001;
    EXPECT_EQ(TraitCommand(&rig.link, &traits, SettingMode::Set), status::command::kNotNow);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // Without 0x4000 the word is refused as invalid.
    traits = 0x0001;
    EXPECT_EQ(TraitCommand(&rig.link, &traits, SettingMode::Set), status::command::kInvalidValue);
    EXPECT_EQ(rig.peer.Received(), "");
    // Nothing is sent for either refusal, and the log shows -12 from at least one of them.
    EXPECT_TRUE(rig.Logged("TraitCommand failed with error -12 ("));
}

TEST(TraitCommand, EmulatedWordsWithoutATraitByte) {
    ProtocolRig rig(1);
    uint32_t traits = 0;
    // A Fennix has no trait byte: its word is emulated as 16385 without any exchange.
    Identify(rig.link, kFamilyFennix, "FQ 1.10", 110);
    EXPECT_EQ(TraitCommand(&rig.link, &traits, SettingMode::Get), 1);
    EXPECT_EQ(traits, 16385u);
    EXPECT_TRUE(rig.Logged("TraitCommand: set trait to 16385 for Fennix"));

    // With neither a trait byte nor a radio, only the valid bit is left.
    Identify(rig.link, kFamilyPlimmoComm, "LNK 1.00", 100);  // neither trait byte nor radio
    EXPECT_EQ(TraitCommand(&rig.link, &traits, SettingMode::Get), 1);
    EXPECT_EQ(traits, 0x4000u);

    // An Orlo has a radio module but no trait byte: the radio's answer decides.
    Identify(rig.link, kFamilyOrlo, "ORL 1.58", 158);
    // A nonzero radio version means a radio is present, which sets bit 0x0001 and gives 16385;
    // "0000" means no radio, as NoRadioStopsTheQuestions shows.
    rig.peer.Expect("get -rver\r").Send("\rOK\r2043\r>");
    EXPECT_EQ(TraitCommand(&rig.link, &traits, SettingMode::Get), 1);
    EXPECT_EQ(traits, 16385u);
    EXPECT_TRUE(rig.Logged("TraitCommand (emulated): found 16385"));
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    // The radio version query is the only line sent.
    EXPECT_EQ(rig.peer.Received(), "get -rver\r");
}

// ---- calibration tables ----------------------------------------------------------------------

struct AdcCase {
    // Names the generated test.
    const char* label;
    // When true, the test sets kCapSingleCalPair, and the table is one pair plus a checksum.
    bool singlePair;
    // Factors alternate: a[0] b[0] a[1] b[1] and so on, then the checksum.
    const char* reply;
    // The return value expected: 1 when the checksum matches, -1 for a bad checksum or range, -30
    // for a wrong count.
    int32_t result;
    // What must be stored in a; a bad checksum still stores the pairs.
    uint8_t a[5];
    // What must be stored in b.
    uint8_t b[5];
    // The log text the row expects.
    const char* logLine;
};

// Empty fixture binding the AdcCase table.
class AdcGet : public testing::TestWithParam<AdcCase> {};

TEST_P(AdcGet, StoresWhatCameAndJudgesIt) {
    const AdcCase& c = GetParam();
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // Without this bit the member expects all five pairs.
    if (c.singlePair) rig.link.info.capMask |= kCapSingleCalPair;
    rig.peer.Expect("get -adc30\r").Send(c.reply);
    // Zeroed arrays so the wrong-count row can show that nothing was written.
    uint8_t a[5] = {}, b[5] = {};
    // The checksum is the sum of all factors modulo 256. Five pairs summing to 550 give 550 - 512
    // = 38, which matches the first row.
    EXPECT_EQ(ADCcalCommand(&rig.link, kAdcTable30, a, b, SettingMode::Get), c.result);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a[i], c.a[i]) << i;
        EXPECT_EQ(b[i], c.b[i]) << i;
    }
    EXPECT_TRUE(rig.Logged(c.logLine)) << rig.Log();
}

// In the out-of-range row, 300 is stored as 255 and the call fails with -1. In the single-pair
// row, 120 + 130 = 250 is valid, and the log shows eight zeros filling out the eleven numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, AdcGet,
    testing::Values(
        AdcCase{"FivePairsValid", false, "\r10 20 30 40 50 60 70 80 90 100 38\r>", 1,
                {10, 30, 50, 70, 90}, {20, 40, 60, 80, 100},
                "ADCcalCommand found (valid) -adc30 10 20 30 40 50 60 70 80 90 100 38 ("},
        AdcCase{"ChecksumDoesNotMatch", false, "\r10 20 30 40 50 60 70 80 90 100 39\r>", -1,
                {10, 30, 50, 70, 90}, {20, 40, 60, 80, 100},
                "ADCcalCommand found (not valid) -adc30 10 20 30 40 50 60 70 80 90 100 39 ("},
        AdcCase{"OutOfRangeFactors", false, "\r0 300 1 1 1 1 1 1 1 1 7\r>", -1, {0, 1, 1, 1, 1},
                {255, 1, 1, 1, 1}, "ADCcalCommand (-adc30) failed with error -1 ("},
        AdcCase{"SinglePair", true, "\r120 130 250\r>", 1, {120, 0, 0, 0, 0}, {130, 0, 0, 0, 0},
                "ADCcalCommand found (valid) -adc30 120 130 0 0 0 0 0 0 0 0 250 ("},
        AdcCase{"WrongCount", false, "\r1 2 3 4 5\r>", -30, {}, {},
                "ADCcalCommand only found 5 of 11 cal -adc30 factors ("}),
    [](const testing::TestParamInfo<AdcCase>& info) { return std::string(info.param.label); });

TEST(ADCcalCommand, SetSendsPairsAndChecksum) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // The set sums to 740, and 740 modulo 256 is 228, the checksum on the line below.
    uint8_t a[5] = {200, 30, 50, 70, 90}, b[5] = {20, 40, 60, 80, 100};
    rig.peer.Expect("set -adc15 200 20 30 40 50 60 70 80 90 100 228\r").Send(kSetOk);
    EXPECT_EQ(ADCcalCommand(&rig.link, kAdcTable15, a, b, SettingMode::Set), 1);
    // With single pairs only a[0] and b[0] are sent: 200 + 20 gives checksum 220.
    rig.link.info.capMask |= kCapSingleCalPair;
    rig.peer.Expect("set -adc30 200 20 220\r").Send(kSetOk);
    EXPECT_EQ(ADCcalCommand(&rig.link, kAdcTable30, a, b, SettingMode::Set), 1);
    // Table number 3 is not one of the known tables, so the call is refused before sending.
    EXPECT_EQ(ADCcalCommand(&rig.link, 3, a, b, SettingMode::Set), status::command::kInvalidValue);
    // A missing b array is a missing argument, checked before anything is sent.
    EXPECT_EQ(ADCcalCommand(&rig.link, kAdcTable30, a, nullptr, SettingMode::Set), status::kMissingArgument);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged("ADCcalCommand set -adc15 200 20 30 40 50 60 70 80 90 100 228 ("));
}

// ---- radio parameters ------------------------------------------------------------------------

TEST(MSRadioCommand, CannotSetOverTheRadioLinkItself) {
    // A rig whose link runs over the radio, which cannot change its own radio parameters.
    ProtocolRig rig(1, kLinkRadio);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    int32_t channel = 3, subchannel = 7;
    uint32_t mask = kRadioChannelBit | kRadioSubchannelBit;
    EXPECT_EQ(MSRadioCommand(&rig.link, &channel, &subchannel, nullptr, SettingMode::Set, &mask), status::command::kNotNow);
    // The mask comes back as the parameters actually handled, here none.
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(rig.peer.Received(), "");
    EXPECT_TRUE(rig.Logged("MSRadioCommand can't set radio parameters while connected over the radio"));
}

TEST(MSRadioCommand, OverTheRadioTheConnectRequestKnowsTheChannel) {
    ProtocolRig rig(1, kLinkRadio);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // Parameters of the connect request stand in for a query that cannot be made over the radio.
    rig.link.connectParams.configureRadio = true;
    rig.link.connectParams.radioParam1 = 5;
    rig.link.connectParams.radioParam2 = 0x1234;
    int32_t channel = 0, subchannel = 0;
    char version[9] = "2043";
    uint32_t mask = kRadioChannelBit | kRadioSubchannelBit | kRadioVersionBit;
    EXPECT_EQ(MSRadioCommand(&rig.link, &channel, &subchannel, version, SettingMode::Get, &mask), 1);
    // 0xC00 is channel plus subchannel. The version bit is dropped and the version cleared,
    // because it can't be asked over the radio.
    EXPECT_EQ(mask, 0xC00u);
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(subchannel, 0x1234);
    EXPECT_STREQ(version, "");
    // 0x1234 is logged as decimal 4660.
    EXPECT_TRUE(rig.Logged("MSRadioCommand knows the RCH is 5 and RSCH is 4660 (can't get RVER)"));
}

TEST(MSRadioCommand, ReadsVersionChannelAndSubchannel) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // Radio replies put OK on a line before the value.
    rig.peer.Expect("get -rver\r").Send("\rOK\r20A3\r>");
    rig.peer.Expect("get -rch\r").Send("\rOK\r6\r>");
    rig.peer.Expect("get -rsch\r").Send("\rOK\rBEEF\r>");
    int32_t channel = -1, subchannel = -1;
    char version[9] = {};
    uint32_t mask = kRadioChannelBit | kRadioSubchannelBit | kRadioVersionBit;
    EXPECT_EQ(MSRadioCommand(&rig.link, &channel, &subchannel, version, SettingMode::Get, &mask), 1);
    // 0x1C00 means all three bits came through: version 0x1000, channel 0x400, subchannel 0x800.
    EXPECT_EQ(mask, 0x1C00u);
    EXPECT_STREQ(version, "20A3");
    EXPECT_EQ(channel, 6);
    EXPECT_EQ(subchannel, 0xBEEF);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    // "BEEF" is read as hexadecimal and logged as decimal 48879.
    EXPECT_TRUE(rig.Logged("MSRadioCommand found rsch 48879 ("));
}

TEST(MSRadioCommand, NoRadioStopsTheQuestions) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // A version of "0000" means there is no radio, so channel and subchannel are never asked.
    rig.peer.Expect("get -rver\r").Send("\rOK\r0000\r>");
    int32_t channel = -1;
    char version[9] = "x";
    uint32_t mask = kRadioChannelBit | kRadioVersionBit;
    // A null subchannel pointer is allowed when its bit is not in the mask.
    EXPECT_EQ(MSRadioCommand(&rig.link, &channel, nullptr, version, SettingMode::Get, &mask), status::command::kNoRadio);
    EXPECT_EQ(mask, 0u);
    EXPECT_STREQ(version, "");
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.peer.Received(), "get -rver\r");
    EXPECT_TRUE(rig.Logged("MSRadioCommand couldn't find a radio ("));
}

TEST(MSRadioCommand, SetsInHexadecimalAndOrloWantsTwoOks) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlo, "ORL 1.58", 158);
    // An Orlo's radio set needs two OKs. The channel gets them; the subchannel gets only one.
    rig.peer.Expect("set -rch 5\r").Send("\rOK\r\rOK\r>");
    rig.peer.Expect("set -rsch FFFF\r").Send("\rOK\r>");  // one OK is not enough here
    // Values are sent in hexadecimal: 0xFFFF goes out as "FFFF" and 5 as "5".
    int32_t channel = 5, subchannel = 0xFFFF;
    uint32_t mask = kRadioChannelBit | kRadioSubchannelBit;
    // One of two succeeded, which gives kPartlyDone with only the channel bit left in the mask.
    EXPECT_EQ(MSRadioCommand(&rig.link, &channel, &subchannel, nullptr, SettingMode::Set, &mask), status::command::kPartlyDone);
    EXPECT_EQ(mask, kRadioChannelBit);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged("MSRadioCommand set rch to 5 ("));
    // 2048 is 0x800, the subchannel bit that failed.
    EXPECT_TRUE(rig.Logged("MSRadioCommand failed with error -35 setting 2048 ("));
}

// A parameter that comes through on a later try is done, whatever the earlier tries met: the
// instrument's own tries (two here) are spent before the member asks again.
struct RadioRetryCase {
    // Names the generated test.
    const char* label;
    // Whether the row sets the channel or gets one parameter.
    SettingMode mode;
    // The single parameter bit asked for, which must come back unchanged.
    uint32_t mask;
    // The exchanges in order; a row may need fewer than three.
    std::vector<std::pair<const char*, const char*>> script;  // expected line, answer
    // The success line the member must log.
    const char* logLine;
};

// Makes gtest print the row's label instead of the bytes of its vector.
inline void PrintTo(const RadioRetryCase& c, std::ostream* os) { *os << c.label; }

// Empty fixture binding the RadioRetryCase table.
class MSRadioRetry : public testing::TestWithParam<RadioRetryCase> {};

TEST_P(MSRadioRetry, LaterTryThatComesThroughIsSuccess) {
    const RadioRetryCase& c = GetParam();
    // Two tries per exchange on this rig. A third scripted exchange therefore means the member
    // asked again after those tries were spent.
    ProtocolRig rig(2);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // Each line gets a longer allowance before the peer gives up waiting for it.
    for (const auto& [line, answer] : c.script) rig.peer.Expect(line, 3000).Send(answer);
    int32_t channel = 3, subchannel = -1;
    char version[9] = {};
    uint32_t mask = c.mask;
    EXPECT_EQ(MSRadioCommand(&rig.link, &channel, &subchannel, version, c.mode, &mask), 1);
    // An unchanged mask means the parameter counted as done despite the earlier failures.
    EXPECT_EQ(mask, c.mask);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged(c.logLine)) << rig.Log();
    // Earlier failed tries must leave no failure lines in the log.
    EXPECT_FALSE(rig.Logged("MSRadioCommand failed")) << rig.Log();
    EXPECT_FALSE(rig.Logged("MSRadioCommand couldn't find a radio")) << rig.Log();
}

// ERROR and "?" replies are retried like empty ones. "1A" is read as hexadecimal and logged as 26.
INSTANTIATE_TEST_SUITE_P(
    Table, MSRadioRetry,
    testing::Values(
        RadioRetryCase{"SetRejectedThenConfirmed", SettingMode::Set, kRadioChannelBit,
                       {{"set -rch 3\r", "\rERROR\r>"}, {"set -rch 3\r", "\rERROR\r>"},
                        {"set -rch 3\r", "\rOK\r>"}},
                       "MSRadioCommand set rch to 3 ("},
        RadioRetryCase{"GetRejectedThenAnswered", SettingMode::Get, kRadioSubchannelBit,
                       {{"get -rsch\r", "\r?\r>"}, {"get -rsch\r", "\r?\r>"},
                        {"get -rsch\r", "\rOK\r1A\r>"}},
                       "MSRadioCommand found rsch 26 ("},
        RadioRetryCase{"GetEmptyThenAnswered", SettingMode::Get, kRadioVersionBit,
                       {{"get -rver\r", "\r\r>"}, {"get -rver\r", "\rOK\r20A3\r>"}},
                       "MSRadioCommand found rver 20A3 ("}),
    [](const testing::TestParamInfo<RadioRetryCase>& info) { return std::string(info.param.label); });

// The older command set reaches the radio through "term", then "+++", then AT commands.
TEST(MSRadioCommand, OlderCommandSetGoesThroughTerm) {
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlo, "", 158, 0);
    // "term" gets no reply; the member moves straight on to "+++".
    rig.peer.Expect("term\r").Expect("+++", 3000).Send("OK\r");
    // ATHP returns the channel after OK, here 4, and ATCN leaves the radio's command mode.
    rig.peer.Expect("ATHP\r").Send("OK\r4\r").Expect("ATCN\r").Send("OK\r");
    // "term" again returns to the instrument's prompt.
    rig.peer.Expect("term\r", 3000).Send("\r>");
    int32_t channel = -1;
    uint32_t mask = kRadioChannelBit;
    EXPECT_EQ(MSRadioCommand(&rig.link, &channel, nullptr, nullptr, SettingMode::Get, &mask), 1);
    EXPECT_EQ(channel, 4);
    EXPECT_EQ(mask, kRadioChannelBit);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    // Only an Orlo reaches its radio this way: any other family has none to ask, which is no
    // silence of the line.
    Identify(rig.link, kFamilyOrlan, "", 158, 0);
    mask = kRadioChannelBit;
    // The result is kNoRadio, with the mask cleared, rather than a timeout.
    EXPECT_EQ(MSRadioCommand(&rig.link, &channel, nullptr, nullptr, SettingMode::Get, &mask), status::command::kNoRadio);
    EXPECT_EQ(mask, 0u);
}

}  // namespace

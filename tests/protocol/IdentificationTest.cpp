/*
 * Tests device identification. VerCommand sends "get -ver" and fills the link's DeviceInfo from
 * the answer: family, type name, version number, okStyle, capability mask and family limit. It
 * also handles rejections, bare prompts, echoes, silence and the loader's answers. For the older
 * generation, ParseShowCommand reads the labelled "show" answer instead. The family table is
 * checked last. Version numbers are major times 100 plus the minor part, so "1.58" becomes 158 and
 * "2.1" becomes 210.
 */
#include "protocol/Identification.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"
#include "protocol/DeviceFamily.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

// One "get -ver" answer and the identity it should produce. capMask and familyLimit are compared
// as whole values.
struct VersionCase {
    const char* name;
    const char* answer;
    int deviceFamily;
    const char* typeName;
    int32_t version;
    uint32_t capMask;
    int32_t familyLimit;
};

// Names the case in test listings.
inline void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }


class VerCommandFamilies : public ::testing::TestWithParam<VersionCase> {};

// Each case is answered at the first try, and okStyle is 1 for every identified answer.
TEST_P(VerCommandFamilies, IdentifiesAndDerivesCapabilities) {
    const VersionCase& c = GetParam();
    ProtocolRig rig(3);
    rig.peer.Expect("get -ver\r").Send(c.answer);
    EXPECT_EQ(VerCommand(&rig.link, 1), 1);
    const DeviceInfo& info = rig.link.info;
    EXPECT_EQ(info.deviceFamily, c.deviceFamily);
    EXPECT_STREQ(info.typeName, c.typeName);
    EXPECT_EQ(info.versionNumber, c.version);
    EXPECT_EQ(info.okStyle, 1);
    EXPECT_EQ(info.capMask, c.capMask);
    EXPECT_EQ(info.familyLimit, c.familyLimit);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

// "orln" is recognized like "ORLN", so VerCommand upper-cases the code before the lookup, which
// does not. An unknown code still yields its version but has family 0, type "Unknown" and limit 0.
// "2.1" shows that a single minor digit counts as tens.
INSTANTIATE_TEST_SUITE_P(
    Table, VerCommandFamilies,
    ::testing::Values(
        // 1.58 passes every Orlan gate below 2.00, the 1.18 and 1.19 ones included.
        VersionCase{"Orlan158", "\rORLN 1.58\r>", 3, "Orlan", 158, 0xE7FFF7, 0x9000},
        VersionCase{"Orlan114", "\rORLN 1.14\r>", 3, "Orlan", 114, 0x7FFF7, 0x9000},
        VersionCase{"LowerCaseOrlan202", "\rorln 2.02\r>", 3, "Orlan", 202, 0x5E7FFF7, 0x9000},
        VersionCase{"Orlan104", "\rORLN 1.04\r>", 3, "Orlan", 104, 0x7737, 0x9000},
        VersionCase{"UnknownCode", "\rPMF 3.10\r>", 0, "Unknown", 310, 0x1005, 0},
        VersionCase{"Hendle", "\rHQ 1.58\r>", 10, "Hendle", 158, 0x1D3083, 5000},
        VersionCase{"NewerOrlo", "\rORL 1.21\r>", 2, "Orlo", 121, 0x371F, 3384},
        VersionCase{"Orlix204", "\rORLX 2.04\r>", 6, "Orlix", 204, 0x474BE, 3348},
        VersionCase{"Fennix109", "\rFQ 1.09\r>", 4, "Fennix", 109, 0x24583, 0x7000},
        VersionCase{"NoPatchDigit", "\rKST 2.1\r>", 11, "Kesto", 210, 0x5E3FFF7, 0x9000}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// On a single-try rig, two "ERROR" answers mark the device as family 2 with okStyle 0 and capMask
// 0x331C, and the logged message says it has old firmware. The rule hits show it asks exactly
// twice.
TEST(VerCommand, TwoRejectionsMeanTheOldestOrlo) {
    ProtocolRig rig(1);
    rig.peer.Whenever("get -ver\r", "\rERROR\r>");
    EXPECT_EQ(VerCommand(&rig.link, 1), 1);
    EXPECT_EQ(rig.link.info.deviceFamily, 2);
    EXPECT_EQ(rig.link.info.okStyle, 0);
    EXPECT_EQ(rig.link.info.capMask, 0x331Cu);
    EXPECT_EQ(rig.peer.RuleHits(0), 2);
    EXPECT_TRUE(rig.Logged("VerCommand found Orlo with old firmware ("));
}

TEST(VerCommand, AMajorNumberNoFirmwareHasIsNotAVersion) {
    // 7777777777770 * 100 does not fit an int; the answer must be refused, not overflowed.
    ProtocolRig rig(1);
    rig.peer.Whenever("get -ver\r", "\rLNK 7777777777770.5\r>");
    // Refused as kUnparsable, leaving family and version at 0.
    EXPECT_EQ(VerCommand(&rig.link, 1), status::kUnparsable);
    EXPECT_EQ(rig.link.info.deviceFamily, 0);
    EXPECT_EQ(rig.link.info.versionNumber, 0);
}

// The link is given family 2 because ParseShowCommand is only reached for that generation.
TEST(ParseShowCommand, AMajorNumberNoFirmwareHasIsNotAVersion) {
    ProtocolRig rig(1);
    rig.link.info.deviceFamily = 2;
    rig.peer.Expect("show\r").Send("\rID: SITE_07\rVersion: 99999999.58\r>");
    // No version read is below 1.10: the answer ends as firmware too old, never as a version.
    EXPECT_EQ(ParseShowCommand(&rig.link, nullptr), status::command::kNotSupported);
    EXPECT_EQ(rig.link.info.versionNumber, 0);
}

// With one "ERROR" and then a real answer, the device is identified from the answer, not taken as
// the old generation.
TEST(VerCommand, OneRejectionThenAnAnswerIsNotTheOldGeneration) {
    ProtocolRig rig(1);
    rig.peer.Expect("get -ver\r").Send("\rERROR\r>").Expect("get -ver\r").Send("\rORLN 1.58\r>");
    EXPECT_EQ(VerCommand(&rig.link, 1), 1);
    EXPECT_EQ(rig.link.info.deviceFamily, 3);
    EXPECT_EQ(rig.link.info.okStyle, 1);
}

// "+" at the start of the answer reports kLoaderActive (-80 in the log) after a single request,
// even though three tries are allowed.
TEST(VerCommand, ActiveLoaderAnswersWithPlus) {
    ProtocolRig rig(3);
    rig.peer.Whenever("get -ver\r", "\r+BSL");
    EXPECT_EQ(VerCommand(&rig.link, 1), status::command::kLoaderActive);
    EXPECT_EQ(rig.peer.RuleHits(0), 1);
    EXPECT_TRUE(rig.Logged("VerCommand failed with error -80 ("));
}

// "$" answers anything holding a CR. After two "get -ver" requests VerCommand reports
// kLoaderWaiting and leaves the family at 0.
TEST(VerCommand, WaitingLoaderAnswersDollarTwice) {
    ProtocolRig rig(3);
    rig.peer.Whenever("\r", "$");
    EXPECT_EQ(VerCommand(&rig.link, 1), status::command::kLoaderWaiting);
    EXPECT_EQ(Count(rig.peer.Received(), "get -ver\r"), 2);
    EXPECT_EQ(rig.link.info.deviceFamily, 0);
}

// Three bare ">" answers end the identification as kUnparsable, and the version text and number
// stay empty.
TEST(VerCommand, ThirdBarePromptEndsIdentification) {
    ProtocolRig rig(3);
    rig.peer.Whenever("get -ver\r", ">");
    EXPECT_EQ(VerCommand(&rig.link, 1), status::kUnparsable);
    EXPECT_EQ(rig.peer.RuleHits(0), 3);
    EXPECT_EQ(rig.link.info.versionNumber, 0);
    EXPECT_STREQ(rig.link.info.versionText, "");
}

// On a single-try rig, two bare prompts before the real answer still identify the device, so bare
// prompts are counted across exchanges.
TEST(VerCommand, BarePromptsBeforeAnAnswerAreTolerated) {
    ProtocolRig rig(1);
    rig.peer.Expect("get -ver\r").Send(">").Expect("get -ver\r").Send(">");
    rig.peer.Expect("get -ver\r").Send("\rORLN 1.58\r>");
    EXPECT_EQ(VerCommand(&rig.link, 1), 1);
    EXPECT_EQ(rig.link.info.versionNumber, 158);
}

TEST(VerCommand, PromptAsSecondCharacterCountsAsEcho) {
    ProtocolRig rig(1);
    rig.peer.Whenever("get -ver\r", "x>");
    EXPECT_EQ(VerCommand(&rig.link, 1), status::command::kEchoed);
    EXPECT_EQ(rig.peer.RuleHits(0), 4);  // tries + 3 attempts
}

// On a two-try rig, silence ends the identification after one exchange of two requests. The
// earlier identity is cleared instead of kept, and the port's -21 is logged.
TEST(VerCommand, SilenceFailsAtOnceAndClearsTheIdentity) {
    ProtocolRig rig(2);
    CopyText(rig.link.info.versionText, "ORLN 1.58");
    rig.link.info.versionNumber = 158;
    rig.link.info.okStyle = 1;
    rig.link.info.deviceFamily = 3;
    EXPECT_EQ(VerCommand(&rig.link, 1), status::port::kFailed);
    EXPECT_EQ(Count(rig.peer.Received(), "get -ver\r"), 2);  // one exchange of two tries
    EXPECT_EQ(rig.link.info.deviceFamily, 0);
    EXPECT_EQ(rig.link.info.okStyle, 0);
    EXPECT_EQ(rig.link.info.versionNumber, 0);
    EXPECT_TRUE(rig.Logged("VerCommand failed with error -21 ("));
}

// An answer with no line end is asked four times and ends as kUnparsable with no family.
TEST(VerCommand, VersionWithoutLineEndNeverPassesForSuccess) {
    ProtocolRig rig(1);
    rig.peer.Whenever("get -ver\r", "ORLN 1.58");
    EXPECT_EQ(VerCommand(&rig.link, 1), status::kUnparsable);
    EXPECT_EQ(rig.peer.RuleHits(0), 4);
    EXPECT_EQ(rig.link.info.deviceFamily, 0);
}

// A second argument of 0 with family 2 and okStyle 0 already known sends "show" and no "get -ver".
TEST(VerCommand, KnownOldGenerationGoesStraightToShow) {
    ProtocolRig rig(1);
    rig.link.info.deviceFamily = 2;
    rig.link.info.okStyle = 0;
    rig.peer.Expect("show\r").Send("\rID: SITE_07\rVersion: 1.58\rRadio: 2\rWake: 900\rResets: 7\r>");
    EXPECT_EQ(VerCommand(&rig.link, 0), 1);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.link.info.versionNumber, 158);
}

// ID goes to deviceName, Version to versionText and versionNumber, Radio to radioMode and Wake to
// measurementInterval. Resets goes to the link's deviceCounter, not DeviceInfo. The stale
// serialNumber is cleared, and the log lists the five values joined by colons.
TEST(ParseShowCommand, ReadsEveryLabel) {
    ProtocolRig rig(1);
    rig.link.info.deviceFamily = 2;
    rig.link.info.serialNumber = "X123";
    rig.peer.Expect("show\r").Send("\rID: SITE_07\rVersion: 1.58\rRadio: 2\rWake: 900\rResets: 7\r>");
    EXPECT_EQ(ParseShowCommand(&rig.link, nullptr), 1);
    const DeviceInfo& info = rig.link.info;
    EXPECT_EQ(info.deviceName, "SITE_07");
    EXPECT_STREQ(info.versionText, "1.58");
    EXPECT_EQ(info.versionNumber, 158);
    EXPECT_EQ(info.radioMode, 2);
    EXPECT_EQ(info.measurementInterval, 900);
    EXPECT_EQ(rig.link.deviceCounter, 7);
    EXPECT_EQ(info.serialNumber, "");
    EXPECT_TRUE(rig.Logged("ParseShowCommand found SITE_07:1.58:2:900:7 ("));
}

// With a destination only the name is read, and the version on the link stays 0.
TEST(ParseShowCommand, WithDestinationReadsOnlyTheName) {
    ProtocolRig rig(1);
    rig.link.info.deviceFamily = 2;
    rig.peer.Expect("show\r").Send("\rID: LONGNAME99\rVersion: 1.58\r>");
    std::string name = "x";
    EXPECT_EQ(ParseShowCommand(&rig.link, &name), 1);
    // The name whole: one longer than a device name may be is still the instrument's.
    EXPECT_EQ(name, "LONGNAME99");
    EXPECT_EQ(rig.link.info.versionNumber, 0);
}

TEST(ParseShowCommand, WithDestinationAnAnswerWithoutTheNameIsNoSuccess) {
    // Asked for the name only, an answer without "ID:" must not report success with the
    // destination untouched, nor change the link's snapshot.
    ProtocolRig rig(1);
    rig.link.info.deviceFamily = 2;
    rig.link.info.deviceName = "SITE_07";
    rig.link.info.versionNumber = 158;
    // "@D:" is not the "ID:" label.
    rig.peer.Expect("show\r").Send("\r@D: snow1\rVersion: 1.21\r>");
    std::string name = "stale";
    EXPECT_EQ(ParseShowCommand(&rig.link, &name), status::kUnparsable);
    // The destination is emptied rather than left "stale".
    EXPECT_EQ(name, "");
    EXPECT_EQ(rig.link.info.deviceName, "SITE_07");
    EXPECT_EQ(rig.link.info.versionNumber, 158);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

// Version 1.09 is below 110 and is refused with kNotSupported.
TEST(ParseShowCommand, FirmwareBefore110IsTooOld) {
    ProtocolRig rig(1);
    rig.link.info.deviceFamily = 2;
    rig.peer.Expect("show\r").Send("\rID: A\rVersion: 1.09\rRadio: x\r>");
    EXPECT_EQ(ParseShowCommand(&rig.link, nullptr), status::command::kNotSupported);
}

// okStyle 1 marks the newer firmware, which is refused with kInvalidValue before anything is sent.
TEST(ParseShowCommand, RefusesNewFirmwareWithoutSending) {
    ProtocolRig rig(1);
    rig.link.info.deviceFamily = 2;
    rig.link.info.okStyle = 1;
    EXPECT_EQ(ParseShowCommand(&rig.link, nullptr), status::command::kInvalidValue);
    EXPECT_TRUE(rig.peer.Received().empty());
    EXPECT_TRUE(rig.Logged("ParseShowCommand doesn't work with devices running \"new\" firmware."));
}

// The answer ends with "Resets:" and no value, so it is refused as kUnparsable. The version and
// interval are then -1, not their earlier 0, and the logged error codes end with 16.
TEST(ParseShowCommand, LabelWithoutValueAtTheEndIsAnError) {
    ProtocolRig rig(1);
    rig.link.info.deviceFamily = 2;
    rig.peer.Expect("show\r").Send("\rVersion: 1.58\rWake: 60\rResets:");
    EXPECT_EQ(ParseShowCommand(&rig.link, nullptr), status::kUnparsable);
    EXPECT_EQ(rig.link.info.versionNumber, -1);
    EXPECT_EQ(rig.link.info.measurementInterval, -1);
    EXPECT_TRUE(rig.Logged("ParseShowCommand failed with errors "));
    EXPECT_TRUE(rig.Logged(" and 16 ("));
}

// FindDeviceFamily matches upper-case codes only and returns 0 for no match or null.
// DeviceFamilyAt(13) is the "END of List" entry and 14 is past it.
TEST(DeviceFamily, TableAndLookup) {
    EXPECT_EQ(FindDeviceFamily("PLIMMO_CAL"), 9);
    EXPECT_EQ(FindDeviceFamily("YBL"), 12);
    EXPECT_EQ(FindDeviceFamily("orln"), 0);  // callers upper-case first
    EXPECT_EQ(FindDeviceFamily(nullptr), 0);
    ASSERT_NE(DeviceFamilyAt(13), nullptr);
    EXPECT_STREQ(DeviceFamilyAt(13)->displayName, "END of List");
    EXPECT_EQ(DeviceFamilyAt(14), nullptr);
    EXPECT_STREQ(DeviceFamilyAt(8)->displayName, "Plimmo Comm Dev");
}

}  // namespace

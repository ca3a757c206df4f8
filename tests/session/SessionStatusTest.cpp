// What the session makes of the codes of the layers below it: one mapping per boundary, and a
// capture whose status alone says whether the family has no settings, the instrument's firmware
// is too old, or this computer could not save what was read.
#include "session/SessionStatus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/Status.h"
#include "core/Text.h"
#include "protocol/CommandStatus.h"
#include "protocol/DeviceFamily.h"
#include "session/SettingsCapture.h"
#include "tests/protocol/SettingsRig.h"
#include "tests/session/SessionRig.h"
#include "tests/support/ProcessState.h"

namespace {

// The command library's codes the session has a meaning of its own for become the session's; the
// others keep their value. A code of the command library read under a session name because the
// numbers happen to match (-13 "firmware too old" as "not applicable", -1 "no capability" as
// "code corrupt") would be a wrong answer upward.
TEST(SessionStatusOf, EachCommandCodeHasOneMeaningInTheSession) {
    struct {
        int32_t command;
        int32_t session;
    } mapped[] = {
        {status::command::kNameUnset, status::session::kUninitialized},
        {status::command::kDataMemoryFailed, status::session::kDataFlashFailed},
        {status::command::kInvalidValue, status::session::kInvalidValue},
        {status::command::kNotSupported, status::session::kNotSupported},
        {status::command::kNoCapability, status::session::kNotApplicable},
    };
    for (const auto& m : mapped) EXPECT_EQ(SessionStatusOf(m.command), m.session) << m.command;
    // The numbers the operator is shown for an unnamed instrument and a broken data memory stay.
    EXPECT_EQ(SessionStatusOf(status::command::kNameUnset), -36);
    EXPECT_EQ(SessionStatusOf(status::command::kDataMemoryFailed), -65);
    EXPECT_NE(SessionStatusOf(status::command::kNotSupported), status::session::kNotApplicable);
    EXPECT_NE(SessionStatusOf(status::command::kNoCapability), status::session::kCodeCorrupt);

    for (const int32_t code : status::command::kCodes) {
        bool isMapped = false;
        for (const auto& m : mapped) isMapped = isMapped || m.command == code;
        if (!isMapped) EXPECT_EQ(SessionStatusOf(code), code) << code;
        EXPECT_TRUE(status::OneOf(SessionStatusOf(code), status::session::kCodes)) << code;
    }
    // Silence and a file the system refused pass as they are.
    EXPECT_EQ(SessionStatusOf(status::port::kFailed), status::port::kFailed);
    EXPECT_EQ(SessionStatusOf(status::FromErrno(EACCES)), status::FromErrno(EACCES));
}

// The SDI-12 link's codes keep their numbers (the operator's "[Error -21]" for a silent sensor)
// under the names the session's callers decide with: a silent sensor is silence.
TEST(SessionStatusOfSensor, ASilentSensorIsSilenceAndNumbersStay) {
    struct {
        int32_t sensor;
        int32_t session;
    } cases[] = {
        {status::sensor::kSilent, status::port::kFailed},
        {status::sensor::kNoAnswer, status::command::kNoAnswer},
        {status::sensor::kRefused, status::command::kRejected},
        {status::sensor::kAddressRefused, status::kUnparsable},
        {status::sensor::kTypeUnknown, status::kUnparsable},
        {status::kMissingArgument, status::kMissingArgument},
        {status::command::kPartlyDone, status::command::kPartlyDone},
    };
    for (const auto& c : cases) EXPECT_EQ(SessionStatusOfSensor(c.sensor), c.session) << c.sensor;
    EXPECT_TRUE(status::command::NothingAnswered(SessionStatusOfSensor(status::sensor::kSilent)));
    EXPECT_EQ(SessionStatusOfSensor(status::sensor::kSilent), -21);
    for (const int32_t code : status::sensor::kCodes)
        EXPECT_TRUE(status::OneOf(SessionStatusOfSensor(code), status::session::kCodes)) << code;
}

// Gives the link an older logger that must be identified again: its "show" answer says which
// firmware it runs.
void OlderLoggerToIdentify(SessionRig& rig) {
    // The oldest logger generation, read with "show"; its version is not known yet.
    Identify(rig.session.link, kFamilyOrlo, "", 0, 0);
}

TEST(DPSaveInfo, ItsStatusAloneTellsNoSettingsTooOldAndUnsavedApart) {
    // A family without settings: nothing is asked, nothing saved.
    SessionRig none(5);
    const int32_t notApplicable = DPSaveInfo(&none.session, none.Path("x.settings.txt").c_str());
    EXPECT_EQ(notApplicable, status::session::kNotApplicable);
    EXPECT_EQ(none.peer.Received(), "");

    // Firmware too old for the capture: the command library's -13, not "not applicable".
    SessionRig old(kTypeOrln);
    OlderLoggerToIdentify(old);
    old.peer.Expect("show\r").Send("\rID: A\rVersion: 1.09\rRadio: 1\r>");
    const int32_t tooOld = DPSaveInfo(&old.session, old.Path("orln.settings.txt").c_str());
    old.Finish();
    EXPECT_EQ(tooOld, status::session::kNotSupported);
    EXPECT_FALSE(std::filesystem::exists(old.Path("orln.settings.txt")));

    // Read, but the settings file may not be written: the system's error, with its number.
    SessionRig denied(9);  // WJ: sn, contr, fvals, units
    denied.Answer("get -sn\r", "WJ-0042");
    denied.Answer("get -contr\r", "5");
    denied.Answer("get -fvals\r", "1 2 3");
    denied.Answer("get -units\r", "-2");
    const std::string folder = denied.Path("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    int32_t unsaved;
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(denied.dir.path().c_str(), 0755), 0);
        AsAnotherUser user;
        unsaved = DPSaveInfo(&denied.session, (folder + "/wj.settings.txt").c_str());
    } else {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        unsaved = DPSaveInfo(&denied.session, (folder + "/wj.settings.txt").c_str());
        chmod(folder.c_str(), 0755);
    }
    denied.Finish();
    EXPECT_TRUE(status::IsSystemError(unsaved)) << unsaved;
    EXPECT_EQ(status::SystemErrorOf(unsaved), EACCES);
    EXPECT_EQ(denied.session.captured, 1);

    for (const int32_t r : {notApplicable, tooOld}) EXPECT_FALSE(status::IsSystemError(r)) << r;
    EXPECT_NE(notApplicable, tooOld);
    EXPECT_NE(unsaved, notApplicable);
    EXPECT_NE(unsaved, tooOld);
    EXPECT_NE(unsaved, -EACCES);
}

TEST(DPSaveInfo, WithNowhereToSaveNothingIsRead) {
    SessionRig rig(9);
    EXPECT_EQ(DPSaveInfo(&rig.session, nullptr), status::kMissingArgument);
    EXPECT_EQ(DPSaveInfo(&rig.session, ""), status::kMissingArgument);
    rig.peer.ExpectSilence(200);
    rig.Finish();
    EXPECT_EQ(rig.peer.Received(), "");
    EXPECT_EQ(rig.session.captured, 0);
}

}  // namespace

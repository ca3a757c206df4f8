// The record of an update in progress: what it keeps, how strictly it is read back (it comes
// from disk and may have been damaged or edited), and which record an instrument on the port is
// matched with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/InstrumentState.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateSteps.h"
#include "app/UpdateRecord.h"
#include "app/UpdateStatus.h"
#include "bsl/BslStatus.h"
#include "core/FaultHooks.h"
#include "core/Status.h"
#include "protocol/CommandStatus.h"
#include "platform/UpdateLock.h"
#include "session/FileDigest.h"
#include "session/SessionStatus.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

UpdateRecord Sample() {
    UpdateRecord r;
    r.stage = UpdateStage::Erased;
    r.typeIndex = 14;
    r.family = "HQ";
    r.serialNumber = "HQ\"25%01\r7";  // every character that needs care
    r.name = "Field 3";
    r.versionBefore = 150;
    r.imageName = "HDC 1.58 C";
    r.imageType = 14;
    r.imageVersion = 158;
    r.settingsFile = "Hendle.settings.txt";
    r.settingsSaved = true;
    r.settingsMask = 0x2C0013;
    r.settingsChecksum = 0xDEADBEEF;
    r.settingsSize = 1234;
    r.newSerial = "HQ2501007";
    r.keepData = true;
    r.started = 1765000000;
    return r;
}

TEST(UpdateRecord, ReadsBackExactlyWhatWasWritten) {
    TempDir dir;
    const UpdateRecord r = Sample();
    ASSERT_EQ(WriteUpdateRecord(dir.file("Hendle.update.txt"), r), status::kOk);
    const std::string text = ReadWholeFile(dir.file("Hendle.update.txt"));
    EXPECT_THAT(text, HasSubstr("stage=\"erased\"\r\n"));
    EXPECT_THAT(text, HasSubstr("sn=\"HQ%2225%2501%0D7\"\r\n"));
    UpdateRecord back;
    std::string reason;
    ASSERT_EQ(ReadUpdateRecord(dir.file("Hendle.update.txt"), &back, &reason), status::kOk) << reason;
    EXPECT_EQ(UpdateRecordText(back), UpdateRecordText(r));
    EXPECT_EQ(back.serialNumber, r.serialNumber);
    EXPECT_EQ(back.stage, UpdateStage::Erased);
    EXPECT_TRUE(back.keepData);
    EXPECT_EQ(back.settingsChecksum, 0xDEADBEEFu);
}

// Anything but a whole record of this program is refused, and says why.
TEST(UpdateRecord, DamagedRecordsAreRefused) {
    const std::string good = UpdateRecordText(Sample());
    // The record without its digest line, and a change sealed anew: what a tool that writes
    // wrong content would leave, so that the content's own checks are proved.
    std::string body = good;
    const std::size_t digestAt = body.find("digest=");
    ASSERT_NE(digestAt, std::string::npos);
    body.erase(digestAt, body.find("\r\n", digestAt) + 2 - digestAt);
    auto change = [&](const std::string& text, const std::string& from, const std::string& to) {
        std::string t = text;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    auto replace = [&](const std::string& from, const std::string& to) {
        return SealText(change(body, from, to), 1);
    };
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty"},
        {"another file", "type=\"HQ\"\r\n", "header"},
        {"cut in a line", good.substr(0, good.size() - 5), "cut off"},
        {"unknown stage", replace("stage=\"erased\"", "stage=\"flying\""), "unknown"},
        {"missing key", replace("keepData=\"1\"\r\n", ""), "keepData"},
        {"twice", replace("name=\"Field 3\"", "name=\"Field 3\"\r\nname=\"x\""), "twice"},
        {"not a number", replace("type=\"14\"", "type=\"1a\""), "type"},
        {"type 0", replace("type=\"14\"", "type=\"0\""), "type"},
        {"huge number", replace("settingsSize=\"1234\"", "settingsSize=\"99999999999999999999999\""), "size"},
        {"settings in another folder", replace("Hendle.settings.txt", "../Hendle.settings.txt"), "plain file name"},
        {"settings at an absolute path", replace("Hendle.settings.txt", "/etc/passwd"), "plain file name"},
        {"raw quote", replace("Field 3", "Fie\"ld"), "damaged"},
        {"bad escape", replace("%22", "%G2"), "damaged"},
        {"short escape", replace("Field 3\"", "Field 3%2\""), "damaged"},
        {"no quotes", replace("name=\"Field 3\"", "name=Field 3"), "key=\"value\""},
        {"other format", replace("record=\"3\"", "record=\"4\""), "format"},
        // Any change to a sealed record, however plausible its result, is damage.
        {"one character changed", change(good, "settingsSaved=\"1\"", "settingsSaved=\"0\""), "digest does not match"},
        {"stage moved back", change(good, "stage=\"erased\"", "stage=\"loader\""), "digest does not match"},
        {"digest removed", body, "digest is missing"},
        {"digest twice", SealText(good, 1), "twice"},
    };
    for (const auto& c : cases) {
        UpdateRecord r;
        std::string reason;
        EXPECT_EQ(ParseUpdateRecord(c.text, &r, &reason), status::kUnparsable) << c.what;
        EXPECT_THAT(reason, HasSubstr(c.reason)) << c.what;
    }
}

// Records of the earlier formats still read, so that an update interrupted under an earlier
// version of the program is finished by this one: format 1 without a digest, format 2 with one,
// both with the settings mask in 8 hexadecimal digits. The mask is now written in 16, and a mask
// wider than 32 bits in a record of an earlier format is damage.
TEST(UpdateRecord, RecordsOfTheEarlierFormatsStillRead) {
    UpdateRecord wide = Sample();
    wide.settingsMask = 0x100000000ull | 0x2C0013;
    const std::string text = UpdateRecordText(wide);
    EXPECT_THAT(text, HasSubstr("record=\"3\"\r\n"));
    EXPECT_THAT(text, HasSubstr("settingsMask=\"00000001002C0013\"\r\n"));
    UpdateRecord back;
    std::string reason;
    ASSERT_EQ(ParseUpdateRecord(text, &back, &reason), status::kOk) << reason;
    EXPECT_EQ(back.settingsMask, wide.settingsMask);

    auto unsealed = [](std::string t) {
        const std::size_t digestAt = t.find("digest=");
        return t.erase(digestAt, t.find("\r\n", digestAt) + 2 - digestAt);
    };
    auto earlier = [&](const std::string& format, const std::string& mask, bool sealed) {
        std::string t = unsealed(UpdateRecordText(Sample()));
        t.replace(t.find("record=\"3\""), 10, "record=\"" + format + "\"");
        const std::size_t at = t.find("settingsMask=\"") + 14;
        t.replace(at, 16, mask);
        return sealed ? SealText(t, 1) : t;
    };
    const struct {
        const char* what;
        std::string text;
        bool reads;
    } cases[] = {
        {"format 1", earlier("1", "002C0013", false), true},
        {"format 2", earlier("2", "002C0013", true), true},
        {"format 2, a mask of 33 bits", earlier("2", "1002C0013", true), false},
        {"format 1, a mask of 33 bits", earlier("1", "1002C0013", false), false},
        {"format 2 without its digest", earlier("2", "002C0013", false), false},
    };
    for (const auto& c : cases) {
        UpdateRecord r;
        reason.clear();
        EXPECT_EQ(ParseUpdateRecord(c.text, &r, &reason), c.reads ? status::kOk : status::kUnparsable)
            << c.what << ": " << reason;
        if (!c.reads) continue;
        EXPECT_EQ(r.stage, UpdateStage::Erased) << c.what;
        EXPECT_EQ(r.settingsMask, 0x2C0013u) << c.what;
        EXPECT_EQ(r.settingsChecksum, 0xDEADBEEFu) << c.what;
    }
}

TEST(UpdateRecord, FilesThatAreNotRecordsAreNotRead) {
    TempDir dir;
    UpdateRecord r;
    std::string reason;
    EXPECT_EQ(ReadUpdateRecord(dir.file("none.update.txt"), &r, &reason), status::session::kSettingsFileMissing);
    // A folder under a record's name is no record, however often it is read: damaged, not unreadable.
    std::filesystem::create_directory(dir.file("folder.update.txt"));
    EXPECT_EQ(ReadUpdateRecord(dir.file("folder.update.txt"), &r, &reason), status::kUnparsable);
    EXPECT_FALSE(RecordUnreadable(status::kUnparsable));
    WriteWholeFile(dir.file("big.update.txt"), std::string(1 << 20, 'x'));
    EXPECT_EQ(ReadUpdateRecord(dir.file("big.update.txt"), &r, &reason), status::kUnparsable);

    // The folder scan finds records under both kinds of name, read or not, and nothing else.
    ASSERT_EQ(WriteUpdateRecord(dir.file("Hendle.update.txt"), Sample()), status::kOk);
    ASSERT_EQ(WriteUpdateRecord(dir.file("Hendle.update.HQ2407135.txt"), Sample()), status::kOk);
    WriteWholeFile(dir.file("Hendle.settings.txt"), "sn=\"x\"\r\n");
    std::vector<std::string> names;
    for (const FoundRecord& f : FindUpdateRecords(dir.path()))
        names.push_back(std::filesystem::path(f.path).filename().string() + (f.status > 0 ? "" : " unread"));
    EXPECT_THAT(names, ElementsAre("Hendle.update.HQ2407135.txt", "Hendle.update.txt", "big.update.txt unread",
                                   "folder.update.txt unread"));
}

// A read the system fails (here a real EIO: /proc/self/mem read at its start) is a status with
// the system's words for every reader of the update's files, never an exception.
TEST(UpdateRecord, AReadTheSystemFailsIsToldNeverThrown) {
    const std::string failing = "/proc/self/mem";
    UpdateRecord r;
    std::string reason;
    EXPECT_EQ(ReadUpdateRecord(failing, &r, &reason), status::session::kSettingsFileUnreadable);
    EXPECT_EQ(reason, std::strerror(EIO));
    EXPECT_TRUE(RecordUnreadable(status::session::kSettingsFileUnreadable));
    uint64_t size = 0;
    uint32_t checksum = 0;
    EXPECT_EQ(SettingsFileFingerprint(failing, &size, &checksum), status::session::kSettingsFileUnreadable);
    std::string text;
    EXPECT_EQ(ReadSettingsFileText(failing, &text), status::session::kSettingsFileUnreadable);
    EXPECT_EQ(RecordFromSettingsFile(failing, kTypeHendle, &r), status::session::kSettingsFileUnreadable);
}

TEST(UpdateRecord, KeptNamesCarryTheSerialNumberMadeSafe) {
    UpdateRecord r = Sample();
    r.serialNumber = "HQ/25 01";
    EXPECT_EQ(KeptRecordTag(r, 1), "HQ_25_01");
    EXPECT_EQ(KeptRecordTag(r, 3), "HQ_25_01-3");
    r.serialNumber.clear();
    EXPECT_THAT(KeptRecordTag(r, 1), ::testing::MatchesRegex("no-serial-[0-9]{8}-[0-9]{6}"));
}

// Which unfinished update an instrument on the port is matched with. Updates from 1.50 to 1.58.
TEST(UpdateRecord, AnInstrumentIsMatchedOnlyWithItsOwnUpdate) {
    auto rec = [](int type, const std::string& serial, UpdateStage stage, const std::string& newSerial = "") {
        FoundRecord f;
        f.record.typeIndex = type;
        f.record.serialNumber = serial;
        f.record.stage = stage;
        f.record.newSerial = newSerial;
        f.record.versionBefore = 150;
        f.record.imageVersion = 158;
        return f;
    };
    FoundRecord unreadable;
    unreadable.status = status::kUnparsable;
    const std::vector<FoundRecord> one = {rec(14, "A1", UpdateStage::Erased)};
    const std::vector<FoundRecord> two = {rec(14, "A1", UpdateStage::Erased), rec(14, "B2", UpdateStage::Programmed)};
    const std::vector<FoundRecord> fresh = {rec(14, "A1", UpdateStage::SettingsSaved)};
    const std::vector<FoundRecord> started = {rec(14, "", UpdateStage::LoaderStarting)};
    const std::vector<FoundRecord> mixed = {rec(15, "P9", UpdateStage::Erased), unreadable,
                                            rec(14, "A1", UpdateStage::SettingsSaved, "NEW")};
    const std::vector<FoundRecord> finished = {rec(14, "A1", UpdateStage::Finished),
                                               rec(14, "", UpdateStage::Finished, "NEW")};
    // A settings file whose record is lost: how far its update got is unknown.
    std::vector<FoundRecord> orphan = {rec(14, "A1", UpdateStage::LoaderStarting)};
    orphan[0].withoutRecord = true;
    auto loader = [] { InstrumentSeen s; s.inLoader = true; return s; };
    auto running = [](int type, const std::string& serial, uint32_t version = 158) {
        InstrumentSeen s;
        s.typeIndex = type;
        s.serialNumber = serial;
        s.version = version;
        return s;
    };
    const struct {
        const char* what;
        const std::vector<FoundRecord>& records;
        InstrumentSeen seen;
        ResumeDecision decision;
        std::vector<std::size_t> candidates;
    } cases[] = {
        // In its loader any instrument whose loader was started could be waiting: always asked.
        {"loader, one record", one, loader(), ResumeDecision::Choose, {0}},
        {"loader, two records", two, loader(), ResumeDecision::Choose, {0, 1}},
        {"loader, nothing changed by one, another unreadable", mixed, loader(), ResumeDecision::Choose, {0}},
        {"loader, nothing changed", fresh, loader(), ResumeDecision::None, {}},
        // A serial number that reads tells.
        {"same serial", two, running(14, "B2"), ResumeDecision::Finish, {1}},
        {"another reader", two, running(14, "C3"), ResumeDecision::None, {}},
        {"another family", one, running(15, "A1"), ResumeDecision::None, {}},
        {"same serial, nothing changed", fresh, running(14, "A1"), ResumeDecision::Discard, {0}},
        {"the replacement serial", mixed, running(14, "NEW"), ResumeDecision::Discard, {2}},
        // Without one, only an instrument that runs the firmware its update left may be it.
        {"blank, new firmware, one erased", one, running(14, ""), ResumeDecision::Choose, {0}},
        {"blank, new firmware, two", two, running(14, ""), ResumeDecision::Choose, {0, 1}},
        {"blank, old firmware, the flash was erased", one, running(14, "", 150), ResumeDecision::None, {}},
        {"blank, old firmware, the loader started", started, running(14, "", 150), ResumeDecision::Choose, {0}},
        {"healthy, new firmware, the loader started", started, running(14, "", 158), ResumeDecision::None, {}},
        {"blank, nothing changed", fresh, running(14, ""), ResumeDecision::None, {}},
        // The restore writes the serial number back first: on the new firmware, an instrument
        // whose serial number reads may still have lost the rest. On the old one it kept it all.
        {"same serial, new firmware, a settings file alone", orphan, running(14, "A1"), ResumeDecision::Choose, {0}},
        {"same serial, old firmware, a settings file alone", orphan, running(14, "A1", 150), ResumeDecision::None, {}},
        {"loader, a settings file alone", orphan, loader(), ResumeDecision::Choose, {0}},
        // A finished update is nobody's unfinished one, whatever the instrument shows.
        {"loader, finished updates", finished, loader(), ResumeDecision::None, {}},
        {"same serial, finished", finished, running(14, "A1"), ResumeDecision::None, {}},
        {"the replacement serial, finished", finished, running(14, "NEW"), ResumeDecision::None, {}},
        {"blank, new firmware, finished", finished, running(14, ""), ResumeDecision::None, {}},
    };
    for (const auto& c : cases) {
        const ResumeMatch m = MatchUnfinishedUpdates(c.records, c.seen);
        EXPECT_EQ(m.decision, c.decision) << c.what;
        EXPECT_EQ(m.candidates, c.candidates) << c.what;
    }
}

// The window asks which update waits on the chosen port: only a readable record whose update may
// have changed its instrument, on that very port, the latest first; a record of an earlier version
// (no port) and the port key's absence read as before.
TEST(UpdateRecord, TheUpdateWaitingOnAPort) {
    TempDir dir;
    UpdateRecord r = Sample();
    r.port = "/dev/ttyUSB0";
    ASSERT_EQ(WriteUpdateRecord(dir.file("Hendle.update.txt"), r), status::kOk);
    UpdateRecord back;
    ASSERT_EQ(ReadUpdateRecord(dir.file("Hendle.update.txt"), &back, nullptr), status::kOk);
    EXPECT_EQ(back.port, "/dev/ttyUSB0");
    r.port.clear();
    EXPECT_THAT(UpdateRecordText(r), ::testing::Not(HasSubstr("port=")));

    auto found = [](UpdateStage stage, const char* port, std::time_t started, int32_t st = 1) {
        FoundRecord f;
        f.record = Sample();
        f.record.stage = stage;
        f.record.port = port;
        f.record.started = started;
        f.status = st;
        return f;
    };
    const std::vector<FoundRecord> records = {
        found(UpdateStage::Erased, "/dev/ttyUSB0", 100),
        found(UpdateStage::Verified, "/dev/ttyUSB0", 200),
        found(UpdateStage::SettingsSaved, "/dev/ttyUSB1", 300),  // nothing changed yet
        found(UpdateStage::Erased, "/dev/ttyUSB2", 300, status::kUnparsable),
        found(UpdateStage::Erased, "", 400),  // written before records kept their port
        found(UpdateStage::Finished, "/dev/ttyUSB3", 500),  // done; only its files are left
    };
    EXPECT_EQ(UpdateWaitingOnPort(records, "/dev/ttyUSB0"), &records[1]);
    EXPECT_EQ(UpdateWaitingOnPort(records, "/dev/ttyUSB1"), nullptr);
    EXPECT_EQ(UpdateWaitingOnPort(records, "/dev/ttyUSB2"), nullptr);
    EXPECT_EQ(UpdateWaitingOnPort(records, ""), nullptr);
    EXPECT_EQ(UpdateWaitingOnPort(records, "/dev/ttyS0"), nullptr);
    EXPECT_EQ(UpdateWaitingOnPort(records, "/dev/ttyUSB3"), nullptr);
}

// The stage a successful update writes before it removes its files: it reads back, and stands
// for an updated instrument.
TEST(UpdateRecord, AFinishedUpdateIsRecordedAsSuch) {
    TempDir dir;
    UpdateRecord r = Sample();
    r.stage = UpdateStage::Finished;
    ASSERT_EQ(WriteUpdateRecord(dir.file("Hendle.update.txt"), r), status::kOk);
    EXPECT_THAT(ReadWholeFile(dir.file("Hendle.update.txt")), HasSubstr("stage=\"finished\"\r\n"));
    UpdateRecord back;
    std::string reason;
    ASSERT_EQ(ReadUpdateRecord(dir.file("Hendle.update.txt"), &back, &reason), status::kOk) << reason;
    EXPECT_EQ(back.stage, UpdateStage::Finished);
    EXPECT_TRUE(StageIsFinished(back.stage));
    EXPECT_FALSE(StageIsFinished(UpdateStage::Restored));
    EXPECT_EQ(InstrumentStateAt(UpdateStage::Finished), InstrumentState::Updated);
}

// A record the system could not open is read again after a pause, a few times, before anything
// is concluded from it; a damaged one is not (reading it again gives the same text), and neither
// is one read without a pause to wait with.
TEST(UpdateRecord, ARecordThatCannotBeReadIsReadAgain) {
    TempDir dir;
    const std::string path = dir.file("Hendle.update.txt");
    ASSERT_EQ(WriteUpdateRecord(path, Sample()), status::kOk);
    WriteWholeFile(dir.file("Other.update.txt"), "not a record\r\n");
    const struct {
        const char* what;
        std::string file;
        int failures;  // reads that fail as on a failing disk
        bool pause;
        int32_t result;
        int attempts;
    } cases[] = {
        {"read at once", path, 0, true, status::kOk, 1},
        {"the first read fails", path, 1, true, status::kOk, 2},
        {"all but the last read fail", path, kRecordReadAttempts - 1, true, status::kOk, kRecordReadAttempts},
        {"every read fails", path, kRecordReadAttempts + 5, true, status::session::kSettingsFileUnreadable,
         kRecordReadAttempts},
        {"no pause to wait with", path, 1, false, status::session::kSettingsFileUnreadable, 1},
        {"damaged", dir.file("Other.update.txt"), 0, true, status::kUnparsable, 1},
        {"missing", dir.file("None.update.txt"), 0, true, status::session::kSettingsFileMissing, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        faulthook::FailFileOperations(faulthook::FileFault::ReadRecord, c.failures);
        std::vector<uint32_t> pauses;
        const RecordReadPause pause = [&](uint32_t ms) { pauses.push_back(ms); };
        UpdateRecord r;
        std::string reason;
        int attempts = 0;
        EXPECT_EQ(ReadUpdateRecordPatiently(c.file, &r, &reason, c.pause ? pause : RecordReadPause(), &attempts),
                  c.result);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(pauses, std::vector<uint32_t>(static_cast<std::size_t>(attempts - 1), kRecordReadPauseMs));
        if (RecordUnreadable(c.result)) EXPECT_EQ(reason, std::strerror(EIO));
        if (c.result > 0) EXPECT_EQ(UpdateRecordText(r), UpdateRecordText(Sample()));
        faulthook::FailFileOperations(faulthook::FileFault::ReadRecord, 0);
    }

    // The folder's search reads each record the same way.
    faulthook::FailFileOperations(faulthook::FileFault::ReadRecord, 2);
    int paused = 0;
    std::vector<FoundRecord> found = FindUpdateRecords(dir.path(), [&](uint32_t) { ++paused; });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].status, status::kOk);  // Hendle.update.txt, after two failed reads
    EXPECT_EQ(found[1].status, status::kUnparsable);
    EXPECT_EQ(paused, 2);
    // Without a pause it is read once, as the window's look at a port does.
    faulthook::FailFileOperations(faulthook::FileFault::ReadRecord, 1);
    found = FindUpdateRecords(dir.path());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].status, status::session::kSettingsFileUnreadable);
    faulthook::FailFileOperations(faulthook::FileFault::ReadRecord, 0);
}

// A folder that cannot be listed is not a folder without records: the search says it could not
// read it. One not made yet holds none.
TEST(UpdateRecord, AFolderThatCannotBeListedIsNotAnEmptyOne) {
    TempDir dir;
    WriteWholeFile(dir.file("plain"), "a file where the folder should be");
    int paused = 0;
    const std::vector<FoundRecord> found = FindUpdateRecords(dir.file("plain"), [&](uint32_t) { ++paused; });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, dir.file("plain"));
    EXPECT_TRUE(RecordUnreadable(found[0].status));
    EXPECT_FALSE(found[0].reason.empty());
    EXPECT_EQ(paused, kRecordReadAttempts - 1);
    EXPECT_TRUE(FindUpdateRecords(dir.file("missing"), [&](uint32_t) { ++paused; }).empty());
    EXPECT_EQ(paused, kRecordReadAttempts - 1);
}

// Every name of a port leads to one lock, and a lock is held once.
TEST(UpdateLockTest, APortIsLockedUnderEveryNameOnce) {
    TempDir dir;
    WriteWholeFile(dir.file("tty"), "");
    std::filesystem::create_symlink(dir.file("tty"), dir.file("link"));
    EXPECT_EQ(PortLockPath(dir.file("link")), PortLockPath(dir.file("tty")));
    EXPECT_NE(PortLockPath(dir.file("tty")), PortLockPath(dir.file("other")));

    UpdateLock first, second;
    ASSERT_EQ(first.Acquire(dir.file("lock")), 1);
    EXPECT_EQ(second.Acquire(dir.file("lock")), 0);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.Acquire(dir.file("lock")), 1);
    EXPECT_LT(first.Acquire(dir.file("no-such-folder/lock")), 0);
}

}  // namespace

// How an update ended decides what the instrument is left as: the outcome itself, or the stage its
// record stands at (the exit status and the event's word follow the next run's plan: NextRunTest).
TEST(UpdateOutcome, TheStateAnOutcomeLeaves) {
    const UpdateStage saved = UpdateStage::SettingsSaved, loader = UpdateStage::LoaderStarting,
                      erased = UpdateStage::Erased, programmed = UpdateStage::Programmed,
                      verified = UpdateStage::Verified;
    using O = UpdateOutcome;
    const struct {
        O outcome;
        const UpdateStage* stage;
        bool inLoader;
        const char* state;
    } cases[] = {
        {O::Updated, &verified, false, "updated"},
        {O::RestoreUnfinished, &verified, false, "new-firmware"},
        // Done as far as it can be: settings the instrument refuses do not make it unfinished.
        {O::SettingsRefused, &verified, false, "updated"},
        {O::NotConnected, nullptr, false, "unchanged"},
        {O::Refused, &saved, false, "unchanged"},
        // A refusal while finishing an update leaves the instrument where that update left it,
        // and only the operator can remove the cause.
        {O::Refused, &erased, false, "in-loader"},
        {O::StoppedAnswering, &loader, false, "unknown"},
        {O::LoaderFailed, &erased, false, "in-loader"},
        {O::StoppedAnswering, &programmed, false, "unknown"},
        {O::FirmwareCorrupt, &verified, false, "new-firmware"},
        {O::FilesTrouble, nullptr, true, "in-loader"},
        {O::Stopped, &erased, false, "in-loader"},
        {O::Stopped, nullptr, false, "unchanged"},
        {O::Cancelled, nullptr, true, "in-loader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(UpdateOutcomeName(c.outcome)) + " " + c.state);
        const InstrumentState state = StateAfterOutcome(c.outcome, c.stage, c.inLoader);
        EXPECT_STREQ(InstrumentStateName(state), c.state);
    }
    // Silence is one decision, whichever layer heard it.
    EXPECT_TRUE(InstrumentStoppedAnswering(status::command::kNothingAnswers));
    EXPECT_TRUE(InstrumentStoppedAnswering(status::bsl::kNoUsableAnswer));
    EXPECT_FALSE(InstrumentStoppedAnswering(status::bsl::kNoLoader));

    EXPECT_EQ(NextStepText(InstrumentState::Updated, "Hendle", "/w/Hendle.settings.txt"), "");
    EXPECT_EQ(NextStepText(InstrumentState::Unchanged, "Hendle", ""), "");
    EXPECT_EQ(NextStepText(InstrumentState::InLoader, "Hendle", "/w/Hendle.settings.txt"),
              "Your Hendle has no working firmware now. Keep it connected and powered, and press Finish Update to "
              "finish the update. Its settings are saved in /w/Hendle.settings.txt.");
    EXPECT_EQ(NextStepText(InstrumentState::Unknown, "Hendle", "", kAgainOnTheCommandLine),
              "The update of your Hendle stopped part way. Keep it connected and powered, and run the same "
              "command again: the update finds where it stopped and finishes it.");
    // When running again alone would not finish it, only the state and how to keep it are said.
    EXPECT_EQ(NextStepText(InstrumentState::InLoader, "Hendle", "", kAgainInTheWindow, false),
              "Your Hendle has no working firmware now. Keep it connected and powered.");
    EXPECT_EQ(StatusLineText(InstrumentState::InLoader, kAgainOnTheCommandLine),
              "No working firmware yet: run the same command again to finish the update.");

    EXPECT_EQ(SuccessText(31, "Hendle", "1.50", "1.58", true, true),
              "Successfully updated firmware in 31 seconds.\nYour Hendle went from 1.50 to 1.58, and its settings "
              "were restored.");
    EXPECT_EQ(SuccessText(31, "Hendle", "", "1.58", false, true),
              "Successfully updated firmware in 31 seconds.\nYour Hendle now runs 1.58, and no settings were "
              "restored.");
    EXPECT_EQ(SuccessText(9, "Zorrel", "", "", false, false), "Successfully updated firmware in 9 seconds.");
    EXPECT_EQ(SuccessText(1, "Zorrel", "", "", false, false), "Successfully updated firmware in 1 second.");
}

// The step table is the one order of an update: the record's stages only move on along it, and
// what a stop does only hardens (nothing changed, then the loader stops, then too late).
TEST(UpdateSteps, RecordAndStopFollowTheOrderOfTheSteps) {
    const std::vector<UpdateStepRow>& steps = UpdateSteps();
    std::vector<std::string> names;
    int lastStage = -1;
    StopEffect lastStop = StopEffect::BeforeAnyChange;
    for (const UpdateStepRow& row : steps) {
        SCOPED_TRACE(row.name);
        names.push_back(row.name);
        if (row.record != RecordWhen::Never) {
            EXPECT_GT(static_cast<int>(row.recordStage), lastStage);
            lastStage = static_cast<int>(row.recordStage);
        }
        EXPECT_GE(static_cast<int>(row.onStop), static_cast<int>(lastStop));
        lastStop = row.onStop;
        // The first step that may change the instrument is recorded before it begins.
        if (row.onStop == StopEffect::LoaderStops && row.step == UpdateStep::StartLoader) {
            EXPECT_EQ(row.record, RecordWhen::Before);
            EXPECT_EQ(row.recordStage, UpdateStage::LoaderStarting);
        }
    }
    EXPECT_THAT(names, ElementsAre("connect", "check", "capture", "loader", "erase", "upload", "restart", "verify",
                                   "restore"));
    EXPECT_EQ(UpdateStepOf(UpdateStep::Upload).onStop, StopEffect::LoaderStops);
    EXPECT_EQ(UpdateStepOf(UpdateStep::Restart).onStop, StopEffect::TooLate);
}

// Where an interrupted update resumes follows from what the instrument shows, and nothing else.
TEST(UpdateSteps, WhereAnInterruptedUpdateResumes) {
    auto running = [](int type, uint32_t version, bool good) {
        InstrumentNow now;
        now.typeIndex = type;
        now.version = version;
        now.codeGood = good;
        return now;
    };
    InstrumentNow loader;
    loader.inLoader = true;
    const struct {
        const char* what;
        InstrumentNow now;
        UpdateStep from;
    } cases[] = {
        {"waits in its loader", loader, UpdateStep::StartLoader},
        {"runs the new firmware with good code", running(14, 158, true), UpdateStep::Restore},
        {"runs the new firmware with bad code", running(14, 158, false), UpdateStep::StartLoader},
        {"still runs its old firmware", running(14, 150, true), UpdateStep::StartLoader},
        {"runs another family at that version", running(15, 158, true), UpdateStep::StartLoader},
    };
    for (const auto& c : cases) EXPECT_EQ(ResumeStep(c.now, 14, 158), c.from) << c.what;
    EXPECT_FALSE(RunsImageVersion(loader, 14, 158));
    EXPECT_TRUE(RunsImageVersion(running(14, 158, false), 14, 158));
}

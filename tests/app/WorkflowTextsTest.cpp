/*
 * Checks the operator-facing texts of the updater against exact expected strings, and the moving
 * and pruning of kept settings files on disk. Each text test calls one text function with fixed
 * arguments, so a change of wording in any branch shows up as a failing case. Both settings-file
 * tests work in a fresh TempDir. The first fixes the time zone to UTC so its dated names are
 * predictable; the second writes its dated copies directly and judges age by name, not by file
 * time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "app/SettingsBackup.h"
#include "app/UpdateRecord.h"
#include "app/UpdateRecord.h"
#include "app/WorkflowTexts.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "tests/support/TempDir.h"

namespace {

// Passed as the caption to every text function. The expected texts only ever say "Hendle Firmware
// Updater", so the caption and the "Hendle" family argument together decide every name these
// checks expect.
const std::string kCaption = "Hendle Firmware Updater";

TEST(WorkflowTexts, PortMessagesByMeaning) {
    // A zero-initialised type stands for a device whose type is unknown; in the -120 case it turns
    // the "does not support" sentence into the longer "unknown device" advice.
    InstrumentTypeInfo none{};
    InstrumentTypeInfo orlan{};
    // Fills orlan so that the -120 text can name the device ("Orlan") and the version it runs. The
    // expected text prints 102 as given, not through VersionText.
    SetInstrumentType(3, 102, &orlan);
    const std::string port = "/dev/ttyUSB0";
    // Shared by several codes. -20 and -21 both expect exactly this text, and -2013, which has no
    // sentence of its own, expects it with "\nError -2013" appended.
    const std::string unable = "The Hendle Firmware Updater is unable to connect to your Hendle\n on Comm Port "
                               "\"/dev/ttyUSB0\".\n\nPlease check your serial cable and Comm Port choice.";
    // One row per return code: the code, the device type the text may name, and the full text
    // expected for the fixed port and family.
    struct {
        int32_t rc;
        const InstrumentTypeInfo* type;
        std::string text;
    } cases[] = {
        {-5, &none,
         "Comm Port \"/dev/ttyUSB0\" is already in use by another application.\n"
         "Please choose a new Comm Port to use or quit the application using this port."},
        {-2, &none, "Comm Port \"/dev/ttyUSB0\" isn't available.\nPlease choose a new Comm Port to use."},
        {-7, &none,
         "Comm Port \"/dev/ttyUSB0\" can't be opened: you don't have permission to use it.\n"
         "Serial ports belong to the \"dialout\" group. Add your user to it with\n"
         "    sudo usermod -aG dialout $USER\n"
         "then log out and back in, and try again."},
        {-20, &none, unable},
        {-21, &none, unable},
        {-120, &orlan, "The Hendle Firmware Updater does not support your Orlan\nrunning version 102."},
        {-120, &none,
         "The Hendle Firmware Updater is unable to connect to your unknown device\n on Comm Port "
         "\"/dev/ttyUSB0\".\n\nPlease check your serial cable and Comm Port choice.\n\nPlease verify the "
         "device connected is a \"Hendle\" and has a version of\nfirmware that supports updates."},
        {-25, &none,
         "The Hendle Firmware Updater is unable to log into to your Hendle\n on Comm Port \"/dev/ttyUSB0\"."
         "\n\nPlease try again or contact your Velmora representative."},
        {-2013, &none, unable + "\nError -2013"},
    };
    // Streaming the code after the check makes a failing row say which code it was, since the
    // texts alone are long and alike.
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionErrorText(c.rc, kCaption, "Hendle", port, *c.type), c.text) << c.rc;
}

// The port the operator named and the device that was opened for it: a missing port says where
// it was looked for, and a path that is no serial port says so instead of sending the operator to
// the cable.
TEST(WorkflowTexts, PortMessagesNameTheDeviceThatWasOpened) {
    // Every row here uses an unknown type, so only the port name and the opened device can change
    // the text.
    InstrumentTypeInfo none{};
    // port is what the operator chose and device is the path actually opened. The texts only add a
    // line about the device when the two differ or when the path is no serial port.
    struct {
        int32_t rc;
        std::string port, device, text;
    } cases[] = {
        {-2, "ttyUSB9", "/dev/ttyUSB9",
         "Comm Port \"ttyUSB9\" isn't available.\nPlease choose a new Comm Port to use.\n\n"
         "No serial port was found at /dev/ttyUSB9."},
        // Named by its path, the port needs no second mention.
        {-2, "/dev/ttyUSB9", "/dev/ttyUSB9",
         "Comm Port \"/dev/ttyUSB9\" isn't available.\nPlease choose a new Comm Port to use."},
        {-8, "/tmp/notes.txt", "/tmp/notes.txt",
         "The Hendle Firmware Updater is unable to connect to your Hendle\n on Comm Port \"/tmp/notes.txt\".\n\n"
         "/tmp/notes.txt is not a serial port.\nPlease choose the Comm Port your Hendle is connected to."},
        {-8, "USB Serial Port (ttyUSB0)", "/dev/ttyUSB0",
         "The Hendle Firmware Updater is unable to connect to your Hendle\n on Comm Port \"USB Serial Port "
         "(ttyUSB0)\".\n\n/dev/ttyUSB0 is not a serial port.\nPlease choose the Comm Port your Hendle is "
         "connected to."},
    };
    // Passes the device as a sixth argument, which the first test leaves out; the first test's
    // expectations show that without it the port alone is named.
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionErrorText(c.rc, kCaption, "Hendle", c.port, none, c.device), c.text) << c.port;
}

TEST(WorkflowTexts, RestoreMessages) {
    // -102 gives two messages: first that the file could not be found, then a general restore
    // failure that ends with "[Error -102]".
    const auto missing = RestoreErrorTexts(-102, kCaption, "Hendle");
    // Asserted rather than expected so that indexing [1] below never reads past the end.
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0], "The Hendle Firmware Updater couldn't find the settings file for your Hendle.\n\n"
                          "Please try again or contact Velmora for help.");
    EXPECT_EQ(missing[1], "The Hendle Firmware Updater failed to restore the settings for your Hendle.\n\n"
                          "Please try again.\n\n[Error -102]");
    // -106 puts its code into the first message as "Error: -106", a different form from the
    // bracketed one above.
    EXPECT_EQ(RestoreErrorTexts(-106, kCaption, "Hendle").at(0),
              "The Hendle Firmware Updater failed to read the settings file for your Hendle.\n\n"
              "Please try again or contact Velmora for help.\n\nError: -106");
    // -35 stands for a partial restore. Its text gives no code and asks the operator to check the
    // settings afterwards.
    EXPECT_EQ(RestoreErrorTexts(-35, kCaption, "Hendle").at(0),
              "The Hendle Firmware Updater failed to restore some of the settings for your Hendle.\n\n"
              "Please check the settings after this updater is finished.");
    // Only the count is checked for -21: a single message.
    EXPECT_EQ(RestoreErrorTexts(-21, kCaption, "Hendle").size(), 1u);
    // The firmware version is kept in hundredths. 202 gives 202/100 = 2 and 202%100 = 02, so
    // "2.02"; 1000 gives "10.00", so the whole part is not limited to one digit.
    EXPECT_EQ(VersionText(202), "2.02");
    EXPECT_EQ(VersionText(1000), "10.00");
}

// The settings that could not be read are told in the same words wherever the capture stops, and
// the question of factory use begins with them.
TEST(WorkflowTexts, SettingsNotRetrievedIsOneSentence) {
    // Kept as one string so that the "not saved" text below can be checked as exactly this
    // sentence plus its own tail.
    const std::string notRetrieved = "This Hendle Firmware Updater could not retrieve the settings from your Hendle.\n"
                                     "Please try again or contact Velmora for help.";
    EXPECT_EQ(SettingsNotRetrievedText(kCaption, "Hendle"), notRetrieved);
    // The path and the system's reason are given on lines of their own, and the text ends by
    // saying the instrument was not changed.
    EXPECT_EQ(SettingsNotSavedText(kCaption, "Hendle", "/w/Hendle.settings.txt", "No space left on device"),
              notRetrieved + "\n\nThe settings were read from your Hendle, but they could not be saved to\n"
                             "/w/Hendle.settings.txt\n(No space left on device).\nNothing on your Hendle was changed.");
    EXPECT_EQ(BlankSettingsQuestion(kCaption, "Hendle"),
              "The Hendle Firmware Updater could not retrieve the settings from your Hendle.\nThis can happen when an "
              "intrument is new or doesn't have a serial number set yet.\n\nClick OK to continue loading new "
              "firmware.\nClick CANCEL to try retrieving the settings again.");
}

// The last argument selects the closing sentence. With true, the text explains that an interrupted
// update could not be finished without the record.
TEST(WorkflowTexts, RecordNotWrittenSaysWhyWhereItKnows) {
    const std::string start = "The Hendle Firmware Updater could not write the record of this update:\n/w/r.txt";
    // An empty reason leaves out the parenthesised line altogether rather than printing "()".
    EXPECT_EQ(RecordNotWrittenText(kCaption, "Hendle", "/w/r.txt", "", false),
              start + "\n\nNothing was changed on your Hendle.");
    EXPECT_EQ(RecordNotWrittenText(kCaption, "Hendle", "/w/r.txt", "Permission denied", false),
              start + "\n(Permission denied)\n\nNothing was changed on your Hendle.");
    EXPECT_EQ(RecordNotWrittenText(kCaption, "Hendle", "/w/r.txt", "Permission denied", true),
              start + "\n(Permission denied)\n\nWithout it an interrupted update could not be finished safely, so "
                      "nothing was changed on your Hendle.");
}

// Each refusal text is checked alone and then as the start of its question, so a question always
// repeats the refusal word for word before its OK/CANCEL lines.
TEST(WorkflowTexts, RefusalsAndTheirFactoryQuestions) {
    const std::string wrong = "The Hendle Firmware Updater expected to find a Hendle;\nhowever, it found a Orlan."
                              "\n\nThis updater can not update a Orlan.";
    EXPECT_EQ(WrongDeviceText(kCaption, "Hendle", "Orlan"), wrong);
    EXPECT_EQ(WrongDeviceQuestion(kCaption, "Hendle", "Orlan"),
              wrong + "\n\n[Factory Mode Override: Click OK to load FW anyway]");
    const std::string tooNew = "The Hendle Firmware Updater doesn't support this Hendle\nrunning version 2.10.\n\n"
                               "This updater only works with firmware version 2.00 (or older).";
    // Versions go through VersionText: 210 and 200 become "2.10" and "2.00".
    EXPECT_EQ(VersionTooNewText(kCaption, "Hendle", 210, 200), tooNew);
    EXPECT_EQ(VersionTooOldText(kCaption, "Hendle", 101, 150),
              "The Hendle Firmware Updater doesn't support this Hendle\nrunning version 1.01.\n\n"
              "This updater only works with firmware version 1.50 (or newer).");
    EXPECT_EQ(ForceUpdateQuestion(tooNew),
              tooNew + "\n\nClick OK to force the update anyway.\nClick CANCEL to quit the updater.");
    // An empty revision is shown as '' rather than being left out, so the operator still sees that
    // nothing was read.
    EXPECT_EQ(HardwareRevisionText("Hendle", "", 'C'),
              "The hardware revision of the connected Hendle is ''.\n\n"
              "This updater only works with Hendle hardware revision 'C'.");
    EXPECT_EQ(BatteryTooLowText(), "The battery power is too low!\n\nPlease replace the batteries before running this "
                                   "updater.");
}

// FinishArgumentText prefers the serial number. An empty serial falls back to naming the record
// file with --finish-record.
TEST(WorkflowTexts, TheWayToFinishNamesEachUpdate) {
    EXPECT_EQ(FinishArgumentText("1234", "Hendle.update.txt"), "--finish \"1234\"");
    EXPECT_EQ(FinishArgumentText("", "Hendle.update.txt"), "--finish-record \"Hendle.update.txt\"");
    // With true, the text names the command-line options and lists each given argument on its own
    // indented line.
    EXPECT_EQ(HowToFinishText(kCaption, "Hendle", {"--finish \"1234\"", "--finish-record \"a.txt\""}, true),
              "Nothing was changed on your Hendle.\n\nTo finish one of these updates, run the Hendle Firmware Updater "
              "again and choose it; with hendle-cli, name it: --finish SERIAL, or --finish-record FILE for one "
              "without a serial number:\n  --finish \"1234\"\n  --finish-record \"a.txt\"");
    // Where an update stopped, in words an operator knows: a record at "erased" is an update cut
    // in its upload.
    UpdateRecord erased;
    erased.stage = UpdateStage::Erased;
    erased.family = "HQ";
    erased.serialNumber = "1234";
    erased.imageName = "HDC 1.58 C";
    // Only the end of the text is checked, so the stage wording and the trailing record file name
    // are pinned down while the family and serial part may change.
    EXPECT_THAT(UnfinishedUpdateChoice(erased, "Hendle.update.txt"),
                ::testing::EndsWith(", stopped after its firmware was erased, during the upload (Hendle.update.txt)"));
    // Where it ran, against where the reader is now: another port, another station.
    erased.port = "/dev/ttyUSB0";
    erased.station = "bench-2";
    // The third argument is where the reader is now, as {station, port}. Same station but another
    // port gives only the port note.
    EXPECT_THAT(UnfinishedUpdateChoice(erased, "Hendle.update.txt", {"bench-2", "/dev/ttyUSB1"}),
                ::testing::HasSubstr(" on Comm Port \"/dev/ttyUSB0\" (another port than this instrument's), stopped"));
    // Same port but another station gives the station note instead of the port note.
    EXPECT_THAT(UnfinishedUpdateChoice(erased, "Hendle.update.txt", {"bench-1", "/dev/ttyUSB0"}),
                ::testing::HasSubstr(" on Comm Port \"/dev/ttyUSB0\" at the station \"bench-2\" (another station than "
                                     "this one), stopped"));
    // The window speaks of its own button, never of the command line's options.
    EXPECT_EQ(HowToFinishText(kCaption, "Hendle", {"--finish \"1234\""}, false),
              "Nothing was changed on your Hendle.\n\nTo finish one of these updates, press Finish Update and choose it.");
    // SerialNumberNamed wraps the serial the operator asked for. The text quotes it and says
    // nothing was changed.
    EXPECT_EQ(NamedUpdateNotFoundText("Hendle", SerialNumberNamed("77")),
              "None of the unfinished updates that could be this Hendle's is of serial number \"77\".\n\n"
              "Nothing was changed on your Hendle.");
    // true adds that the instrument waits in its firmware loader. Each given choice is listed on
    // its own indented line before the question.
    EXPECT_EQ(UnfinishedUpdatesQuestion(kCaption, "Hendle", "/w", "ttyUSB0", true, {"HQ 1234"}),
              "The Hendle Firmware Updater found an unfinished update in\n/w\nthat could belong to the Hendle on Comm "
              "Port \"ttyUSB0\", which waits in its firmware loader:\n\n  HQ 1234\n\nWhich instrument is connected? "
              "The settings of the one you choose are written to it. If you are not sure, cancel and check the "
              "instrument's label.");
}

// A record is read from a file: a family number this program has no row for is named by its
// number, not taken for a name it does not have.
TEST(WorkflowTexts, ARecordedFamilyWithoutARowIsNamedByItsNumber) {
    // A family this program has a row for reads as its display name; 200 has none and reads as
    // "type 200 instrument".
    EXPECT_EQ(RecordedFamilyText(kTypeHendle), InstrumentTypeDisplayName(kTypeHendle));
    EXPECT_EQ(RecordedFamilyText(200), "type 200 instrument");
    UpdateRecord record;
    record.family = "HQ";
    record.serialNumber = "1234";
    record.imageName = "HQ 1.58";
    record.imageType = 200;
    // The record's imageType (200) decides the family named both for the interrupted image and for
    // the file the operator is told to open.
    EXPECT_EQ(OtherImageText(kCaption, "Hendle", record, "Hendle 2.00"),
              "The interrupted update of HQ 1234 was loading the firmware \"HQ 1.58\" for a type 200 instrument.\n"
              "This Hendle Firmware Updater carries \"Hendle 2.00\" for a Hendle.\n\nNothing was changed on the "
              "instrument. To finish that update, open the type 200 instrument firmware file (-rep) and try again.");
}

TEST(SettingsBackup, AFileOfAnUnfinishedUpdateIsKeptUnderADatedName) {
    // Setting TZ before tzset makes the dated names below come out in UTC on any machine, matching
    // the expected stamp.
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    const std::string path = dir.file("Hendle.settings.txt");
    const std::time_t when = 1772719653;  // 5 March 2026 14:07:33 UTC
    // The stamp goes between the base name and ".txt" as YYYYMMDD-HHMMSS. Index 1 adds no suffix
    // and index 3 adds "-3".
    EXPECT_EQ(KeptSettingsPath(path, when, 1), dir.file("Hendle.settings.20260305-140733.txt"));
    EXPECT_EQ(KeptSettingsPath(path, when, 3), dir.file("Hendle.settings.20260305-140733-3.txt"));

    std::string kept = "untouched";
    // With no file at the path there is nothing to keep: the result is 0 and kept is cleared, not
    // left at its old value.
    EXPECT_EQ(KeepUnfinishedSettingsFile(path, when, &kept), 0);
    EXPECT_EQ(kept, "");

    WriteWholeFile(path, "first");
    // The file is moved, not copied: the dated copy holds "first" and the original path no longer
    // exists.
    ASSERT_EQ(KeepUnfinishedSettingsFile(path, when, &kept), 1);
    EXPECT_EQ(kept, dir.file("Hendle.settings.20260305-140733.txt"));
    EXPECT_EQ(ReadWholeFile(kept), "first");
    EXPECT_FALSE(std::filesystem::exists(path));

    WriteWholeFile(path, "second");  // another one in the same second never replaces the first
    ASSERT_EQ(KeepUnfinishedSettingsFile(path, when, &kept), 1);
    EXPECT_EQ(kept, dir.file("Hendle.settings.20260305-140733-2.txt"));
    EXPECT_EQ(ReadWholeFile(kept), "second");
    EXPECT_EQ(ReadWholeFile(dir.file("Hendle.settings.20260305-140733.txt")), "first");
}

// Old dated copies go, per instrument, only beyond the newest three and only when the history
// holds their very text; every other file stays.
TEST(SettingsBackup, OldCopiesGoOnlyWhenTheHistoryHoldsThem) {
    TempDir dir;
    // Each copy holds an sn= line. The asked list below shows the copies are grouped per
    // instrument by this serial, read from the file text.
    auto copy = [&](const std::string& stamp, const std::string& serial, const std::string& tag) {
        const std::string text = "sn=\"" + serial + "\"\r\nname=\"" + tag + "\"\r\n";
        WriteWholeFile(dir.file("Hendle.settings." + stamp + ".txt"), text);
        return text;
    };
    // Written out of order: the names, not the writing, say which is older.
    copy("20260305-140733-10", "A", "a5");
    // This copy carries "a1", which the archived check below treats as already in the history.
    copy("20260305-140733", "A", "a1");
    copy("20260305-140733-2", "A", "a2");
    copy("20260305-140733-3", "A", "a3");
    copy("20260306-090000", "A", "a6");
    copy("20260101-000000", "B", "b1");
    copy("20260102-000000", "B", "b2");
    WriteWholeFile(dir.file("Hendle.settings.txt"), "sn=\"A\"\r\nname=\"current\"\r\n");
    WriteWholeFile(dir.file("Hendle.settings.notes.txt"), "sn=\"A\"\r\n");
    std::vector<std::string> asked;
    // Records every serial it is asked about and answers yes only for the texts "a1" and "a5",
    // standing in for what the history holds.
    const auto archived = [&](const std::string& serial, const std::string& text) {
        asked.push_back(serial);
        return text.find("a1") != std::string::npos || text.find("a5") != std::string::npos;
    };
    // For A, names order by stamp and then by number, so "-10" is newer than "-3". The newest
    // three are 20260306-090000, -10 and -3. Beyond them lie -2 (a2) and the plain stamp (a1).
    // Only a1 is in the history, so only it is removed. B has two copies, within three, and is
    // never asked about.
    const std::vector<PrunedCopy> pruned = PruneKeptSettingsCopies(dir.path(), archived);
    ASSERT_EQ(pruned.size(), 2u);
    // The pruned list runs oldest first, and it also holds a copy that was looked at but kept,
    // with removed false.
    EXPECT_EQ(pruned[0].path, dir.file("Hendle.settings.20260305-140733.txt"));
    EXPECT_TRUE(pruned[0].removed);
    EXPECT_EQ(pruned[1].path, dir.file("Hendle.settings.20260305-140733-2.txt"));
    EXPECT_FALSE(pruned[1].removed);
    // Two questions, both for A: copies among the newest three are never checked against the
    // history.
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "A"}));
    for (const char* stays : {"Hendle.settings.20260305-140733-2.txt", "Hendle.settings.20260305-140733-3.txt",
                              "Hendle.settings.20260305-140733-10.txt", "Hendle.settings.20260306-090000.txt",
                              "Hendle.settings.20260101-000000.txt", "Hendle.settings.20260102-000000.txt",
                              "Hendle.settings.txt", "Hendle.settings.notes.txt"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(stays))) << stays;
    EXPECT_FALSE(std::filesystem::exists(dir.file("Hendle.settings.20260305-140733.txt")));
}

}  // namespace

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "app/SettingsBackup.h"
#include "app/WorkflowTexts.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kCaption = "Hendle Firmware Updater";

TEST(WorkflowTexts, PortMessagesByMeaning) {
    InstrumentTypeInfo none{};
    InstrumentTypeInfo orlan{};
    SetInstrumentType(3, 102, &orlan);
    const std::string port = "/dev/ttyUSB0";
    const std::string unable = "The Hendle Firmware Updater is unable to connect to your Hendle\n on Comm Port "
                               "\"/dev/ttyUSB0\".\n\nPlease check your serial cable and Comm Port choice.";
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
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionErrorText(c.rc, kCaption, "Hendle", port, *c.type), c.text) << c.rc;
}

// The port the operator named and the device that was opened for it: a missing port says where
// it was looked for, and a path that is no serial port says so instead of sending the operator to
// the cable.
TEST(WorkflowTexts, PortMessagesNameTheDeviceThatWasOpened) {
    InstrumentTypeInfo none{};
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
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionErrorText(c.rc, kCaption, "Hendle", c.port, none, c.device), c.text) << c.port;
}

TEST(WorkflowTexts, RestoreMessages) {
    const auto missing = RestoreErrorTexts(-102, kCaption, "Hendle");
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0], "The Hendle Firmware Updater couldn't find the settings file for your Hendle.\n\n"
                          "Please try again or contact Velmora for help.");
    EXPECT_EQ(missing[1], "The Hendle Firmware Updater failed to restore the settings for your Hendle.\n\n"
                          "Please try again.\n\n[Error -102]");
    EXPECT_EQ(RestoreErrorTexts(-106, kCaption, "Hendle").at(0),
              "The Hendle Firmware Updater failed to read the settings file for your Hendle.\n\n"
              "Please try again or contact Velmora for help.\n\nError: -106");
    EXPECT_EQ(RestoreErrorTexts(-35, kCaption, "Hendle").at(0),
              "The Hendle Firmware Updater failed to restore some of the settings for your Hendle.\n\n"
              "Please check the settings after this updater is finished.");
    EXPECT_EQ(RestoreErrorTexts(-21, kCaption, "Hendle").size(), 1u);
    EXPECT_EQ(VersionText(202), "2.02");
    EXPECT_EQ(VersionText(1000), "10.00");
}

TEST(SettingsBackup, AFileOfAnUnfinishedUpdateIsKeptUnderADatedName) {
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    const std::string path = dir.file("Hendle.settings.txt");
    const std::time_t when = 1772719653;  // 5 March 2026 14:07:33 UTC
    EXPECT_EQ(KeptSettingsPath(path, when, 1), dir.file("Hendle.settings.20260305-140733.txt"));
    EXPECT_EQ(KeptSettingsPath(path, when, 3), dir.file("Hendle.settings.20260305-140733-3.txt"));

    std::string kept = "untouched";
    EXPECT_EQ(KeepUnfinishedSettingsFile(path, when, &kept), 0);
    EXPECT_EQ(kept, "");

    WriteWholeFile(path, "first");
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

}  // namespace

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/FirmwareSelection.h"
#include "app/UpdateStatus.h"
#include "bsl/BslStatus.h"
#include "bsl/HostBSL.h"
#include "core/Status.h"
#include "firmware/Generator.h"
#include "tests/support/TempDir.h"
#include "tests/support/ProcessState.h"

namespace {

const std::string kCaption = "Hendle Firmware Updater";

TEST(FirmwareSelection, CarriedImageChoice) {
    EXPECT_EQ(ProductName(), "Hendle");
    EXPECT_EQ(MainWindowCaption(ProductName()), kCaption);
    HostBSL bsl(nullptr);
    FirmwareChoice c = CarriedFirmwareChoice(bsl);
    EXPECT_EQ(c.imageName, "HDC 1.58 C");
    EXPECT_EQ(c.productName, "Hendle");
    EXPECT_EQ(c.targetVersion, 158u);
    uint32_t bits;
    std::memcpy(&bits, &c.progressIncrement, sizeof bits);
    EXPECT_EQ(bits, 0x3E713A27u);  // 35328 / 149966 as a single-precision float
    EXPECT_EQ(c.userText1, "This utility updates Hendle firmware to");
    EXPECT_EQ(c.commLabel, "Connect to Hendle with Comm Port");
    EXPECT_EQ(c.lblConnect, "Connect Hendle to computer comm port.");
    EXPECT_EQ(ProgressIncrement(0), 0.0f);
}

TEST(FirmwareSelection, OpenedFileRenamesTheProduct) {
    TempDir dir;
    struct {
        const char* file;
        int type;  // family the generator writes
        const char* version;
        const char* family;
        uint32_t versionNumber;
    } cases[] = {{"PMF 2.10.txt", 15, "2.10", "Pelmar Nova", 210}, {"hq-2.01.txt", 14, "2.01", "Hendle", 201}};
    for (const auto& c : cases) {
        HostBSL bsl(nullptr);
        const fwgen::MemoryImage image = fwgen::MakeFamilyImage(c.type, c.version);
        WriteWholeFile(dir.file(c.file), fwgen::ToTiText(image));
        FirmwareChoice choice = CarriedFirmwareChoice(bsl);
        std::string error = "untouched";
        ASSERT_EQ(OpenFirmwareFile(&bsl, dir.file(c.file), kCaption, &choice, &error), 1) << c.file;
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(choice.productName, c.family) << c.file;
        EXPECT_EQ(choice.targetVersion, c.versionNumber) << c.file;
        EXPECT_EQ(choice.imageType, bsl.imageType);
        EXPECT_NE(bsl.imageType, 0);
        EXPECT_EQ(choice.progressIncrement, ProgressIncrement(bsl.image.Length()));
        EXPECT_EQ(choice.userText1, "This utility updates " + std::string(c.family) + " firmware to");
    }
}

// A file is what its name says or it is refused, and the image loaded before stays: a name that
// gives no family, and a program that names another family or version than the file's name.
TEST(FirmwareSelection, AFileIsWhatItsNameSaysOrItIsRefused) {
    TempDir dir;
    const struct {
        const char* file;
        int type;
        const char* version;
        int32_t status;
        const char* told;
    } cases[] = {
        {"update.txt", 14, "1.58", status::image::kFamilyUnknown, "its name does not say which instrument family"},
        {"HQ 1.62.txt", 15, "1.62", status::image::kNotWhatItsNameSays, "another instrument family or version"},
        {"HQ 1.70.txt", 14, "1.60", status::image::kNotWhatItsNameSays, "another instrument family or version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HostBSL bsl(nullptr);
        const std::string carried(bsl.image.Text());
        WriteWholeFile(dir.file(c.file), fwgen::ToTiText(fwgen::MakeFamilyImage(c.type, c.version)));
        FirmwareChoice choice = CarriedFirmwareChoice(bsl);
        std::string error;
        EXPECT_EQ(OpenFirmwareFile(&bsl, dir.file(c.file), kCaption, &choice, &error), c.status);
        EXPECT_THAT(error, ::testing::HasSubstr(c.told));
        EXPECT_EQ(std::string(bsl.image.Text()), carried);
        EXPECT_EQ(choice.imageName, CarriedFirmwareChoice(bsl).imageName);
    }
}

TEST(FirmwareSelection, FailedOpenLeavesTheChoiceAndGivesTheFileErrorText) {
    TempDir dir;
    HostBSL bsl(nullptr);
    FirmwareChoice choice = CarriedFirmwareChoice(bsl);
    WriteWholeFile(dir.file("bad.txt"), "\n@1100\n00 00\nq\n");
    std::string error;
    EXPECT_EQ(OpenFirmwareFile(&bsl, dir.file("bad.txt"), kCaption, &choice, &error), -100);
    EXPECT_EQ(error, "The file \"bad.txt\" is not a valid firmware file.\n"
                     "Please choose a new firmware file to open.");
    EXPECT_EQ(choice.imageName, "HDC 1.58 C");
    EXPECT_EQ(choice.targetVersion, 158u);
}

// A file that cannot be opened keeps its "File Error" text and adds the cause in the system's
// words, or that it is no regular file at all.
TEST(FirmwareSelection, AFailedOpenSaysWhy) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("HQ 2.01.txt"));
    WriteWholeFile(dir.file("plain"), "x");
    HostBSL bsl(nullptr);
    FirmwareChoice choice = CarriedFirmwareChoice(bsl);
    const std::string head = "The Hendle Firmware Updater could not opening \"";
    struct {
        std::string path, shortName, cause;
        int32_t status;
        int shown;  // the number the operator reads: minus the system's error number
    } cases[] = {
        {dir.file("missing.txt"), "missing.txt", dir.file("missing.txt") + ": No such file or directory.",
         status::FromErrno(ENOENT), -2},
        {dir.file("HQ 2.01.txt"), "HQ 2.01.txt", dir.file("HQ 2.01.txt") + " is a folder, not a regular file.",
         status::image::kReadError, -16},
        {dir.file("plain/HQ.txt"), "HQ.txt", dir.file("plain/HQ.txt") + ": Not a directory.",
         status::FromErrno(ENOTDIR), -20},
    };
    for (const auto& c : cases) {
        std::string error;
        const int32_t r = OpenFirmwareFile(&bsl, c.path, kCaption, &choice, &error);
        EXPECT_EQ(r, c.status);
        // The text the operator has always seen comes first, with the status, then the cause.
        EXPECT_EQ(error, head + c.shortName + "\".\nPlease try again.\nError " + std::to_string(c.shown) + "\n\n" +
                             c.cause);
        EXPECT_EQ(choice.imageName, "HDC 1.58 C");
    }
}

// A firmware file the operator may not read: the load's status carries the system's error, so
// the box gives the number the operator has always seen and the system's words for it, and the
// image in use stays. The file is opened once, by the load.
TEST(FirmwareSelection, AnUnreadableFileIsNamedWithTheSystemsError) {
    TempDir dir;
    const std::string path = dir.file("HQ 2.01.txt");
    WriteWholeFile(path, fwgen::ToTiText(fwgen::MakeFamilyImage(14, "2.01")));
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    HostBSL bsl(nullptr);
    FirmwareChoice choice = CarriedFirmwareChoice(bsl);
    std::string error;
    int32_t r;
    {
        AsAnotherUser user;
        r = OpenFirmwareFile(&bsl, path, kCaption, &choice, &error);
    }
    EXPECT_EQ(r, status::FromErrno(EACCES));
    EXPECT_EQ(error, "The Hendle Firmware Updater could not opening \"HQ 2.01.txt\".\n"
                     "Please try again.\nError -13\n\n" + path + ": Permission denied.");
    EXPECT_EQ(choice.imageName, "HDC 1.58 C");
    EXPECT_STREQ(bsl.imageName, "HDC 1.58 C");
}

TEST(FirmwareSelection, FileProblemsByKind) {
    TempDir dir;
    WriteWholeFile(dir.file("plain"), "x");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct {
        std::string path;
        int32_t status;
        std::string problem;
    } cases[] = {
        {dir.file("fifo"), -16, dir.file("fifo") + " is a named pipe, not a regular file"},
        {"/dev/null", -16, "/dev/null is a device, not a regular file"},
        {dir.path(), -16, dir.path() + " is a folder, not a regular file"},
        {dir.file("gone"), status::FromErrno(ENOENT), dir.file("gone") + ": No such file or directory"},
        // The status alone says what the system refused: the file is not looked at again.
        {dir.file("plain"), status::FromErrno(EACCES), dir.file("plain") + ": Permission denied"},
        {dir.file("gone"), status::FromErrno(EACCES), dir.file("gone") + ": Permission denied"},
        {dir.file("gone"), -2, ""},  // no system error: a code of the loader, nothing to add
        {dir.file("plain"), status::image::kReadError, dir.file("plain") + ": the file could not be read to its end"},
        {dir.file("plain"), -100, ""},  // opens fine: nothing to add
    };
    for (const auto& c : cases) EXPECT_EQ(FileOpenProblem(c.path, c.status), c.problem) << c.path;
    EXPECT_EQ(NotRegularFileProblem(dir.file("plain")), "");
    EXPECT_EQ(NotRegularFileProblem(dir.file("gone")), "");
    EXPECT_EQ(NotRegularFileProblem(dir.file("fifo")), dir.file("fifo") + " is a named pipe, not a regular file");
}

TEST(FirmwareSelection, OperatorTexts) {
    EXPECT_EQ(FileErrorText(-60, kCaption, "HQ 2.01.txt"),
              "The Hendle Firmware Updater ran out of memory opening \"HQ 2.01.txt\".\n"
              "Please restart this application and try again.");
    // A system error is shown as minus its number, as the operator has always seen it.
    EXPECT_EQ(FileErrorText(status::FromErrno(ENOENT), kCaption, "HQ 2.01.txt"),
              "The Hendle Firmware Updater could not opening \"HQ 2.01.txt\".\n"
              "Please try again.\nError -2");
    EXPECT_EQ(FileErrorText(status::image::kReadError, kCaption, "HQ 2.01.txt"),
              "The Hendle Firmware Updater could not opening \"HQ 2.01.txt\".\n"
              "Please try again.\nError -16");
    EXPECT_EQ(DumpErrorText(status::FromErrno(EACCES)), "Error saving firmware image: -13");
    EXPECT_EQ(DumpErrorText(status::update::kTargetNotRegular), "Error saving firmware image: -145");
    EXPECT_EQ(LaunchErrorText(-101, kCaption),
              "The internal firware file for this Hendle Firmware Updater is corrupt.\n\n"
              "Please restart this application and try again.");
    EXPECT_EQ(LaunchErrorText(-60, kCaption),
              "The Hendle Firmware Updater ran out of memory while allocating internal buffers.\n\n"
              "Please restart this application and try again.");
    EXPECT_EQ(LaunchErrorText(-7, kCaption),
              "The Hendle Firmware Updater got an unexpected error starting up.\n[Error: -7]\n\n"
              "Please restart this application and try again.");
}

}  // namespace

// Files and folders kept for their owner alone whatever the process's umask, what an existing one
// loses when it is made private, and the names of the temporary files and probes a killed process
// leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/PrivateFile.h"
#include "tests/support/TempDir.h"

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class UmaskZero : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ::umask(0); }
    void TearDown() override { ::umask(saved_); }

private:
    mode_t saved_ = 022;
};

TEST_F(UmaskZero, NewFilesAndFoldersAreTheOwnersAlone) {
    TempDir dir;
    EXPECT_EQ(CreatePrivateFile(dir.file("file")), 0);
    EXPECT_EQ(ModeOf(dir.file("file")), 0600u);
    EXPECT_EQ(CreatePrivateFile(dir.file("file")), EEXIST);
    EXPECT_EQ(CreatePrivateFolder(dir.file("folder")), 0);
    EXPECT_EQ(ModeOf(dir.file("folder")), 0700u);
    EXPECT_EQ(CreatePrivateFolder(dir.file("folder")), EEXIST);
    EXPECT_EQ(CreatePrivateFolder(dir.file("missing/folder")), ENOENT);

    // A log opened for each line: made private when missing, added to when there.
    for (const char* line : {"first\n", "second\n"}) {
        std::FILE* log = OpenPrivateForAppend(dir.file("log.txt"));
        ASSERT_NE(log, nullptr);
        std::fputs(line, log);
        std::fclose(log);
    }
    EXPECT_EQ(ReadWholeFile(dir.file("log.txt")), "first\nsecond\n");
    EXPECT_EQ(ModeOf(dir.file("log.txt")), 0600u);
    errno = 0;
    EXPECT_EQ(OpenPrivateForAppend(dir.file("missing/log.txt")), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // A file replaced whole is private, also where the file it replaces was not.
    WriteWholeFile(dir.file("settings.txt"), "old");
    ::chmod(dir.file("settings.txt").c_str(), 0644);
    EXPECT_EQ(WriteFileAtomically(dir.file("settings.txt"), "new").error, 0);
    EXPECT_EQ(ReadWholeFile(dir.file("settings.txt")), "new");
    EXPECT_EQ(ModeOf(dir.file("settings.txt")), 0600u);
    EXPECT_EQ(WriteFileAtomically(dir.file("made.txt"), "text").error, 0);
    EXPECT_EQ(ModeOf(dir.file("made.txt")), 0600u);

    // The probe leaves nothing behind.
    EXPECT_EQ(ProbeFolderWritable(dir.file("folder")), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
}

// Group and others lose every permission bit; the owner's stay as they were. A link is never
// followed, a pipe never opened, and another user's file is refused.
TEST_F(UmaskZero, MakingPrivateTakesOnlyWhatOthersHad) {
    TempDir dir;
    WriteWholeFile(dir.file("open"), "x");
    WriteWholeFile(dir.file("target"), "x");
    WriteWholeFile(dir.file("owner-read-only"), "x");
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_symlink(dir.file("target"), dir.file("link"));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0666), 0);
    ::chmod(dir.file("open").c_str(), 0666);
    ::chmod(dir.file("target").c_str(), 0644);
    ::chmod(dir.file("owner-read-only").c_str(), 0444);
    ::chmod(dir.file("folder").c_str(), 01777);
    const struct {
        const char* name;
        int result;
        unsigned mode;  // afterwards
    } cases[] = {
        {"open", 0, 0600},
        {"owner-read-only", 0, 0400},
        {"folder", 0, 01700},
        {"link", 0, 0777},  // the link itself, left alone
        {"pipe", 0, 0666},
        {"missing", ENOENT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakePrivate(dir.file(c.name)), c.result);
        if (c.result == 0) EXPECT_EQ(ModeOf(dir.file(c.name)), c.mode);
    }
    EXPECT_EQ(ModeOf(dir.file("target")), 0644u) << "a link is never followed";
    EXPECT_EQ(MakePrivate(dir.file("open")), 0);  // already private: nothing to do

    // Only root can give a file away to show that another user's is refused.
    if (::geteuid() == 0) {
        WriteWholeFile(dir.file("theirs"), "x");
        ::chmod(dir.file("theirs").c_str(), 0644);
        ASSERT_EQ(::chown(dir.file("theirs").c_str(), 1, 1), 0);
        EXPECT_EQ(MakePrivate(dir.file("theirs")), EPERM);
        EXPECT_EQ(ModeOf(dir.file("theirs")), 0644u);
    }
}

TEST(AtomicFileNames, TemporaryFilesAndProbesAreKnownByTheirNames) {
    const struct {
        const char* name;
        bool temporary;
        const char* target;
        bool probe;
    } cases[] = {
        {"Hendle.settings.txt.Ab12Cd", true, "Hendle.settings.txt", false},
        {"Hendle.update.HQ1.txt.000000", true, "Hendle.update.HQ1.txt", false},
        {".write-probe.Qq11Ww", false, "", true},
        {".write-probe.Qq11W", false, "", false},
        {"Hendle.settings.txt", false, "", false},
        {"Hendle.settings.txt.Ab12C_", false, "", false},
        {"Hendle.settings.txt.Ab12Cd7", false, "", false},
        {".Ab12Cd", false, "", false},
        {"", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target;
        EXPECT_EQ(IsAtomicTemporaryName(c.name, &target), c.temporary);
        if (c.temporary) EXPECT_EQ(target, c.target);
        EXPECT_EQ(IsWriteProbeName(c.name), c.probe);
    }
}

}  // namespace

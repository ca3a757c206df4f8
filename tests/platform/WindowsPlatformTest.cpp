// The Windows side of the platform layer that needs no serial port: files, folders, the lock,
// the program's own folder and the system's description. Built and run only on Windows (under
// Wine on the build machines).
#ifdef _WIN32

#include <windows.h>
#include <aclapi.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/OsDescription.h"
#include "platform/PathNames.h"
#include "platform/PrivateFile.h"
#include "platform/ProgramPath.h"
#include "platform/UpdateLock.h"
#include "platform/windows/WideText.h"

namespace {

namespace fs = std::filesystem;

// A name outside ASCII, as a user's folder in the profile often has.
const std::string kNonAsciiName = "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC";

fs::path Wide(const std::string& utf8) { return fs::path(WideFromUtf8(utf8)); }

// A fresh folder named outside ASCII for one test, removed when the test ends.
class WindowsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path base = fs::temp_directory_path() / fs::path(L"hendle-win-" + std::to_wstring(GetCurrentProcessId()) +
                                                                    L"-" + std::to_wstring(GetTickCount64()));
        folder_ = JoinPath(Utf8FromWide(base.wstring()), kNonAsciiName);
        ASSERT_TRUE(fs::create_directories(Wide(folder_)));
        base_ = base;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    std::string File(const std::string& name) const { return JoinPath(folder_, name); }
    std::string Read(const std::string& path) const {
        std::ifstream in(Wide(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t FilesInFolder() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& item : fs::directory_iterator(Wide(folder_))) ++n;
        return n;
    }

    fs::path base_;
    std::string folder_;
};

TEST(WindowsText, PathsSurviveTheTripToUtf16AndBack) {
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(kNonAsciiName)), kNonAsciiName);
    EXPECT_EQ(WideFromUtf8("Zo\xC3\xAB"), std::wstring(L"Zo\u00EB"));
    // A broken sequence is no name at all rather than another one.
    EXPECT_EQ(WideFromUtf8("Zo\xC3"), std::wstring());
}

TEST_F(WindowsFolder, AtomicWriteReplacesTheFileAndLeavesNoTemporaryFile) {
    const std::string target = File("Hendle.settings.txt");
    for (const std::string text : {"first\r\n", "second, longer text\r\n", ""}) {
        const AtomicWriteResult result = WriteFileAtomically(target, text);
        EXPECT_EQ(result.error, 0);
        EXPECT_TRUE(result.opened);
        EXPECT_EQ(Read(target), text);
        EXPECT_EQ(FilesInFolder(), 1u);
    }
}

TEST_F(WindowsFolder, AtomicWriteIntoAMissingFolderSaysSoAndMakesNothing) {
    const AtomicWriteResult result = WriteFileAtomically(JoinPath(File("missing"), "x.txt"), "text");
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(WindowsFolder, AFolderInTheTargetsPlaceStaysAndTheTemporaryFileGoes) {
    const std::string target = File("Hendle.settings.txt");
    ASSERT_TRUE(fs::create_directory(Wide(target)));
    const AtomicWriteResult result = WriteFileAtomically(target, "text");
    EXPECT_NE(result.error, 0);
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(fs::is_directory(Wide(target)));
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(WindowsFolder, TheWriteProbeSaysWhetherFilesCanBeMadeAndLeavesNothing) {
    EXPECT_EQ(ProbeFolderWritable(folder_), 0);
    EXPECT_EQ(FilesInFolder(), 0u);
    EXPECT_EQ(ProbeFolderWritable(File("missing")), ENOENT);
}

TEST_F(WindowsFolder, StandardFileSystemCallsReachTheFoldersTheSystemNames) {
    const std::string inner = JoinPath(File("Velmora"), kNonAsciiName);
    std::error_code ec;
    ASSERT_TRUE(fs::create_directories(FileSystemPath(inner), ec)) << ec.message();
    EXPECT_NE(GetFileAttributesW(WideFromUtf8(inner).c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(WriteFileAtomically(JoinPath(inner, "x.txt"), "x").error, 0);
    for (const auto& item : fs::directory_iterator(FileSystemPath(inner))) EXPECT_EQ(Utf8Path(item.path()), JoinPath(inner, "x.txt"));
}

// The program's manifest makes UTF-8 its code page, so the C library's narrow calls (the log's
// fopen) take the same UTF-8 paths.
TEST_F(WindowsFolder, NarrowFileCallsTakeUtf8Paths) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    const std::string log = File(kNonAsciiName + ".errors.txt");
    std::FILE* file = std::fopen(log.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_NE(GetFileAttributesW(WideFromUtf8(log).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WindowsFolder, OneLockPerFileUntilItIsLetGo) {
    const std::string path = File(".update.lock");
    UpdateLock first;
    ASSERT_EQ(first.Acquire(path), 1);
    EXPECT_TRUE(first.Held());
    UpdateLock second;
    EXPECT_EQ(second.Acquire(path), 0);
    EXPECT_FALSE(second.Held());
    UpdateLock moved = std::move(first);
    EXPECT_EQ(second.Acquire(path), 0);
    moved.Release();
    EXPECT_EQ(second.Acquire(path), 1);
    EXPECT_EQ(second.Path(), path);
}

TEST_F(WindowsFolder, ALockFileThatCannotBeMadeIsASystemError) {
    UpdateLock lock;
    EXPECT_EQ(lock.Acquire(JoinPath(File("missing"), ".update.lock")), -(2000 + ENOENT));
    EXPECT_FALSE(lock.Held());
}

// Whether path's access list is the private one: nothing passed on from its folder, and only the
// process's own user and the system allowed.
::testing::AssertionResult OwnerOnly(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetNamedSecurityInfoW(WideFromUtf8(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, &dacl, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) return ::testing::AssertionFailure() << "no access list: error " << got;
    struct Freed {
        PSECURITY_DESCRIPTOR d;
        ~Freed() { LocalFree(d); }
    } freed{descriptor};
    // Whether the list is marked protected is not asked: Wine does not keep the mark. Nothing
    // inherited is in it all the same, or it would hold the folder's entries as well.
    if (!dacl || dacl->AceCount != 2)
        return ::testing::AssertionFailure() << "entries: " << (dacl ? dacl->AceCount : -1);
    HANDLE token = nullptr;
    alignas(TOKEN_USER) char user[256] = {};
    DWORD size = 0;
    const bool known = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                       GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    if (token) CloseHandle(token);
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    if (!known || !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize))
        return ::testing::AssertionFailure() << "the user or the system is unknown";
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return ::testing::AssertionFailure() << "entry " << i << " allows nothing";
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        if (!EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) && !EqualSid(sid, system))
            return ::testing::AssertionFailure() << "entry " << i << " is for someone else";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(WindowsFolder, PrivateFilesAndFoldersAllowOnlyTheirUserAndTheSystem) {
    EXPECT_EQ(CreatePrivateFolder(File("private")), 0);
    EXPECT_TRUE(OwnerOnly(File("private")));
    EXPECT_EQ(CreatePrivateFolder(File("private")), EEXIST);
    EXPECT_EQ(CreatePrivateFile(File("file.txt")), 0);
    EXPECT_TRUE(OwnerOnly(File("file.txt")));
    EXPECT_EQ(CreatePrivateFile(File("file.txt")), EEXIST);
    // A log opened for each line is made with the same list, and added to.
    for (const char* line : {"first\n", "second\n"}) {
        std::FILE* log = OpenPrivateForAppend(File("log.txt"));
        ASSERT_NE(log, nullptr);
        std::fputs(line, log);
        std::fclose(log);
    }
    EXPECT_TRUE(OwnerOnly(File("log.txt")));
    // A file replaced whole carries the private list too.
    ASSERT_EQ(WriteFileAtomically(File("Hendle.settings.txt"), "text").error, 0);
    EXPECT_TRUE(OwnerOnly(File("Hendle.settings.txt")));
    // One made by the C library inherits its folder's list until it is made private.
    std::FILE* file = std::fopen(File("log.txt").c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(MakePrivate(File("log.txt")), 0);
    EXPECT_TRUE(OwnerOnly(File("log.txt")));
    EXPECT_EQ(MakePrivate(File("missing")), ENOENT);
}

TEST(WindowsAtomicFile, TemporaryFilesAndProbesAreKnownByTheirNames) {
    std::string target;
    EXPECT_TRUE(IsAtomicTemporaryName("Hendle.settings.txt.4242-17", &target));
    EXPECT_EQ(target, "Hendle.settings.txt");
    EXPECT_FALSE(IsAtomicTemporaryName("Hendle.settings.txt", &target));
    EXPECT_FALSE(IsAtomicTemporaryName("Hendle.settings.txt.4242-", &target));
    EXPECT_FALSE(IsAtomicTemporaryName(".write-probe.4242-17", &target));
    EXPECT_TRUE(IsWriteProbeName(".write-probe.4242-17"));
    EXPECT_FALSE(IsWriteProbeName(".write-probe.x-17"));
}

TEST(WindowsPortLock, EveryNameOfAPortLeadsToOneFile) {
    const std::string com3 = PortLockPath("COM3");
    EXPECT_EQ(PortLockPath("\\\\.\\COM3"), com3);
    EXPECT_EQ(PortLockPath("com3"), com3);
    EXPECT_NE(PortLockPath("COM4"), com3);
    EXPECT_NE(PortLockPath("COM31"), com3);
    EXPECT_TRUE(fs::is_directory(Wide(com3.substr(0, LastPathSeparator(com3)))));
}

TEST(WindowsFolders, TheProgramFolderHoldsTheRunningProgram) {
    const std::string folder = RunningProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    EXPECT_EQ(Wide(folder) / fs::path(self).filename(), fs::path(self));
}

TEST(WindowsFolders, TheUserDataFolderIsTheRoamingApplicationDataFolder) {
    const std::string folder = UserDataFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(IsPathSeparator(folder.back()));
    EXPECT_TRUE(fs::is_directory(Wide(folder)));
    // The environment names the same folder for programs that read it from there.
    wchar_t appData[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH) > 0) {
        EXPECT_TRUE(fs::equivalent(Wide(folder), fs::path(appData)));
    }
}

TEST(WindowsPaths, BuiltPathsUseBackslashesAndRootsKeepTheirs) {
    EXPECT_EQ(JoinPath("C:\\Users\\x", "TovoBSL"), "C:\\Users\\x\\TovoBSL");
    EXPECT_EQ(JoinPath("C:/Users/x/", "TovoBSL"), "C:/Users/x/TovoBSL");
    EXPECT_EQ(WithoutTrailingSeparators("C:\\"), "C:\\");
    EXPECT_EQ(WithoutTrailingSeparators("C:\\work\\/"), "C:\\work");
    EXPECT_EQ(LastPathSeparator("C:\\a/b\\c.txt"), 6u);
}

TEST(WindowsSystem, TheDescriptionNamesAVersionAndBuild) {
    const std::string description = OperatingSystemDescription();
    EXPECT_TRUE(std::regex_search(description, std::regex(R"(^\S.* \(Version [0-9]+\.[0-9]+ build [0-9]+\)$)")))
        << description;
    EXPECT_EQ(description.find("Unknown Windows Platform"), std::string::npos) << description;
}

}  // namespace

#endif  // _WIN32

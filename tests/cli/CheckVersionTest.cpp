/*
 * Runs the --check-version mode in process through CliMain, against a local web stub that serves
 * the version document, and checks each exit status and what is printed for each answer. The
 * fixture starts a fresh stub before each test and skips the test when PHP is not installed.
 * CheckVersion puts a program name in front of the arguments and returns the status and standard
 * output, dropping standard error. One test runs the built executable through the shell to confirm
 * that the status becomes the process exit code. An unfixtured test checks that a bad --web-host
 * is refused with status 2 before anything is printed.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebStub.h"
#include "web/WebHost.h"

namespace {

// Result of one in-process run: CliMain's return value and what it wrote to standard output;
// standard error is captured but not kept.
struct CheckRun {
    int status;
    std::string out;
};

// Takes args by value so it can prepend the program name and hand out mutable pointers; every argv
// entry points into args, which lives until CliMain returns.
CheckRun CheckVersion(std::vector<std::string> args) {
    args.insert(args.begin(), "hendle-cli");
    std::vector<char*> argv;
    // Since C++17, std::string::data() on a non-const string yields the char* that an argv slot
    // expects.
    for (std::string& a : args) argv.push_back(a.data());
    std::ostringstream out, err;
    const int status = CliMain(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str()};
}

class CliCheckVersion : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WebStub::PhpAvailable()) GTEST_SKIP() << "php is not installed (scripts/install-deps.sh)";
        stub = std::make_unique<WebStub>();
        // An empty Url means the stub did not start, so the assertion ends SetUp, and with it the
        // test, showing the stub's error.
        ASSERT_FALSE(stub->Url().empty()) << stub->Error();
    }
    // Points the check at host and keeps the work folder inside the fixture's temporary directory,
    // which is removed after each test.
    std::vector<std::string> Args(const std::string& host) const {
        return {"--check-version", "--web-host", host, "--work-folder", dir.path()};
    }

    TempDir dir;
    std::unique_ptr<WebStub> stub;
};

// The carried image is version 1.58.
TEST_F(CliCheckVersion, ExitStatusSaysWhatTheHostAnswered) {
    // Each case gives the served document, whether --yes is added, the expected status, texts that
    // must appear, and one text that must not appear (nullptr for none). Against the carried 1.58,
    // version 1.60 gives 3, 1.58 or 1.12 gives 0, and an unreadable document gives 4; only with
    // --yes is the download address printed.
    const struct {
        const char* document;
        bool yes;
        int status;
        std::vector<std::string> printed;
        const char* notPrinted;
    } cases[] = {
        {"1.60 http://software.velmora.example/Hendle-1.60.exe", false, 3,
         {"New Version Available:\nThere is newer version of Hendle Firmware Updater available for download.", "-> No"},
         "Download:"},
        {"1.60 http://software.velmora.example/Hendle-1.60.exe", true, 3,
         {"-> Yes", "Download: http://software.velmora.example/Hendle-1.60.exe\n"}, nullptr},
        {"1.60 httpfoo://software.velmora.example/x", true, 3,
         {"Web Browser Launch Error:\n", "Please try manually going to:\nhttpfoo://software.velmora.example/x"},
         "Download:"},
        {"1.58 http://x.example/a.exe", false, 0,
         {"Version Finder:\nYou are using the latest version of Hendle Firmware Updater.\n"}, nullptr},
        {"1.12 http://x.example/a.exe", true, 0, {"You are running a newer version of Hendle Firmware Updater"}, nullptr},
        {"no version here", false, 4, {"Version Check Error:\n", "[error -1002]"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document) + (c.yes ? " --yes" : ""));
        // The document is replaced before each case, so one stub serves every case in turn.
        stub->PutDocument(web::kHendleVersionDocPath, c.document);
        std::vector<std::string> args = Args(stub->Url());
        if (c.yes) args.push_back("--yes");
        const CheckRun r = CheckVersion(args);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& text : c.printed) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
        if (c.notPrinted) {
            EXPECT_EQ(r.out.find(c.notPrinted), std::string::npos) << r.out;
        }
    }
}

TEST_F(CliCheckVersion, AnUnreachableHostFailsTheCheck) {
    stub->Stop();
    // With the stub stopped and a loopback port that nothing listens on, the connection fails and
    // the check must end with status 4.
    const CheckRun r = CheckVersion(Args("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort())));
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find("Version Check Error:\nError connecting to Velmora's version check service."),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\nError: "), std::string::npos) << r.out;
}

TEST_F(CliCheckVersion, TheProgramExitsWithTheCheck) {
    stub->PutDocument(web::kHendleVersionDocPath, "1.60 http://x.example/a.exe");
    // Each path is wrapped in single quotes so spaces in the temporary folder survive the shell,
    // and output is discarded because only the exit status is checked.
    const std::string command = std::string("'") + HENDLE_CLI + "' --check-version --web-host '" + stub->Url() +
                                "' --work-folder '" + dir.path() + "' >/dev/null 2>&1";
    const int s = std::system(command.c_str());
    // std::system returns a wait status, so WIFEXITED must rule out a signal before WEXITSTATUS
    // reads the code, which is 3 for a newer version.
    ASSERT_TRUE(WIFEXITED(s));
    EXPECT_EQ(WEXITSTATUS(s), 3);
}

TEST(CliCheckVersionOptions, WebHostMustBeAWebAddress) {
    // Hosts with another scheme, with no scheme, or with an empty host part are each refused with
    // status 2 and nothing on standard output.
    for (const char* host : {"ftp://x.example", "file:///etc/passwd", "software.velmora.example", "http://"}) {
        const CheckRun r = CheckVersion({"--check-version", "--web-host", host});
        EXPECT_EQ(r.status, 2) << host;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Combining --check-version with --port is refused with the same status.
    EXPECT_EQ(CheckVersion({"--check-version", "--port", "/dev/ttyUSB0"}).status, 2);
}

}  // namespace

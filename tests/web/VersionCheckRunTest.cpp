/*
 * Runs web::RunVersionCheck end to end. The stub serves a version document, an HttpClient fetches
 * it, and a RecordingPrompter that answers from its fields records which messages appear and which
 * links are opened. kCarried is the running version times 100, so 158 stands for 1.58. Each case
 * checks the returned code, the captions of the messages in order, and the opened links. The cases
 * cover readable documents, unreachable services and calls that make no request at all.
 */
#include "web/VersionCheckRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "RecordingPrompter.h"
#include "tests/support/WebStub.h"
#include "web/WebHost.h"
#include "web/WebStatus.h"

namespace {

const std::string kProduct = "Hendle Firmware Updater";
constexpr int kCarried = 158;
constexpr const char* kNewVersion = "New Version Available";
constexpr const char* kFinder = "Version Finder";
constexpr const char* kCheckError = "Version Check Error";
constexpr const char* kLaunchError = "Web Browser Launch Error";

class VersionCheckRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WebStub::PhpAvailable()) GTEST_SKIP() << "php is not installed (scripts/install-deps.sh)";
        stub = std::make_unique<WebStub>();
        ASSERT_FALSE(stub->Url().empty()) << stub->Error();
    }

    // The total limit is 5 s here, and the unreachable test lowers it further.
    web::HttpOptions Options(const std::string& base) const {
        web::HttpOptions options;
        options.baseUrl = base;
        options.connectTimeoutMs = 2000;
        options.totalTimeoutMs = 5000;
        return options;
    }

    std::unique_ptr<WebStub> stub;
};

// Most cases compare only the captions in order and check message text by a substring.
std::vector<std::string> Captions(const RecordingPrompter& prompter) {
    std::vector<std::string> captions;
    for (const RecordedMessage& m : prompter.messages) captions.push_back(m.caption);
    return captions;
}

TEST_F(VersionCheckRunTest, DocumentsOnTheHost) {
    // A 5036-character link. The document parser keeps only its first 999 characters, as the
    // expected opened link in the table shows.
    const std::string longLink = "http://software.velmora.example/" + std::string(5000, 'a') + ".exe";
    const struct {
        const char* what;
        std::string document;
        bool silent;
        int code;
        std::vector<std::string> captions;
        std::string textHas;        // in the first message
        // The code is the parsed version times 100 when a document is read, or a status::web value
        // when it is not.
        std::vector<std::string> opened;  // with every question answered Yes
    } cases[] = {
        {"newer download", "1.60 http://software.velmora.example/Hendle-1.60.exe\r\n", false, 160, {kNewVersion},
         "available for download", {"http://software.velmora.example/Hendle-1.60.exe"}},
        {"newer page, silent", "160 https://software.velmora.example/hendle", true, 160, {kNewVersion},
         "\navailable at https://software.velmora.example/hendle\n", {"https://software.velmora.example/hendle"}},
        {"equal", "1.58 http://x.example/a.exe", false, 158, {kFinder}, "latest version", {}},
        {"equal, silent", "1.58 http://x.example/a.exe", true, 158, {}, "", {}},
        {"older", "1.50 http://x.example/a.exe", false, 150, {kFinder}, "running a newer version", {}},
        {"2 is 200", "2 http://x.example/a.exe", true, 200, {kNewVersion}, "", {"http://x.example/a.exe"}},
        {"no link", "1.60 ftp://x.example/a.exe", false, status::web::kBadDocument, {kCheckError}, "[error -1002]", {}},
        {"no link, silent", "1.60", true, status::web::kBadDocument, {}, "", {}},
        {"NUL as the separator", std::string("1.60\0http://x.example/a.exe", 27), false, 160, {kNewVersion}, "",
         {"http://x.example/a.exe"}},
        {"NUL inside the link", std::string("1.60 http://x.example/a\0b.exe", 29), false, 160,
         {kNewVersion, kLaunchError}, "", {}},
        {"link of thousands", "1.60 " + longLink, false, 160, {kNewVersion}, "", {longLink.substr(0, 999)}},
        {"a link of another scheme", "1.60 httpfoo://x.example/a.exe", false, 160, {kNewVersion, kLaunchError},
         "", {}},
        {"padded to near a megabyte", "1.60 http://x.example/a.exe" + std::string(900000, ' '), false, 160,
         {kNewVersion}, "", {"http://x.example/a.exe"}},
        {"megabytes", "1.60 http://x.example/a.exe\n" + std::string(3 << 20, 'x'), false, status::web::kUnreachable,
         {kCheckError}, "Error: The reply is longer than", {}},
    };
    // In the table, silent mode hides the equal, older and bad-document messages but still offers
    // a newer version. A NUL inside the link, or a scheme such as httpfoo, leads to a launch error
    // rather than an opened link. Padding of 900000 spaces stays under the reply limit, while 3 MB
    // exceeds it and gives kUnreachable.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own document path, so no case can read another case's document.
        const std::string path = "/versionfinder/case-" + std::to_string(++n) + ".txt";
        stub->PutDocument(path, c.document);
        web::HttpClient client(Options(stub->Url()));
        RecordingPrompter prompter;
        // Every Yes/No question is answered Yes, so an offered link is opened whenever it is
        // acceptable.
        prompter.answerYes = true;
        const web::VersionCheckResult r = web::RunVersionCheck(client, prompter, kCarried, path, c.silent, kProduct);
        EXPECT_EQ(r.code, c.code) << r.error;
        EXPECT_EQ(Captions(prompter), c.captions);
        // Skipped when no text is expected or no message was shown; the caption check already
        // catches a missing message.
        if (!c.textHas.empty() && !prompter.messages.empty()) {
            EXPECT_NE(prompter.messages[0].text.find(c.textHas), std::string::npos) << prompter.messages[0].text;
        }
        EXPECT_EQ(prompter.openedLinks, c.opened);
    }
}

TEST_F(VersionCheckRunTest, ANoDoesNotOpenTheLink) {
    stub->PutDocument(web::kHendleVersionDocPath, "1.60 http://x.example/a.exe");
    web::HttpClient client(Options(stub->Url()));
    RecordingPrompter prompter;
    // The prompter's default answer is No. The offer is shown and the result still carries 160,
    // but no link is opened.
    EXPECT_EQ(web::RunVersionCheck(client, prompter, kCarried, web::kHendleVersionDocPath, false, kProduct).code, 160);
    EXPECT_EQ(Captions(prompter), std::vector<std::string>{kNewVersion});
    EXPECT_TRUE(prompter.openedLinks.empty());
}

TEST_F(VersionCheckRunTest, AnUnreachableServiceIsReportedOnlyWhenAsked) {
    // A loopback port with no listener, so the connection is refused.
    const std::string nobody = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    const struct {
        std::string base;
        std::string path;
        std::string errorHas;
    } failures[] = {
        {nobody, web::kHendleVersionDocPath, "connect"},
        {"", "/test/slow?seconds=8", "Timeout was reached"},  // a host that never answers
        {"", "/versionfinder/none.txt", "HTTP 404 Not Found"},
    };
    // An empty base means the stub's own URL. The slow path waits 8 s, well past the 1 s total
    // limit set below.
    for (const auto& f : failures) {
        for (bool silent : {false, true}) {
            SCOPED_TRACE(f.path + (silent ? " silent" : " reporting"));
            web::HttpOptions options = Options(f.base.empty() ? stub->Url() : f.base);
            // With a 1 s limit, every failure must come back within 3 s.
            options.totalTimeoutMs = 1000;
            web::HttpClient client(options);
            RecordingPrompter prompter;
            const auto start = std::chrono::steady_clock::now();
            const web::VersionCheckResult r = web::RunVersionCheck(client, prompter, kCarried, f.path, silent, kProduct);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
            // A refused connection, a timeout and an HTTP 404 all map to kUnreachable and carry
            // the client's error text.
            EXPECT_EQ(r.code, status::web::kUnreachable);
            EXPECT_NE(r.error.find(f.errorHas), std::string::npos) << r.error;
            if (silent) {
                EXPECT_TRUE(prompter.messages.empty());
            } else {
                ASSERT_EQ(Captions(prompter), std::vector<std::string>{kCheckError});
                // When the check reports, the client's error is appended after a blank line and
                // "Error: ".
                EXPECT_NE(prompter.messages[0].text.find("\n\nError: " + r.error), std::string::npos);
            }
        }
    }
}

TEST_F(VersionCheckRunTest, NothingIsAskedWithoutAVersionOrADocument) {
    stub->PutDocument(web::kHendleVersionDocPath, "1.60 http://x.example/a.exe");
    web::HttpClient client(Options(stub->Url()));
    int requests = 0;
    // Counts kEnd events to tell whether any request was made.
    client.SetTransferHook([&](const web::TransferEvent& e) { requests += e.phase == web::TransferEvent::kEnd; });
    RecordingPrompter prompter;
    // A carried version of 0, or an empty document path, returns code 0 before anything is fetched
    // or shown.
    EXPECT_EQ(web::RunVersionCheck(client, prompter, 0, web::kHendleVersionDocPath, false, kProduct).code, 0);
    EXPECT_EQ(web::RunVersionCheck(client, prompter, kCarried, "", false, kProduct).code, 0);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(prompter.messages.empty());
}

}  // namespace

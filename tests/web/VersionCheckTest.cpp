/*
 * Tests both halves of the version check without a network. EvaluateVersionReply turns an
 * HttpReply and the carried version into a VersionCheckResult. ReportVersionCheck turns that
 * result into messages and link openings through a RecordingPrompter. Replies are built by hand
 * with Answer and Failure, and the expected texts are spelled out in full so that any change in
 * wording or line breaks shows up. VersionCheckWanted, which gates the check, and
 * IsOpenableWebLink, which decides which links may go to the browser, are tested here too.
 */
#include "web/VersionCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingPrompter.h"
#include "web/WebStatus.h"

using web::EvaluateVersionReply;
using web::HttpReply;
using web::ReportVersionCheck;
using web::VersionCheckResult;
using web::WebMessageKind;

namespace {

const std::string kProduct = "Hendle Firmware Updater";
constexpr int kCarried = 158;
const std::string kDownload = "https://software.velmora.example/HendleSetup.exe";
const std::string kPage = "https://software.velmora.example/hendle.html";

// A successful 200 reply with the given body.
HttpReply Answer(const std::string& body) {
    HttpReply reply;
    reply.ok = true;
    reply.httpStatus = 200;
    reply.body = body;
    return reply;
}

// A failed reply that sets only the error text; every other field keeps its default.
HttpReply Failure(const std::string& error) {
    HttpReply reply;
    reply.error = error;
    return reply;
}

// When the failure carries a message, the unreachable text is followed by a blank line, "Error: "
// and that message, as the first two outcome cases show.
const std::string kUnreachableText =
    "Error connecting to Velmora's version check service.\n"
    "This feature requires your computer to be connected \n"
    "to the internet.\n"
    "\n\nPlease make a connection to the internet and try again.";
const std::string kBadDocumentText =
    "Error parsing the version information returned by \n"
    "Velmora's version check service.\n"
    "[error -1002]"
    "\n\nPlease try again or contact Velmora for help.";
const std::string kDownloadQuestion =
    "There is newer version of Hendle Firmware Updater available for download."
    "\n\nWould you like to download this new version with your web browser now?";
const std::string kPageQuestion =
    "There is information about a newer version of Hendle Firmware Updater\navailable at " + kPage +
    "\n\nWould you like to visit this page with your web browser now?";
const std::string kLatestText = "You are using the latest version of Hendle Firmware Updater.";
const std::string kNewerText =
    "You are running a newer version of Hendle Firmware Updater\nthan is available from Velmora's web site.";

TEST(VersionCheck, EvaluatesTheReply) {
    // "1.60" becomes 160, and the trailing line end is not part of the link. kDownload counts as a
    // download, while kPage below does not.
    VersionCheckResult r = EvaluateVersionReply(Answer("1.60 " + kDownload + "\r\n"), kCarried);
    EXPECT_EQ(r.code, 160);
    EXPECT_EQ(r.link, kDownload);
    EXPECT_TRUE(r.download);

    // "160" is taken as already scaled, giving the same code as "1.60".
    r = EvaluateVersionReply(Answer("160 " + kPage), kCarried);
    EXPECT_EQ(r.code, 160);
    EXPECT_FALSE(r.download);

    // A page with no version and no link is a bad document and yields no link.
    r = EvaluateVersionReply(Answer("<html>Not Found</html>"), kCarried);
    EXPECT_EQ(r.code, status::web::kBadDocument);
    EXPECT_TRUE(r.link.empty());

    // A failed request keeps its message, whatever body came with it.
    HttpReply failed = Failure("Couldn't resolve host name");
    failed.body = "1.60 " + kDownload;
    // A failed reply gives kUnreachable with its own error text, and its body is not read as a
    // document.
    r = EvaluateVersionReply(failed, kCarried);
    EXPECT_EQ(r.code, status::web::kUnreachable);
    EXPECT_EQ(r.error, "Couldn't resolve host name");
    EXPECT_TRUE(r.link.empty());

    // Without a version of our own there is nothing to compare: no check.
    EXPECT_EQ(EvaluateVersionReply(Answer("1.60 " + kDownload), 0).code, 0);
    EXPECT_EQ(EvaluateVersionReply(Failure("down"), 0).code, 0);
    // VersionCheckWanted needs both a document path and a nonzero carried version.
    EXPECT_FALSE(web::VersionCheckWanted("", kCarried));
    EXPECT_FALSE(web::VersionCheckWanted("/versionfinder/x.txt", 0));
    EXPECT_TRUE(web::VersionCheckWanted("/versionfinder/x.txt", kCarried));
}

struct OutcomeCase {
    const char* what;
    HttpReply reply;
    bool silent;
    // The messages expected, in order; an empty list means nothing is shown.
    std::vector<RecordedMessage> expected;
};

class VersionCheckOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// Every outcome in both modes, answered No: exactly these messages, and no link opened.
TEST_P(VersionCheckOutcome, ShowsTheseMessages) {
    const OutcomeCase& c = GetParam();
    RecordingPrompter prompter;
    // The prompter answers No by default, so an offer shows only its question and no link is
    // opened.
    ReportVersionCheck(EvaluateVersionReply(c.reply, kCarried), kCarried, c.silent, kProduct, prompter);
    ASSERT_EQ(prompter.messages.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(prompter.messages[i].text, c.expected[i].text) << c.what;
        EXPECT_EQ(prompter.messages[i].caption, c.expected[i].caption) << c.what;
        EXPECT_EQ(prompter.messages[i].yesNo, c.expected[i].yesNo) << c.what;
        EXPECT_EQ(prompter.messages[i].kind, c.expected[i].kind) << c.what;
    }
    EXPECT_TRUE(prompter.openedLinks.empty()) << c.what;
}

// A newer version is offered as a Yes/No question in both silent and reporting modes. Silent mode
// hides only the errors and the same-or-older notices.
const RecordedMessage kDownloadOffer{kDownloadQuestion, "New Version Available", true, WebMessageKind::kInformation};
const RecordedMessage kPageOffer{kPageQuestion, "New Version Available", true, WebMessageKind::kInformation};

// Failure("") in the second case shows the bare unreachable text, without the "Error:" tail.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, VersionCheckOutcome,
    ::testing::Values(
        OutcomeCase{"unreachable, reporting", Failure("Connection refused"), false,
                    {{kUnreachableText + "\n\nError: Connection refused", "Version Check Error", false,
                      WebMessageKind::kError}}},
        OutcomeCase{"unreachable without a message", Failure(""), false,
                    {{kUnreachableText, "Version Check Error", false, WebMessageKind::kError}}},
        OutcomeCase{"unreachable, silent", Failure("Connection refused"), true, {}},
        OutcomeCase{"no link, reporting", Answer("1.60"), false,
                    {{kBadDocumentText, "Version Check Error", false, WebMessageKind::kError}}},
        OutcomeCase{"no link, silent", Answer("1.60"), true, {}},
        OutcomeCase{"a newer download, reporting", Answer("1.60 " + kDownload), false, {kDownloadOffer}},
        OutcomeCase{"a newer download, silent", Answer("1.60 " + kDownload), true, {kDownloadOffer}},
        OutcomeCase{"a newer page, reporting", Answer("160 " + kPage), false, {kPageOffer}},
        OutcomeCase{"a newer page, silent", Answer("160 " + kPage), true, {kPageOffer}},
        OutcomeCase{"the same version, reporting", Answer("1.58 " + kPage), false,
                    {{kLatestText, "Version Finder", false, WebMessageKind::kInformation}}},
        OutcomeCase{"the same version, silent", Answer("1.58 " + kPage), true, {}},
        OutcomeCase{"an older version, reporting", Answer("1.57 " + kDownload), false,
                    {{kNewerText, "Version Finder", false, WebMessageKind::kInformation}}},
        OutcomeCase{"an older version, silent", Answer("1.57 " + kDownload), true, {}}));

TEST(VersionCheck, NoCheckMadeSaysNothing) {
    RecordingPrompter prompter;
    // A default VersionCheckResult stands for no check made, and even in reporting mode it shows
    // nothing.
    ReportVersionCheck(VersionCheckResult{}, kCarried, false, kProduct, prompter);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST(VersionCheck, YesOpensTheLink) {
    // After a Yes, the download link is opened once and no further message follows, in either
    // mode.
    for (const bool silent : {false, true}) {
        RecordingPrompter prompter;
        prompter.answerYes = true;
        ReportVersionCheck(EvaluateVersionReply(Answer("1.60 " + kDownload), kCarried), kCarried, silent, kProduct,
                           prompter);
        ASSERT_EQ(prompter.openedLinks.size(), 1u);
        EXPECT_EQ(prompter.openedLinks[0], kDownload);
        EXPECT_EQ(prompter.messages.size(), 1u) << "only the question";
    }
}

// The launch error ends with the link itself, so the user can type it in.
const std::string kLaunchErrorPrefix =
    "Hendle Firmware Updater had trouble launching your web browser.\nPlease try manually going to:\n";

TEST(VersionCheck, AFailedLaunchGivesTheAddressToTypeIn) {
    RecordingPrompter prompter;
    prompter.answerYes = true;
    prompter.launchWorks = false;
    // Even in silent mode the offer appears. OpenLink is called and reports failure, so a second
    // message, a warning, gives the address.
    ReportVersionCheck(EvaluateVersionReply(Answer("160 " + kPage), kCarried), kCarried, true, kProduct, prompter);
    ASSERT_EQ(prompter.openedLinks.size(), 1u);
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[1].text, kLaunchErrorPrefix + kPage);
    EXPECT_EQ(prompter.messages[1].caption, "Web Browser Launch Error");
    EXPECT_FALSE(prompter.messages[1].yesNo);
    EXPECT_EQ(prompter.messages[1].kind, WebMessageKind::kWarning);
}

TEST(VersionCheck, YesNeverOpensALinkThatIsNoWebAddress) {
    // Each link follows "9.99", which reads as 999 and so is newer than 158, reaching the offer.
    // Each fails the link check through a missing slash, an empty host, a space, a control byte, a
    // wrong scheme or raw non-ASCII bytes.
    for (const std::string link : {"http:/velmora.example/x.exe", "https:///x.exe", "http://velmora.example/a b",
                                   "http://velmora.example/\x01.exe", "httpx://velmora.example/",
                                   "http://velmora.example/\xc3\xa9"}) {
        RecordingPrompter prompter;
        prompter.answerYes = true;
        ReportVersionCheck(EvaluateVersionReply(Answer("9.99 " + link), kCarried), kCarried, false, kProduct,
                           prompter);
        // Such links never reach OpenLink, yet the same launch-error message is shown as when the
        // browser fails.
        EXPECT_TRUE(prompter.openedLinks.empty()) << link;
        ASSERT_EQ(prompter.messages.size(), 2u) << link;
        EXPECT_EQ(prompter.messages[1].text, kLaunchErrorPrefix + link);
        EXPECT_EQ(prompter.messages[1].caption, "Web Browser Launch Error");
    }
}

TEST(VersionCheck, OpenableLinks) {
    // Accepted forms: either scheme in any letter case, with or without path, query or fragment,
    // plus a numeric port, user info, a bracketed IPv6 host and valid percent escapes.
    for (const char* good : {"http://velmora.example", "https://velmora.example/", "HTTPS://velmora.example/a?b=c#d",
                             "http://velmora.example:8080/x.exe", "http://user@velmora.example/",
                             "http://[::1]:8080/", "http://127.0.0.1/a%20b", "https://velmora.example?x"}) {
        EXPECT_TRUE(web::IsOpenableWebLink(good)) << good;
    }
    // Rejected forms: other schemes, an empty or missing host, a port with a non-digit, unbalanced
    // or empty brackets, leading or embedded white space, control bytes, DEL, malformed percent
    // escapes, and quote, angle bracket, backslash or backtick characters.
    for (const char* bad : {"", "http://", "https://", "http:///path", "http://:80/", "http://user@/",
                            "http://velmora.example:8o/", "http://[::1/", "http://[]/", "http://a]b/",
                            "file:///etc/passwd", "javascript:alert(1)", "ftp://velmora.example/",
                            "http:velmora.example", " http://velmora.example/", "http://velmora.example/ x",
                            "http://velmora.example/\t", "http://velmora.example/\n", "http://velmora.example/\x7f",
                            "http://velmora.example/%zz", "http://velmora.example/%4", "http://velmora.example/\"",
                            "http://velmora.example/<a>", "http://velmora.example/a\\b", "http://velmora.example/`"}) {
        EXPECT_FALSE(web::IsOpenableWebLink(bad)) << bad;
    }
    // The explicit length of 24 keeps a NUL at the end of the string, and that NUL must make the
    // link unopenable.
    EXPECT_FALSE(web::IsOpenableWebLink(std::string("http://velmora.example/\0x", 24)));
}

}  // namespace

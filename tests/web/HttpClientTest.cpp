/*
 * Runs web::HttpClient against a local stub server that WebStub starts, which needs php, and which
 * the tests fill with documents. Each test builds a client from Options(), with baseUrl set to the
 * stub, a 2 s connect limit and a 10 s total limit. It then calls Get or PostMultipart and checks
 * the HttpReply's ok flag, status, body and error text. Hooks installed with SetTransferHook see
 * begin, work, waiting and end events, which the tests count or time, and one hook calls Abort
 * during an upload. Tests are skipped when php is missing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/support/WebStub.h"
#include "web/HttpClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time on the monotonic clock, cut to whole milliseconds.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Seeding mt19937 gives the same bytes for the same seed on every run. Keeping only the low 8 bits
// of each 32-bit draw lets every byte value occur.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WebStub::PhpAvailable()) GTEST_SKIP() << "php is not installed (scripts/install-deps.sh)";
        stub = std::make_unique<WebStub>();
        // An empty URL means the stub did not start, and its Error() text says why.
        ASSERT_FALSE(stub->Url().empty()) << stub->Error();
    }

    // Returned by value, so a test can change fields of its copy without affecting any other test.
    web::HttpOptions Options() const {
        web::HttpOptions options;
        options.baseUrl = stub->Url();
        options.connectTimeoutMs = 2000;
        options.totalTimeoutMs = 10000;
        return options;
    }

    std::unique_ptr<WebStub> stub;
};

TEST_F(HttpClientTest, GetReturnsTheDocumentByteForByte) {
    std::string document;
    // Every byte value 0..255 in order, followed by the 8 bytes below, gives a 264-byte body that
    // any text-mode or NUL-terminated handling would alter.
    for (int i = 0; i < 256; ++i) document += static_cast<char>(i);
    // The explicit length of 8 keeps the two leading NULs, where a plain literal would end the
    // string.
    document += std::string("\0\0tail\r\n", 8);
    stub->PutDocument("/versionfinder/bytes.txt", document);

    web::HttpClient client(Options());
    const web::HttpReply reply = client.Get("/versionfinder/bytes.txt");
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.httpStatus, 200);
    EXPECT_EQ(reply.body, document);
    EXPECT_TRUE(reply.error.empty());
}

TEST_F(HttpClientTest, FailedRequestsSayWhy) {
    // Planted one level above the documents folder. The percent-encoded parent-step case in the
    // table must still get 404, not this file.
    stub->PutDocument("/../outside.txt", "1.60 http://x/a.exe");  // beside the documents folder
    stub->PutDocument("/versionfinder/.hidden.txt", "1.60 http://x/a.exe");
    const struct {
        const char* path;
        long status;
        const char* message;
    } cases[] = {
        {"/versionfinder/missing.txt", 404, "HTTP 404 Not Found"},
        {"/test/status/500", 500, "HTTP 500 Internal Server Error"},
        {"/test/status/302", 302, "HTTP 302 Found"},  // a redirect without a place to go
        {"/test/redirect-loop", 302, "redirects"},
        {"/test/big?bytes=3000000", 200, "The reply is longer than 1048576 bytes."},
        {"/test/big?bytes=3000000&unsized=1", 200, "The reply is longer than 1048576 bytes."},
        {"/test/redirect?to=file:///etc/passwd", 302, "not supported or disabled"},
        {"/%2e%2e/outside.txt", 404, "HTTP 404 Not Found"},
        {"/versionfinder/.hidden.txt", 404, "HTTP 404 Not Found"},
    };
    for (const auto& c : cases) {
        // A fresh client for each case keeps every request independent of cookies or state left by
        // the one before.
        web::HttpClient client(Options());
        const web::HttpReply reply = client.Get(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(reply.httpStatus, c.status);
        EXPECT_FALSE(reply.ok);
        EXPECT_NE(reply.error.find(c.message), std::string::npos) << reply.error;
        EXPECT_EQ(reply.body.find("root:"), std::string::npos);
    }
}

TEST_F(HttpClientTest, FollowsARedirectAndKeepsCookies) {
    stub->PutDocument("/versionfinder/a.txt", "1.60 http://x/a.exe");
    web::HttpClient client(Options());
    // The body is the target document's, so the redirect was followed inside a single Get.
    const web::HttpReply moved = client.Get("/test/redirect?to=/versionfinder/a.txt");
    EXPECT_TRUE(moved.ok) << moved.error;
    EXPECT_EQ(moved.body, "1.60 http://x/a.exe");
    // A cookie set by one request must be sent with the next request from the same client object.
    ASSERT_TRUE(client.Get("/test/cookie/set").ok);
    EXPECT_EQ(client.Get("/test/cookie/show").body, "remembered");
}

TEST_F(HttpClientTest, OnlyWebAddressesAreUsed) {
    // Other schemes, an empty base and a host with no scheme are all refused before any connection
    // is made, so the status stays 0 and the body stays empty.
    for (const char* base : {"file:///etc/passwd", "ftp://127.0.0.1", "gopher://127.0.0.1", "", "127.0.0.1"}) {
        web::HttpOptions options = Options();
        options.baseUrl = base;
        web::HttpClient client(options);
        const web::HttpReply reply = client.Get("");
        EXPECT_FALSE(reply.ok) << base;
        EXPECT_EQ(reply.httpStatus, 0) << base;
        EXPECT_TRUE(reply.body.empty()) << base;
        EXPECT_NE(reply.error.find("Only http and https"), std::string::npos) << reply.error;
    }
    // A path cannot move the request to another host.
    web::HttpClient client(Options());
    // Appended to the base, a path starting with @ could make the base's host read as user info,
    // so this request must not succeed.
    EXPECT_FALSE(client.Get("@example.com/").ok);
}

TEST_F(HttpClientTest, NoServerFailsAtOnce) {
    web::HttpOptions options = Options();
    // No server listens on this loopback port, so the connection is refused at once and the call
    // must return well inside the 2 s connect limit.
    options.baseUrl = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    web::HttpClient client(options);
    int ends = 0;
    // Counts kEnd events. A failed connect must still end its transfer exactly once.
    client.SetTransferHook([&](const web::TransferEvent& e) { ends += e.phase == web::TransferEvent::kEnd; });
    const auto start = Clock::now();
    const web::HttpReply reply = client.Get("/");
    EXPECT_LT(MillisecondsSince(start), 1500);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.httpStatus, 0);
    EXPECT_NE(reply.error.find("connect"), std::string::npos) << reply.error;
    EXPECT_EQ(ends, 1);
}

TEST_F(HttpClientTest, AServerThatNeverAnswersTimesOut) {
    web::HttpOptions options = Options();
    // Lowered to 1 s so the stub's 6 s delay trips the total limit. The elapsed time must then
    // fall between 900 ms and 3 s.
    options.totalTimeoutMs = 1000;
    web::HttpClient client(options);
    // While nothing comes, the caller still hears from the client every few dozen milliseconds:
    // a window can go on handling its events.
    auto last = Clock::now();
    long long longestSilenceMs = 0;
    // Records the longest gap between two hook calls, counted from just before Get.
    client.SetTransferHook([&](const web::TransferEvent&) {
        longestSilenceMs = std::max(longestSilenceMs, MillisecondsSince(last));
        last = Clock::now();
    });
    const auto start = Clock::now();
    const web::HttpReply reply = client.Get("/test/slow?seconds=6");
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 3000);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("Timeout was reached"), std::string::npos) << reply.error;
    // Waiting events must keep arriving while the server is silent, with no gap as long as four
    // waiting intervals.
    EXPECT_LT(longestSilenceMs, 4 * web::kWaitingIntervalMs);
}

// What a feedback post carries: text fields of every kind and files, one of them near the
// form's 8 MB limit, binary, with line breaks and boundary-like bytes in it.
std::vector<web::FormPart> FeedbackLikeForm() {
    // 8 MB minus 3 bytes of seeded random data, which sits just under the form's size limit.
    std::string big = RandomBytes(8 * 1024 * 1024 - 3, 17);
    // Overwrites bytes 1000..1007 with line breaks and double dashes, the bytes a multipart
    // boundary line is made of.
    big.replace(1000, 8, "\r\n--\r\n--");
    return {
        {"EmailTo", "support@velmora.com", "", ""},
        {"Company Name", "M\xC3\xBCller & S\xC3\xB6hne \"GmbH\"", "", ""},
        {"Telephone", "", "", ""},
        {"Feedback", std::string("line one\r\nline two\n\0after NUL\x80\xFF", 31), "", ""},
        {"errors.log", "12:00:01 LOG_INFO start\r\n", "errors.log", "text/plain"},
        {"capture.bin", big, "capture.bin", "application/octet-stream"},
    };
}

TEST_F(HttpClientTest, MultipartPostArrivesByteForByte) {
    const std::vector<web::FormPart> parts = FeedbackLikeForm();
    web::HttpClient client(Options());
    std::vector<web::TransferEvent> events;
    client.SetTransferHook([&](const web::TransferEvent& e) {
        // Dropping kWaiting leaves only the begin, work and end events, in the order they came.
        if (e.phase != web::TransferEvent::kWaiting) events.push_back(e);
    });
    const web::HttpReply reply = client.PostMultipart("/php-bin/app_feedback.php", parts);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_NE(reply.body.find("Script Completed"), std::string::npos);

    // Reads back what the stub's feedback script stored. Exactly one submission must exist.
    const std::vector<Submission> kept = stub->Submissions();
    ASSERT_EQ(kept.size(), 1u);
    const Submission& s = kept[0];
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"EmailTo", parts[0].data}, {"Company_Name", parts[1].data}, {"Telephone", ""}, {"Feedback", parts[3].data}};
    ASSERT_EQ(s.fields.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(s.fields[i].name, fields[i].first);
        EXPECT_EQ(s.fields[i].value, fields[i].second) << fields[i].first;
    }
    ASSERT_EQ(s.files.size(), 2u);
    // The file parts' field names are renamed the same way, but their file names and content types
    // must arrive unchanged.
    const char* fileFields[] = {"errors_log", "capture_bin"};
    for (std::size_t i = 0; i < 2; ++i) {
        const web::FormPart& sent = parts[4 + i];
        EXPECT_EQ(s.files[i].field, fileFields[i]);
        EXPECT_EQ(s.files[i].fileName, sent.fileName);
        EXPECT_EQ(s.files[i].contentType, sent.contentType);
        // Comparing with == inside EXPECT_TRUE avoids printing megabytes of binary on failure. The
        // message reports only the size that was kept.
        EXPECT_TRUE(s.files[i].data == sent.data) << sent.fileName << ": " << s.files[i].data.size() << " bytes kept";
    }
    // The stub records the request's User-Agent and Accept headers, and the client must send
    // exactly these values.
    EXPECT_EQ(s.userAgent, "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(s.accept, "text/html, */*");

    // The hook saw the whole body go out: one begin with its size, rising work, one end.
    ASSERT_GE(events.size(), 3u);
    // The first event announces an upload whose total equals the Content-Length the server
    // received.
    EXPECT_EQ(events.front().phase, web::TransferEvent::kBegin);
    EXPECT_TRUE(events.front().upload);
    EXPECT_EQ(events.front().total, static_cast<uint64_t>(s.contentLength));
    EXPECT_EQ(events.back().phase, web::TransferEvent::kEnd);
    uint64_t sent = 0;
    // Every event between the first and the last must be kWork. Download work is skipped, and
    // upload progress must never go backwards.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].phase, web::TransferEvent::kWork);
        if (!events[i].upload) continue;
        EXPECT_EQ(events[i].total, events.front().total);
        EXPECT_GE(events[i].done, sent);
        sent = events[i].done;
    }
    // The last upload work event must report the whole body as sent.
    EXPECT_EQ(sent, events.front().total);
}

TEST_F(HttpClientTest, AbortFromTheHookStopsAnUpload) {
    web::HttpClient client(Options());
    int ends = 0;
    uint64_t sentWhenStopped = 0;
    client.SetTransferHook([&](const web::TransferEvent& e) {
        if (e.phase == web::TransferEvent::kEnd) ++ends;
        // Fires on the first upload progress with bytes sent. The check that sentWhenStopped is
        // still 0 makes Abort run only once.
        if (e.phase == web::TransferEvent::kWork && e.upload && e.done > 0 && sentWhenStopped == 0) {
            sentWhenStopped = e.done;
            // Abort is called from inside the hook while PostMultipart is still running.
            client.Abort();
        }
    });
    const web::HttpReply reply = client.PostMultipart("/php-bin/app_feedback.php", FeedbackLikeForm());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "The transfer was stopped.");
    EXPECT_GT(sentWhenStopped, 0u);
    // Some bytes of the roughly 8 MB body, but not all of them, must have gone out before the
    // stop.
    EXPECT_LT(sentWhenStopped, 8u * 1024 * 1024);
    EXPECT_EQ(ends, 1);
    // After the abort, the client must no longer report itself busy, and the stub must have stored
    // no submission.
    EXPECT_FALSE(client.Busy());
    EXPECT_TRUE(stub->Submissions().empty());
    // The client is fit for the next request.
    EXPECT_TRUE(client.Get("/").ok);
}

}  // namespace

// A small blocking HTTP client on libcurl for the version check and the feedback form. Every
// request runs on the caller's thread; the transfer hook is called often while it runs, so a
// window can let its events run (and a close can stop an upload) without a second thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace web {

struct HttpOptions {
    std::string baseUrl;             // "scheme://host[:port]"; request paths are appended to it
    long connectTimeoutMs = 15000;   // to reach the server
    long totalTimeoutMs = 120000;    // the whole request, so nothing waits forever
    std::size_t maxReplyBytes = 1 << 20;  // a longer reply fails the request
    long maxRedirects = 8;           // redirects are followed up to this many
    std::string userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    std::string accept = "text/html, */*";
};

struct HttpReply {
    bool ok = false;       // a 2xx answer (after redirects) was received whole
    long httpStatus = 0;   // the last status line's code; 0 when none arrived
    std::string body;      // the reply's body, byte for byte (may hold NUL bytes)
    std::string error;     // why the request failed, for the operator; empty when ok
};

// One part of a multipart/form-data body. A text field has an empty fileName; a file part carries
// its bytes, the name it is sent under and its content type.
struct FormPart {
    std::string name;
    std::string data;
    std::string fileName;
    std::string contentType;
    bool IsFile() const { return !fileName.empty(); }
};

// Progress of a transfer. kBegin comes once the size to send is known, kWork while bytes move,
// kEnd once, however the request ended. kWaiting comes in between, at least every
// kWaitingIntervalMs while the request is under way, moving bytes or not, so that a caller on a
// window's thread can let its events run however slow the network is.
struct TransferEvent {
    enum Phase { kBegin, kWork, kEnd, kWaiting };
    Phase phase = kWork;
    bool upload = false;
    uint64_t total = 0;
    uint64_t done = 0;
};
constexpr int kWaitingIntervalMs = 50;
using TransferHook = std::function<void(const TransferEvent&)>;

class HttpClient {
public:
    explicit HttpClient(HttpOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpOptions& Options() const { return options_; }
    void SetBaseUrl(const std::string& baseUrl) { options_.baseUrl = baseUrl; }
    void SetTransferHook(TransferHook hook) { hook_ = std::move(hook); }

    HttpReply Get(const std::string& path);
    // POSTs the parts as multipart/form-data, in their order.
    HttpReply PostMultipart(const std::string& path, const std::vector<FormPart>& parts);

    // Stops the request under way (called from the transfer hook's thread, for example by a window
    // event the hook let run); it ends as a failure. Has no effect when nothing is under way.
    void Abort();
    bool Busy() const { return busy_; }

private:
    struct Session;
    struct Transfer;
    HttpReply Perform(const std::string& path, const std::vector<FormPart>* parts);
    // Runs the transfer on the session's handle; libcurl's result code.
    int RunTransfer(Session& session, Transfer& transfer);

    HttpOptions options_;
    TransferHook hook_;
    bool busy_ = false;
    bool abortRequested_ = false;
    // The libcurl handle, kept from one request to the next so that cookies (and the connection)
    // carry over, as they would in a browser.
    std::unique_ptr<Session> session_;
    friend struct Transfer;
};

}  // namespace web

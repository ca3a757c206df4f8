#include "web/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <string_view>

namespace web {

namespace {

// Only these schemes are ever fetched, by the first request and by any redirect it follows: a
// reply must not be able to send the client to a local file or another protocol.
constexpr const char* kAllowedProtocols = "http,https";

const char* const kStoppedMessage = "The transfer was stopped.";
const char* const kBusyMessage = "Another request of this client is still under way.";

// curl_global_init is not safe to race with itself; a function-local static runs it once.
void InitCurlOnce() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool IsWebAddress(const std::string& url) {
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

// The request path is appended to the base address; it must start a path so that it cannot
// change the host ("@elsewhere") or the port.
bool IsRequestPath(const std::string& path) { return path.empty() || path.front() == '/'; }

std::string JoinUrl(std::string base, const std::string& path) {
    while (!base.empty() && base.back() == '/' && !path.empty()) base.pop_back();
    return base + path;
}

HttpReply Failure(std::string error) {
    HttpReply reply;
    reply.error = std::move(error);
    return reply;
}

struct CurlList {
    curl_slist* list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void Add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct CurlMime {
    curl_mime* mime = nullptr;
    ~CurlMime() { curl_mime_free(mime); }
};

}  // namespace

struct HttpClient::Session {
    CURL* curl = nullptr;
    // The request runs on a multi handle, which waits in steps of kWaitingIntervalMs; it keeps
    // the connections for the next request.
    CURLM* multi = nullptr;
    // The in-memory cookie engine is switched on once: naming the (empty) cookie file again on
    // every request would pile up copies of the name.
    bool cookieEngineOn = false;
    Session() {
        InitCurlOnce();
        curl = curl_easy_init();
        multi = curl_multi_init();
    }
    ~Session() {
        if (multi) curl_multi_cleanup(multi);
        if (curl) curl_easy_cleanup(curl);
    }
};

// What one request collects while libcurl runs it: the body, the last status line, and the
// state of the transfer hook.
struct HttpClient::Transfer {
    HttpClient& client;
    bool uploading;
    std::string body;
    std::string statusLine;
    bool replyTooLong = false;
    bool stopped = false;
    bool begun = false;
    uint64_t lastTotal = 0;  // what the last kWork reported, repeated by kEnd
    uint64_t lastDone = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Transfer(HttpClient& c, bool upload) : client(c), uploading(upload) {}

    void Notify(TransferEvent::Phase phase, bool upload, uint64_t total, uint64_t done) {
        if (!client.hook_) return;
        TransferEvent event;
        event.phase = phase;
        event.upload = upload;
        event.total = total;
        event.done = done;
        client.hook_(event);
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->body.size() + n > t->client.options_.maxReplyBytes) {
            t->replyTooLong = true;
            return 0;  // anything but n ends the transfer
        }
        t->body.append(data, n);
        return n;
    }

    // Keeps the last status line, so that the message of a failure can carry its reason phrase;
    // every redirect starts a new header block with a new status line.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        std::string_view line(data, n);
        if (StartsWithNoCase(line, "http/")) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
            t->statusLine.assign(line);
        }
        return n;
    }

    static int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                          curl_off_t ulnow) {
        auto* t = static_cast<Transfer*>(user);
        // An upload reports its own bytes until the reply starts to come in.
        const bool upload = t->uploading && dlnow == 0 && dltotal == 0;
        const curl_off_t total = upload ? ultotal : dltotal;
        const curl_off_t done = upload ? ulnow : dlnow;
        if (!t->begun) {
            const bool sizeKnown = t->uploading ? ultotal > 0 : (dltotal > 0 || dlnow > 0);
            if (sizeKnown) {
                t->begun = true;
                t->Notify(TransferEvent::kBegin, t->uploading, t->uploading ? ultotal : dltotal, 0);
            }
        }
        if (t->begun) {
            t->lastTotal = static_cast<uint64_t>(total);
            t->lastDone = static_cast<uint64_t>(done);
            t->Notify(TransferEvent::kWork, upload, t->lastTotal, t->lastDone);
        }
        if (t->client.abortRequested_) {
            t->stopped = true;
            return 1;
        }
        return 0;
    }
};

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {}

HttpClient::~HttpClient() = default;

void HttpClient::Abort() {
    if (busy_) abortRequested_ = true;
}

HttpReply HttpClient::Get(const std::string& path) { return Perform(path, nullptr); }

HttpReply HttpClient::PostMultipart(const std::string& path, const std::vector<FormPart>& parts) {
    return Perform(path, &parts);
}

namespace {

// The reason phrase of a status line "HTTP/1.1 404 Not Found" ("" for HTTP/2, which has none).
std::string ReasonPhrase(const std::string& statusLine) {
    const auto codeStart = statusLine.find(' ');
    if (codeStart == std::string::npos) return "";
    const auto reasonStart = statusLine.find(' ', codeStart + 1);
    if (reasonStart == std::string::npos) return "";
    return statusLine.substr(reasonStart + 1);
}

std::string CurlFailureText(CURLcode code, const char* errorBuffer) {
    std::string text = curl_easy_strerror(code);
    if (errorBuffer[0] != '\0' && text != errorBuffer) text += std::string(": ") + errorBuffer;
    return text;
}

void SetProtocols(CURL* curl) {
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
#else
    (void)kAllowedProtocols;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
}

curl_mime* BuildForm(CURL* curl, const std::vector<FormPart>& parts) {
    curl_mime* mime = curl_mime_init(curl);
    for (const FormPart& p : parts) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, p.name.c_str());
        curl_mime_data(part, p.data.data(), p.data.size());
        if (p.IsFile()) {
            curl_mime_filename(part, p.fileName.c_str());
            if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
        }
    }
    return mime;
}

}  // namespace

// curl_easy_perform, in steps: the wait for the network is cut into pieces of at most
// kWaitingIntervalMs, and the hook hears of each, so its caller never waits longer than that.
int HttpClient::RunTransfer(Session& session, Transfer& transfer) {
    if (!session.multi || curl_multi_add_handle(session.multi, session.curl) != CURLM_OK) {
        return curl_easy_perform(session.curl);
    }
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(session.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) break;
        if (curl_multi_poll(session.multi, nullptr, 0, kWaitingIntervalMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        transfer.Notify(TransferEvent::kWaiting, transfer.uploading, transfer.lastTotal, transfer.lastDone);
        if (abortRequested_) {
            transfer.stopped = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(session.multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == session.curl) result = message->data.result;
    }
    curl_multi_remove_handle(session.multi, session.curl);
    return result;
}

HttpReply HttpClient::Perform(const std::string& path, const std::vector<FormPart>* parts) {
    if (busy_) return Failure(kBusyMessage);
    if (!IsWebAddress(options_.baseUrl))
        return Failure("Only http and https addresses can be used, not \"" + options_.baseUrl + "\".");
    if (!IsRequestPath(path)) return Failure("A request path must start with \"/\": \"" + path + "\".");
    if (!session_) session_ = std::make_unique<Session>();
    CURL* curl = session_->curl;
    if (!curl) return Failure("The HTTP client could not be set up.");

    busy_ = true;
    abortRequested_ = false;
    const bool upload = parts != nullptr;
    Transfer transfer(*this, upload);

    // The handle is reused as it is, so cookies and the connection carry over: every option this
    // client uses is set for each request (curl_easy_reset would drop the cookie engine's list of
    // files without freeing it).
    const std::string url = JoinUrl(options_.baseUrl, path);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    SetProtocols(curl);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options_.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!session_->cookieEngineOn) {
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        session_->cookieEngineOn = true;
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    CurlList headers;
    headers.Add("Accept: " + options_.accept);
    // No "Expect: 100-continue" round trip before a large form: the body follows at once.
    headers.Add("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    CurlMime form;
    if (upload) {
        form.mime = BuildForm(curl, *parts);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.mime);
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const auto code = static_cast<CURLcode>(RunTransfer(*session_, transfer));
    HttpReply reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.httpStatus);
    reply.body = std::move(transfer.body);
    if (transfer.stopped || code == CURLE_ABORTED_BY_CALLBACK) {
        reply.error = kStoppedMessage;
    } else if (transfer.replyTooLong || code == CURLE_FILESIZE_EXCEEDED) {
        reply.error = "The reply is longer than " + std::to_string(options_.maxReplyBytes) + " bytes.";
    } else if (code != CURLE_OK) {
        reply.error = CurlFailureText(code, transfer.errorBuffer);
    } else if (reply.httpStatus < 200 || reply.httpStatus > 299) {
        reply.error = "HTTP " + std::to_string(reply.httpStatus);
        const std::string reason = ReasonPhrase(transfer.statusLine);
        if (!reason.empty()) reply.error += " " + reason;
    } else {
        reply.ok = true;
    }
    // Only a reply that came in whole is kept, whatever its status.
    if (code != CURLE_OK) reply.body.clear();
    // The handle must not keep pointers into this call's buffers past its end.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);

    busy_ = false;
    abortRequested_ = false;
    transfer.Notify(TransferEvent::kEnd, upload, transfer.lastTotal, transfer.lastDone);
    return reply;
}

}  // namespace web

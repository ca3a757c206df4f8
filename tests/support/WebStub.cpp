/*
 * Drives a local web stub through the project's web-stub.sh script. The constructor runs the
 * script with docs and store folders inside its own TempDir and takes the single line it prints as
 * the stub's URL. Stop runs the script again with the pid file to end the stub. PutDocument places
 * files under docs, and Submissions reads each stored request back from store. The file also finds
 * an unused loopback TCP port.
 */
#include "tests/support/WebStub.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Wraps the string in single quotes for the shell, turning each ' into '\'' (close the quote, an
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Script() { return std::string(HENDLE_SOURCE_DIR) + "/scripts/web-stub.sh"; }

// Each recognised character adds six bits, and a byte is emitted whenever eight are pending: four
// characters give 24 bits and so three bytes. Any other character is skipped.
std::string DecodeBase64(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    // High bits shifted out of the unsigned value are lost, but only the low count bits still
    // pending are ever read.
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) continue;  // padding
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace

// The shell exits with 0 only when php is found in PATH.
bool WebStub::PhpAvailable() { return std::system("command -v php >/dev/null 2>&1") == 0; }

WebStub::WebStub() {
    fs::create_directories(dir_.file("docs"));
    fs::create_directories(dir_.file("store"));
    const std::string command = "bash " + Quoted(Script()) + " --docs " + Quoted(dir_.file("docs")) +
                                " --store " + Quoted(dir_.file("store")) + " --pid-file " +
                                Quoted(dir_.file("web-stub.pid")) + " 2>&1";
    // Reading until end of file makes the constructor wait for the script to exit, and 2>&1 lets
    // its error messages become error_.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        error_ = "could not run " + Script();
        return;
    }
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (status == 0 && output.rfind("http://127.0.0.1:", 0) == 0 && output.find('\n') == std::string::npos) {
        url_ = output;
    } else {
        error_ = "web-stub.sh failed: " + output;
    }
}

WebStub::~WebStub() { Stop(); }

void WebStub::Stop() {
    // An empty url_ means the stub never started or has already been stopped, so a second call,
    // such as the destructor's after an explicit Stop, runs nothing.
    if (url_.empty()) return;
    const std::string command = "bash " + Quoted(Script()) + " --stop " + Quoted(dir_.file("web-stub.pid"));
    (void)std::system(command.c_str());
    url_.clear();
}

void WebStub::PutDocument(const std::string& path, const std::string& content) const {
    // relative_path drops a leading root, so "/a/b.html" ends up at docs/a/b.html instead of at
    // the filesystem root.
    const fs::path file = fs::path(dir_.file("docs")) / fs::path(path).relative_path();
    fs::create_directories(file.parent_path());
    WriteWholeFile(file.string(), content);
}

std::vector<Submission> WebStub::Submissions() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(dir_.file("store"))) {
        if (entry.is_directory()) folders.push_back(entry.path());
    }
    // Sorting by folder name keeps the order of the result from depending on the order of
    // directory iteration.
    std::sort(folders.begin(), folders.end());
    std::vector<Submission> result;
    for (const fs::path& folder : folders) {
        Submission s;
        // A missing or malformed fields.json reads as an empty or bad string, and parse throws.
        const auto fields = nlohmann::json::parse(ReadWholeFile((folder / "fields.json").string()));
        for (const auto& f : fields) {
            s.fields.push_back({f.at("name").get<std::string>(), DecodeBase64(f.at("base64").get<std::string>())});
        }
        const auto files = nlohmann::json::parse(ReadWholeFile((folder / "files.json").string()));
        for (const auto& f : files) {
            s.files.push_back({f.at("field").get<std::string>(), f.at("fileName").get<std::string>(),
                               f.at("contentType").get<std::string>(),
                               ReadWholeFile((folder / f.at("stored").get<std::string>()).string())});
        }
        const auto request = nlohmann::json::parse(ReadWholeFile((folder / "request.json").string()));
        s.contentLength = request.at("contentLength").get<long long>();
        s.userAgent = request.at("userAgent").get<std::string>();
        s.accept = request.at("accept").get<std::string>();
        result.push_back(std::move(s));
    }
    return result;
}

int UnusedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for any free port; getsockname then reads which one was given. The
    // function returns 0 if bind or getsockname fails.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

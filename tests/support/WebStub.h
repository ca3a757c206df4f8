// The stand-in web service (scripts/web-stub.sh) on a free loopback port for one test, with its
// documents and submissions in a temporary folder, stopped when the test ends.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

struct StoredField {
    std::string name;  // as PHP's form parser names it: blanks and dots become "_"
    std::string value;
};

struct StoredFile {
    std::string field;
    std::string fileName;
    std::string contentType;
    std::string data;
};

// One feedback post as the stand-in kept it.
struct Submission {
    std::vector<StoredField> fields;
    std::vector<StoredFile> files;
    long long contentLength = 0;
    std::string userAgent;
    std::string accept;
};

class WebStub {
public:
    // False when PHP is missing, the one reason a web test may skip.
    static bool PhpAvailable();

    WebStub();  // starts the service; Url() is empty when that failed (see Error())
    ~WebStub();
    WebStub(const WebStub&) = delete;
    WebStub& operator=(const WebStub&) = delete;

    const std::string& Url() const { return url_; }
    const std::string& Error() const { return error_; }
    // Puts a document at a request path such as "/versionfinder/Hendle-C-Firmware.txt".
    void PutDocument(const std::string& path, const std::string& content) const;
    // The feedback posts kept so far, oldest first.
    std::vector<Submission> Submissions() const;
    void Stop();

private:
    TempDir dir_;
    std::string url_;
    std::string error_;
};

// A loopback port that nothing listens on (it was free a moment ago).
int UnusedLoopbackPort();

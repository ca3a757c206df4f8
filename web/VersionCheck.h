// The version check: what the reply of the version document means, and what the operator is told
// about it. The request itself is made elsewhere (HttpClient); everything here works without a
// network, so the command line, the window and the tests share it.
#pragma once

#include <string>

#include "web/HttpClient.h"
#include "web/WebPrompter.h"

namespace web {

struct VersionCheckResult {
    // The latest version x 100 (above 0), status::web::kUnreachable or status::web::kBadDocument,
    // or 0 when no check was made.
    int code = 0;
    std::string link;
    bool download = false;  // the link is the download itself, not a page about it
    std::string error;      // the failure's message
};

// Whether a check can be made at all: a document to ask for and a version to compare with.
bool VersionCheckWanted(const std::string& documentPath, int currentVersion);

// What the reply to the document request says. A failed request is kUnreachable with its
// message; without a version of our own to compare with (0) no check is made.
VersionCheckResult EvaluateVersionReply(const HttpReply& reply, int currentVersion);

// Tells the operator the outcome. Failures and "nothing newer" only in reporting mode (not
// silent); a newer version in both modes, as a question whether to open its link.
void ReportVersionCheck(const VersionCheckResult& result, int currentVersion, bool silent,
                        const std::string& productText, WebPrompter& prompter);

// True for a link the browser may be given: an http:// or https:// URL with a host, made only of
// the characters a URL may hold (no white space, no control characters, nothing beyond ASCII).
bool IsOpenableWebLink(const std::string& link);

}  // namespace web

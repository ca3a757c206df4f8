// The version check from request to report: asks the web host for the version document, works
// out what it says and tells the operator. The client's base address is the web host to ask.
#pragma once

#include <string>

#include "web/HttpClient.h"
#include "web/VersionCheck.h"
#include "web/WebPrompter.h"

namespace web {

// Nothing is asked (code 0) without a document path or a version of our own. Silent: only a
// newer version is told; otherwise every outcome is.
VersionCheckResult RunVersionCheck(HttpClient& client, WebPrompter& prompter, int currentVersion,
                                   const std::string& documentPath, bool silent, const std::string& productText);

}  // namespace web

/*
 * Chains the check's steps: it gates on VersionCheckWanted, fetches the document through the
 * client, then evaluates the reply and reports it.
 */
#include "web/VersionCheckRun.h"

namespace web {

VersionCheckResult RunVersionCheck(HttpClient& client, WebPrompter& prompter, int currentVersion,
                                   const std::string& documentPath, bool silent, const std::string& productText) {
    if (!VersionCheckWanted(documentPath, currentVersion)) return VersionCheckResult{};
    const VersionCheckResult result = EvaluateVersionReply(client.Get(documentPath), currentVersion);
    ReportVersionCheck(result, currentVersion, silent, productText, prompter);
    return result;
}

}  // namespace web

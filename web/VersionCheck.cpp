/*
 * Turns the reply to the version-document request into a VersionCheckResult and tells the operator
 * about it through a WebPrompter. EvaluateVersionReply folds a failed request, an unreadable
 * document or a version into one code. ReportVersionCheck picks the message from that code, the
 * current version and the silent flag. OfferNewVersion asks before opening the link, which
 * IsOpenableWebLink screens first with the URL checks above it. No network is used here.
 */
#include "web/VersionCheck.h"

#include <string_view>

#include "core/Text.h"
#include "web/VersionDocument.h"
#include "web/WebStatus.h"

namespace web {
namespace {

constexpr const char* kCheckErrorCaption = "Version Check Error";
constexpr const char* kNewVersionCaption = "New Version Available";
constexpr const char* kVersionFinderCaption = "Version Finder";
constexpr const char* kLaunchErrorCaption = "Web Browser Launch Error";

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";

// An empty error adds nothing, so the message ends without an empty "Error:" line.
std::string ErrorLine(const std::string& error) {
    return error.empty() ? std::string() : "\n\nError: " + error;
}

std::string UnreachableText(const std::string& error) {
    return std::string("Error connecting to Velmora's version check service.\n") +
           "This feature requires your computer to be connected \n" + "to the internet.\n" +
           "\n\nPlease make a connection to the internet and try again." + ErrorLine(error);
}

std::string BadDocumentText(int code) {
    return std::string("Error parsing the version information returned by \n") +
           "Velmora's version check service.\n" + "[error " + std::to_string(code) + "]" +
           "\n\nPlease try again or contact Velmora for help.";
}

std::string NewVersionText(const VersionCheckResult& result, const std::string& productText) {
    if (result.download) {
        return "There is newer version of " + productText + " available for download." +
               "\n\nWould you like to download this new version with your web browser now?";
    }
    return "There is information about a newer version of " + productText + "\navailable at " + result.link +
           "\n\nWould you like to visit this page with your web browser now?";
}

std::string LaunchErrorText(const std::string& link, const std::string& productText) {
    return productText + " had trouble launching your web browser.\n" + "Please try manually going to:\n" + link;
}

// Offers the newer version and opens its link on Yes. A link that is no plain web address is
// never handed on: the operator gets it to type in, as when the browser does not start.
void OfferNewVersion(const VersionCheckResult& result, const std::string& productText, WebPrompter& prompter) {
    if (!prompter.ShowWebMessage(NewVersionText(result, productText), kNewVersionCaption, true,
                                 WebMessageKind::kInformation)) {
        return;
    }
    // OpenLink is only reached for a link IsOpenableWebLink accepts; a false from either call
    // leads to the warning below.
    if (IsOpenableWebLink(result.link) && prompter.OpenLink(result.link)) return;
    prompter.ShowWebMessage(LaunchErrorText(result.link, productText), kLaunchErrorCaption, false,
                            WebMessageKind::kWarning);
}

// The characters a URL may hold (RFC 3986: unreserved, reserved and the percent sign).
bool IsUrlCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool HasOnlyUrlCharacters(std::string_view url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (!IsUrlCharacter(url[i])) return false;
        // A percent sign needs two hex digits after it. In "ab%4" (size 4), the % at index 2 gives
        // 2+2 >= 4, so the text is refused; "%41" passes.
        if (url[i] == '%' && (i + 2 >= url.size() || !IsHexDigit(url[i + 1]) || !IsHexDigit(url[i + 2]))) {
            return false;
        }
    }
    return true;
}

// The authority's host is present: what is left after the user part ("user@") and the port
// (":8080", digits only); an IPv6 host stands in brackets.
bool HasHost(std::string_view authority) {
    // rfind takes the last '@', so everything up to it counts as the user part; for "a@b@host" the
    // host part is "host".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // For "[::1]:8080" the host is "::1" and the port is "8080"; anything but ':' right after the
    // closing bracket is refused.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        if (!rest.empty()) port = rest.substr(1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // An empty port ("host:") passes, since IsDigits accepts empty text; brackets left in a plain
    // host, as in "a]b", are refused.
    return !host.empty() && host.find_first_of("[]") == std::string_view::npos && IsDigits(port);
}

}  // namespace

bool VersionCheckWanted(const std::string& documentPath, int currentVersion) {
    return !documentPath.empty() && currentVersion != 0;
}

VersionCheckResult EvaluateVersionReply(const HttpReply& reply, int currentVersion) {
    VersionCheckResult result;
    // Without a version of our own the code stays 0, which ReportVersionCheck reads as no check
    // made, whatever the reply holds.
    if (currentVersion == 0) return result;
    if (!reply.ok) {
        result.code = status::web::kUnreachable;
        result.error = reply.error;
        return result;
    }
    VersionDocument doc;
    if (ParseVersionDocument(reply.body, &doc, &result.error) != status::kOk) {
        result.code = status::web::kBadDocument;
        return result;
    }
    // The parsed version is always above 0, which keeps it apart from the 0 of no check made.
    result.code = doc.version;
    result.link = doc.link;
    result.download = doc.download;
    return result;
}

void ReportVersionCheck(const VersionCheckResult& result, int currentVersion, bool silent,
                        const std::string& productText, WebPrompter& prompter) {
    // The two failure codes are tested first, ahead of the comparisons on the number.
    if (result.code == status::web::kUnreachable) {
        if (!silent) prompter.ShowWebMessage(UnreachableText(result.error), kCheckErrorCaption, false, WebMessageKind::kError);
    } else if (result.code == status::web::kBadDocument) {
        // In this branch result.code is kBadDocument itself, so that is the number shown in
        // brackets.
        if (!silent) prompter.ShowWebMessage(BadDocumentText(result.code), kCheckErrorCaption, false, WebMessageKind::kError);
    } else if (result.code <= 0) {
        // No check was made: nothing to tell.
    } else if (result.code > currentVersion) {
        // This branch sits above the silent test; moving it below would hide newer versions in
        // silent mode.
        OfferNewVersion(result, productText, prompter);
    } else if (silent) {
        // Nothing newer: only a check the operator asked for says so.
    } else if (result.code == currentVersion) {
        prompter.ShowWebMessage("You are using the latest version of " + productText + ".", kVersionFinderCaption,
                                false, WebMessageKind::kInformation);
    } else {
        prompter.ShowWebMessage("You are running a newer version of " + productText +
                                    "\nthan is available from Velmora's web site.",
                                kVersionFinderCaption, false, WebMessageKind::kInformation);
    }
}

bool IsOpenableWebLink(const std::string& link) {
    std::string_view rest = link;
    const std::string lower = ToLowerAscii(link.substr(0, kHttpsScheme.size()));
    if (lower.starts_with(kHttpsScheme)) {
        rest.remove_prefix(kHttpsScheme.size());
    } else if (lower.starts_with(kHttpScheme)) {
        rest.remove_prefix(kHttpScheme.size());
    } else {
        return false;
    }
    // The character test runs over the whole link, scheme included, not just what follows it.
    if (!HasOnlyUrlCharacters(link)) return false;
    return HasHost(rest.substr(0, rest.find_first_of("/?#")));
}

}  // namespace web

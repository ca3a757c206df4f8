// Where the maker's software web service lives. The host is a placeholder under the reserved
// .example domain until the maker names the real one; the "WebHost" preference and --web-host
// point both programs elsewhere (the stand-in service of scripts/web-stub.sh, for example).
#pragma once

namespace web {

constexpr const char* kDefaultWebHost = "https://software.velmora.example";
// The maker's public web site, named to the operator when the service cannot be reached.
constexpr const char* kWebSiteName = "www.velmora.com";
// Where feedback goes when the operator names no representative.
constexpr const char* kDefaultFeedbackRecipient = "support@velmora.com";
constexpr const char* kFeedbackScriptPath = "/php-bin/app_feedback.php";
// The Hendle updater's own version document (the families' documents are in the product table).
constexpr const char* kHendleVersionDocPath = "/versionfinder/Hendle-C-Firmware.txt";

}  // namespace web

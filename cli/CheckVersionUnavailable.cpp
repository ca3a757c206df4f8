#include "cli/CheckVersion.h"

#include "web/WebHost.h"

// A build without the web client (one made where no libcurl exists for the target, the Windows
// cross-build for one) still accepts --check-version, so that scripts see the same command line
// everywhere, but says plainly that nothing was asked and fails the check.
int RunCheckVersion(const std::string& /*webHost*/, int /*currentVersion*/, const std::string& /*productText*/,
                    bool /*yes*/, std::ostream& out) {
    out << "This build of hendle-cli has no web client: the version check is not available.\n"
        << "Look for a newer firmware on " << web::kWebSiteName << ".\n";
    return kExitCheckFailed;
}

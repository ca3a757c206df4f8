/*
 * Runs the version check from the command line: an HTTP client built on the given web host and a
 * prompter that writes to the output stream go to RunVersionCheck, whose code becomes the exit
 * status. The prompter stands in for the window's message boxes: it prints each message under its
 * caption and answers a Yes/No question from the yes flag.
 */
#include "cli/CheckVersion.h"

#include "web/HttpClient.h"
#include "web/VersionCheckRun.h"
#include "web/WebHost.h"
#include "web/WebPrompter.h"

namespace {

// Prints every message with its caption. A command line opens no browser: the link a Yes would
// open is printed for the operator to use.
class PrintingPrompter : public web::WebPrompter {
public:
    PrintingPrompter(std::ostream& out, bool yes) : out_(out), yes_(yes) {}

    bool ShowWebMessage(const std::string& text, const std::string& caption, bool yesNo,
                        web::WebMessageKind /*kind*/) override {
        out_ << caption << ":\n" << text << "\n";
        if (yesNo) out_ << (yes_ ? "-> Yes (--yes)\n" : "-> No (give --yes to have the link printed)\n");
        out_.flush();
        // A plain message always returns false; a Yes/No question returns true only when yes was
        // given.
        return yesNo && yes_;
    }

    // Nothing is opened: the link is printed and reported as handled.
    bool OpenLink(const std::string& url) override {
        out_ << "Download: " << url << "\n";
        return true;
    }

private:
    std::ostream& out_;
    bool yes_;
};

}  // namespace

int RunCheckVersion(const std::string& webHost, int currentVersion, const std::string& productText, bool yes,
                    std::ostream& out) {
    web::HttpOptions options;
    options.baseUrl = webHost;
    web::HttpClient client(options);
    PrintingPrompter prompter(out, yes);
    const web::VersionCheckResult result =
        web::RunVersionCheck(client, prompter, currentVersion, web::kHendleVersionDocPath, false, productText);
    // Example with a loaded version of 150: a code of 162 exits 3, while 150 or 120 exits 0,
    // because any positive code that is not newer counts as up to date. A code of 0 prints the
    // note below and exits 4, like any negative code.
    if (result.code > currentVersion) return kExitNewerAvailable;
    if (result.code > 0) return kExitUpToDate;
    if (result.code == 0) out << "The loaded firmware has no version to compare with: nothing was checked.\n";
    return kExitCheckFailed;
}

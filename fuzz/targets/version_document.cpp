// The version check's document reader, ParseVersionDocument, over any reply the web host could
// send, then what the check makes of it (EvaluateVersionReply) and tells the operator
// (ReportVersionCheck, answered Yes in both modes).
//
// A document that reads must give a version above 0 (below it the number would read as a failure
// code) and the link as it stands in the reply; whatever the reply, the browser is only ever
// handed a plain http(s) address.
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "web/VersionCheck.h"
#include "web/VersionDocument.h"
#include "web/WebStatus.h"

namespace {

constexpr int kCarriedVersion = 158;

// Answers Yes and checks every link it is asked to open.
class CheckingPrompter : public web::WebPrompter {
public:
    int questions = 0;
    bool ShowWebMessage(const std::string&, const std::string&, bool yesNo, web::WebMessageKind) override {
        if (yesNo) ++questions;
        return yesNo;
    }
    bool OpenLink(const std::string& url) override {
        FUZZ_CHECK(web::IsOpenableWebLink(url), "asked to open \"" + url + "\"");
        for (char c : url) FUZZ_CHECK(static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7f, url);
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    web::VersionDocument doc;
    std::string reason;
    const int32_t r = web::ParseVersionDocument(text, &doc, &reason);
    FUZZ_CHECK(r == status::kOk || r == status::web::kBadDocument, "ParseVersionDocument gave " + std::to_string(r));
    if (r == status::kOk) {
        const std::size_t at = text.find(web::kVersionLinkStart);
        FUZZ_CHECK(at != std::string::npos, "a document without a link was read");
        FUZZ_CHECK(doc.version > 0, "version " + std::to_string(doc.version));
        FUZZ_CHECK(doc.link.size() <= web::kMaxVersionLinkLength, "a link of " + std::to_string(doc.link.size()));
        FUZZ_CHECK(text.compare(at, doc.link.size(), doc.link) == 0, "the link is not the reply's");
        FUZZ_CHECK(static_cast<unsigned char>(doc.link.back()) > ' ', "white space ends the link");
        FUZZ_CHECK(doc.download == (doc.link.find(web::kDownloadMarker) != std::string::npos), "download flag");
    } else {
        FUZZ_CHECK(!reason.empty(), "a refusal without a reason");
    }

    web::HttpReply reply;
    reply.ok = true;
    reply.body = text;
    const web::VersionCheckResult result = web::EvaluateVersionReply(reply, kCarriedVersion);
    FUZZ_CHECK(result.code == (r == status::kOk ? doc.version : status::web::kBadDocument),
               "the check gave " + std::to_string(result.code));
    if (r == status::kOk) FUZZ_CHECK(result.link == doc.link && result.download == doc.download, "link differs");

    for (const bool silent : {true, false}) {
        CheckingPrompter prompter;
        web::ReportVersionCheck(result, kCarriedVersion, silent, "Hendle Firmware Updater", prompter);
        FUZZ_CHECK(prompter.questions == (result.code > kCarriedVersion ? 1 : 0), "questions asked");
    }

    reply.ok = false;
    reply.error = text.substr(0, 64);
    FUZZ_CHECK(web::EvaluateVersionReply(reply, kCarriedVersion).code == status::web::kUnreachable, "failed request");
    (void)web::IsOpenableWebLink(text);
    return 0;
}

// The feedback's post over the network, apart from the rest of the form's rules so that they link
// without the HTTP client.
#include "web/Feedback.h"
#include "web/WebHost.h"

namespace web {

int32_t PostFeedback(HttpClient& client, const std::vector<FormPart>& parts, std::string* lastError) {
    return FeedbackReplyOutcome(client.PostMultipart(kFeedbackScriptPath, parts), lastError);
}

}  // namespace web

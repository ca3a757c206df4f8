// A WebPrompter that records every message and link and answers from a script.
#pragma once

#include <string>
#include <vector>

#include "web/WebPrompter.h"

struct RecordedMessage {
    std::string text;
    std::string caption;
    bool yesNo = false;
    web::WebMessageKind kind = web::WebMessageKind::kInformation;
};

class RecordingPrompter : public web::WebPrompter {
public:
    bool answerYes = false;    // the answer to every Yes/No question
    bool launchWorks = true;   // what OpenLink reports
    std::vector<RecordedMessage> messages;
    std::vector<std::string> openedLinks;

    bool ShowWebMessage(const std::string& text, const std::string& caption, bool yesNo,
                        web::WebMessageKind kind) override {
        messages.push_back({text, caption, yesNo, kind});
        return yesNo && answerYes;
    }
    bool OpenLink(const std::string& url) override {
        openedLinks.push_back(url);
        return launchWorks;
    }
};

// How the version check reaches the operator: a window shows message boxes and opens the browser,
// the command line prints, tests record.
#pragma once

#include <string>

namespace web {

enum class WebMessageKind : int { kWarning = 0, kError = 1, kInformation = 2, kQuestion = 3 };

class WebPrompter {
public:
    virtual ~WebPrompter() = default;
    // A message with Yes and No (yesNo) or OK. True only for Yes.
    virtual bool ShowWebMessage(const std::string& text, const std::string& caption, bool yesNo,
                                WebMessageKind kind) = 0;
    // Opens an http or https link in the desktop's web browser. False when it could not be launched.
    virtual bool OpenLink(const std::string& url) = 0;
};

}  // namespace web

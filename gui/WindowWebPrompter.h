// The version check's messages as the window shows them: a modal box centred on the window, with
// the icon and sound of its kind, and links opened by the desktop's own URL handler.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "web/WebPrompter.h"

class WindowWebPrompter : public web::WebPrompter {
public:
    // Opens a link; tests put a recorder here so no browser starts. Empty: the desktop's handler.
    using LinkOpener = std::function<bool(const std::string& url)>;

    // sound plays the system sound of a kind of message (the window's own, for every box it shows).
    WindowWebPrompter(QWidget* window, std::function<void(int kind)> sound, LinkOpener openLink = {});

    bool ShowWebMessage(const std::string& text, const std::string& caption, bool yesNo,
                        web::WebMessageKind kind) override;
    bool OpenLink(const std::string& url) override;

private:
    QPointer<QWidget> window_;
    std::function<void(int kind)> sound_;
    LinkOpener openLink_;
};

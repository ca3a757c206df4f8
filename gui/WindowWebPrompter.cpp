#include "gui/WindowWebPrompter.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "gui/MessageBoxes.h"

// The web messages' kinds are the window's own, value for value.
static_assert(static_cast<int>(web::WebMessageKind::kWarning) == kTellWarning &&
              static_cast<int>(web::WebMessageKind::kError) == kTellError &&
              static_cast<int>(web::WebMessageKind::kInformation) == kTellInformation &&
              static_cast<int>(web::WebMessageKind::kQuestion) == kTellConfirmation);

WindowWebPrompter::WindowWebPrompter(QWidget* window, std::function<void(int kind)> sound, LinkOpener openLink)
    : window_(window), sound_(std::move(sound)), openLink_(std::move(openLink)) {}

bool WindowWebPrompter::ShowWebMessage(const std::string& text, const std::string& caption, bool yesNo,
                                       web::WebMessageKind kind) {
    const QMessageBox::StandardButtons buttons =
        yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::StandardButtons(QMessageBox::Ok);
    // Parented to the window, so the box opens centred on it; an ordinary window, not on top.
    FittedMessageBox box(MessageIcon(static_cast<int>(kind)), QString::fromStdString(caption),
                         QString::fromStdString(text), buttons, window_.data());
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    if (sound_) sound_(static_cast<int>(kind));
    const bool yes = box.exec() == QMessageBox::Yes;
    // The operator goes on where the box came from, whatever the desktop does with the focus.
    if (window_ && window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
    }
    return yes;
}

bool WindowWebPrompter::OpenLink(const std::string& url) {
    if (openLink_) return openLink_(url);
    const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
    if (!link.isValid()) return false;
    return QDesktopServices::openUrl(link);
}

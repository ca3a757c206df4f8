#include "gui/WindowWebPrompter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace {

QMessageBox::Icon IconOf(web::WebMessageKind kind) {
    switch (kind) {
        case web::WebMessageKind::kWarning: return QMessageBox::Warning;
        case web::WebMessageKind::kError: return QMessageBox::Critical;
        case web::WebMessageKind::kInformation: return QMessageBox::Information;
        case web::WebMessageKind::kQuestion: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

WindowWebPrompter::WindowWebPrompter(QWidget* window, LinkOpener openLink)
    : window_(window), openLink_(std::move(openLink)) {}

bool WindowWebPrompter::ShowWebMessage(const std::string& text, const std::string& caption, bool yesNo,
                                       web::WebMessageKind kind) {
    const QMessageBox::StandardButtons buttons =
        yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::StandardButtons(QMessageBox::Ok);
    // Parented to the window, so the box opens centred on it; an ordinary window, not on top.
    QMessageBox box(IconOf(kind), QString::fromStdString(caption), QString::fromStdString(text), buttons,
                    window_.data());
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    // The toolkit has one system sound for every kind.
    QApplication::beep();
    return box.exec() == QMessageBox::Yes;
}

bool WindowWebPrompter::OpenLink(const std::string& url) {
    if (openLink_) return openLink_(url);
    const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
    if (!link.isValid()) return false;
    return QDesktopServices::openUrl(link);
}

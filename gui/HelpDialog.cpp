#include "gui/HelpDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/Accessibility.h"
#include "gui/ScreenFit.h"

namespace {

// A line of the help is about this many characters at most: easy to read, and little wasted
// width on a wide screen.
constexpr int kReadingWidthChars = 72;

QString ParagraphsHtml(const std::vector<HelpParagraph>& paragraphs) {
    QString html;
    for (const HelpParagraph& p : paragraphs) {
        QString text = QString::fromStdString(p.text).toHtmlEscaped();
        if (p.keepLines) text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        html += QLatin1String("<p style=\"margin-top:0px; margin-bottom:10px\">") + text + QLatin1String("</p>");
    }
    return html;
}

}  // namespace

HelpDialog::HelpDialog(const QString& title, const std::vector<HelpParagraph>& paragraphs, const QString& plainText,
                       QWidget* parent)
    : QDialog(parent), plainText_(plainText) {
    setObjectName("helpDialog");
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    view_ = new QTextBrowser(this);
    view_->setObjectName("helpText");
    view_->setOpenLinks(false);
    view_->setLineWrapMode(QTextEdit::WidgetWidth);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setHtml(ParagraphsHtml(paragraphs));
    layout->addWidget(view_, 1);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons_->setObjectName("helpButtons");
    okButton()->setObjectName("btnOk");
    okButton()->setDefault(true);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    okButton()->setFocus(Qt::OtherFocusReason);
    NameControls(this);
}

QPushButton* HelpDialog::okButton() const { return buttons_->button(QDialogButtonBox::Ok); }

void HelpDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FitToScreen();
}

void HelpDialog::FitToScreen() {
    const QSize room = ScreenRoom(this);

    // Everything but the text's own room: the layout's margins, OK, the view's frame and the
    // vertical scroll bar, kept free so that the text wraps the same with it or without.
    QTextDocument* document = view_->document();
    const int margin = static_cast<int>(std::ceil(document->documentMargin()));
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
    const QMargins margins = layout()->contentsMargins();
    const int chromeWidth = margins.left() + margins.right() + 2 * view_->frameWidth() + scrollBar + 2 * margin;
    const int chromeHeight = margins.top() + margins.bottom() + layout()->spacing() + buttons_->sizeHint().height() +
                             2 * view_->frameWidth();

    const int readingWidth = QFontMetrics(view_->font()).averageCharWidth() * kReadingWidthChars;
    const int width = std::min(room.width(), std::max(readingWidth + chromeWidth, buttons_->sizeHint().width()));
    // The text's height at that width, as the view will lay it out.
    const qreal oldTextWidth = document->textWidth();
    document->setTextWidth(width - chromeWidth + 2 * margin);
    const int textHeight = static_cast<int>(std::ceil(document->size().height()));
    document->setTextWidth(oldTextWidth);
    resize(width, std::min(room.height(), textHeight + chromeHeight));
    PlaceInsideScreen(this);
}

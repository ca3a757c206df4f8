#include "gui/MessageBoxes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <algorithm>

#include "gui/Accessibility.h"
#include "gui/ScreenFit.h"

FittedMessageBox::FittedMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                                   QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent) {
    setObjectName(QStringLiteral("messageBox"));
}

void FittedMessageBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    FitToScreen();
}

bool FittedMessageBox::event(QEvent* event) {
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible()) FitToScreen();
    return handled;
}

void FittedMessageBox::FitToScreen() {
    if (fitting_) return;
    fitting_ = true;
    const QSize room = ScreenRoom(this);
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!scroll_ && width() <= room.width() && height() <= room.height()) {
        PlaceInsideScreen(this);
        fitting_ = false;
        return;
    }
    int width = std::min(this->width(), room.width());
    if (!scroll_ && grid && label) {
        // The text wrapped at the width there is room for; when it is still too tall, or holds a
        // word wider than that, it scrolls.
        label->setWordWrap(true);
        const int wanted = grid->hasHeightForWidth() ? grid->totalHeightForWidth(width)
                                                     : grid->totalMinimumSize().height();
        scrolledHeight_ = std::min(wanted, room.height());
        if (wanted <= room.height() && grid->totalMinimumSize().width() <= width) {
            setFixedSize(width, wanted);
            PlaceInsideScreen(this);
            fitting_ = false;
            return;
        }
        // A text that scrolls has the whole width there is: the fewer lines, the less to scroll.
        width = room.width();
        scrolledHeight_ = std::min(grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : wanted, room.height());
        int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
        grid->removeWidget(label);
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("messageScroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The box's own colour behind the text, as without the scroll area.
        scroll_->viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
        scroll_->setWidget(label);
        grid->addWidget(scroll_, row, column, rowSpan, columnSpan);
        NameControls(this);
    }
    if (scroll_) {
        // The toolkit turns the wrapping off whenever it sizes the box again.
        if (label) label->setWordWrap(true);
        width = room.width();
    }
    setFixedSize(width, scrolledHeight_ > 0 ? std::min(scrolledHeight_, room.height()) : room.height());
    PlaceInsideScreen(this);
    // The toolkit's own sizing, asked for by the changes above, would undo this.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    fitting_ = false;
}

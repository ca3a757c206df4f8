#include "gui/PortComboBox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <algorithm>

namespace {

// What the style draws inside the text field besides the text (its own margins).
constexpr int kTextFieldMargin = 4;

}  // namespace

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
    // The open list shortens long names the same way; a row's tooltip has the whole of it.
    view()->setTextElideMode(Qt::ElideMiddle);
    // The list's window, made with the view: it says when it closes, however it was closed (a
    // pick, Esc, a click elsewhere).
    for (QWidget* w = view(); w && w != this; w = w->parentWidget()) {
        if (w->isWindow()) {
            popup_ = w;
            break;
        }
    }
    if (!popup_) popup_ = view();
    popup_->installEventFilter(this);
    connect(this, &QComboBox::currentIndexChanged, this, &PortComboBox::UpdateToolTip);
}

void PortComboBox::SetRows(const QStringList& rows, const QString& emptyText) {
    clear();
    if (rows.isEmpty()) {
        addItem(emptyText);
    } else {
        for (const QString& row : rows) {
            addItem(row);
            setItemData(count() - 1, row, Qt::ToolTipRole);
        }
    }
    UpdateToolTip();
}

void PortComboBox::SetHint(const QString& hint) {
    hint_ = hint;
    UpdateToolTip();
}

int PortComboBox::TextRoom() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return std::max(0, field.width() - kTextFieldMargin);
}

QString PortComboBox::ShownText() const {
    const QFontMetrics metrics = fontMetrics();
    const QString text = currentText();
    const int room = TextRoom();
    if (metrics.horizontalAdvance(text) <= room) return text;
    // "<what is on it> (<path>)[: <the reader on it>]": the path gives way first, from its start,
    // so that what is on the port (the instrument and its version, the reader) stays readable and
    // so does the end of the path, where two ports' paths differ (bench-left, bench-right).
    // The path's parentheses are the last ones that end the text or the reader's part begins
    // after: a reader's name may hold parentheses of its own.
    int open = static_cast<int>(text.size());
    int close = -1;
    while ((open = static_cast<int>(text.lastIndexOf(QStringLiteral(" ("), open - 1))) > 0) {
        close = static_cast<int>(text.indexOf(QLatin1Char(')'), open));
        if (close > open && (close == text.size() - 1 || text.mid(close + 1).startsWith(QStringLiteral(": ")))) break;
        close = -1;
    }
    if (open > 0 && close > open) {
        const QString head = text.left(open + 2);
        const QString path = text.mid(open + 2, close - open - 2);
        const QString tail = text.mid(close);
        const int pathRoom = room - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail);
        if (pathRoom >= metrics.horizontalAdvance(QStringLiteral("\u2026x/port")))
            return head + metrics.elidedText(path, Qt::ElideLeft, pathRoom) + tail;
        // No room for a readable path: the reader after it is what tells two rows apart, so the
        // path goes first, then the end of what is on the port.
        const QString noPath = QStringLiteral("(\u2026") + tail;
        const int headRoom = room - metrics.horizontalAdvance(noPath);
        if (!tail.startsWith(QStringLiteral(")")) || tail.size() == 1 || headRoom <= 0)
            return metrics.elidedText(text, Qt::ElideMiddle, room);
        return metrics.elidedText(text.left(open + 1), Qt::ElideRight, headRoom) + noPath;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, room);
}

bool PortComboBox::PopupShown() const { return popup_ && popup_->isVisible(); }

void PortComboBox::UpdateToolTip() {
    const QString shown = ShownText();
    setToolTip(currentIndex() >= 0 && shown != currentText() ? currentText() : hint_);
}

void PortComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}

void PortComboBox::paintEvent(QPaintEvent*) {
    // As the combo box paints itself, with the name shortened where it does not fit.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PortComboBox::resizeEvent(QResizeEvent* event) {
    QComboBox::resizeEvent(event);
    UpdateToolTip();
}

void PortComboBox::changeEvent(QEvent* event) {
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) UpdateToolTip();
}

bool PortComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_ && event->type() == QEvent::Hide && !closing_) {
        // The combo box hides its list before it reports the pick: the window hears of the close
        // once the pick has been handled, so that nothing changes the rows under it.
        closing_ = true;
        QTimer::singleShot(0, this, [this] {
            closing_ = false;
            emit popupClosed();
        });
    }
    return QComboBox::eventFilter(watched, event);
}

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
    // "<what is on it> (<path>)": the path gives way first, from its middle, so that what is on
    // the port (the instrument and its version) stays readable.
    const int open = static_cast<int>(text.lastIndexOf(QStringLiteral(" (")));
    if (open > 0 && text.endsWith(QLatin1Char(')'))) {
        const QString head = text.left(open + 2);
        const QString path = text.mid(open + 2, text.size() - open - 3);
        const int pathRoom = room - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(QLatin1Char(')'));
        if (pathRoom >= metrics.horizontalAdvance(QStringLiteral("/x\u2026x/")))
            return head + metrics.elidedText(path, Qt::ElideMiddle, pathRoom) + QLatin1Char(')');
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

// What every message box of the window shares, whoever asks for it: the icon of a kind of message
// (TellKind; the web messages' kinds have the same values), the file pattern that lists every
// file in a dialog, and a box that keeps to its screen.
#pragma once

#include <QMessageBox>
#include <QString>

#include "app/Operator.h"

class QScrollArea;

inline QMessageBox::Icon MessageIcon(int kind) {
    switch (kind) {
        case kTellWarning: return QMessageBox::Warning;
        case kTellError: return QMessageBox::Critical;
        case kTellInformation: return QMessageBox::Information;
        case kTellConfirmation: return QMessageBox::Question;
        default: return QMessageBox::NoIcon;
    }
}

// "*.*" outside Windows matches only names with a dot in them: a file called "firmware" would not
// be listed under "Any File".
inline QString AnyFilePattern() {
#ifdef Q_OS_WIN
    return QStringLiteral("*.*");
#else
    return QStringLiteral("*");
#endif
}

// A message box that fits the free part of its screen at any size and scale (ScreenRoom): a text
// too long for it scrolls, and the buttons stay on screen below it. The toolkit's own box grows
// with its text, taller than a small screen at twice the scale, with OK off the bottom.
class FittedMessageBox : public QMessageBox {
public:
    FittedMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                     QWidget* parent = nullptr);

    // The scroll area that holds the text once the box needed one; null while the text fits.
    QScrollArea* textScroll() const { return scroll_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The toolkit sizes the box again at every change of its layout; this keeps it to the screen.
    void FitToScreen();

    QScrollArea* scroll_ = nullptr;
    int scrolledHeight_ = 0;  // the box's height with its text scrolling
    bool fitting_ = false;
};

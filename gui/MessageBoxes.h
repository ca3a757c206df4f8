// What every message box of the window shares, whoever asks for it: the icon of a kind of message
// (TellKind; the web messages' kinds have the same values), and the file pattern that lists every
// file in a dialog.
#pragma once

#include <QMessageBox>
#include <QString>

#include "app/Operator.h"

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

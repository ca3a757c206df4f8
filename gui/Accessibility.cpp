#include "gui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <iterator>

#include "web/Feedback.h"

namespace {

// clang-format off
constexpr AccessibleControl kAccessibleControls[] = {
    // The updater's window.
    {"frmMain", "", nullptr, "Updates the firmware of an instrument connected to a comm port of this computer"},
    {"frmMain", "Image1", "Product icon", "The picture of the product this updater is for"},
    {"frmMain", "userText1", nullptr, "Names the product this updater is for"},
    {"frmMain", "userText2", nullptr, "The firmware the updater loads into the instrument"},
    {"frmMain", "signatureText", nullptr,
     "Whether the opened firmware file carries a trusted signature, and whose key made it"},
    {"frmMain", "lblConnect", nullptr, "What to do now"},
    {"frmMain", "commLabel", nullptr, "Names the port list below it"},
    {"frmMain", "cbCommPort", "Comm port",
     "The port the instrument is connected to. Opening the list looks for ports again.", "commLabel"},
    {"frmMain", "Label1", nullptr, "Names the status line beside it"},
    {"frmMain", "statusText", nullptr,
     "What the update is doing; once it has ended, what it did or what to do next", nullptr, true},
    {"frmMain", "statusBar", "Update progress", "How much of the update is done"},
    {"frmMain", "newSN", nullptr, "Names the box for the new serial number"},
    {"frmMain", "newSNstr", "New serial number",
     "The serial number the instrument gets with the new firmware, at most 15 characters", "newSN"},
    {"frmMain", "btnStart", nullptr,
     "Starts updating the instrument on the chosen port, or finishes the update that waits there"},
    {"frmMain", "btnClose", nullptr, "Closes the updater"},
    {"frmMain", "MainMenu1", "Menu", "The less common commands"},
    {"frmMain", "File1", "File", "Firmware files, the update history and leaving the updater"},
    {"frmMain", "Settings1", "Settings",
     "How the updater looks for ports, treats the instrument and trusts firmware files"},
    // Menu commands are named by their text; the description is the one the status bar and the
    // menu's tooltip would give.
    {"frmMain", "TrustedKeysFolder1", nullptr,
     "The folder of public keys whose signatures the updater trusts besides Velmora's own; none trusts "
     "Velmora's key alone"},
    {"frmMain", "RequireSigned1", nullptr,
     "Refuses a firmware file that carries no signature of a trusted key"},
    {"frmMain", "Help1", "Help", "The help, the diagnostic log, feedback, the version check and the about box"},

    // "Send Feedback to Velmora": the fields beside a label are named by it.
    {"frmWeb", "", nullptr, "Sends your message, the updater's diagnostic log and one file of your choice to Velmora"},
    {"frmWeb", "edName", nullptr, web::kNameControl.hint},
    {"frmWeb", "edCompany", nullptr, web::kCompanyControl.hint},
    {"frmWeb", "edEmail", nullptr, web::kEmailControl.hint},
    {"frmWeb", "edTelephone", nullptr, web::kTelephoneControl.hint},
    {"frmWeb", "cbFeedbackType", nullptr, web::kFeedbackTypeControl.hint},
    {"frmWeb", "cbRespondVia", nullptr, web::kRespondViaControl.hint},
    {"frmWeb", "lblDescription", nullptr, "Says what to describe for the type of feedback chosen"},
    {"frmWeb", "reDescription", "Description", web::kDescriptionControl.hint, "lblDescription"},
    {"frmWeb", "edSendFile", "File to send",
     "The file sent with the feedback, up to 8 MB. Choose it with the browse button."},
    {"frmWeb", "btnSendFile", "Browse for a file to send", web::kSendFileButtonHint},
    {"frmWeb", "edEmailTo", "Representative's email address", web::kEmailToControl.hint},
    {"frmWeb", "pbWeb", "Upload progress", "How much of the feedback has been sent"},
    {"frmWeb", "btnSend", nullptr, web::kSendButton.hint},

    // The update history.
    {"historyDialog", "", nullptr, "Every update the history holds, the settings each one archived, and writing them back"},
    {"historyDialog", "lblWhere", nullptr, "Where the history is kept"},
    {"historyDialog", "lblProblem", nullptr, "Why the history cannot be read"},
    // Its tooltip names the instrument it keeps, or why there is none.
    {"historyDialog", "cbOnlyPort", nullptr, nullptr},
    {"historyDialog", "tblHistory", "Updates", "The recorded updates, newest first. Choose one to see its facts and settings."},
    {"historyDialog", "lblEmpty", nullptr, "Says that no update is shown"},
    {"historyDialog", "lblFacts", nullptr, "The facts of the chosen update"},
    {"historyDialog", "lblSettings", nullptr, "Names the list of archived settings below it"},
    {"historyDialog", "txtSettings", "Archived settings",
     "The settings the chosen update archived, one to a line; passwords and keys are hidden"},
    {"historyDialog", "btnRestore", nullptr,
     "Writes the chosen update's archived settings back to the instrument on the chosen port. Off while the "
     "chosen update archived none, no port is chosen or an update runs."},
    {"historyDialog", "btnClose", nullptr, "Closes the update history"},

    // The diagnostic log's view.
    {"logWindow", "", nullptr, "The diagnostic log, followed as the updater writes it"},
    {"logWindow", "edPath", "Log file", "Where the diagnostic log is kept"},
    {"logWindow", "logText", "Diagnostic log", "The log's lines, newest at the bottom"},
    {"logWindow", "lblNote", nullptr, "What the last command did"},
    {"logWindow", "btnCopy", nullptr, "Copies the whole log to the clipboard"},
    {"logWindow", "btnOpenFolder", nullptr, "Shows the folder that holds the log"},
    {"logWindow", "btnClose", nullptr, "Closes the log view"},

    // The help.
    {"helpDialog", "", nullptr, "How to update the instrument's firmware"},
    {"helpDialog", "helpText", "Help text", "The steps of an update, the warnings to heed and whom to ask"},
    {"helpDialog", "btnOk", nullptr, "Closes the help"},

    // A message too long for the screen: its text scrolls.
    {"messageBox", "messageScroll", "Message", "The message's text, which scrolls where the screen is too small for it"},

    // The choice between unfinished updates.
    {"chooseDialog", "", nullptr, "Which unfinished update to finish"},
    {"chooseDialog", "chooseList", "Unfinished updates",
     "Each update that waits to be finished: its instrument and where it stopped. Choose one and press OK."},
};
// clang-format on

// Marks a label that speaks its changes.
constexpr const char* kLiveProperty = "accessibleLive";
// The text a live line last told the readers of: its name on the accessibility bus.
constexpr const char* kToldProperty = "accessibleTold";

#if QT_CONFIG(accessibility)

// A status line as screen readers want it: a notification named by what it last told them. Orca speaks
// a notification whenever it is shown; a plain label's changes it ignores unless the label has the
// focus, which a status line never has.
class LiveLineAccessible : public QAccessibleWidget {
public:
    explicit LiveLineAccessible(QLabel* line) : QAccessibleWidget(line, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            if (!own.isEmpty()) return own;
            // What the readers were last told of: a reader asks only after it has heard, and by
            // then a quick update may have moved the line on to its next status.
            const QVariant told = widget()->property(kToldProperty);
            return told.isValid() ? told.toString() : static_cast<const QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* LiveLineFactory(const QString& className, QObject* object) {
    // Asked from the object's own class up; the label's own class is the one to answer.
    auto* line = qobject_cast<QLabel*>(object);
    if (!line || className != QLatin1String(line->metaObject()->className())) return nullptr;
    if (!line->property(kLiveProperty).toBool()) return nullptr;
    return new LiveLineAccessible(line);
}

void MakeLive(QWidget* widget) {
    auto* line = qobject_cast<QLabel*>(widget);
    if (!line) return;
    // The last factory installed is asked first, before the toolkit's own.
    static const bool installed = [] {
        QAccessible::installFactory(LiveLineFactory);
        return true;
    }();
    (void)installed;
    line->setProperty(kLiveProperty, true);
    // A reader that was already listening when the label was made has it as a plain label: that
    // one goes, and the next look makes the notification.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(line);
    if (made && made->role() != QAccessible::Notification)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

#else

void MakeLive(QWidget*) {}

#endif

// Whether widget belongs to top's own controls, not to a window of its own inside top (a dialog,
// the list of a drop-down) that names its controls itself. A menu's popup is part of its window.
bool OwnControl(const QWidget* widget, const QWidget* top) {
    for (const QWidget* w = widget; w && w != top; w = w->parentWidget())
        if (w->isWindow() && !qobject_cast<const QMenu*>(w)) return false;
    return true;
}

QString FromTable(const char* s) { return QString::fromUtf8(s); }

// A reader that hears of a change asks the window for the line's text, and the window answers
// between two steps of an update: by then the line may say something newer. Changes closer
// together than this are told once more, after the pause, so that a burst of quick steps is not
// read out as its last status over and over, and that last status is still told.
constexpr int kAnnouncePauseMs = 500;

// Tells the readers of one line's changes, no closer together than kAnnouncePauseMs.
class LineAnnouncer : public QObject {
public:
    explicit LineAnnouncer(QLabel* line) : QObject(line), line_(line) {
        setObjectName("lineAnnouncer");
        later_.setSingleShot(true);
        connect(&later_, &QTimer::timeout, this, [this] { Tell(); });
    }

    // The line was shown, which told the readers itself.
    void Shown() {
        line_->setProperty(kToldProperty, line_->text());
        told_.start();
        later_.stop();
    }

    void Changed() {
        if (later_.isActive()) return;  // the pending one tells what the line says then
        if (told_.isValid() && told_.elapsed() < kAnnouncePauseMs) {
            later_.start(static_cast<int>(kAnnouncePauseMs - told_.elapsed()));
            return;
        }
        Tell();
    }

private:
    void Tell() {
        if (!line_->isVisible()) return;
        line_->setProperty(kToldProperty, line_->text());
        told_.start();
#if QT_CONFIG(accessibility)
        QAccessibleEvent shown(line_, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
#endif
    }

    QLabel* line_;
    QElapsedTimer told_;
    QTimer later_;
};

LineAnnouncer* AnnouncerOf(QLabel* line) {
    QObject* own = line->findChild<QObject*>(QStringLiteral("lineAnnouncer"), Qt::FindDirectChildrenOnly);
    if (auto* announcer = dynamic_cast<LineAnnouncer*>(own)) return announcer;
    return new LineAnnouncer(line);
}

}  // namespace

std::span<const AccessibleControl> AccessibleControls() { return {std::begin(kAccessibleControls), std::end(kAccessibleControls)}; }

void NameControls(QWidget* top) {
    if (!top) return;
    const QString window = top->objectName();
    for (const AccessibleControl& row : kAccessibleControls) {
        if (window != QLatin1String(row.window)) continue;
        QList<QWidget*> targets;
        if (*row.control == '\0') {
            targets << top;
        } else {
            targets = top->findChildren<QWidget*>(QLatin1String(row.control));
            // A menu command: a reader says its text, and has no description of its own to give,
            // so the description is its status tip.
            for (QAction* action : top->findChildren<QAction*>(QLatin1String(row.control)))
                if (row.description) action->setStatusTip(FromTable(row.description));
        }
        for (QWidget* w : targets) {
            if (!OwnControl(w, top)) continue;
            if (row.name) w->setAccessibleName(FromTable(row.name));
            if (row.description) w->setAccessibleDescription(FromTable(row.description));
            if (row.labelledBy) {
                for (QLabel* label : top->findChildren<QLabel*>(QLatin1String(row.labelledBy)))
                    if (OwnControl(label, top)) label->setBuddy(w);
            }
            if (row.live) MakeLive(w);
        }
    }
}

void Announce(QLabel* line, const QString& text) {
    if (!line) return;
    const bool changed = line->isHidden() || line->text() != text;
    line->setText(text);
    LineAnnouncer* announcer = AnnouncerOf(line);
    if (line->isHidden()) {
        // Showing it tells the readers itself.
        line->show();
        if (line->isVisible()) announcer->Shown();
        return;
    }
    if (changed && line->isVisible()) announcer->Changed();
}

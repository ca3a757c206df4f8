// What a screen reader finds in the windows, read through the toolkit's accessibility interfaces
// as its Linux bridge reads them: every control a reader stops at has a name (a drop-down list a
// label besides the row it shows), every control the windows make a description, every menu and
// menu command a name, and the status line is a notification named by what it says.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/Updater.h"
#include "gui/Accessibility.h"
#include "gui/FeedbackForm.h"
#include "gui/HelpDialog.h"
#include "gui/HistoryDialog.h"
#include "gui/LogWindow.h"
#include "gui/MainWindow.h"
#include "gui/WindowTexts.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

class Rig {
public:
    std::unique_ptr<MainWindow> Make(const QStringList& arguments = {}) {
        WindowSetup setup;
        setup.arguments = arguments;
        setup.arguments << "--work-folder" << QString::fromStdString(work_.path()) << NoWebService();
        setup.listPorts = [](bool) { return std::vector<CommPortInfo>{FakePort("/dev/ttyUSB0", "USB serial")}; };
        setup.watchPorts = [](std::function<void()>) {};
        setup.version = "1.15.0.110";
        setup.sound = [](int) {};
        return std::make_unique<MainWindow>(setup);
    }

private:
    TempDir work_;
};

QAccessibleInterface* Accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

// The name a reader says for a control. On Linux a drop-down list's own name is the row it shows:
// what names it is the label it is related to.
QString ReaderName(QWidget* w) {
    QAccessibleInterface* a = Accessible(w);
    if (!a) return {};
    const QString name = a->text(QAccessible::Name);
    if (a->role() != QAccessible::ComboBox || name != a->text(QAccessible::Value)) return name;
    for (const auto& [label, relation] : a->relations(QAccessible::Label))
        if (label && !label->text(QAccessible::Name).isEmpty()) return label->text(QAccessible::Name);
    return {};
}

QString Describe(QWidget* w) {
    return QString("%1 (%2) in %3")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), w->window()->objectName());
}

// The controls of a window a reader stops at: those that take the keyboard focus, and the
// progress bars, which it reads on its way.
QList<QWidget*> ReaderStops(QWidget* window) {
    QList<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window) continue;  // a list's popup, a dialog of its own
        if ((w->focusPolicy() & Qt::TabFocus) || qobject_cast<QProgressBar*>(w)) stops << w;
    }
    return stops;
}

// Every stop of window that has no name, and (describedToo) every one of the window's own
// controls, and the window itself, without a description.
QStringList Unnamed(QWidget* window, bool describedToo) {
    QStringList missing;
    QList<QWidget*> stops = ReaderStops(window);
    stops.prepend(window);
    for (QWidget* w : stops) {
        // "..." names nothing: a name has words.
        if (!ReaderName(w).contains(QRegularExpression("\\p{L}"))) missing << "no name: " + Describe(w);
        // The toolkit's own parts (a dialog's standard buttons) have no object name of ours.
        if (describedToo && !w->objectName().isEmpty() &&
            Accessible(w)->text(QAccessible::Description).trimmed().isEmpty())
            missing << "no description: " + Describe(w);
    }
    return missing;
}

// Fails with every line of what is missing.
void VerifyNoneMissing(const QStringList& missing) {
    for (const QString& m : missing) qWarning("%s", qPrintable(m));
    QVERIFY2(missing.isEmpty(), qPrintable(QString("%1 missing (listed above)").arg(missing.size())));
}

// Runs check on the modal dialog the next moment shows, then closes it with close.
void OnNextModal(std::function<void(QWidget*)> check, std::function<void(QWidget*)> close) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check, close] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        check(modal);
        close(modal);
    });
    poll->start();
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

private slots:
    void init() { TestHome::ClearPreferences(); }

    // The window, its menus, the feedback form, the history, the log view, the help and the
    // choice between unfinished updates: every stop named and every own control described.
    void everyControlHasANameAndADescription() {
        Rig rig;
        // Factory mode shows every menu command and the new serial number's box.
        auto w = rig.Make({"-factory"});
        QVERIFY(ShowAndSettle(*w));
        Child<QAction>(*w, "PromptforSerialNumber1")->trigger();
        QVERIFY(Child<QWidget>(*w, "newSNstr")->isVisible());
        QStringList missing = Unnamed(w.get(), true);

        // The menu bar, each menu and each of its commands.
        auto* bar = w->findChild<QMenuBar*>();
        QVERIFY(bar);
        if (Accessible(bar)->text(QAccessible::Description).isEmpty()) missing << "no description: menu bar";
        QList<QMenu*> menus;
        for (QAction* a : bar->actions())
            if (a->menu()) menus << a->menu();
        QCOMPARE(menus.size(), 3);
        for (QMenu* menu : menus) {
            QAccessibleInterface* a = Accessible(menu);
            if (a->text(QAccessible::Name).isEmpty()) missing << "no name: menu " + menu->title();
            if (a->text(QAccessible::Description).isEmpty()) missing << "no description: menu " + menu->title();
            for (int i = 0; i < a->childCount(); ++i) {
                QAccessibleInterface* item = a->child(i);
                if (item->role() != QAccessible::Separator && item->text(QAccessible::Name).isEmpty())
                    missing << QString("no name: item %1 of menu %2").arg(i).arg(menu->title());
            }
        }

        FeedbackForm form(FeedbackServices{}, w.get());
        form.show();
        missing << Unnamed(&form, true);

        HistoryDialog history(*w->updater()->history, HistoryDialogSetup{}, w.get());
        history.show();
        missing << Unnamed(&history, true);

        LogWindow log(QString::fromStdString(w->updater()->errorsPath), {}, w.get());
        log.show();
        missing << Unnamed(&log, true);

        HelpDialog help("Help", {{"Step 1.", false}}, "Step 1.", w.get());
        help.show();
        missing << Unnamed(&help, true);

        bool chooserSeen = false;
        OnNextModal(
            [&](QWidget* dialog) {
                chooserSeen = dialog->objectName() == "chooseDialog";
                missing << Unnamed(dialog, true);
            },
            [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        QCOMPARE(w->Choose("Which update?", "Unfinished Updates", {"Hendle 1234 at the erase", "Hendle 99"}), -1);
        QVERIFY(chooserSeen);

        // A message, one too long for the screen, and a question: the toolkit names their parts
        // but for the long one's scrolling text.
        int boxes = 0, scrolled = 0;
        auto check = [&](QWidget* box) {
            if (qobject_cast<QMessageBox*>(box)) ++boxes;
            if (box->findChild<QWidget*>("messageScroll")) ++scrolled;
            missing << Unnamed(box, false);
        };
        auto press = [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click(); };
        OnNextModal(check, press);
        w->Tell("The port is gone.", "Connection Error", kTellError);
        OnNextModal(check, press);
        w->Tell(QString("A line of the message.\n").repeated(200).toStdString(), "Settings Error", kTellError);
        OnNextModal(check, press);
        QVERIFY(w->Ask("Update anyway?", "Newer Firmware"));
        QCOMPARE(boxes, 3);
        QCOMPARE(scrolled, 1);

        VerifyNoneMissing(missing);
    }

    // Each row of the table names a control its window has, and the control says what the row
    // gives it.
    void theTableNamesControlsThatExist() {
        Rig rig;
        auto w = rig.Make({"-factory"});
        QVERIFY(ShowAndSettle(*w));
        FeedbackForm form(FeedbackServices{}, w.get());
        HistoryDialog history(*w->updater()->history, HistoryDialogSetup{}, w.get());
        LogWindow log(QString(), {}, w.get());
        HelpDialog help("Help", {{"Step 1.", false}}, "Step 1.", w.get());
        const QList<QWidget*> windows{w.get(), &form, &history, &log, &help};

        QStringList wrong;
        for (const AccessibleControl& row : AccessibleControls()) {
            QWidget* window = nullptr;
            for (QWidget* candidate : windows)
                if (candidate->objectName() == QLatin1String(row.window)) window = candidate;
            if (!window) {
                // Made only while they are asked or told (the first test reads them).
                if (QLatin1String(row.window) != QLatin1String("chooseDialog") &&
                    QLatin1String(row.window) != QLatin1String("messageBox"))
                    wrong << QString("no window %1").arg(row.window);
                continue;
            }
            QWidget* control = *row.control ? window->findChild<QWidget*>(row.control) : window;
            // A menu command: named by its text, described by its status tip.
            if (auto* command = *row.control && !control ? window->findChild<QAction*>(row.control) : nullptr) {
                if (row.name)
                    wrong << QString("%1 in %2 is a menu command, named by its text").arg(row.control, row.window);
                if (!row.description || command->statusTip() != QString::fromUtf8(row.description))
                    wrong << QString("%1 in %2 has the status tip \"%3\"")
                                 .arg(row.control, row.window, command->statusTip());
                continue;
            }
            if (!control) {
                wrong << QString("no %1 in %2").arg(row.control, row.window);
                continue;
            }
            QAccessibleInterface* a = Accessible(control);
            const bool valueNamed = a->role() == QAccessible::ComboBox;
            if (row.name && !valueNamed && a->text(QAccessible::Name) != QString::fromUtf8(row.name))
                wrong << QString("%1 in %2 is called \"%3\"").arg(row.control, row.window, a->text(QAccessible::Name));
            if (row.description && a->text(QAccessible::Description) != QString::fromUtf8(row.description))
                wrong << QString("%1 in %2 is described as \"%3\"")
                             .arg(row.control, row.window, a->text(QAccessible::Description));
        }
        VerifyNoneMissing(wrong);
    }

    // The port list is named by its label, not by the port it shows, and keeps that name whatever
    // it shows.
    void thePortListIsNamedByItsLabel() {
        Rig rig;
        auto w = rig.Make();
        QVERIFY(ShowAndSettle(*w));
        auto* list = Child<QComboBox>(*w, "cbCommPort");
        auto* label = Child<QLabel>(*w, "commLabel");
        QCOMPARE(list->currentText(), QString("USB serial"));
        QCOMPARE(ReaderName(list), QString("Connect to Hendle with Comm Port"));
        QCOMPARE(label->text(), QString("Connect to Hendle with Comm &Port"));
        QCOMPARE(label->buddy(), list);
    }

    // The status line is a notification (what the Linux readers speak when it shows) named by
    // what it last told the readers, through every change the window makes to it. (That a change is told to the
    // readers is heard on the accessibility bus: scripts/a11y-check.sh.)
    void theStatusLineIsANotificationOfWhatItSays() {
        Rig rig;
        auto w = rig.Make();
        QVERIFY(ShowAndSettle(*w));
        auto* line = Child<QLabel>(*w, "statusText");
        QAccessibleInterface* a = Accessible(line);
        QCOMPARE(a->role(), QAccessible::Notification);
        QVERIFY(!a->text(QAccessible::Description).isEmpty());

        w->Status("Connecting to the instrument...");
        QVERIFY(line->isVisible());
        QCOMPARE(a->text(QAccessible::Name), QString("Connecting to the instrument..."));
        // A status that follows at once is told after a pause; until then a reader that asks
        // about what it heard is answered with what it heard, not with the step after it.
        w->Status("Checking battery power...");
        w->Status("Erasing the firmware...");
        QCOMPARE(a->text(QAccessible::Name), QString("Connecting to the instrument..."));
        QTRY_COMPARE(a->text(QAccessible::Name), QString("Erasing the firmware..."));
        w->Status("");
        QVERIFY(!line->isVisible());
        w->Status("Successfully updated firmware in 45 seconds.");
        QVERIFY(line->isVisible());
        QCOMPARE(a->text(QAccessible::Name), QString("Successfully updated firmware in 45 seconds."));
        QCOMPARE(Accessible(line), a);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"

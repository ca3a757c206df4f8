// The window's dialogs and boxes against Start, and what they show: nothing starts while a window
// of the updater's is open, the feedback form's boxes are the form's, the choice between
// unfinished updates is chosen or not in plain sight, a fault's box leads to the log, the bar
// names the step, and the keys: mnemonics and a focus that shows from the start. With HENDLE_SHOTS
// naming a folder, the choice and the fault's box are saved there as pictures.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStyleOption>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/UpdateSteps.h"
#include "app/Updater.h"
#include "gui/FeedbackForm.h"
#include "gui/HelpDialog.h"
#include "gui/HistoryDialog.h"
#include "gui/LogWindow.h"
#include "gui/MainWindow.h"
#include "gui/Preferences.h"
#include "gui/WindowTexts.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebStub.h"

namespace {

// Where no port is: an update started there ends at once with "Connection Error".
const std::string kNowhere = "/nonexistent/hendle-dialogs";

std::unique_ptr<MainWindow> MakeWindow(const std::string& work, const QStringList& web) {
    WindowSetup setup;
    setup.arguments << "--work-folder" << QString::fromStdString(work) << "--port" << QString::fromStdString(kNowhere)
                    << web;
    setup.listPorts = [](bool) { return std::vector<CommPortInfo>{}; };
    setup.watchPorts = [](std::function<void()>) {};
    setup.sound = [](int) {};
    setup.openFolder = [](const QString&) { return true; };
    return std::make_unique<MainWindow>(setup);
}

// Every way the operator starts an update, tried in turn: the ones that began one. (One that
// began leaves Start off, so the first is enough to fail.)
QStringList StartsThatActed(MainWindow& w) {
    QStringList acted;
    auto* timer = Child<QTimer>(w, "timerStart");
    auto tried = [&](const char* how) {
        if (!timer->isActive()) return;
        acted << how;
        timer->stop();
    };
    Child<QPushButton>(w, "btnStart")->click();
    tried("Start");
    // The desktop handed the focus back to the main window, and Enter went there.
    PressEnter(w);
    tried("Enter");
    // Ctrl+F and File > Update Firmware.
    Child<QAction>(w, "UpdateFirmware1")->trigger();
    tried("Update Firmware");
    return acted;
}

bool Bold(QListWidgetItem* item) { return item->font().bold(); }

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

private slots:
    void init() {
        TestHome::ClearPreferences();
        QSettings contact(kPreferencesOrganisation, kFeedbackFormSettings);
        contact.clear();
        contact.sync();
    }

    // The feedback form is not modal: while it is open, Start, Enter and Ctrl+F begin nothing
    // (they bring the form to the front), and neither do they under its own boxes, the help or
    // the history. Once they are closed, Start starts.
    void nothingStartsWhileAWindowOfOursIsOpen_data() {
        QTest::addColumn<QString>("open");
        QTest::newRow("feedback form") << "form";
        QTest::newRow("the form's box") << "form box";
        QTest::newRow("help") << "help";
        QTest::newRow("update history") << "history";
    }
    void nothingStartsWhileAWindowOfOursIsOpen() {
        QFETCH(QString, open);
        const bool needsForm = open.startsWith("form");
        // The form opens once the web service answers: the stand-in's.
        std::unique_ptr<WebStub> stub;
        if (needsForm) {
            if (!WebStub::PhpAvailable()) QSKIP("PHP is missing: no stand-in web service");
            stub = std::make_unique<WebStub>();
            QVERIFY2(!stub->Url().empty(), stub->Error().c_str());
        }
        TempDir work;
        auto w = MakeWindow(work.path(), needsForm ? QStringList{"--web-host", QString::fromStdString(stub->Url())}
                                                   : NoWebService());
        QVERIFY(ShowAndSettle(*w));
        QVERIFY(Child<QPushButton>(*w, "btnStart")->isEnabled());

        QStringList acted;
        if (needsForm) {
            Child<QAction>(*w, "SendFeedback1")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(w->feedbackForm() && w->feedbackForm()->isVisible(), 10000);
            FeedbackForm* form = w->feedbackForm();
            Child<QLineEdit>(*form, "edName")->clear();
            if (open == "form") {
                acted = StartsThatActed(*w);
                // What held Start up is in front.
                QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(form));
            } else {
                QWidget* owner = nullptr;
                QString title;
                WithModal([&] { form->sendButton()->click(); },
                          [&](QDialog* box) {
                              owner = box->parentWidget();
                              title = box->windowTitle();
                              acted = StartsThatActed(*w);
                          });
                QCOMPARE(title, QString("Missing Information"));
                // The box is the form's: closed, it leaves the operator in the form.
                QCOMPARE(owner, static_cast<QWidget*>(form));
                QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(form));
                // Should the desktop hand the focus to the main window all the same, Enter there
                // asks nothing of it.
                acted << StartsThatActed(*w);
            }
            QCOMPARE(acted, QStringList());
            form->close();
        } else if (open == "help") {
            WithModal([&] { Child<QAction>(*w, "Help2")->trigger(); QTest::qWait(100); },
                      [&](QDialog*) { acted = StartsThatActed(*w); });
        } else {
            WithModal([&] { Child<QAction>(*w, "UpdateHistory1")->trigger(); QTest::qWait(100); },
                      [&](QDialog*) { acted = StartsThatActed(*w); });
        }
        QCOMPARE(acted, QStringList());
        QTRY_VERIFY(!QApplication::activeModalWidget());

        // Nothing open: Start acts.
        Child<QPushButton>(*w, "btnStart")->click();
        QVERIFY(Child<QTimer>(*w, "timerStart")->isActive());
        Child<QTimer>(*w, "timerStart")->stop();
    }

    // One unfinished update and "None of these": nothing chosen, and it shows (empty boxes, plain
    // letters, nothing highlighted); Enter then says to choose one and keeps the dialog; Space
    // chooses the line under the cursor (check mark, bold); the arrows move without choosing;
    // another line's check mark moves the choice, and so does a screen reader's toggle; Enter
    // takes it.
    void theChoiceIsChosenOrNotInPlainSight() {
        TempDir work;
        auto w = MakeWindow(work.path(), NoWebService());
        QVERIFY(ShowAndSettle(*w));
        const std::vector<std::string> choices = {
            "Hendle HQ2407135 \"FIELD-07\" at HDC 1.50, updating to HDC 1.58 C, started 2026-12-13 10:41, "
            "stopped after: firmware written (update-HQ2407135.record)",
            "None of these: update it as a new instrument"};
        QStringList seen;
        int result = -2;
        WithModal([&] { result = w->Choose("Which instrument is connected?", "Unfinished Updates", choices); },
                  [&](QDialog* dialog) {
                      auto* list = Child<QListWidget>(*dialog, "chooseList");
                      auto* note = Child<QLabel>(*dialog, "chooseNote");
                      QPushButton* ok = nullptr;
                      for (QPushButton* b : dialog->findChildren<QPushButton*>())
                          if (b->isDefault()) ok = b;
                      auto state = [&] {
                          QString s;
                          for (int row = 0; row < list->count(); ++row) {
                              QListWidgetItem* item = list->item(row);
                              s += QString("%1%2%3 ")
                                       .arg(item->checkState() == Qt::Checked ? "x" : "o")
                                       .arg(Bold(item) ? "B" : "-")
                                       .arg(item->isSelected() ? "S" : "-");
                          }
                          return s + (note->isVisible() ? "note" : "") + (ok && ok->isEnabled() ? " ok" : " off");
                      };
                      seen << state();
                      QTest::keyClick(list, Qt::Key_Return);
                      seen << state() + (dialog->isVisible() ? " open" : " closed");
                      QVERIFY(SaveShot(*dialog, "choose-none-chosen.png"));
                      list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
                      QTest::keyClick(list, Qt::Key_Space);
                      seen << state();
                      QVERIFY(SaveShot(*dialog, "choose-chosen.png"));
                      QTest::keyClick(list, Qt::Key_Down);
                      seen << state() + QString(" at %1").arg(list->currentRow());
                      QTest::keyClick(list, Qt::Key_Up);
                      QTest::keyClick(list, Qt::Key_Down);
                      seen << state() + QString(" at %1").arg(list->currentRow());
                      list->item(1)->setCheckState(Qt::Checked);
                      seen << state();
                      // A screen reader's toggle on the first line chooses it, and leaves no
                      // line highlighted.
                      QAccessibleInterface* line = QAccessible::queryAccessibleInterface(list)->child(0);
                      QVERIFY(line && line->actionInterface());
                      line->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                      seen << state();
                      QTest::keyClick(list, Qt::Key_Return);
                  });
        QCOMPARE(seen, (QStringList{"o-- o--  ok", "o-- o-- note ok open", "xB- o--  ok", "xB- o--  ok at 1",
                                    "xB- o--  ok at 1", "o-- xB-  ok", "xB- o--  ok"}));
        QCOMPARE(result, 0);
    }

    // A run's error box offers the log: "Show Log" opens the log's window, which holds the error.
    // A box that tells no fault (About) has no such button.
    void aFaultsBoxLeadsToTheLog() {
        TempDir work;
        auto w = MakeWindow(work.path(), NoWebService());
        QVERIFY(ShowAndSettle(*w));
        bool aboutHasIt = true;
        WithModal([&] { Child<QAction>(*w, "About1")->trigger(); },
                  [&](QDialog* box) { aboutHasIt = box->findChild<QPushButton*>("btnShowLog") != nullptr; });
        QVERIFY(!aboutHasIt);

        QString title;
        WithModal(
            [&] {
                Child<QPushButton>(*w, "btnStart")->click();
                QTRY_VERIFY(!Child<QTimer>(*w, "timerStart")->isActive() && !w->updater()->busy);
            },
            [&](QDialog* box) {
                title = box->windowTitle();
                QVERIFY(SaveShot(*box, "fault-box.png"));
                if (auto* showLog = box->findChild<QPushButton*>("btnShowLog")) showLog->click();
            });
        QCOMPARE(title, QString("Connection Error"));
        LogWindow* log = w->logWindow();
        QVERIFY(log && log->isVisible());
        QTRY_VERIFY(log->shownText().contains("ErrorOK Told User:") && log->shownText().contains(QString::fromStdString(kNowhere)));
        // The log's window holds nothing up: Start acts while it is open.
        Child<QPushButton>(*w, "btnStart")->click();
        QVERIFY(Child<QTimer>(*w, "timerStart")->isActive());
        Child<QTimer>(*w, "timerStart")->stop();
    }

    // The bar says which step of the update's table runs, and how many it has; nothing outside a
    // run.
    void theBarNamesTheStep() {
        QCOMPARE(StepOfText(5, 9), std::string("Step 5 of 9"));
        TempDir work;
        auto w = MakeWindow(work.path(), NoWebService());
        QVERIFY(ShowAndSettle(*w));
        auto* bar = Child<QProgressBar>(*w, "statusBar");
        QVERIFY(!bar->isTextVisible());
        const std::vector<UpdateStepRow>& steps = UpdateSteps();
        w->Busy(true);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            w->Stage(steps[i].name);
            QVERIFY(bar->isTextVisible());
            QCOMPARE(bar->text(), QString::fromStdString(StepOfText(int(i) + 1, int(steps.size()))));
        }
        w->Busy(false);
        QVERIFY(!bar->isTextVisible());
    }

    // Start and Close have mnemonics of their own among the window's (the menus' titles too), every
    // Help item has one, none twice; the port list's focus shows from the start.
    void keysAndFocus() {
        TempDir work;
        auto w = MakeWindow(work.path(), NoWebService());
        QVERIFY(ShowAndSettle(*w));
        QList<QKeySequence> windowKeys;
        for (const char* name : {"btnStart", "btnClose"}) {
            const QKeySequence key = QKeySequence::mnemonic(Child<QPushButton>(*w, name)->text());
            QVERIFY2(!key.isEmpty(), name);
            windowKeys << key;
        }
        // The port list's label leads to it.
        const QKeySequence portKey = QKeySequence::mnemonic(Child<QLabel>(*w, "commLabel")->text());
        QVERIFY(!portKey.isEmpty());
        windowKeys << portKey;
        auto* bar = w->findChild<QMenuBar*>();
        for (QAction* menu : bar->actions()) {
            windowKeys << QKeySequence::mnemonic(menu->text());
            if (menu->menu() && menu->text() == "&Help") {
                QList<QKeySequence> itemKeys;
                for (QAction* item : menu->menu()->actions()) {
                    if (item->isSeparator()) continue;
                    const QKeySequence key = QKeySequence::mnemonic(item->text());
                    QVERIFY2(!key.isEmpty() && !itemKeys.contains(key), qPrintable(item->text()));
                    itemKeys << key;
                }
            }
        }
        for (const QKeySequence& key : windowKeys) QCOMPARE(windowKeys.count(key), 1);

        auto* ports = Child<QComboBox>(*w, "cbCommPort");
        QCOMPARE(w->focusWidget(), static_cast<QWidget*>(ports));
        // From another control, the label's key brings the keys back to the list.
        Child<QPushButton>(*w, "btnClose")->setFocus(Qt::OtherFocusReason);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_P, Qt::AltModifier);
        QCOMPARE(w->focusWidget(), static_cast<QWidget*>(ports));
        QStyleOption option;
        option.initFrom(ports);
        QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
    }

    // Back in front after another window of the program closes, the window has the keys on a
    // control in sight, even when the one that had them went off meanwhile.
    void theFocusComesBackToAControlInSight() {
        TempDir work;
        auto w = MakeWindow(work.path(), NoWebService());
        QVERIFY(ShowAndSettle(*w));
        auto* close = Child<QPushButton>(*w, "btnClose");
        close->setFocus(Qt::OtherFocusReason);
        QDialog other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        close->setEnabled(false);
        other.close();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTRY_VERIFY(w->focusWidget() && w->focusWidget()->isVisible() && w->focusWidget()->isEnabled());
        QVERIFY(w->focusWidget() == Child<QWidget>(*w, "btnStart") ||
                w->focusWidget() == Child<QWidget>(*w, "cbCommPort"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DialogsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "DialogsTest.moc"

// A whole update of the simulated reader from the window, as an operator runs it: the warning at
// start-up, Start, a try to close the window half way (refused with "Don't Quit Now!" while the
// update goes on), the window handling its events throughout, and the reader on the new firmware
// with its settings. An update cut in its upload, and finished from the window with the button
// that says so. Settings the update archived, written back from File -> Restore Settings.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "app/InstrumentState.h"
#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "gui/HistoryDialog.h"
#include "gui/MainWindow.h"
#include "gui/WindowTexts.h"
#include "sim/State.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/SimBench.h"
#include "tests/support/WebStub.h"

namespace {

// What the controls looked like at one moment of the update.
struct Controls {
    bool start, close, update, ports, openFile, statusShown, hourglass;
    QString status;
};

Controls Look(MainWindow& w) {
    const QCursor* cursor = QApplication::overrideCursor();
    return {Child<QPushButton>(w, "btnStart")->isEnabled(),
            Child<QPushButton>(w, "btnClose")->isEnabled(),
            w.findChild<QAction*>("UpdateFirmware1")->isEnabled(),
            Child<QComboBox>(w, "cbCommPort")->isEnabled(),
            w.findChild<QAction*>("OpenFirmwareFile1")->isEnabled(),
            Child<QLabel>(w, "statusText")->isVisible(),
            cursor && cursor->shape() == Qt::WaitCursor,
            Child<QLabel>(w, "statusText")->text()};
}

// The operator chose settings to write back: they are written inside the restore timer's handler.
void RunRestore(MainWindow& w) {
    auto* timer = Child<QTimer>(w, "timerRestore");
    QVERIFY(timer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive() && !w.updater()->busy, 240000);
}

// Saves a picture of the window when HENDLE_SHOTS names a folder.
void Shot(QWidget& w, const char* name) {
    QVERIFY(SaveShot(w, name));
}

WindowSetup SetupFor(const SimBench& bench, QStringList extra) {
    WindowSetup setup;
    setup.arguments = extra;
    setup.arguments << "--port" << QString::fromStdString(bench.Port()) << "--work-folder"
                    << QString::fromStdString(bench.Work()) << NoWebService();
    setup.listPorts = [](bool) { return std::vector<CommPortInfo>{}; };
    return setup;
}

}  // namespace

class UpdateTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

private slots:
    void init() { TestHome::ClearPreferences(); }

    void aWholeUpdateFromTheWindow() {
        SimBench bench("HQ", "1.50", SimBench::Line::Pty);
        // At the line rates a real cable has, so the window's responsiveness is what an
        // operator would see.
        sim::SimOptions options = bench.Options();
        options.baudEmulation = true;
        bench.Start(options);
        QVERIFY(bench.Running());
        const sim::InstrumentState before = bench.State();
        QCOMPARE(QString::fromStdString(before.identity), QString("HQ 1.50"));

        BoxAnswerer answerer;
        MainWindow w(SetupFor(bench, {}));
        w.show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        auto* bar = Child<QProgressBar>(w, "statusBar");
        auto* status = Child<QLabel>(w, "statusText");

        // Half way through, the operator looks at the window and tries to close it.
        std::vector<Controls> seen;
        bool closeTried = false;
        bool stillOpen = false;
        QTimer watcher;
        watcher.setInterval(20);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!w.updater() || !w.updater()->busy) return;
            seen.push_back(Look(w));
            if (!closeTried && bar->value() >= 30) {
                closeTried = true;
                // Esc does nothing (Close is off); the title bar's close and Exit are refused.
                QTest::keyClick(&w, Qt::Key_Escape);
                w.close();
                w.findChild<QAction*>("Exit1")->trigger();
                stillOpen = w.isVisible();
            }
        });
        watcher.start();
        // Every value the bar takes, from Start to the end: it only moves forward.
        std::vector<int> bars;
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { bars.push_back(value); });

        Child<QPushButton>(w, "btnStart")->click();
        RunUpdate(w);
        watcher.stop();
        QVERIFY(bars.size() > 20);
        for (std::size_t i = 1; i < bars.size(); ++i)
            QVERIFY2(bars[i] >= bars[i - 1],
                     qPrintable(QString("the bar went from %1 to %2").arg(bars[i - 1]).arg(bars[i])));
        QCOMPARE(bars.back(), 100);

        // The refused close: one box for the two tries, and the update went on to the end.
        QVERIFY(closeTried);
        QVERIFY(stillOpen);
        QVERIFY(w.isVisible());
        const BoxAnswerer::Box* dontQuit = answerer.Find("Don't Quit Now!");
        QVERIFY(dontQuit);
        QCOMPARE(dontQuit->text,
                 QString::fromStdString(DontQuitText("Hendle Firmware Updater", "Hendle")));
        QCOMPARE(answerer.Titles(), (QStringList{"Data Erase Warning", "Don't Quit Now!"}));

        // While it ran: nothing to start, close or change, the step shown, the hourglass up.
        QVERIFY(!seen.empty());
        for (const Controls& c : seen) {
            QVERIFY(!c.start && !c.close && !c.update && !c.ports && !c.openFile);
            QVERIFY(c.statusShown);
            QVERIFY(c.hourglass);
        }
        bool uploadSeen = false;
        for (const Controls& c : seen) uploadSeen |= c.status == "Uploading new firmware code...";
        QVERIFY(uploadSeen);

        // Done: the bar full, the time taken, Start still the default button.
        QCOMPARE(bar->value(), 100);
        QVERIFY(status->isVisible());
        QVERIFY(QRegularExpression("^Successfully updated firmware in [0-9]+ seconds\\.\n"
                                   "Your Hendle went from 1\\.50 to 1\\.58, and its settings were restored\\.$")
                    .match(status->text())
                    .hasMatch());
        QCOMPARE(Child<QLabel>(w, "lblConnect")->text(), QString("You may disconnect your Hendle now."));
        QVERIFY(StartIsTheDefault(w));
        QVERIFY(Child<QComboBox>(w, "cbCommPort")->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // The reader runs the new firmware and kept its settings.
        const sim::InstrumentState after = bench.State();
        QCOMPARE(QString::fromStdString(after.identity), QString("HQ 1.58"));
        QVERIFY(after.codeGood);
        QVERIFY(after.settings == before.settings);

        // How long the window went at most without handling its events.
        qInfo("longest time without handling window events: %lld ms", static_cast<long long>(w.longestEventGapMs()));
        QVERIFY(w.longestEventGapMs() < 1000);

        // Idle again: closing is allowed.
        QVERIFY(w.close());
    }

    // The power goes half way through the upload. The failure is told, and once its box is closed
    // Start reads "Finish Update", is still the default button, and the status line says the way
    // on; Enter after a power-up finishes that update (the operator says the instrument in its
    // loader is this one), and the window is back to Start with the reader on the new firmware and
    // its settings. Start stays the default: Enter once more starts another update.
    void anUpdateCutInItsUploadIsFinishedFromTheWindow() {
        SimBench bench("HQ", "1.50");
        sim::FaultOptions cut;
        cut.cutAtWrite = 150;
        bench.Start(cut);
        const sim::InstrumentState before = bench.State();

        BoxAnswerer answerer;
        MainWindow w(SetupFor(bench, {}));
        w.show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        auto* start = Child<QPushButton>(w, "btnStart");
        auto* status = Child<QLabel>(w, "statusText");
        QCOMPARE(start->text(), QString(kStartCaption));

        // Pressed with the mouse, as an operator does.
        QTest::mouseClick(start, Qt::LeftButton);
        RunUpdate(w);
        QVERIFY(bench.Snapshot().cut);
        qInfo("boxes of the cut update: %s", qPrintable(answerer.Titles().join(", ")));
        QVERIFY(answerer.boxes.size() >= 2);  // the warning, then the failure
        const WaitingUpdate waiting = w.updater()->UnfinishedUpdateOn(bench.Port());
        QVERIFY(waiting.waiting);
        QCOMPARE(waiting.state, InstrumentState::InLoader);
        QCOMPARE(start->text(), QString(kFinishUpdateCaption));
        QVERIFY(StartIsTheDefault(w));
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), QString::fromStdString(waiting.statusText));
        QCOMPARE(status->text(), QString::fromStdString(StatusLineText(InstrumentState::InLoader)));
        Shot(w, "after-cut.png");

        // Power back, and Finish Update. The instrument in its loader cannot say whose it is: the
        // operator picks the one update offered. Meanwhile nothing waits to be finished.
        bench.PowerCycle();
        std::vector<QString> captionsWhileRunning;
        bool picked = false;
        QTimer chooser;
        chooser.setInterval(20);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != "chooseDialog" || picked) return;
            picked = true;
            captionsWhileRunning.push_back(start->text());
            QVERIFY(!start->isEnabled());
            Child<QListWidget>(*dialog, "chooseList")->item(0)->setCheckState(Qt::Checked);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        chooser.start();
        const std::size_t boxesBefore = answerer.boxes.size();
        PressEnter(w);
        RunUpdate(w);
        chooser.stop();
        QVERIFY(picked);
        QCOMPARE(captionsWhileRunning, std::vector<QString>{QString(kStartCaption)});
        QCOMPARE(answerer.boxes.size(), boxesBefore);

        QVERIFY(!w.updater()->UnfinishedUpdateOn(bench.Port()).waiting);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(StartIsTheDefault(w));
        QVERIFY(status->isVisible());
        // The update's own word on its success stays: the window has nothing to add.
        QVERIFY2(QRegularExpression("^Successfully updated firmware in [0-9]+ seconds\\.")
                     .match(status->text())
                     .hasMatch(),
                 qPrintable(status->text()));
        Shot(w, "after-success.png");
        const sim::InstrumentState after = bench.State();
        QCOMPARE(QString::fromStdString(after.identity), QString("HQ 1.58"));
        QVERIFY(after.codeGood);
        QVERIFY(after.settings == before.settings);

        // One Enter too many after the success: the window does not close, and the reader it has
        // just updated is asked about before it is loaded again, with Cancel the default. Enter at
        // that question leaves the reader exactly as it was, its measurements included.
        const sim::InstrumentState updated = bench.State();
        bool cancelWasDefault = false;
        answerer.onBox = [&](const BoxAnswerer::Box& b) {
            if (b.title != "Update Again?") return;
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            cancelWasDefault = box && box->defaultButton() == box->button(QMessageBox::Cancel) &&
                               box->escapeButton() == box->button(QMessageBox::Cancel);
        };
        answerer.answers = {false};
        const int erasesBefore = bench.Snapshot().erases;
        PressEnter(w);
        RunUpdate(w);
        QVERIFY(w.isVisible());
        QCOMPARE(answerer.Titles().mid(static_cast<int>(boxesBefore)), QStringList{"Update Again?"});
        QVERIFY(cancelWasDefault);
        QVERIFY(answerer.boxes.back().text.contains("erase"));
        QCOMPARE(bench.Snapshot().erases, erasesBefore);
        QCOMPARE(QString::fromStdString(sim::StateText(bench.State())), QString::fromStdString(sim::StateText(updated)));
        QVERIFY(StartIsTheDefault(w));
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), QString("Cancelled. Nothing was changed on your Hendle."));

        // Enter again after that Cancel: asked again, never loaded without the question.
        answerer.answers = {false};
        PressEnter(w);
        RunUpdate(w);
        QCOMPARE(answerer.Titles().mid(static_cast<int>(boxesBefore)), (QStringList{"Update Again?", "Update Again?"}));
        QCOMPARE(bench.Snapshot().erases, erasesBefore);
        QCOMPARE(QString::fromStdString(sim::StateText(bench.State())), QString::fromStdString(sim::StateText(updated)));
    }

    // Factory use: a new serial number typed in the window reaches the reader, and the box is
    // put away after the update.
    void aReplacementSerialNumberFromTheWindow() {
        SimBench bench("HQ", "1.50");
        bench.Start();
        QVERIFY(bench.Running());
        const sim::InstrumentState before = bench.State();

        BoxAnswerer answerer;
        WindowSetup setup = SetupFor(bench, {"-factory"});
        std::vector<int> sounds;
        setup.sound = [&](int kind) { sounds.push_back(kind); };
        MainWindow w(setup);
        w.show();
        w.findChild<QAction*>("PromptforSerialNumber1")->trigger();
        w.findChild<QAction*>("DontEraseData1")->trigger();
        auto* serial = Child<QLineEdit>(w, "newSNstr");
        serial->setText("GUI-0042");
        Child<QPushButton>(w, "btnStart")->click();
        RunUpdate(w);

        QVERIFY2(answerer.boxes.empty(), qPrintable(answerer.Titles().join(", ")));
        // No box, but the finished update is heard: the information ("asterisk") sound.
        QCOMPARE(sounds, std::vector<int>{kTellInformation});
        const sim::InstrumentState after = bench.State();
        QCOMPARE(QString::fromStdString(after.identity), QString("HQ 1.58"));
        QCOMPARE(QString::fromStdString(after.settings.value("serial_number", std::string())), QString("GUI-0042"));
        // Don't Erase Data kept the measurements.
        QCOMPARE(after.dataRecords.size(), before.dataRecords.size());
        QVERIFY(!w.replaceSerial());
        QVERIFY(!w.findChild<QAction*>("PromptforSerialNumber1")->isChecked());
        QVERIFY(!serial->isVisible());
        QVERIFY(serial->text().isEmpty());
        QVERIFY(!Child<QLabel>(w, "newSN")->isVisible());
    }

    // A reader that runs newer firmware than this updater's: the question names both versions,
    // and its box has Cancel as the default button, so Enter alone loads nothing older.
    void aDowngradeIsAskedWithCancelAsTheDefault() {
        SimBench bench("HQ", "1.60");
        bench.Start();
        BoxAnswerer answerer;
        answerer.answers = {false};
        bool cancelWasDefault = false;
        answerer.onBox = [&](const BoxAnswerer::Box& b) {
            if (b.title != "Newer Firmware") return;
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            cancelWasDefault = box && box->defaultButton() == box->button(QMessageBox::Cancel) &&
                               box->escapeButton() == box->button(QMessageBox::Cancel);
        };
        MainWindow w(SetupFor(bench, {}));
        w.show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        Child<QPushButton>(w, "btnStart")->click();
        RunUpdate(w);

        const BoxAnswerer::Box* asked = answerer.Find("Newer Firmware");
        QVERIFY(asked);
        QCOMPARE(asked->text, QString("The firmware in your Hendle\nis newer than the version in this updater.\n\n"
                                      "Are you sure you want to load older firmware.\n\n"
                                      "Your Hendle runs 1.60; this updater loads 1.58."));
        QVERIFY(cancelWasDefault);
        // Cancel: the reader keeps what it runs.
        QCOMPARE(bench.Snapshot().erases, 0);
        QCOMPARE(QString::fromStdString(bench.State().identity), QString("HQ 1.60"));
        QVERIFY(StartIsTheDefault(w));
    }

    // Start pressed while the version check waits for a slow web service (one that answers after
    // a minute): the check is abandoned without a word and the update begins at once, both for the
    // check at start-up and for the one asked for from the menu, which tells every failure.
    void startDuringASlowVersionCheckBeginsAtOnce() {
        WebStub stub;
        QVERIFY2(!stub.Url().empty(), stub.Error().c_str());
        SimBench bench("HQ", "1.50");
        bench.Start();
        BoxAnswerer answerer;
        WindowSetup setup = SetupFor(bench, {});
        // The version document's path lands in the query of the stand-in's slow reply.
        setup.arguments << "--web-host" << QString::fromStdString(stub.Url() + "/test/slow?seconds=60&document=");
        MainWindow w(setup);
        auto* start = Child<QPushButton>(w, "btnStart");

        // The operator presses Start as soon as the window asks the service, and the time until the
        // update is under way is taken.
        bool pressed = false;
        qint64 begunAfterMs = -1;
        QElapsedTimer sincePressed;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            if (!pressed && w.webRequestUnderWay()) {
                pressed = true;
                sincePressed.start();
                start->click();
            }
            if (pressed && begunAfterMs < 0 && w.updater() && w.updater()->busy) begunAfterMs = sincePressed.elapsed();
        });
        operatorHand.start();

        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(pressed, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(begunAfterMs >= 0 && !w.updater()->busy, 30000);
        qInfo("the update began %lld ms after Start", static_cast<long long>(begunAfterMs));
        QVERIFY(begunAfterMs < 5000);
        QVERIFY(!w.webRequestUnderWay());
        QCOMPARE(QString::fromStdString(bench.State().identity), QString("HQ 1.58"));
        QTRY_VERIFY(!Child<QTimer>(w, "timerStart")->isActive());

        // The operator's own check from the menu, and Start again while it waits.
        pressed = false;
        begunAfterMs = -1;
        w.findChild<QAction*>("CheckforUpdates1")->trigger();
        QVERIFY(pressed);
        QTRY_VERIFY_WITH_TIMEOUT(begunAfterMs >= 0 && !w.updater()->busy, 30000);
        QVERIFY(begunAfterMs < 5000);
        QTRY_VERIFY(!Child<QTimer>(w, "timerStart")->isActive());
        operatorHand.stop();

        // Nothing was said about the abandoned checks: the start-up warning is the only box besides
        // the question before the reader just updated is loaded again (answered Yes).
        QTest::qWait(300);
        QCOMPARE(answerer.Titles(), (QStringList{"Data Erase Warning", "Update Again?"}));
        QFile log(QString::fromStdString(w.updater()->errorsPath));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).count("abandoned by the window"), 2);
        QVERIFY(StartIsTheDefault(w));
    }

    // After an update the reader's settings are changed by hand; File -> Restore Settings offers
    // the settings the update archived. Cancel at the updater's question writes nothing; OK
    // writes them back, and the reader holds its settings as they were before the change.
    void archivedSettingsAreWrittenBackFromTheWindow() {
        SimBench bench("HQ", "1.50");
        bench.Start();
        BoxAnswerer answerer;
        MainWindow w(SetupFor(bench, {}));
        w.show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        Child<QPushButton>(w, "btnStart")->click();
        RunUpdate(w);
        QCOMPARE(w.updater()->LastResult().state, InstrumentState::Updated);
        const nlohmann::json kept = bench.State().settings;

        nlohmann::json& live = bench.Virtual()->Instrument().state().settings;
        live["name"] = "CHANGED";
        live["contrast"] = 3;
        const nlohmann::json changed = bench.State().settings;
        QVERIFY(changed != kept);

        // While the updater asks, nothing else can be started, chosen or closed.
        std::vector<Controls> asking;
        bool historyOff = true;
        answerer.onBox = [&](const BoxAnswerer::Box& b) {
            if (!b.text.startsWith("Write the settings archived on")) return;
            asking.push_back(Look(w));
            historyOff = historyOff && !w.findChild<QAction*>("UpdateHistory1")->isEnabled() &&
                         !w.findChild<QAction*>("RestoreSettings1")->isEnabled();
        };
        auto restoreFromMenu = [&] {
            w.findChild<QAction*>("RestoreSettings1")->trigger();
            HistoryDialog* dialog = w.historyDialog();
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString(kRestoreSettingsCaption));
            QVERIFY(Child<QCheckBox>(*dialog, "cbOnlyPort")->isChecked());
            QVERIFY(dialog->chosenEntryId() != 0);
            auto* restore = Child<QPushButton>(*dialog, "btnRestore");
            QVERIFY(restore->isEnabled());
            Shot(*dialog, "restore-settings.png");
            restore->click();
            QTRY_VERIFY(w.historyDialog() == nullptr);
            RunRestore(w);
        };

        const std::size_t before = answerer.boxes.size();
        answerer.answers = {false};
        restoreFromMenu();
        QCOMPARE(answerer.boxes.size(), before + 2);
        QCOMPARE(answerer.boxes[before].title, QString(kRestoreSettingsCaption));
        QCOMPARE(answerer.boxes[before + 1].text, QString::fromStdString(RestoreCancelledText("Hendle")));
        QVERIFY(bench.State().settings == changed);

        answerer.answers = {true};
        restoreFromMenu();
        QCOMPARE(answerer.boxes.size(), before + 3);
        QVERIFY(bench.State().settings == kept);
        QCOMPARE(Child<QLabel>(w, "statusText")->text(), QString::fromStdString(w.updater()->LastResult().successText));
        QVERIFY(Child<QLabel>(w, "statusText")->text().contains("were written back to your Hendle"));

        QCOMPARE(asking.size(), std::size_t{2});
        for (const Controls& c : asking) QVERIFY(!c.start && !c.close && !c.update && !c.ports && !c.openFile);
        QVERIFY(historyOff);
        QVERIFY(StartIsTheDefault(w));
        QVERIFY(w.findChild<QAction*>("RestoreSettings1")->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
};

QTEST_MAIN(UpdateTest)
#include "UpdateTest.moc"

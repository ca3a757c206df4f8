// A whole update of the simulated reader from the window, as an operator runs it: the warning at
// start-up, Start, a try to close the window half way (refused with "Don't Quit Now!" while the
// update goes on), the window handling its events throughout, and the reader on the new firmware
// with its settings.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "gui/MainWindow.h"
#include "sim/State.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/SimBench.h"

namespace {

template <typename T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) qFatal("no %s", name);
    return c;
}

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

// Start was pressed: the update runs inside the Start timer's handler, so it has ended once the
// timer is no longer pending.
void RunUpdate(MainWindow& w) {
    auto* timer = Child<QTimer>(w, "timerStart");
    QVERIFY(timer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive() && !w.updater()->busy, 240000);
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

        Child<QPushButton>(w, "btnStart")->click();
        RunUpdate(w);
        watcher.stop();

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

        // Done: the bar full, the time taken, Close the default button.
        QCOMPARE(bar->value(), 100);
        QVERIFY(status->isVisible());
        QVERIFY(QRegularExpression("^Successfully updated firmware in [0-9]+ seconds\\.$")
                    .match(status->text())
                    .hasMatch());
        QCOMPARE(Child<QLabel>(w, "lblConnect")->text(), QString("You may disconnect your Hendle now."));
        auto* start = Child<QPushButton>(w, "btnStart");
        auto* close = Child<QPushButton>(w, "btnClose");
        QVERIFY(start->isEnabled() && !start->isDefault());
        QVERIFY(close->isEnabled() && close->isDefault());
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
};

QTEST_MAIN(UpdateTest)
#include "UpdateTest.moc"

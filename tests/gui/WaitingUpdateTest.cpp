// The window while an update waits to be finished, everything it says taken from the core's plan
// of the next run: a reader cut in its upload whose port goes and comes back (the window chooses
// it again, Start reads "Finish Update" and Enter finishes the update), the question before
// quitting while an update waits and never otherwise, and a window started with an unfinished
// update in its working folder and the instrument not connected.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "app/InstrumentState.h"
#include "app/NextRun.h"
#include "app/UpdateRecord.h"
#include "app/Updater.h"
#include "core/InstrumentTypes.h"
#include "core/Text.h"
#include "gui/MainWindow.h"
#include "gui/WindowTexts.h"
#include "gui/NextRunView.h"
#include "platform/PathNames.h"
#include "sim/State.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateChanges.h"

namespace {

// The computer's ports as the test has them, and the window's watch of them.
struct Computer {
    std::vector<CommPortInfo> ports;
    std::function<void()> portsChanged;

    // Ports came or went, as the system's watch reports it.
    void Now(std::vector<CommPortInfo> now) {
        ports = std::move(now);
        if (portsChanged) portsChanged();
    }
};

WindowSetup SetupOn(Computer* computer, const std::string& work, const QStringList& extra = {}) {
    WindowSetup setup;
    setup.arguments = extra;
    setup.arguments << "--work-folder" << QString::fromStdString(work) << NoWebService();
    setup.listPorts = [computer](bool) { return computer->ports; };
    setup.watchPorts = [computer](std::function<void()> changed) { computer->portsChanged = std::move(changed); };
    return setup;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The window's way on for a plan that no run has just told.
QString PlanLine(const NextRunPlan& plan) { return Q(PlanStatusLine(plan)); }

// Answers the window's picker of unfinished updates with its first row, as an operator who knows
// the reader in its loader is the one whose update was cut.
class PickFirstUpdate {
public:
    PickFirstUpdate() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != "chooseDialog" || dialog->property("picked").toBool()) return;
            dialog->setProperty("picked", true);
            ++picks;
            Child<QListWidget>(*dialog, "chooseList")->item(0)->setCheckState(Qt::Checked);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        timer_.start();
    }
    int picks = 0;

private:
    QTimer timer_;
};

// Records what the quit question looked like: Cancel is its default and its escape.
struct QuitLook {
    int asked = 0;
    bool cancelIsDefault = true;
};

void WatchQuitQuestions(BoxAnswerer& answerer, QuitLook* look) {
    answerer.onBox = [look](const BoxAnswerer::Box& b) {
        if (b.title != kQuitUnfinishedCaption) return;
        ++look->asked;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        look->cancelIsDefault = look->cancelIsDefault && box &&
                                box->defaultButton() == box->button(QMessageBox::Cancel) &&
                                box->escapeButton() == box->button(QMessageBox::Cancel);
    };
}

int Count(const BoxAnswerer& answerer, const QString& title) {
    int n = 0;
    for (const BoxAnswerer::Box& b : answerer.boxes) n += b.title == title;
    return n;
}

// A reader's update left at "erased" (it waits in its loader) in folder, last run on port.
UpdateRecord ErasedUpdate(const std::string& port, const std::string& name = "FIELD-07") {
    UpdateRecord record;
    record.stage = UpdateStage::Erased;
    record.typeIndex = kTypeHendle;
    record.family = "HQ";
    record.serialNumber = "HQ2407135";
    record.name = name;
    record.versionBefore = 150;
    record.imageName = "HDC 1.58 C";
    record.imageType = kTypeHendle;
    record.imageVersion = 158;
    record.settingsFile = "Hendle.settings.txt";
    record.settingsSaved = true;
    record.started = 1765000000;
    record.port = port;
    return record;
}

const std::string kNowhere = "/nonexistent/hendle-bench";
const QString kInLoaderLine = "No working firmware yet: press Finish Update to finish the update.";

}  // namespace

class WaitingUpdateTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

private slots:
    void init() { TestHome::ClearPreferences(); }

    // The power goes half way through the upload, and the reader's USB port with it. The window
    // says what the next run does, from its plan: with the port there, press Finish Update; with
    // the port gone, Start is off and the status line names the reader and says to connect it.
    // Quitting asks. The reader comes back on the same port: the window chooses it (no port was
    // chosen), but whose reader is there now is not known, so Start reads "Start" and the status
    // line says the update ran on this port; Enter starts a run, which finds the loader and asks
    // whose update it is (the operator picks it), and the reader is then what an update without a
    // cut makes of the same reader.
    void aCutUpdateWhosePortGoesAndComesBackIsFinishedWithEnter() {
        SimBench bench("HQ", "1.50");
        sim::FaultOptions cut;
        cut.cutAtWrite = 150;
        bench.Start(cut);
        const sim::InstrumentState before = bench.State();
        const CommPortInfo reader = FakePort(bench.Port(), "USB Serial (reader)");
        const CommPortInfo other = FakePort(kNowhere + "/ttyS0", "Communications Port (ttyS0)");

        BoxAnswerer answerer;
        QuitLook quit;
        WatchQuitQuestions(answerer, &quit);
        Computer computer;
        computer.ports = {reader, other};
        MainWindow w(SetupOn(&computer, bench.Work()));
        w.show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        auto* start = Child<QPushButton>(w, "btnStart");
        auto* status = Child<QLabel>(w, "statusText");
        QCOMPARE(w.portName(), bench.Port());

        start->setFocus();
        QTest::mouseClick(start, Qt::LeftButton);
        RunUpdate(w);
        QVERIFY(bench.Snapshot().cut);
        const UpdateResult& cutResult = w.updater()->LastResult();
        QVERIFY(cutResult.next.UpdateWaits());
        QCOMPARE(cutResult.state, InstrumentState::InLoader);
        // The run's own words stay: its way on, which names the button that is there.
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), Q(cutResult.statusLine));
        QCOMPARE(status->text(), kInLoaderLine);
        QCOMPARE(start->text(), QString(kFinishUpdateCaption));
        QVERIFY(StartIsTheDefault(w));

        // The reader's port goes (its adapter had its power from it).
        computer.Now({other});
        QVERIFY(w.portName().empty());
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(!start->isEnabled());
        const NextRunPlan away = w.updater()->WaitingUpdatePlan();
        QCOMPARE(away.start, NextStart::NotHere);
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), Q(WayOnStatusLine(UpdateOutcome::NotConnected, away, WindowFrontEnd())));
        QVERIFY2(status->text().startsWith("The update of Hendle ") &&
                     status->text().endsWith("is not finished: connect it and press Start."),
                 qPrintable(status->text()));
        // Enter presses nothing now, and the window is not closed by it.
        const std::size_t boxesAway = answerer.boxes.size();
        PressEnter(w);
        QVERIFY(!Child<QTimer>(w, "timerStart")->isActive());
        QVERIFY(w.isVisible());
        QCOMPARE(answerer.boxes.size(), boxesAway);

        // Quitting now asks, Cancel first: Ctrl+Q, File > Exit, the window's close.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        answerer.answers = {false, false, false};
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(quit.asked, 1);
        w.findChild<QAction*>("Exit1")->trigger();
        QTRY_COMPARE(quit.asked, 2);
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QCOMPARE(quit.asked, 3);
        QVERIFY(quit.cancelIsDefault);
        const BoxAnswerer::Box* asked = answerer.Find(kQuitUnfinishedCaption);
        QVERIFY(asked);
        QCOMPARE(asked->text, Q(QuitUnfinishedQuestion(away, "Hendle", "")));
        QVERIFY2(asked->text.contains(Q(away.instrument)) && asked->text.endsWith("\n\nQuit anyway?"),
                 qPrintable(asked->text));
        QVERIFY(!answerer.Seen("Don't Quit Now!"));

        // The reader is powered again, and its port is back: chosen, Start (the reader there is
        // not known yet), the update that ran there named, Enter.
        bench.PowerCycle();
        computer.Now({other, reader});
        QCOMPARE(w.portName(), bench.Port());
        QCOMPARE(Child<QComboBox>(w, "cbCommPort")->currentIndex(), 1);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(StartIsTheDefault(w));
        QCOMPARE(status->text(), Q(RanOnThisPortLine(w.updater()->ViewOfPort(bench.Port()).ranHere)));
        QVERIFY2(status->text().contains("last ran on this port"), qPrintable(status->text()));

        PickFirstUpdate picker;
        const std::size_t boxesBefore = answerer.boxes.size();
        PressEnter(w);
        RunUpdate(w);
        QCOMPARE(picker.picks, 1);
        QCOMPARE(answerer.boxes.size(), boxesBefore);
        QVERIFY(w.updater()->LastResult().Succeeded());
        QVERIFY(w.updater()->LastResult().finishedInterrupted);
        QVERIFY(!w.updater()->WaitingUpdatePlan().UpdateWaits());
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(StartIsTheDefault(w));
        QVERIFY2(status->text().startsWith("Successfully updated firmware in "), qPrintable(status->text()));
        const sim::InstrumentState after = bench.State();

        // Nothing waits: the window closes without a question.
        const int askedBefore = quit.asked;
        QVERIFY(w.close());
        QCOMPARE(quit.asked, askedBefore);

        // The same reader updated without a cut.
        SimBench plain("HQ", "1.50");
        plain.Start();
        QCOMPARE(plain.State().settings, before.settings);
        Computer second;
        second.ports = {FakePort(plain.Port(), "USB Serial (reader)")};
        const int warnings = Count(answerer, "Data Erase Warning");
        MainWindow reference(SetupOn(&second, plain.Work()));
        reference.show();
        QTRY_COMPARE(Count(answerer, "Data Erase Warning"), warnings + 1);
        Child<QPushButton>(reference, "btnStart")->click();
        RunUpdate(reference);
        QVERIFY(reference.updater()->LastResult().Succeeded());
        const sim::InstrumentState updated = plain.State();

        QCOMPARE(Q(after.identity), QString("HQ 1.58"));
        QVERIFY(after.codeGood);
        QCOMPARE(after.settings, updatechanges::SettingsAfterUpdate("HQ", before.settings, after.settings));
        // Its whole state, the flash to the byte, is an updated reader's; the clocks were both set
        // to the computer's and are read a moment apart.
        nlohmann::json afterDoc = sim::StateToJson(after);
        nlohmann::json updatedDoc = sim::StateToJson(updated);
        QVERIFY(std::llabs(afterDoc["clock"].get<int64_t>() - updatedDoc["clock"].get<int64_t>()) <= 5);
        for (nlohmann::json* doc : {&afterDoc, &updatedDoc}) {
            doc->erase("clock");
            doc->erase("clock_saved_at");
        }
        QVERIFY2(afterDoc == updatedDoc, afterDoc.dump().substr(0, 400).c_str());
    }

    // The question before quitting comes while an update waits to be finished, and only then: not
    // for an empty working folder, not for an update that changed nothing yet, and not while an
    // update runs (the "Don't Quit Now!" guard answers then, tested with a whole update). It names
    // the instrument as shown text, what the update left it as and how it is finished; Cancel
    // keeps the window, OK closes it.
    void theQuitQuestionComesOnlyWhileAnUpdateWaits() {
        Computer computer;
        const CommPortInfo cable = FakePort(kNowhere + "/ttyUSB1", "Cable 1");
        computer.ports = {cable};

        // Nothing in the folder.
        {
            BoxAnswerer answerer;
            TempDir work;
            MainWindow w(SetupOn(&computer, work.path(), {"-rep"}));
            w.show();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
            QTRY_VERIFY(!w.isVisible());
            QVERIFY2(answerer.boxes.empty(), qPrintable(answerer.Titles().join(", ")));
        }
        // An update that saved the settings and changed nothing: nothing waits to be finished.
        {
            BoxAnswerer answerer;
            TempDir work;
            UpdateRecord record = ErasedUpdate(cable.name);
            record.stage = UpdateStage::SettingsSaved;
            QCOMPARE(WriteUpdateRecord(UpdateRecordPath(work.path(), "Hendle"), record), 1);
            MainWindow w(SetupOn(&computer, work.path(), {"-rep"}));
            w.show();
            QCOMPARE(Child<QPushButton>(w, "btnStart")->text(), QString(kStartCaption));
            w.findChild<QAction*>("Exit1")->trigger();
            QTRY_VERIFY(!w.isVisible());
            QVERIFY2(answerer.boxes.empty(), qPrintable(answerer.Titles().join(", ")));
        }
        // A reader left in its loader, its name holding an escape sequence: every way of quitting
        // asks, Cancel keeps the window, OK closes it.
        {
            BoxAnswerer answerer;
            QuitLook quit;
            WatchQuitQuestions(answerer, &quit);
            TempDir work;
            QCOMPARE(WriteUpdateRecord(UpdateRecordPath(work.path(), "Hendle"),
                                       ErasedUpdate(cable.name, "FIELD\x1b[2J-07")),
                     1);
            const std::string settings = JoinPath(work.path(), "Hendle.settings.txt");
            QFile file(Q(settings));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[settings]\r\n");
            file.close();
            MainWindow w(SetupOn(&computer, work.path(), {"-rep"}));
            w.show();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            // Whose reader is on the port is not known to a window just started: Start, and the
            // run decides; quitting still asks, as an update waits.
            QCOMPARE(Child<QPushButton>(w, "btnStart")->text(), QString(kStartCaption));
            answerer.answers = {false, false, false, false};
            QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
            QTRY_COMPARE(quit.asked, 1);
            w.findChild<QAction*>("Exit1")->trigger();
            QTRY_COMPARE(quit.asked, 2);
            QTest::keyClick(&w, Qt::Key_Escape);
            QVERIFY(!w.close());
            QVERIFY(w.isVisible());
            QCOMPARE(quit.asked, 4);
            QVERIFY(quit.cancelIsDefault);
            const QString expected =
                "The update of Hendle HQ2407135 (\"FIELD\\x1B[2J-07\") is not finished.\n\n"
                "Your Hendle has no working firmware now. Keep it connected and powered, and press Finish "
                "Update to finish the update. Its settings are saved in " +
                Q(settings) + ".\n\nQuit anyway?";
            QCOMPARE(answerer.Find(kQuitUnfinishedCaption)->text, expected);
            QVERIFY(!answerer.Find(kQuitUnfinishedCaption)->text.contains(QChar(0x1b)));
            answerer.answers = {true};
            QVERIFY(w.close());
            QVERIFY(!w.isVisible());
            QCOMPARE(quit.asked, 5);
            QVERIFY(!w.updater()->keepGoing);
            // The record stays for the next start.
            QVERIFY(w.updater()->WaitingUpdatePlan().UpdateWaits());
        }
    }

    // A window started while a reader's update waits in the working folder and the reader is not
    // connected: the status line and a notice (after the data-erase warning) name the reader and
    // say that connecting it and pressing Finish Update finishes it; Start is for the port shown.
    // The reader's port comes: it is chosen, Start reads "Finish Update". The operator picks
    // another port: the reader's port, gone and back, is no longer chosen for them.
    void aWindowStartedWithAnUnfinishedUpdateAndNoInstrumentSaysSo() {
        TempDir work;
        const CommPortInfo cable0 = FakePort(kNowhere + "/ttyUSB0", "Cable 0");
        const CommPortInfo cable1 = FakePort(kNowhere + "/ttyUSB1", "Cable 1");
        QCOMPARE(WriteUpdateRecord(UpdateRecordPath(work.path(), "Hendle"), ErasedUpdate(cable1.name)), 1);
        const QString notice =
            "The update of Hendle HQ2407135 (\"FIELD-07\") is not finished. Connect that Hendle, keep it powered, and "
            "press Start to finish it.";
        const QString line = "The update of Hendle HQ2407135 (\"FIELD-07\") is not finished: connect it and press Start.";

        // No port at all.
        {
            BoxAnswerer answerer;
            Computer computer;
            MainWindow w(SetupOn(&computer, work.path()));
            w.show();
            QTRY_VERIFY(answerer.Seen(kUpdateWaitsCaption));
            QCOMPARE(answerer.Titles(), (QStringList{"Data Erase Warning", kUpdateWaitsCaption}));
            QCOMPARE(answerer.boxes.back().text, notice);
            QCOMPARE(Q(w.updater()->WaitingUpdatePlan().instrument), QString("Hendle HQ2407135 (\"FIELD-07\")"));
            auto* start = Child<QPushButton>(w, "btnStart");
            QCOMPARE(start->text(), QString(kStartCaption));
            QVERIFY(!start->isEnabled());
            QCOMPARE(Child<QLabel>(w, "statusText")->text(), line);
            QVERIFY(Child<QLabel>(w, "statusText")->isVisible());
            QVERIFY(SaveShot(w, "startup-update-waits.png"));
            // The version check comes after the notice, as after the warning.
            QTRY_VERIFY(!Child<QTimer>(w, "tWebCheck")->isActive());
            QCOMPARE(answerer.boxes.size(), std::size_t(2));
        }

        // Another port, in repair use (no warning): the notice alone; then the reader's port.
        BoxAnswerer answerer;
        Computer computer;
        computer.ports = {cable0};
        MainWindow w(SetupOn(&computer, work.path(), {"-rep"}));
        w.show();
        QTRY_VERIFY(answerer.Seen(kUpdateWaitsCaption));
        QCOMPARE(answerer.Titles(), QStringList{kUpdateWaitsCaption});
        auto* start = Child<QPushButton>(w, "btnStart");
        auto* status = Child<QLabel>(w, "statusText");
        QCOMPARE(w.portName(), cable0.name);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(start->isEnabled());
        QCOMPARE(status->text(), line);

        // While a box is open the window chooses nothing; once it is closed, the reader's port.
        bool heldUp = false;
        answerer.onBox = [&](const BoxAnswerer::Box& b) {
            if (!b.title.startsWith("About")) return;
            computer.Now({cable0, cable1});
            heldUp = w.portName() == cable0.name;
        };
        w.findChild<QAction*>("About1")->trigger();
        QVERIFY(heldUp);
        QTRY_COMPARE(w.portName(), cable1.name);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(StartIsTheDefault(w));
        QCOMPARE(status->text(), Q(RanOnThisPortLine(w.updater()->ViewOfPort(cable1.name).ranHere)));
        answerer.onBox = nullptr;

        // The operator picks the other port: Start, and nothing said of the reader, whose port is
        // listed. Its port goes and comes back: still the operator's port.
        auto* combo = Child<QComboBox>(w, "cbCommPort");
        combo->setCurrentIndex(0);
        emit combo->activated(0);
        QCOMPARE(w.portName(), cable0.name);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(!status->isVisible());
        computer.Now({cable0});
        QCOMPARE(status->text(), line);
        QVERIFY(status->isVisible());
        computer.Now({cable0, cable1});
        QTest::qWait(400);
        QCOMPARE(w.portName(), cable0.name);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(!status->isVisible());
        // The reader's port picked by the operator: the update that ran there is named; Start.
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QCOMPARE(start->text(), QString(kStartCaption));
        QCOMPARE(status->text(), Q(RanOnThisPortLine(w.updater()->ViewOfPort(cable1.name).ranHere)));
    }
};

QTEST_MAIN(WaitingUpdateTest)
#include "WaitingUpdateTest.moc"

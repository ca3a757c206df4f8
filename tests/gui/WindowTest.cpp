// The window without an instrument: what start-up shows for each command line, the preferences
// it reads and writes, the port list (the port a first start chooses, its refresh when it is
// opened, when ports come or go, a killed simulated instrument's too, and after an update, and
// Start updating the port it shows), the commands that close it, the help and about texts, the
// choice between unfinished updates, an unfinished update waiting on the chosen port, a launch
// that fails, and an update that cannot connect.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTimer>
#include <QValidator>
#include <QtTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "app/FirmwareSelection.h"
#include "app/InstrumentState.h"
#include "app/UpdateRecord.h"
#include "app/Updater.h"
#include "gui/ChooseDialog.h"
#include "gui/NextRunView.h"
#include "bsl/BslStatus.h"
#include "bsl/HostBSL.h"
#include "core/LogFile.h"
#include "gui/MainWindow.h"
#include "gui/PortComboBox.h"
#include "gui/Ports.h"
#include "gui/Preferences.h"
#include "gui/StartOptions.h"
#include "gui/WindowTexts.h"
#include "platform/PortOpen.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

const QString kCaption = "Hendle Firmware Updater";

// A window over a port list the test controls.
class Rig {
public:
    std::vector<CommPortInfo> ports;
    std::vector<bool> scans;  // the scan flag of every listing, in order
    std::vector<int> sounds;  // the kind of every system sound the window played, in order
    // What the window's port watch calls when ports came or went (the last window made).
    std::function<void()> portsChanged;

    std::unique_ptr<MainWindow> Make(const QStringList& arguments, std::function<void(Updater&)> coreCreated = {}) {
        WindowSetup setup;
        setup.arguments = arguments;
        setup.arguments << "--work-folder" << QString::fromStdString(work_.path()) << NoWebService();
        setup.listPorts = [this](bool findAll) {
            scans.push_back(findAll);
            return ports;
        };
        setup.watchPorts = [this](std::function<void()> changed) { portsChanged = std::move(changed); };
        setup.version = "1.15.0.110";
        setup.sound = [this](int kind) { sounds.push_back(kind); };
        setup.coreCreated = std::move(coreCreated);
        return std::make_unique<MainWindow>(setup);
    }
    std::string Work() const { return work_.path(); }

private:
    TempDir work_;
};


QAction* Action(QWidget& w, const char* name) { return Child<QAction>(w, name); }

// Opens the port list as the operator does, and closes it again.
void DropDown(MainWindow& w) {
    auto* combo = Child<QComboBox>(w, "cbCommPort");
    combo->showPopup();
    combo->hidePopup();
}

// Where no port is: an update started on one ends at once with "Connection Error", whose text
// names the port the updater was asked for (as the list shows it, and its path).
const std::string kNowhere = "/nonexistent/hendle-bench";

// Presses Start and waits for the update to end, as the update runs: inside the Start timer.
void StartAndWait(MainWindow& w) {
    Child<QPushButton>(w, "btnStart")->click();
    auto* timer = Child<QTimer>(w, "timerStart");
    QTRY_VERIFY(!timer->isActive() && !w.updater()->busy);
}

// The texts of the "Connection Error" boxes the operator was shown, in order.
QStringList ConnectionErrors(const BoxAnswerer& answerer) {
    QStringList texts;
    for (const BoxAnswerer::Box& b : answerer.boxes)
        if (b.title == "Connection Error") texts << b.text;
    return texts;
}

SimAnnouncement Simulator(const std::string& port, const std::string& version) {
    SimAnnouncement a;
    a.pid = 4711;
    a.port = port;
    a.family = "HQ";
    a.product = "Hendle";
    a.version = version;
    return a;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

private slots:
    void init() { TestHome::ClearPreferences(); }

    void theCommandLine() {
        const StartOptions o = ParseStartArguments(
            {"-rep", "--port", "/tmp/p", "--work-folder=/tmp/w", "-x", "--web-host", "http://127.0.0.1:8"});
        QVERIFY(o.rep);
        QCOMPARE(o.webHost, std::string("http://127.0.0.1:8"));
        QVERIFY(!o.factory);
        QCOMPARE(o.port, std::string("/tmp/p"));
        QCOMPARE(o.workFolder, std::string("/tmp/w"));
        const StartOptions dangling = ParseStartArguments({"-factory", "--port"});
        QVERIFY(dangling.factory);
        QVERIFY(dangling.port.empty());
    }

    void startUpBySwitches_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("openFile");
        QTest::addColumn<bool>("factoryItems");
        QTest::addColumn<bool>("eraseWarning");
        QTest::newRow("none") << QStringList{} << false << false << true;
        QTest::newRow("-rep") << QStringList{"-rep"} << true << false << false;
        QTest::newRow("-factory") << QStringList{"-factory"} << true << true << false;
        QTest::newRow("both") << QStringList{"-rep", "-factory"} << true << true << false;
        QTest::newRow("repeated") << QStringList{"-factory", "-factory"} << true << true << false;
        QTest::newRow("-FACTORY") << QStringList{"-FACTORY"} << false << false << true;
        QTest::newRow("--factory") << QStringList{"--factory", "--rep"} << false << false << true;
        QTest::newRow("-factory=1") << QStringList{"-factory=1", "rep"} << false << false << true;
    }
    void startUpBySwitches() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, openFile);
        QFETCH(bool, factoryItems);
        QFETCH(bool, eraseWarning);
        Rig rig;
        rig.ports = {FakePort("/dev/ttyUSB0", "USB Serial (ttyUSB0)")};
        auto w = rig.Make(arguments);
        w->show();
        QCOMPARE(Action(*w, "OpenFirmwareFile1")->isEnabled(), openFile);
        QCOMPARE(Action(*w, "PromptforSerialNumber1")->isVisible(), factoryItems);
        QCOMPARE(Action(*w, "DontEraseData1")->isVisible(), factoryItems);
        QCOMPARE(Child<QTimer>(*w, "timerEraseWarn")->isActive(), eraseWarning);
        QCOMPARE(Child<QTimer>(*w, "tWebCheck")->isActive(), !eraseWarning);
        QVERIFY(!Child<QTimer>(*w, "timerConstructorErrors")->isActive());
        QVERIFY(!Child<QTimer>(*w, "timerStart")->isActive());
        QCOMPARE(w->updater()->factoryMode, factoryItems);
        QCOMPARE(w->updater()->openFileAllowed, openFile);
        // Nothing makes the dump visible.
        QVERIFY(!Action(*w, "DumpFirmwareImage1")->isVisible());
    }

    // The choice between unfinished updates: nothing is picked for the operator, every choice
    // is shown whole however long, and the answer is the row picked, or -1 for Cancel.
    void theChoiceBetweenUnfinishedUpdates() {
        Rig rig;
        auto w = rig.Make({"-rep"});
        w->show();
        const std::vector<std::string> choices = {
            "Hendle HQ2407135 \"FIELD-07\" at HDC 1.50, updating to HDC 1.58 C, started 2026-12-13 10:41, "
            "stopped after: firmware written (update-HQ2407135.record)",
            "Hendle HQ2407136 \"LAB-2\" at HDC 1.50, updating to HDC 1.58 C, started 2026-12-12 16:02, "
            "stopped after: loader started (update-HQ2407136.record)",
            "None of these: cancel, and check the instrument's label"};
        for (const int pick : {1, -1}) {
            bool looked = false;
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog && dialog->objectName() == "chooseDialog");
                QCOMPARE(dialog->windowTitle(), QString("Unfinished Updates"));
                auto* list = Child<QListWidget>(*dialog, "chooseList");
                auto* buttons = dialog->findChild<QDialogButtonBox*>();
                QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
                QCOMPARE(list->count(), 3);
                QVERIFY(list->selectedItems().isEmpty());
                for (int row = 0; row < list->count(); ++row) {
                    // Shown whole: the item's rectangle holds its wrapped text, within the view.
                    const QRect shown = list->visualItemRect(list->item(row));
                    const QRect needed = list->fontMetrics().boundingRect(
                        QRect(0, 0, shown.width(), 10000), Qt::TextWordWrap, list->item(row)->text());
                    QVERIFY2(shown.height() >= needed.height() && shown.width() <= list->viewport()->width(),
                             qPrintable(list->item(row)->text()));
                }
                QVERIFY(SaveShot(*dialog, "window-choose.png"));
                looked = true;
                if (pick < 0) {
                    buttons->button(QDialogButtonBox::Cancel)->click();
                    return;
                }
                qobject_cast<ChooseDialog*>(dialog)->Choose(pick);
                QVERIFY(ok->isEnabled());
                ok->click();
            });
            QCOMPARE(w->Choose("Which instrument is connected?", "Unfinished Updates", choices), pick);
            QVERIFY(looked);
        }
    }

    // An update left at "erased" on the saved port: a fresh window says so at once, on Start and
    // in the status line, and only for that port. A status line an update wrote is not the
    // window's to take down.
    void anUnfinishedUpdateOnTheChosenPortShowsAtStartUp() {
        Store("CommPort", "/dev/ttyUSB1");
        Rig rig;
        rig.ports = {FakePort("/dev/ttyUSB0", "Cable 0"), FakePort("/dev/ttyUSB1", "Cable 1")};
        UpdateRecord record;
        record.stage = UpdateStage::Erased;
        record.typeIndex = kTypeHendle;
        record.family = "HQ";
        record.serialNumber = "HQ2407135";
        record.versionBefore = 150;
        record.imageName = "HDC 1.58 C";
        record.imageType = kTypeHendle;
        record.imageVersion = 158;
        record.settingsFile = "Hendle.settings.txt";
        record.settingsSaved = true;
        record.started = 1765000000;
        record.port = PortDevicePath("/dev/ttyUSB1");
        const std::string recordPath = UpdateRecordPath(rig.Work(), "Hendle");
        QCOMPARE(WriteUpdateRecord(recordPath, record), 1);
        const QString way = QString::fromStdString(StatusLineText(InstrumentState::InLoader));
        QVERIFY(!way.isEmpty());

        auto w = rig.Make({"-rep"});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* start = Child<QPushButton>(*w, "btnStart");
        auto* status = Child<QLabel>(*w, "statusText");
        auto* combo = Child<QComboBox>(*w, "cbCommPort");
        QCOMPARE(w->portName(), std::string("/dev/ttyUSB1"));
        // Whose reader is on the port now is not known: Start (the run decides by what it finds),
        // and the line names the update that last ran there.
        const QString ranHere =
            QString::fromStdString(RanOnThisPortLine(w->updater()->ViewOfPort("/dev/ttyUSB1").ranHere));
        QVERIFY(ranHere.contains("Hendle HQ2407135"));
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(start->isEnabled() && start->isDefault());
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), ranHere);
        QCOMPARE(QString::fromStdString(w->updater()->UnfinishedUpdateOn(w->portName()).statusText), way);
        QVERIFY(SaveShot(*w, "startup-unfinished.png"));

        // Another port: nothing waits there.
        combo->setCurrentIndex(0);
        emit combo->activated(0);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(start->isEnabled() && start->isDefault());
        QVERIFY(!status->isVisible());

        // Back, and a refresh that still lists it: the update that ran there is named again.
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QCOMPARE(status->text(), ranHere);
        DropDown(*w);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(status->isVisible());

        // The update was finished elsewhere meanwhile: the next refresh says Start again.
        QVERIFY(QFile::remove(QString::fromStdString(recordPath)));
        DropDown(*w);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(!status->isVisible());

        // A line an update wrote speaks of the reader it updated: it does not stay beside the
        // reader on another port.
        w->Status("Successfully updated firmware in 12 seconds.");
        emit combo->activated(0);
        QCOMPARE(start->text(), QString(kStartCaption));
        QVERIFY(!status->isVisible());
    }

    void theDesignAfterStartUp() {
        Rig rig;
        rig.ports = {FakePort("/dev/ttyS0", "Communications Port (ttyS0)"), FakePort("/dev/ttyUSB0", "USB Serial")};
        auto w = rig.Make({"-rep"});
        w->show();
        QCOMPARE(w->windowTitle(), kCaption);
        QCOMPARE(QCoreApplication::applicationName(), QString("Hendle Updater"));
        QCOMPARE(Child<QLabel>(*w, "userText1")->text(), QString("This utility updates Hendle firmware to"));
        QCOMPARE(Child<QLabel>(*w, "userText2")->text(), QString("HDC 1.58 C"));
        QCOMPARE(Child<QLabel>(*w, "commLabel")->text(), QString("Connect to Hendle with Comm &Port"));
        QCOMPARE(Child<QLabel>(*w, "lblConnect")->text(), QString("Connect Hendle to computer comm port."));
        QCOMPARE(Child<QLabel>(*w, "Label1")->text(), QString("Status:"));
        QVERIFY(!Child<QLabel>(*w, "statusText")->isVisible());
        QVERIFY(!Child<QLabel>(*w, "newSN")->isVisible());
        QVERIFY(!Child<QLineEdit>(*w, "newSNstr")->isVisible());
        QCOMPARE(Child<QLineEdit>(*w, "newSNstr")->maxLength(), int(kNewSerialCapacity));
        QCOMPARE(Child<QProgressBar>(*w, "statusBar")->value(), 0);
        QCOMPARE(Child<QLabel>(*w, "Image1")->pixmap().size(), QSize(48, 48));
        QVERIFY(!w->windowIcon().isNull());

        auto* start = Child<QPushButton>(*w, "btnStart");
        auto* close = Child<QPushButton>(*w, "btnClose");
        QVERIFY(start->isEnabled() && start->isDefault());
        QVERIFY(close->isEnabled() && !close->isDefault());
        auto* combo = Child<QComboBox>(*w, "cbCommPort");
        QVERIFY(combo->isEnabled());
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(1), QString("USB Serial"));
        QCOMPARE(combo->toolTip(), QString("Pick your comm port from this list."));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        struct {
            const char* name;
            const char* text;
            QKeySequence key;
        } items[] = {
            {"OpenFirmwareFile1", "&Open Firmware File...", QKeySequence("Ctrl+O")},
            {"UpdateFirmware1", "&Update Firmware", QKeySequence("Ctrl+F")},
            {"DumpFirmwareImage1", "&Dump Firmware Image...", QKeySequence("Ctrl+Alt+D")},
            {"Exit1", "&Exit", QKeySequence("Ctrl+Q")},
            {"VerboseErrorFile1", "&Verbose Error File", {}},
            {"ForceFindAllCommPorts1", "Force Find All &Comm Ports", {}},
            {"DontEraseData1", "&Don't Erase Data", {}},
            {"PromptforSerialNumber1", "&Replace Serial Number", {}},
            {"Help2", "&Help", QKeySequence("F1")},
            {"SendFeedback1", "Send &Feedback to Velmora...", {}},
            {"CheckforUpdates1", "Check for &Newer Firmware Version", {}},
            {"About1", "&About Hendle Firmware Updater", {}},
        };
        for (const auto& item : items) {
            QAction* a = Action(*w, item.name);
            QCOMPARE(a->text(), QString(item.text));
            QCOMPARE(a->shortcut(), item.key);
        }
        QCOMPARE(Child<QShortcut>(*w, "dumpShortcut")->key(), QKeySequence("Ctrl+Alt+D"));
        QVERIFY(Action(*w, "VerboseErrorFile1")->isChecked());
        QVERIFY(!Action(*w, "VerboseErrorFile1")->isEnabled());
        QVERIFY(!Action(*w, "ForceFindAllCommPorts1")->isChecked());
        QVERIFY(Action(*w, "UpdateFirmware1")->isEnabled());
        QVERIFY(Action(*w, "SendFeedback1")->isEnabled());
        QVERIFY(Action(*w, "CheckforUpdates1")->isEnabled());
        // A fixed window, without minimise or maximise.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void theDataEraseWarningComesFirst() {
        BoxAnswerer answerer;
        Rig rig;
        auto w = rig.Make({});
        w->show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        QCOMPARE(answerer.boxes.front().text,
                 "WARNING: The " + kCaption + " will erase all measurement data\n stored in your Hendle.\n\n Please "
                 "download any data you want to save before continuing.");
        QTRY_VERIFY(!Child<QTimer>(*w, "tWebCheck")->isActive());
        QCOMPARE(answerer.boxes.size(), std::size_t(1));
    }

    void aSavedPortThatIsGoneSelectsRowZeroAndIsSavedAsShown() {
        Store("CommPort", "/dev/ttyUSB7");
        Rig rig;
        rig.ports = {FakePort("/dev/ttyUSB3", "Cable 3"), FakePort("/dev/ttyUSB4", "Cable 4")};
        auto w = rig.Make({"-rep"});
        w->show();
        QCOMPARE(w->portIndex(), 0);
        QCOMPARE(w->portName(), std::string("/dev/ttyUSB3"));
        QCOMPARE(Child<QComboBox>(*w, "cbCommPort")->currentIndex(), 0);
        QVERIFY(w->close());
        QCOMPARE(Stored("CommPort").toString(), QString("/dev/ttyUSB3"));
        QCOMPARE(Stored("FindAllComms").toInt(), 0);
        QCOMPARE(Stored("VerboseLog").toInt(), 1);
    }

    void aSavedPortThatIsListedIsChosen() {
        Store("CommPort", "/dev/ttyUSB4");
        Rig rig;
        rig.ports = {FakePort("/dev/ttyUSB3", "Cable 3"), FakePort("/dev/ttyUSB4", "Cable 4")};
        auto w = rig.Make({"-rep"});
        w->show();
        QCOMPARE(w->portIndex(), 1);
        QCOMPARE(Child<QComboBox>(*w, "cbCommPort")->currentText(), QString("Cable 4"));
    }

    // Without a saved port or one on the command line, the list's entries as port discovery makes
    // them decide: the maker's cable wherever it is listed, else a simulated instrument, else
    // the first row. A saved port that is listed still wins.
    void aFirstStartChoosesTheCableElseASimulatorElseTheFirstPort() {
        CommPortInfo board0, board1, cable, simulated;
        DescribeProbedPort("/dev/ttyS0", 0, false, &board0);
        DescribeProbedPort("/dev/ttyS1", 1, false, &board1);
        const SystemPort cableDevice{"/dev/ttyUSB0", true, "Velmora USB Cable [A12]",
                                     "USB\\VID_0403&PID_6A2C\\VELMORA_WQA_7"};
        QVERIFY(DescribeSystemPort(cableDevice, &cable));
        DescribeSimulatedPort(Simulator("/tmp/bench/ttyHendle", "1.50"), false, &simulated);
        for (CommPortInfo* p : {&board0, &board1, &cable}) ClassifyPort(p);
        QCOMPARE(QString(cable.description), QString("/dev/ttyUSB0 Velmora WQA [A12]"));

        struct Case {
            std::vector<CommPortInfo> ports;
            std::string saved;
            int row;
        };
        const Case cases[] = {
            {{board0, cable}, "", 1},
            {{board0, simulated}, "", 1},
            {{board0, board1}, "", 0},
            {{board0, simulated, cable}, "", 2},
            {{board0, cable}, "/dev/ttyS0", 0},
            {{board0, simulated}, "/dev/ttyUSB7", 1},
        };
        for (const Case& c : cases) {
            TestHome::ClearPreferences();
            if (!c.saved.empty()) Store("CommPort", QString::fromStdString(c.saved));
            Rig rig;
            rig.ports = c.ports;
            auto w = rig.Make({"-rep"});
            w->show();
            QCOMPARE(w->portIndex(), c.row);
            QCOMPARE(w->portName(), c.ports[c.row].name);
            QCOMPARE(Child<QComboBox>(*w, "cbCommPort")->currentIndex(), c.row);
            QVERIFY(Child<QPushButton>(*w, "btnStart")->isEnabled());
        }
    }

    // The list follows the computer: the watch's report of ports that came or went refreshes it
    // at once (the chosen port kept), a report while the list is open waits for it to close, and
    // none is acted on while an update runs; after the update the list shows what the update
    // left. A name too long for the box gives up the start of its path, whole in its tooltips.
    void theListFollowsThePortsAndTheUpdates() {
        BoxAnswerer answerer;
        Rig rig;
        const std::string simPort = kNowhere + "/run/user/1000/hendle-sim/bench-7/ttyHendle";
        const CommPortInfo board = FakePort(kNowhere + "/ttyS0", "Communications Port (ttyS0)");
        CommPortInfo before, after;
        DescribeSimulatedPort(Simulator(simPort, "1.50"), false, &before);
        DescribeSimulatedPort(Simulator(simPort, "1.58"), false, &after);
        rig.ports = {board, before};
        auto w = rig.Make({"-rep"});
        w->show();
        auto* combo = Child<PortComboBox>(*w, "cbCommPort");
        auto* start = Child<QPushButton>(*w, "btnStart");
        QCOMPARE(w->portName(), simPort);
        const QString whole = QString::fromUtf8(before.description);
        QCOMPARE(combo->currentText(), whole);
        const QString shown = combo->ShownText();
        QVERIFY2(shown != whole && shown.contains(QChar(0x2026)), qPrintable(shown));
        // The path gives way first, from its start: what is on the port, with its version, stays
        // whole, and so does the end of the path, where two ports differ.
        QVERIFY2(shown.startsWith("Simulated Hendle HQ 1.50 (\u2026"), qPrintable(shown));
        QVERIFY2(shown.endsWith("-7/ttyHendle)"), qPrintable(shown));
        QCOMPARE(combo->toolTip(), whole);
        QCOMPARE(combo->itemData(1, Qt::ToolTipRole).toString(), whole);
        QCOMPARE(combo->itemData(0, Qt::ToolTipRole).toString(), QString("Communications Port (ttyS0)"));
        // A row that names the reader after its path, in a box too narrow for both: the path goes,
        // and the reader stays whole.
        {
            PortComboBox narrow;
            narrow.SetRows({"Simulated Hendle HQ 1.58 (.../bench-right/port): Hendle HQ2407999 \"HQ-RIGHT\""}, "none");
            narrow.resize(combo->width(), combo->height());
            const QString reader = narrow.ShownText();
            QVERIFY2(reader.endsWith("(\u2026): Hendle HQ2407999 \"HQ-RIGHT\""), qPrintable(reader));
        }

        // A port comes: listed at once, the chosen one still chosen.
        const CommPortInfo usb = FakePort(kNowhere + "/ttyUSB0", "USB Serial");
        rig.ports = {board, usb, before};
        std::size_t listings = rig.scans.size();
        rig.portsChanged();
        QCOMPARE(rig.scans.size(), listings + 1);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentIndex(), 2);
        QCOMPARE(w->portName(), simPort);

        // One goes while the operator has the list open: its rows stay until it closes.
        combo->showPopup();
        QVERIFY(combo->PopupShown());
        listings = rig.scans.size();
        rig.ports = {usb, before};
        rig.portsChanged();
        QCOMPARE(rig.scans.size(), listings);
        QCOMPARE(combo->count(), 3);
        combo->hidePopup();
        QTRY_COMPARE(combo->count(), 2);
        QCOMPARE(rig.scans.size(), listings + 1);
        QCOMPARE(combo->currentIndex(), 1);
        QCOMPARE(w->portName(), simPort);

        // An update: the simulator's announcement changes during it, and nothing is listed until
        // it has ended; then the list shows its new version, once.
        bool looked = false;
        answerer.onBox = [&](const BoxAnswerer::Box& box) {
            if (box.title != "Connection Error") return;
            looked = true;
            QVERIFY(w->updater()->busy);
            rig.ports = {usb, after};
            const std::size_t during = rig.scans.size();
            rig.portsChanged();
            QCOMPARE(rig.scans.size(), during);
            QCOMPARE(combo->itemText(1), whole);
        };
        listings = rig.scans.size();
        StartAndWait(*w);
        QVERIFY(looked);
        QCOMPARE(rig.scans.size(), listings + 1);
        QCOMPARE(combo->currentText(), QString::fromUtf8(after.description));
        QVERIFY(combo->currentText().startsWith("Simulated Hendle HQ 1.58"));
        QCOMPARE(combo->toolTip(), QString::fromUtf8(after.description));
        QCOMPARE(w->portName(), simPort);
        QVERIFY(start->isEnabled());
    }

    // The window looks at the simulators' folder every second: what it compares changes when
    // an announcement comes, is written again or goes, and not for files that are none.
    void theSimulatorsFolderChangesWithItsAnnouncements() {
        TempDir dir;
        const std::string folder = dir.path();
        QCOMPARE(AnnouncementFolderState(folder), std::string());
        QCOMPARE(AnnouncementFolderState(folder + "/missing"), std::string());
        WriteWholeFile(dir.file("4711.sim"), "version=1.50\n");
        const std::string one = AnnouncementFolderState(folder);
        QVERIFY(!one.empty());
        WriteWholeFile(dir.file(".4711.sim"), "being written");
        WriteWholeFile(dir.file("notes.txt"), "not an announcement");
        QCOMPARE(AnnouncementFolderState(folder), one);
        WriteWholeFile(dir.file("4711.sim"), "version=1.58 C\n");
        const std::string rewritten = AnnouncementFolderState(folder);
        QVERIFY(rewritten != one);
        std::filesystem::remove(dir.file("4711.sim"));
        QCOMPARE(AnnouncementFolderState(folder), std::string());
    }

    // A killed simulator takes back nothing, yet its row goes at the window's next look at the
    // simulators' folder, within about a second as a stopped one's does, and its announcement with
    // it; one that still runs stays. The window lists this computer's ports and the simulators of
    // a runtime folder of the test's.
    void aKilledSimulatorLeavesTheList() {
        BoxAnswerer answerer;
        TempDir dir;
        const std::string runtime = dir.file("run");
        QCOMPARE(mkdir(runtime.c_str(), 0700), 0);
        const std::optional<QByteArray> oldRuntime =
            qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
        const auto restoreRuntime = qScopeGuard([&] {
            if (oldRuntime)
                qputenv("XDG_RUNTIME_DIR", *oldRuntime);
            else
                qunsetenv("XDG_RUNTIME_DIR");
        });
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
        SimProcess killed({"--port", dir.file("ttyKilled"), "--state", dir.file("killed.json")}, "", runtime);
        SimProcess live({"--port", dir.file("ttyLive"), "--state", dir.file("live.json")}, "", runtime);
        QVERIFY(killed.started() && live.started());
        QTRY_COMPARE_WITH_TIMEOUT(live.Announcements().size(), std::size_t{2}, 10000);

        WindowSetup setup;
        setup.arguments << "-rep" << "--work-folder" << QString::fromStdString(dir.file("work")) << NoWebService();
        MainWindow w(setup);
        w.show();
        auto* combo = Child<QComboBox>(w, "cbCommPort");
        auto listed = [combo](const char* port) {
            for (int i = 0; i < combo->count(); ++i)
                if (combo->itemText(i).startsWith("Simulated ") && combo->itemText(i).contains(port)) return true;
            return false;
        };
        QVERIFY(listed("ttyKilled"));
        QVERIFY(listed("ttyLive"));

        killed.Signal(SIGKILL);
        QCOMPARE(killed.WaitExit(5000), 128 + SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!listed("ttyKilled"), kAnnouncementLookMs + 800);
        QVERIFY(listed("ttyLive"));
        QCOMPARE(live.Announcements().size(), std::size_t{1});
    }

    void withoutPortsStartWaitsAndNoPortIsSaved() {
        Store("CommPort", "/dev/ttyUSB4");
        Rig rig;
        auto w = rig.Make({"-rep"});
        w->show();
        auto* combo = Child<QComboBox>(*w, "cbCommPort");
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->itemText(0), QString("No Comm Ports Found"));
        QVERIFY(!Child<QPushButton>(*w, "btnStart")->isEnabled());
        QVERIFY(Child<QPushButton>(*w, "btnClose")->isEnabled());
        QVERIFY(Action(*w, "UpdateFirmware1")->isEnabled());
        QVERIFY(combo->isEnabled());
        QVERIFY(w->portName().empty());
        QVERIFY(w->close());
        QVERIFY(Stored("CommPort").isValid());
        QCOMPARE(Stored("CommPort").toString(), QString());
    }

    void aStoredQuietLogStillGivesAVerboseOne() {
        Store("VerboseLog", 0);
        Rig rig;
        auto w = rig.Make({"-rep"});
        w->show();
        QVERIFY(Action(*w, "VerboseErrorFile1")->isChecked());
        QCOMPARE(w->updater()->log->Level(), uint32_t(LOG_DETAIL));
        QVERIFY(w->close());
        QCOMPARE(Stored("VerboseLog").toInt(), 1);
    }

    void findAllCommsIsReadUsedToggledAndSaved() {
        Store("FindAllComms", 1);
        Rig rig;
        auto w = rig.Make({"-rep"});
        w->show();
        QVERIFY(Action(*w, "ForceFindAllCommPorts1")->isChecked());
        QCOMPARE(rig.scans, std::vector<bool>{true});
        Action(*w, "ForceFindAllCommPorts1")->trigger();
        QVERIFY(!w->findAllComms());
        DropDown(*w);
        QCOMPARE(rig.scans, (std::vector<bool>{true, false}));
        QVERIFY(w->close());
        QCOMPARE(Stored("FindAllComms").toInt(), 0);
    }

    // A refresh keeps the chosen port by its name wherever the list puts it now, so Start updates
    // the port on screen; one that has gone leaves nothing chosen, and Start off, until the
    // operator picks a port, even once it is back.
    void startUpdatesThePortTheListShows() {
        BoxAnswerer answerer;
        Rig rig;
        const CommPortInfo a = FakePort(kNowhere + "/ttyUSB0", "Cable A");
        const CommPortInfo b = FakePort(kNowhere + "/ttyUSB1", "Cable B");
        const CommPortInfo c = FakePort(kNowhere + "/ttyUSB2", "Cable C");
        rig.ports = {a, b};
        auto w = rig.Make({"-rep"});
        w->show();
        auto* combo = Child<QComboBox>(*w, "cbCommPort");
        auto* start = Child<QPushButton>(*w, "btnStart");
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QCOMPARE(w->portName(), b.name);

        // A port appears before the chosen one; the list is opened and closed without a pick.
        rig.ports = {c, a, b};
        DropDown(*w);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentIndex(), 2);
        QCOMPARE(combo->currentText(), QString("Cable B"));
        QCOMPARE(w->portIndex(), 2);
        QCOMPARE(w->portName(), b.name);
        QVERIFY(start->isEnabled());
        StartAndWait(*w);
        QCOMPARE(ConnectionErrors(answerer).size(), 1);
        QString told = ConnectionErrors(answerer).last();
        QVERIFY2(told.contains("\"Cable B\"") && told.contains(QString::fromStdString(b.name)), qPrintable(told));

        // The chosen port goes, as the watch reports: nothing is chosen and Start is off.
        rig.ports = {c, a};
        rig.portsChanged();
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(w->portIndex(), -1);
        QVERIFY(w->portName().empty());
        QVERIFY(!start->isEnabled());
        // Back again: still the operator's to pick, and no refresh picks a port by its row.
        rig.ports = {c, a, b};
        DropDown(*w);
        QCOMPARE(combo->currentIndex(), -1);
        QVERIFY(!start->isEnabled());
        QVERIFY(w->portName().empty());

        // The pick is what Start updates.
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QCOMPARE(w->portName(), a.name);
        QVERIFY(start->isEnabled());
        StartAndWait(*w);
        QCOMPARE(ConnectionErrors(answerer).size(), 2);
        told = ConnectionErrors(answerer).last();
        QVERIFY2(told.contains("\"Cable A\"") && told.contains(QString::fromStdString(a.name)), qPrintable(told));
        QVERIFY(w->close());
        QCOMPARE(Stored("CommPort").toString(), QString::fromStdString(a.name));
    }

    void anEmptyRefreshSaysSoAndItsEntryEnablesNothing() {
        Rig rig;
        auto w = rig.Make({"-rep"});
        w->show();
        auto* start = Child<QPushButton>(*w, "btnStart");
        QVERIFY(!start->isEnabled());
        DropDown(*w);
        auto* combo = Child<QComboBox>(*w, "cbCommPort");
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->itemText(0), QString("No Comm Ports Found"));
        emit combo->activated(0);
        QVERIFY(!start->isEnabled());

        // A cable plugged in later: the next opening lists it, and picking it enables Start.
        rig.ports = {FakePort("/dev/ttyUSB0", "Cable")};
        DropDown(*w);
        QCOMPARE(combo->itemText(0), QString("Cable"));
        emit combo->activated(0);
        QVERIFY(start->isEnabled());
        QCOMPARE(w->portName(), std::string("/dev/ttyUSB0"));

        // Gone again: nothing is chosen, and the list says no port was found.
        rig.ports.clear();
        DropDown(*w);
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->currentText(), QString("No Comm Ports Found"));
        QVERIFY(w->portName().empty());
        QVERIFY(!start->isEnabled());
    }

    void aPortNamedOnTheCommandLineIsListedAndChosen() {
        Store("CommPort", "/dev/ttyUSB0");
        Rig rig;
        rig.ports = {FakePort("/dev/ttyUSB0", "Cable")};
        auto w = rig.Make({"-rep", "--port", "/tmp/hendle-sim/port"});
        w->show();
        auto* combo = Child<QComboBox>(*w, "cbCommPort");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QString("/tmp/hendle-sim/port"));
        QCOMPARE(w->portName(), std::string("/tmp/hendle-sim/port"));
        DropDown(*w);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QString("/tmp/hendle-sim/port"));

        // A port the system lists is not listed twice, under either of its names.
        auto again = rig.Make({"-rep", "--port", "ttyUSB0"});
        again->show();
        QCOMPARE(Child<QComboBox>(*again, "cbCommPort")->count(), 1);
        QCOMPARE(again->portName(), std::string("/dev/ttyUSB0"));
    }

    void escClosesTheIdleWindow() {
        Rig rig;
        rig.ports = {FakePort("/dev/ttyUSB0", "Cable")};
        auto w = rig.Make({"-rep"});
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QCOMPARE(Stored("CommPort").toString(), QString("/dev/ttyUSB0"));
    }

    void exitAndCtrlQCloseTheIdleWindow() {
        Rig rig;
        auto w = rig.Make({"-rep"});
        w->show();
        Action(*w, "Exit1")->trigger();
        QTRY_VERIFY(!w->isVisible());

        auto again = rig.Make({"-rep"});
        again->show();
        QVERIFY(QTest::qWaitForWindowActive(again.get()));
        QTest::keyClick(again.get(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!again->isVisible());
    }

    // Ctrl+F starts an update exactly like Start; one that cannot connect ends with the status
    // line hidden, the bar at 0 and Start still the default button (Enter tries again).
    void ctrlFStartsLikeStartAndAFailedUpdateEndsIdle() {
        BoxAnswerer answerer;
        Rig rig;
        rig.ports = {FakePort("/nonexistent/hendle-port", "Nowhere")};
        auto w = rig.Make({"-rep"});
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        rig.sounds.clear();
        auto* start = Child<QPushButton>(*w, "btnStart");
        auto* close = Child<QPushButton>(*w, "btnClose");
        QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!start->isEnabled());
        QVERIFY(!close->isEnabled());
        QVERIFY(!Action(*w, "UpdateFirmware1")->isEnabled());
        QVERIFY(Child<QTimer>(*w, "timerStart")->isActive());

        QTRY_VERIFY(answerer.Seen("Connection Error"));
        QTRY_VERIFY(close->isEnabled());
        QVERIFY(answerer.Find("Connection Error")->text.contains("Nowhere"));
        QVERIFY(!Child<QLabel>(*w, "statusText")->isVisible());
        QCOMPARE(Child<QProgressBar>(*w, "statusBar")->value(), 0);
        QVERIFY(start->isEnabled() && start->isDefault());
        QVERIFY(!close->isDefault());
        QVERIFY(Action(*w, "UpdateFirmware1")->isEnabled());
        QVERIFY(Child<QComboBox>(*w, "cbCommPort")->isEnabled());
        QVERIFY(Action(*w, "OpenFirmwareFile1")->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(Child<QLabel>(*w, "lblConnect")->text(), QString("Connect Hendle to computer comm port."));
        QVERIFY(w->isVisible());
        // The error's sound with its box, and not the sound of a finished update after it.
        QCOMPARE(rig.sounds, std::vector<int>{kTellError});
    }

    // The file commands open their dialogs from the keyboard: Ctrl+O only in repair and factory
    // use, Ctrl+Alt+D although its menu item is hidden.
    void theFileCommandsByTheirShortcuts() {
        BoxAnswerer answerer;
        Rig rig;
        auto plain = rig.Make({"-FACTORY"});
        plain->show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        plain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(plain.get()));
        QTest::keyClick(plain.get(), Qt::Key_O, Qt::ControlModifier);
        QTest::qWait(100);
        QCOMPARE(answerer.Titles(), QStringList{"Data Erase Warning"});
        plain.reset();

        auto w = rig.Make({"-rep"});
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(answerer.Seen("Please select a firmware file"));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(answerer.Seen("Save Firmware Image"));
        QCOMPARE(Child<QLabel>(*w, "userText2")->text(), QString("HDC 1.58 C"));
    }

    // "Any File" in the open dialog lists every file, one without an extension too; the firmware
    // filter lists only TI-Text files.
    void theOpenDialogsFilters() {
        TempDir dir;
        WriteWholeFile(dir.file("HQ 2.01.txt"), "@F000\n");
        WriteWholeFile(dir.file("firmware"), "@F000\n");
        const QStringList filters = FirmwareFileFilters().split(";;");
        QCOMPARE(filters.size(), 2);
        auto listed = [&](const QString& filter) {
            const qsizetype open = filter.indexOf('(');
            const QStringList patterns =
                filter.mid(open + 1, filter.lastIndexOf(')') - open - 1).split(' ', Qt::SkipEmptyParts);
            return QDir(QString::fromStdString(dir.path())).entryList(patterns, QDir::Files, QDir::Name);
        };
        QVERIFY(filters[0].startsWith("Firmware File ("));
        QCOMPARE(listed(filters[0]), QStringList{"HQ 2.01.txt"});
        QVERIFY(filters[1].startsWith("Any File ("));
        QCOMPARE(listed(filters[1]), (QStringList{"HQ 2.01.txt", "firmware"}));
    }

    void replaceSerialNumberShowsTheBox() {
        Rig rig;
        auto w = rig.Make({"-factory"});
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto* box = Child<QLineEdit>(*w, "newSNstr");
        Action(*w, "PromptforSerialNumber1")->trigger();
        QVERIFY(w->replaceSerial());
        QVERIFY(box->isVisible());
        QVERIFY(Child<QLabel>(*w, "newSN")->isVisible());
        QVERIFY(box->hasFocus());
        QTest::keyClicks(box, "SN-1234567890-ABCDEF");
        QCOMPARE(box->text(), QString("SN-1234567890-A"));
        int pos = 0;
        QString notAscii = QString::fromUtf8("SN\xc3\xa9");
        QCOMPARE(box->validator()->validate(notAscii, pos), QValidator::Invalid);
        Action(*w, "PromptforSerialNumber1")->trigger();
        QVERIFY(!box->isVisible());

        Action(*w, "DontEraseData1")->trigger();
        QVERIFY(w->dontEraseData());
    }

    void helpAndAboutTexts() {
        const std::string withWarning = HelpText(kCaption.toStdString(), "Hendle", true);
        const std::string without = HelpText(kCaption.toStdString(), "Hendle", false);
        QVERIFY(withWarning.rfind("The Hendle Firmware Updater replaces the firmware that operates your Hendle.\n"
                                  "Following the simple steps will help ensure a successful update.\n\n"
                                  "WARNING: Updating the firmware in your Hendle will erase any stored measurement "
                                  "data.\nPlease download any measurement data stored in your Hendle that you want "
                                  "to save.\n\nBefore beginning",
                                  0) == 0);
        QVERIFY(without.rfind("The Hendle Firmware Updater replaces the firmware that operates your Hendle.\n"
                              "Following the simple steps will help ensure a successful update.\n\n"
                              "Before beginning these steps, please make sure your instrument is powered on.\n\n",
                              0) == 0);
        for (const std::string& t : {withWarning, without}) {
            QVERIFY(t.find("WARNING: Do not disconnect your Hendle from the computer while the updater is "
                           "running.\nAn incomplete firmware update could leave your Hendle unusable.\n\n"
                           "WARNING: Do not quit the Hendle Firmware Updater while the updater is running.\n") !=
                    std::string::npos);
            QVERIFY(t.find("Step 3. Click the \"Start\" button. The updater shows progress in the Status area.\n\n") !=
                    std::string::npos);
            QVERIFY(t.find("If you have trouble with this Hendle Firmware Updater, Please contact Velmora or\n"
                           "an authorized Velmora Distributor for help:\n\n" + ContactBlock()) != std::string::npos);
        }
        QCOMPARE(withWarning.size() - without.size(),
                 std::string("WARNING: Updating the firmware in your Hendle will erase any stored measurement data.\n"
                             "Please download any measurement data stored in your Hendle that you want to save.\n\n")
                     .size());

        const std::string about = AboutText(kCaption.toStdString(), "1.15.0.110");
        QVERIFY(about.rfind("Hendle Firmware Updater\nVersion 1.15.0.110\n", 0) == 0);
        QVERIFY(about.find("Velmora Devices, Inc.") != std::string::npos);
        QVERIFY(AboutText(kCaption.toStdString(), "").find("Version Unknown\n") != std::string::npos);
        QCOMPARE(ProgramVersion(), std::string("1.15.0.110"));
    }

    void helpAndAboutBoxes() {
        BoxAnswerer answerer;
        Rig rig;
        auto w = rig.Make({"-rep"});
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        rig.sounds.clear();
        QTest::keyClick(w.get(), Qt::Key_F1);
        QTRY_VERIFY(answerer.Seen("Help"));
        QCOMPARE(answerer.Find("Help")->text, QString::fromStdString(HelpText(kCaption.toStdString(), "Hendle", true)));
        Action(*w, "About1")->trigger();
        QTRY_VERIFY(answerer.Seen("About Hendle Firmware Updater"));
        QCOMPARE(answerer.Find("About Hendle Firmware Updater")->text,
                 QString::fromStdString(AboutText(kCaption.toStdString(), "1.15.0.110")));
        QCOMPARE(rig.sounds, (std::vector<int>{kTellPlain, kTellInformation}));
        // Told, then logged as every notice is.
        QVERIFY(QString::fromStdString(ReadWholeFile(w->updater()->errorsPath))
                    .contains("ErrorOK Told User:: The Hendle Firmware Updater replaces the firmware"));
    }

    // A carried image that does not check out: the launch error in the program's own words
    // ("firware" and all), then the window closes and still saves the preferences.
    void aCorruptCarriedImageEndsTheProgram() {
        BoxAnswerer answerer;
        Rig rig;
        rig.ports = {FakePort("/dev/ttyUSB2", "Cable")};
        auto w = rig.Make({}, [](Updater& u) {
            static const uint16_t vectors[kVectorCount] = {};
            u.bsl->status = BSLInstallImage(u.bsl.get(), "HDC 1.58 C", 14, "@F000\nDAMAGED\n", 14, 0, vectors);
        });
        w->show();
        QCOMPARE(w->updater()->bsl->status, status::image::kCorrupt);
        QVERIFY(Child<QTimer>(*w, "timerConstructorErrors")->isActive());
        QVERIFY(!Child<QTimer>(*w, "timerEraseWarn")->isActive());
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(answerer.Titles(), QStringList{"Application Launch Error"});
        QCOMPARE(answerer.boxes[0].text, QString("The internal firware file for this Hendle Firmware Updater is corrupt."
                                                 "\n\nPlease restart this application and try again."));
        QCOMPARE(Stored("CommPort").toString(), QString("/dev/ttyUSB2"));
        QVERIFY(QString::fromStdString(ReadWholeFile(w->updater()->errorsPath))
                    .contains("TovoBSL frmMain: HostBSL class got an constructor error (-101)"));
    }

    // A working folder that cannot be made ends the program the same way.
    void anUnusableWorkingFolderEndsTheProgram() {
        BoxAnswerer answerer;
        TempDir dir;
        WriteWholeFile(dir.file("file"), "in the way");
        WindowSetup setup;
        setup.arguments = {"--work-folder", QString::fromStdString(dir.file("file") + "/work")};
        setup.listPorts = [](bool) { return std::vector<CommPortInfo>{}; };
        MainWindow w(setup);
        w.show();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(answerer.Titles(), QStringList{"Working Folder Error"});
    }

    void anOpenedFileRenamesTheTextsButNotTheCaption() {
        BoxAnswerer answerer;
        Rig rig;
        rig.ports = {FakePort("/dev/ttyUSB0", "Cable")};
        auto w = rig.Make({"-rep"});
        w->show();
        const std::string path = rig.Work() + "/PMF 3.10.txt";
        WriteWholeFile(path, "@F000\n31 40 00 0A B2 40 80 5A 20 01\n@FFFE\n00 F0\nq\n");
        QCOMPARE(w->OpenFirmwareFile(QString::fromStdString(path)), 1);
        QCOMPARE(Child<QLabel>(*w, "userText2")->text(), QString("PMF 3.10"));
        QCOMPARE(Child<QLabel>(*w, "userText1")->text(), QString("This utility updates Pelmar Nova firmware to"));
        QCOMPARE(Child<QLabel>(*w, "commLabel")->text(), QString("Connect to Pelmar Nova with Comm &Port"));
        QCOMPARE(Child<QLabel>(*w, "lblConnect")->text(), QString("Connect Pelmar Nova to computer comm port."));
        QCOMPARE(w->windowTitle(), kCaption);
        QCOMPARE(w->updater()->targetVersion, uint32_t(310));

        // A file that is no firmware: the core says so and nothing changes.
        const std::string bad = rig.Work() + "/HQ 2.00.txt";
        WriteWholeFile(bad, "not TI-Text\n");
        QVERIFY(w->OpenFirmwareFile(QString::fromStdString(bad)) < 0);
        QCOMPARE(answerer.Titles(), QStringList{"File Error"});
        QCOMPARE(Child<QLabel>(*w, "userText2")->text(), QString("PMF 3.10"));
    }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"

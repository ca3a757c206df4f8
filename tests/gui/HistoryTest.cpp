// The update history from the window: a history of two instruments read newest first, the filter
// that keeps the instrument on the chosen port, the chosen update's facts and settings with its
// secrets hidden from every widget, and an archive that cannot be read told in the dialog. With
// HENDLE_SHOTS naming a folder, the dialog is saved there as pictures.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "archive/SettingsArchive.h"
#include "core/Text.h"
#include "gui/HistoryDialog.h"
#include "gui/MainWindow.h"
#include "gui/Preferences.h"
#include "gui/WindowTexts.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// A logger's settings as its update keeps them: a modem password and an authentication key among
// them.
constexpr const char* kLoggerSettings =
    "***** Auto-Generated Settings File -- DO NOT EDIT *****\n"
    "\n"
    "type=\"Orlan\"\n"
    "deviceid=\"ID004711\"\n"
    "name=\"SITE_07\"\n"
    "sn=\"ORLN-2020-17\"\n"
    "wake=\"900\"\n"
    "site=\"North meadow, plot 7\"\n"
    "apn=\"internet.example\"\n"
    "user=\"field\"\n"
    "passwd=\"s3cret\"\n"
    "host=\"data.example.org\"\n"
    "authkey=\"0123456789ABCDEF0123456789ABCDEF\"\n"
    "ipport=\"8443\"\n";
const QString kPassword = "s3cret";
const QString kAuthKey = "0123456789ABCDEF0123456789ABCDEF";

ArchiveEntry Entry(const std::string& family, const std::string& serial, const std::string& started,
                   const std::string& port) {
    ArchiveEntry e;
    e.family = family;
    e.serialNumber = serial;
    e.startedAt = started;
    e.endedAt = started.substr(0, 14) + "59:00";
    e.port = port;
    e.station = "bench-1";
    return e;
}

bool Write(SettingsArchive& archive, ArchiveEntry* e) { return archive.Begin(e).ok() && archive.End(*e).ok(); }

// Every text a widget of the dialog holds: its string properties (text, tooltips, titles, the
// plain text of an editor, ...) and every cell and heading of its tables in every role that
// carries text.
QStringList EveryText(QWidget& root) {
    QStringList texts;
    QList<QObject*> objects = root.findChildren<QObject*>();
    objects.prepend(&root);
    for (QObject* o : objects) {
        const QMetaObject* meta = o->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            if (p.typeId() == QMetaType::QString) texts << p.read(o).toString();
            if (p.typeId() == QMetaType::QStringList) texts << p.read(o).toStringList();
        }
        auto* view = qobject_cast<QAbstractItemView*>(o);
        if (!view || !view->model()) continue;
        const QAbstractItemModel* model = view->model();
        const int roles[] = {Qt::DisplayRole, Qt::ToolTipRole, Qt::StatusTipRole, Qt::WhatsThisRole, Qt::UserRole};
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                for (int role : roles) texts << model->data(model->index(row, column), role).toString();
        for (int column = 0; column < model->columnCount(); ++column)
            texts << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    return texts;
}

// The texts that hold a secret.
QStringList Leaks(QWidget& dialog) {
    QStringList leaks;
    for (const QString& t : EveryText(dialog))
        if (t.contains(kPassword) || t.contains(kAuthKey)) leaks << t;
    return leaks;
}

QStringList Column(QTableWidget* table, int column) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) out << table->item(row, column)->text();
    return out;
}

void ChooseRow(QTableWidget* table, int row) { table->selectRow(row); }

std::unique_ptr<MainWindow> MakeWindow(const std::string& work, const QStringList& extra) {
    WindowSetup setup;
    setup.arguments << "--work-folder" << QString::fromStdString(work) << NoWebService() << extra;
    setup.listPorts = [](bool) {
        return std::vector<CommPortInfo>{FakePort("ttyUSB7", "USB serial (ttyUSB7)"),
                                         FakePort("ttyUSB8", "USB serial (ttyUSB8)")};
    };
    setup.watchPorts = [](std::function<void()>) {};
    setup.sound = [](int) {};
    return std::make_unique<MainWindow>(setup);
}

HistoryDialog* OpenFromMenu(MainWindow& w, const char* action) {
    Child<QAction>(w, action)->trigger();
    HistoryDialog* dialog = w.historyDialog();
    if (!dialog || !QTest::qWaitForWindowExposed(dialog)) return nullptr;
    return dialog;
}

void Shot(QWidget& window, const char* name) {
    if (!SaveShot(window, name)) qWarning("could not save %s", name);
}

}  // namespace

class HistoryTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

private slots:
    void init() { TestHome::ClearPreferences(); }

    void twoInstrumentsNewestFirstWithTheirSecretsHidden() {
        TempDir dir;
        const std::string db = dir.file("factory-history.sqlite");
        ArchiveEntry loggerOld = Entry("Orlan", "ORLN-2020-17", "2026-05-01 09:00:00", "/dev/ttyUSB7");
        loggerOld.name = "SITE_07";
        loggerOld.settings = kLoggerSettings;
        loggerOld.firmwareBefore = "1.90";
        loggerOld.firmwareAfter = "2.00";
        loggerOld.outcome = "updated";
        ArchiveEntry reader = Entry("Hendle", "HQ-00158", "2026-05-02 10:00:00", "/dev/ttyUSB8");
        reader.name = "snow1";
        reader.firmwareBefore = "1.50";
        reader.outcome = "failed";
        reader.failure = "loader failed";
        ArchiveEntry loggerNew = Entry("Orlan", "ORLN-2020-17", "2026-05-03 11:00:00", "/dev/ttyUSB7");
        loggerNew.firmwareBefore = "2.00";
        loggerNew.outcome = "stopped";
        // Newest on the port, but the instrument sat in its loader and named no serial number.
        ArchiveEntry inLoader = Entry("Orlan", "", "2026-05-04 12:00:00", "/dev/ttyUSB7");
        inLoader.outcome = "failed";
        inLoader.failure = "no loader";
        {
            ArchiveStatus status;
            std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(db, &status);
            QVERIFY2(archive, status.detail.c_str());
            for (ArchiveEntry* e : {&loggerOld, &reader, &loggerNew, &inLoader}) QVERIFY(Write(*archive, e));
        }
        // The stored preference names a history that is no database; the command line wins.
        WriteWholeFile(dir.file("not-this.sqlite"), "not a database\n");
        {
            QSettings settings(kPreferencesOrganisation, kPreferencesApplication);
            settings.setValue("HistoryDb", QString::fromStdString(dir.file("not-this.sqlite")));
        }

        BoxAnswerer answerer;
        auto w = MakeWindow(dir.file("work"), {"--port", "ttyUSB7", "--history-db", QString::fromStdString(db)});
        w->show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        QCOMPARE(w->updater()->history->location(), db);

        HistoryDialog* dialog = OpenFromMenu(*w, "UpdateHistory1");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString(kHistoryCaption));
        auto* only = Child<QCheckBox>(*dialog, "cbOnlyPort");
        auto* table = Child<QTableWidget>(*dialog, "tblHistory");
        auto* settings = Child<QPlainTextEdit>(*dialog, "txtSettings");
        auto* restore = Child<QPushButton>(*dialog, "btnRestore");
        QVERIFY(!Child<QLabel>(*dialog, "lblProblem")->isVisible());
        QCOMPARE(Child<QLabel>(*dialog, "lblWhere")->text(), QString::fromStdString("Update history in " + db));

        // The logger on ttyUSB7 alone, newest first, the newest chosen.
        QCOMPARE(only->text(), QString("Only the instrument on ttyUSB7"));
        QVERIFY(only->isEnabled());
        QVERIFY(only->isChecked());
        QVERIFY(only->toolTip().contains("Orlan serial number ORLN-2020-17"));
        QStringList headings;
        for (int c = 0; c < table->columnCount(); ++c) headings << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headings, (QStringList{"Started (UTC)", "Family", "Serial", "Name", "Firmware", "Outcome", "Station",
                                        "Port"}));
        QCOMPARE(Column(table, 0), (QStringList{"2026-05-03 11:00:00", "2026-05-01 09:00:00"}));
        QCOMPARE(dialog->chosenEntryId(), loggerNew.id);
        QVERIFY(!restore->isEnabled());  // that update kept no settings

        // Every update: both instruments, newest first, with their facts in the row.
        only->setChecked(false);
        QCOMPARE(Column(table, 0), (QStringList{"2026-05-04 12:00:00", "2026-05-03 11:00:00", "2026-05-02 10:00:00",
                                                "2026-05-01 09:00:00"}));
        QCOMPARE(Column(table, 2), (QStringList{"-", "ORLN-2020-17", "HQ-00158", "ORLN-2020-17"}));
        QCOMPARE(Column(table, 1), (QStringList{"Orlan", "Orlan", "Hendle", "Orlan"}));
        QCOMPARE(table->item(2, 5)->text(), QString("failed (loader failed)"));
        QCOMPARE(table->item(2, 7)->text(), QString("/dev/ttyUSB8"));
        QCOMPARE(table->item(3, 4)->text(), QString("1.90 -> 2.00"));
        QCOMPARE(dialog->chosenEntryId(), loggerNew.id);  // the chosen one stays chosen

        // The logger's first update: its settings by name, the secrets hidden, and it may be
        // written back to the instrument on the port.
        ChooseRow(table, 3);
        QCOMPARE(dialog->chosenEntryId(), loggerOld.id);
        const QString shown = settings->toPlainText();
        QVERIFY2(shown.contains("site = North meadow, plot 7\n"), qPrintable(shown));
        QVERIFY2(shown.contains("passwd = ***\n"), qPrintable(shown));
        QVERIFY2(shown.contains("authkey = ***\n"), qPrintable(shown));
        QVERIFY(!shown.contains("digest") && !shown.contains("Auto-Generated"));
        QVERIFY(Child<QLabel>(*dialog, "lblFacts")->text().contains("Orlan serial number ORLN-2020-17 (\"SITE_07\")"));
        QVERIFY(restore->isEnabled());
        Shot(*dialog, "history-dialog.png");

        // No secret in any widget, whichever update is chosen, with the filter on or off. The
        // search reaches the settings view and the table's cells.
        const QString everything = EveryText(*dialog).join("\n");
        QVERIFY(everything.contains("passwd = ***") && everything.contains("HQ-00158"));
        for (bool filtered : {false, true}) {
            only->setChecked(filtered);
            for (int row = 0; row < table->rowCount(); ++row) {
                ChooseRow(table, row);
                const QStringList leaks = Leaks(*dialog);
                QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(" | ")));
            }
        }

        Child<QPushButton>(*dialog, "btnClose")->click();
        QTRY_VERIFY(w->historyDialog() == nullptr);

        // Restore Settings: the same dialog, with the newest update that kept settings chosen.
        dialog = OpenFromMenu(*w, "RestoreSettings1");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString(kRestoreSettingsCaption));
        QVERIFY(Child<QCheckBox>(*dialog, "cbOnlyPort")->isChecked());
        QCOMPARE(dialog->chosenEntryId(), loggerOld.id);
        QVERIFY(Child<QPushButton>(*dialog, "btnRestore")->isEnabled());
        QVERIFY(Leaks(*dialog).isEmpty());
        Child<QPushButton>(*dialog, "btnClose")->click();
        QTRY_VERIFY(w->historyDialog() == nullptr);
        QCOMPARE(answerer.Titles(), QStringList{"Data Erase Warning"});
    }

    // What instruments and stations wrote is shown, never obeyed, in the history's table and facts
    // and in the window's own lines; "newest" is the entry written last, whatever the stations'
    // clocks said; a modem's key under its older name stays hidden too.
    void instrumentTextsAreShownEscapedAndNewestIsTheLastWritten() {
        const std::string wild = "\x1B[2J\rA\nB\tC\x9B" "D Gew\xC3\xA4" "chshaus S\xC3\xBC" "d";
        const QString shown = QString::fromUtf8("\\x1B[2J\\rA\\nB\\tC\\x9BD Gew\xC3\xA4" "chshaus S\xC3\xBC" "d");
        // A settings value is one line of its file.
        const std::string wildValue = "\x1B[2J\rA\tC\x9B" "D Gew\xC3\xA4" "chshaus";
        const QString shownValue = QString::fromUtf8("\\x1B[2J\\rA\\tC\\x9BD Gew\xC3\xA4" "chshaus");
        TempDir dir;
        const std::string db = dir.file("history.sqlite");
        ArchiveEntry first = Entry("Orlan", "ORLN-2020-17", "2026-05-02 09:00:00", "/dev/ttyUSB7");
        first.settings = kLoggerSettings;
        first.outcome = "updated";
        // Written later, by a station whose clock was a day behind: the newest all the same.
        ArchiveEntry second = Entry("Orlan", "ORLN-2020-17", "2026-05-01 09:30:00", "/dev/ttyUSB7");
        second.name = wild;
        second.station = "bench\x1B[31m2";
        second.settings = std::string(kLoggerSettings) + "teakey=\"FEEDFACEFEEDFACEFEEDFACEFEEDFACE\"\n" +
                          "site2=\"" + wildValue + "\"\n";
        second.outcome = "updated";
        {
            ArchiveStatus status;
            std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(db, &status);
            QVERIFY2(archive, status.detail.c_str());
            for (ArchiveEntry* e : {&first, &second}) QVERIFY(Write(*archive, e));
        }

        BoxAnswerer answerer;
        auto w = MakeWindow(dir.file("work"), {"--port", "ttyUSB7", "--history-db", QString::fromStdString(db)});
        w->show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));

        HistoryDialog* dialog = OpenFromMenu(*w, "RestoreSettings1");
        QVERIFY(dialog);
        auto* table = Child<QTableWidget>(*dialog, "tblHistory");
        QCOMPARE(Column(table, 0), (QStringList{"2026-05-01 09:30:00", "2026-05-02 09:00:00"}));
        QCOMPARE(dialog->chosenEntryId(), second.id);
        QCOMPARE(table->item(0, 3)->text(), shown);
        QCOMPARE(table->item(0, 6)->text(), QString("bench\\x1B[31m2"));
        const QString facts = Child<QLabel>(*dialog, "lblFacts")->text();
        QVERIFY2(facts.contains("(\"" + shown + "\")"), qPrintable(facts));
        const QString settings = Child<QPlainTextEdit>(*dialog, "txtSettings")->toPlainText();
        QVERIFY2(settings.contains("site2 = " + shownValue + "\n"), qPrintable(settings));
        QVERIFY2(settings.contains("teakey = ***\n"), qPrintable(settings));
        for (const QString& t : EveryText(*dialog)) {
            QVERIFY2(!t.contains("FEEDFACE") && !t.contains(kPassword) && !t.contains(kAuthKey), qPrintable(t));
            for (QChar c : t) QVERIFY2(c.unicode() >= 0x20 || c == '\n' || c == '\t', qPrintable(t));
            QVERIFY2(!t.contains(QChar(0x9B)) && !t.contains(QChar(0x7F)), qPrintable(t));
        }
        Child<QPushButton>(*dialog, "btnClose")->click();
        QTRY_VERIFY(w->historyDialog() == nullptr);

        // The window's own lines, given such a text whole: what would act on the window is shown,
        // the line breaks and tabs of the program's sentences are kept (the workflow has shown an
        // instrument's own as escapes already: tests/cli/HistoryCliTest.cpp).
        w->Status("Finishing the interrupted update of " + wild + "...");
        QCOMPARE(Child<QLabel>(*w, "statusText")->text(),
                 QString::fromUtf8("Finishing the interrupted update of \\x1B[2J\\rA\nB\tC\\x9BD Gew\xC3\xA4"
                                   "chshaus S\xC3\xBC" "d..."));
        w->Status("Finishing the interrupted update of " + ShownText(wild) + "...");
        QCOMPARE(Child<QLabel>(*w, "statusText")->text(), "Finishing the interrupted update of " + shown + "...");
        w->Status("");
        QVERIFY(w->close());
    }

    // A history location that holds something else: the dialog says why it cannot be read, shows
    // nothing to restore, and the file stays as it was.
    void anUnreadableHistoryIsToldInTheDialog() {
        TempDir dir;
        const std::string path = dir.file("history.sqlite");
        const std::string junk(4096, 'x');
        WriteWholeFile(path, "This is not a database.\n" + junk);
        {
            QSettings settings(kPreferencesOrganisation, kPreferencesApplication);
            settings.setValue("HistoryDb", QString::fromStdString(path));
        }
        ArchiveStatus status;
        QVERIFY(!OpenSettingsArchive(path, &status));
        std::string why = ArchiveErrorText(status.error);
        if (!status.detail.empty()) why += " (" + status.detail + ")";

        BoxAnswerer answerer;
        auto w = MakeWindow(dir.file("work"), {"--port", "ttyUSB7"});
        w->show();
        QTRY_VERIFY(answerer.Seen("Data Erase Warning"));
        HistoryDialog* dialog = OpenFromMenu(*w, "UpdateHistory1");
        QVERIFY(dialog);
        auto* problem = Child<QLabel>(*dialog, "lblProblem");
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), QString::fromStdString(HistoryUnreadableText(ShownLocation(path), why)));
        QVERIFY(problem->text().contains(QString::fromStdString(path)));
        QCOMPARE(Child<QTableWidget>(*dialog, "tblHistory")->rowCount(), 0);
        QVERIFY(!Child<QLabel>(*dialog, "lblEmpty")->isVisible());
        QVERIFY(!Child<QCheckBox>(*dialog, "cbOnlyPort")->isEnabled());
        QVERIFY(!Child<QCheckBox>(*dialog, "cbOnlyPort")->isChecked());
        QVERIFY(!Child<QPushButton>(*dialog, "btnRestore")->isEnabled());
        Shot(*dialog, "history-unreadable.png");
        Child<QPushButton>(*dialog, "btnClose")->click();
        QTRY_VERIFY(w->historyDialog() == nullptr);

        QCOMPARE(ReadWholeFile(path), "This is not a database.\n" + junk);
        QCOMPARE(answerer.Titles(), QStringList{"Data Erase Warning"});
        QVERIFY(w->close());
    }
};

QTEST_MAIN(HistoryTest)
#include "HistoryTest.moc"

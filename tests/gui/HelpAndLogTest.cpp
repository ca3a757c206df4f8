// The help box on a small screen, the feedback form and the log it attaches, and the log view:
// on a screen at twice the size (QT_SCALE_FACTOR=2), as an operator with a high-resolution
// display sees them. With HENDLE_SHOTS naming a folder, the help box and the log view are saved
// there as pictures.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/Updater.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "gui/FeedbackForm.h"
#include "gui/HelpDialog.h"
#include "gui/LogWindow.h"
#include "gui/MainWindow.h"
#include "gui/WindowTexts.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebStub.h"

namespace {

// A window whose web service is the given one, whose folders are written down instead of opened.
class Rig {
public:
    QStringList openedFolders;

    std::unique_ptr<MainWindow> Make(const QStringList& web) {
        WindowSetup setup;
        setup.arguments << "--work-folder" << QString::fromStdString(work_.path()) << web;
        setup.listPorts = [](bool) { return std::vector<CommPortInfo>{FakePort("/dev/ttyUSB0", "USB serial")}; };
        setup.version = "1.15.0.110";
        setup.sound = [](int) {};
        setup.openLink = [](const std::string&) { return true; };
        setup.openFolder = [this](const QString& folder) {
            openedFolders << folder;
            return true;
        };
        return std::make_unique<MainWindow>(setup);
    }

private:
    TempDir work_;
};

// The log as the view and the clipboard give it: "\n" between lines.
QString AsShown(const std::string& log) {
    return QString::fromStdString(log).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void Shot(QWidget& window, const char* name) {
    if (!SaveShot(window, name)) qWarning("could not save %s", name);
}

bool Inside(const QRect& outer, const QRect& inner) { return outer.contains(inner, false); }

QString RectText(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class HelpAndLogTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;

private slots:
    void init() { TestHome::ClearPreferences(); }

    // At scale 2 the help is far taller than the screen: the box keeps to the screen's free part,
    // OK stays on it, and the text scrolls; its paragraphs wrap at the box's width.
    void theHelpFitsTheScreen() {
        Rig rig;
        auto w = rig.Make(NoWebService());
        QVERIFY(ShowAndSettle(*w));
        Child<QAction>(*w, "Help2")->trigger();
        HelpDialog* help = nullptr;
        QTRY_VERIFY((help = w->findChild<HelpDialog*>()) && help->isVisible());
        QCOMPARE(help->windowTitle(), QString("Help"));
        const std::string text = HelpText(w->updater()->caption, w->updater()->productName, true);
        QCOMPARE(help->text(), QString::fromStdString(text));

        QScreen* screen = help->screen();
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        const QRect free = screen->availableGeometry();
        QVERIFY2(Inside(free, help->frameGeometry()),
                 qPrintable(RectText(help->frameGeometry()) + " in " + RectText(free)));
        QPushButton* ok = help->okButton();
        QVERIFY(ok->isVisible());
        const QRect okOnScreen(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        QVERIFY2(Inside(free, okOnScreen), qPrintable(RectText(okOnScreen) + " in " + RectText(free)));
        QVERIFY(help->view()->verticalScrollBar()->maximum() > 0);
        QCOMPARE(help->view()->horizontalScrollBar()->maximum(), 0);

        // The words are the help's; its sentences flow on, the address keeps its lines.
        const QString shown = help->view()->toPlainText();
        QCOMPARE(shown.simplified(), QString::fromStdString(text).simplified());
        QVERIFY(shown.contains("operates your Hendle. Following the simple steps"));
        QVERIFY(shown.contains("Velmora Devices, Inc.\n2150 Harrow Ridge Road\nPullman, WA 99163 USA\n"));
        Shot(*help, "help-scale2.png");

        ok->click();
        QTRY_VERIFY(w->findChild<HelpDialog*>() == nullptr);
    }

    // Opening the form leaves the log as it is; a send attaches the log's last 32 KiB, from the
    // start of a line.
    void theFormLeavesTheLogWhole() {
        if (!WebStub::PhpAvailable()) QSKIP("PHP is missing: no stand-in web service");
        WebStub stub;
        QVERIFY2(!stub.Url().empty(), stub.Error().c_str());
        Rig rig;
        auto w = rig.Make({"--web-host", QString::fromStdString(stub.Url())});
        QVERIFY(ShowAndSettle(*w));
        const std::string path = w->updater()->errorsPath;
        std::string log;
        for (int i = 0; log.size() < 141000; ++i)
            log += "7 Dec 2026 9:05:03 - Hendle Firmware Updater: line " + std::to_string(i) + " of a long log\r\n";
        WriteWholeFile(path, log);

        BoxAnswerer answerer;
        w->findChild<QAction*>("SendFeedback1")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->feedbackForm() && w->feedbackForm()->isVisible(), 10000);
        QVERIFY(answerer.boxes.empty());
        QVERIFY(ReadWholeFile(path) == log);

        std::vector<web::FormPart> parts;
        QCOMPARE(w->feedbackForm()->PartsToSend(&parts, nullptr), status::kOk);
        const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
        const web::FormPart* attached = nullptr;
        for (const web::FormPart& p : parts)
            if (p.fileName == name) attached = &p;
        QVERIFY(attached != nullptr);
        const std::string& tail = attached->data;
        QVERIFY(tail.size() <= 32768u && tail.size() > 32768u - 80u);
        QVERIFY(log.compare(log.size() - tail.size(), tail.size(), tail) == 0);
        QCOMPARE(log[log.size() - tail.size() - 1], '\n');
        QVERIFY(ReadWholeFile(path) == log);
    }

    // The tail's edges: a log of exactly 32 KiB goes whole, a cut on a line's start keeps that
    // line, a line longer than the tail sends its end.
    void theLogTailStartsOnALine() {
        const std::string line(1024, 'x');
        std::string log;
        for (int i = 0; i < 32; ++i) log += line.substr(0, 1023) + "\n";
        QCOMPARE(log.size(), 32768u);
        QVERIFY(web::LogTail(log, 32768) == log);
        QVERIFY(web::LogTail("first\n" + log, 32768) == log);
        QVERIFY(web::LogTail("first\nsecond" + log, 32768) == log.substr(1024));
        const std::string longLine(40000, 'y');
        QVERIFY(web::LogTail(longLine, 32768) == longLine.substr(40000 - 32768));
    }

    // Help -> Show Log: the log, followed as it grows, at the bottom unless scrolled up; Copy and
    // Open Folder; a second opening raises the same window.
    void theLogViewFollowsTheLog() {
        Rig rig;
        auto w = rig.Make(NoWebService());
        QVERIFY(ShowAndSettle(*w));
        const std::string path = w->updater()->errorsPath;
        LogFile* log = w->updater()->log.get();
        for (int i = 1; i <= 40; ++i) LogMessage(log, LOG_ERROR, "Port", "Line %d written before the view opened", i);

        Child<QAction>(*w, "ShowLog1")->trigger();
        LogWindow* view = w->logWindow();
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->shownText(), AsShown(ReadWholeFile(path)));
        QScrollBar* bar = Child<QPlainTextEdit>(*view, "logText")->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        LogMessage(log, LOG_ERROR, "Port", "A line written while the view is open");
        QTRY_VERIFY(view->shownText().contains("A line written while the view is open"));
        QCOMPARE(view->shownText(), AsShown(ReadWholeFile(path)));
        QCOMPARE(bar->value(), bar->maximum());
        Shot(*view, "log-view.png");

        bar->setValue(0);
        LogMessage(log, LOG_ERROR, "Port", "A line while the operator reads further up");
        QTRY_VERIFY(view->shownText().contains("A line while the operator reads further up"));
        QCOMPARE(bar->value(), 0);

        Child<QAction>(*w, "ShowLog1")->trigger();
        QCOMPARE(w->logWindow(), view);
        QCOMPARE(w->findChildren<LogWindow*>().size(), 1);

        QApplication::clipboard()->clear();
        Child<QPushButton>(*view, "btnCopy")->click();
        QCOMPARE(QApplication::clipboard()->text(), AsShown(ReadWholeFile(path)));
        Child<QPushButton>(*view, "btnOpenFolder")->click();
        QCOMPARE(rig.openedFolders, QStringList{QFileInfo(QString::fromStdString(path)).absolutePath()});
    }

    // A log that is not there says so, and shows once it is written.
    void aMissingLogSaysSo() {
        TempDir dir;
        const std::string path = dir.file("Hendle Firmware Updater.errors.txt");
        LogWindow view(QString::fromStdString(path), {});
        view.show();
        auto* text = Child<QPlainTextEdit>(view, "logText");
        QVERIFY(view.shownText().isEmpty());
        QVERIFY(text->placeholderText().contains("There is no log yet"));
        WriteWholeFile(path, "7 Dec 2026 9:05:03 - Host: the first line\r\n");
        QTRY_COMPARE(view.shownText(), QString("7 Dec 2026 9:05:03 - Host: the first line\n"));
    }
};

int main(int argc, char** argv) {
    // The operator's high-resolution screen: everything at twice its size.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    HelpAndLogTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "HelpAndLogTest.moc"

// Every dialog of the window on a small screen: the offscreen screen CTest gives this program
// (800x600 or 1024x768, at QT_SCALE_FACTOR 1 or 2; it runs it once for each). Each dialog lies in
// the free part of the screen with every button on it, and what does not fit scrolls.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "archive/SettingsArchive.h"
#include "gui/FeedbackForm.h"
#include "gui/HistoryDialog.h"
#include "gui/LogWindow.h"
#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/ScreenFit.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

QString RectText(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// With HENDLE_SHOTS naming a folder, a picture of the dialog there, named after it and the screen.
void Shot(QWidget* dialog) {
    const QRect screen = dialog->screen()->geometry();
    const QString name = QString("fit-%1-%2x%3-scale%4.png")
                             .arg(dialog->objectName().isEmpty()
                                      ? dialog->windowTitle().simplified().replace(' ', '-')
                                      : dialog->objectName())
                             .arg(screen.width() * dialog->screen()->devicePixelRatio())
                             .arg(screen.height() * dialog->screen()->devicePixelRatio())
                             .arg(dialog->screen()->devicePixelRatio());
    if (!SaveShot(*dialog, qPrintable(name))) qWarning("could not save %s", qPrintable(name));
}

// What is wrong with where the dialog lies: empty when it and every button it shows are inside
// the free part of its screen, and every button inside the dialog (not cut off by its edge).
QString Misplaced(QWidget* dialog) {
    Shot(dialog);
    const QRect free = dialog->screen()->availableGeometry();
    const QRect frame = dialog->frameGeometry();
    if (!free.contains(frame)) return dialog->windowTitle() + " at " + RectText(frame) + ", the screen's free part " + RectText(free);
    const QRect inside(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
    int buttons = 0;
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || b->inherits("QToolButton") || b->window() != dialog) continue;
        // A button of a scrolled page may scroll out of sight; the dialog's own stay.
        bool scrolled = false;
        for (QWidget* p = b->parentWidget(); p && p != dialog; p = p->parentWidget())
            if (qobject_cast<QScrollArea*>(p)) scrolled = true;
        if (scrolled) continue;
        const QRect shown(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (!inside.contains(shown) || !free.contains(shown))
            return "\"" + b->text() + "\" at " + RectText(shown) + ", the dialog " + RectText(inside);
        ++buttons;
    }
    return buttons > 0 ? QString() : dialog->windowTitle() + " shows no button";
}

// The window's dialog that opens while open() runs (a modal one waits inside it): looked at
// once it shows, then closed.
QString LookAtModal(const std::function<void()>& open, const std::function<void(QWidget*)>& more = {}) {
    QString problem = "no dialog showed";
    WithModal(open, [&](QDialog* dialog) {
        problem = Misplaced(dialog);
        if (more) more(dialog);
    });
    return problem;
}

std::vector<std::string> Choices() {
    return {"Hendle HQ2407135 \"FIELD-07\" at HDC 1.50, updating to HDC 1.58 C, started 2026-12-13 10:41, "
            "stopped after: firmware written (update-HQ2407135.record)",
            "Hendle HQ2407136 \"LAB-2\" at HDC 1.50, updating to HDC 1.58 C, started 2026-12-12 16:02, "
            "stopped after: loader started (update-HQ2407136.record)",
            kNoneOfThese};
}

// The longest of the updater's questions: which unfinished update is the instrument's.
std::string LongQuestion() {
    return UnfinishedUpdatesQuestion("Hendle Firmware Updater", "Hendle",
                                     "/home/field/.local/share/Velmora/TovoBSL/a/rather/deep/working/folder",
                                     "USB serial (ttyUSB7)", false, {Choices()[0], Choices()[1]});
}

}  // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT

private:
    TestHome home_;
    TempDir dir_;
    std::unique_ptr<MainWindow> w_;

private slots:
    void initTestCase() {
        // One entry with settings, so that the history shows its facts and settings too.
        const std::string db = dir_.file("history.sqlite");
        {
            ArchiveStatus status;
            std::unique_ptr<SettingsArchive> archive = OpenSettingsArchive(db, &status);
            QVERIFY2(archive, status.detail.c_str());
            ArchiveEntry e;
            e.family = "Hendle";
            e.serialNumber = "HQ-00158";
            e.startedAt = "2026-05-02 10:00:00";
            e.endedAt = "2026-05-02 10:01:00";
            e.port = "/dev/ttyUSB7";
            e.station = "bench-1";
            e.outcome = "updated";
            e.settings = "type=\"Hendle\"\nsn=\"HQ-00158\"\nname=\"snow1\"\nsite=\"North meadow, plot 7\"\n";
            QVERIFY(archive->Begin(&e).ok() && archive->End(e).ok());
        }
        WindowSetup setup;
        setup.arguments << "--work-folder" << QString::fromStdString(dir_.file("work")) << NoWebService()
                        << "--history-db" << QString::fromStdString(db);
        setup.listPorts = [](bool) { return std::vector<CommPortInfo>{FakePort("/dev/ttyUSB7", "USB serial (ttyUSB7)")}; };
        setup.watchPorts = [](std::function<void()>) {};
        setup.sound = [](int) {};
        setup.openFolder = [](const QString&) { return true; };
        w_ = std::make_unique<MainWindow>(setup);
        BoxAnswerer answerer;
        w_->show();
        QVERIFY(QTest::qWaitFor([&] { return answerer.Seen("Data Erase Warning") && !QApplication::activeModalWidget(); }, 10000));
        qInfo("screen %s at %.0fx", qPrintable(RectText(w_->screen()->availableGeometry())),
              w_->screen()->devicePixelRatio());
    }
    void cleanupTestCase() { w_.reset(); }

    void theUnfinishedUpdatesChooser() {
        std::vector<std::string> choices = Choices();
        QString chooser;
        QCOMPARE(LookAtModal([&] { w_->Choose(LongQuestion(), kUnfinishedUpdatesCaption, choices); },
                             [&](QWidget* dialog) {
                                 // Every line is there to be chosen, the list tall enough to read one.
                                 auto* list = dialog->findChild<QListWidget*>("chooseList");
                                 if (!list || list->count() != 3 || list->viewport()->height() < list->fontMetrics().lineSpacing() * 2)
                                     chooser = "the list is not there to choose from";
                             }),
                 QString());
        QCOMPARE(chooser, QString());
    }

    void anErrorBoxAndAQuestion() {
        const std::string text = LongQuestion();
        QString whole;
        auto sameText = [&](QWidget* dialog) {
            // Its text whole, scrolled where it does not fit.
            auto* label = dialog->findChild<QLabel*>("qt_msgbox_label");
            if (!label || label->text() != QString::fromStdString(text)) whole = "the text is not shown whole";
        };
        QCOMPARE(LookAtModal([&] { w_->Tell(text, "Connection Error", kTellError); }, sameText), QString());
        QCOMPARE(LookAtModal([&] { w_->Ask(text, "Newer Firmware"); }, sameText), QString());
        QCOMPARE(whole, QString());
    }

    void theFeedbackForm() {
        FeedbackServices services;
        services.sound = [](int) {};
        FeedbackForm form(services, w_.get());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(Misplaced(&form), QString());
        QVERIFY(form.sendButton()->isVisible());
        // A form the screen has room for shows every field: its page does not scroll.
        auto* fields = Child<QScrollArea>(form, "feedbackFields");
        if (form.height() < ScreenRoom(&form).height()) {
            QVERIFY(!fields->verticalScrollBar()->isVisible());
            QCOMPARE(fields->widget()->height(), fields->viewport()->height());
        }
        // The keys begin in the name, as ever, not in the page around the fields.
        form.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Child<QLineEdit>(form, "edName")));
    }

    void theHistory() {
        Child<QAction>(*w_, "UpdateHistory1")->trigger();
        HistoryDialog* dialog = w_->historyDialog();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(Misplaced(dialog), QString());
        dialog->reject();
        QTRY_VERIFY(w_->historyDialog() == nullptr);
    }

    void theHelpAndTheLog() {
        QCOMPARE(LookAtModal([&] { Child<QAction>(*w_, "Help2")->trigger(); QTest::qWait(200); }), QString());
        Child<QAction>(*w_, "ShowLog1")->trigger();
        QVERIFY(w_->logWindow() && QTest::qWaitForWindowExposed(w_->logWindow()));
        QCOMPARE(Misplaced(w_->logWindow()), QString());
        w_->logWindow()->close();
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ScreenFitTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenFitTest.moc"

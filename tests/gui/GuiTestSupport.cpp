/*
 * Gives the window tests a private settings home, an automatic answerer for modal boxes, and
 * helpers that wait on the window's named timers. TestHome points the XDG variables and QSettings
 * at a temporary folder and filters offscreen warnings. Stored, Store and ClearPreferences then
 * work inside that folder. BoxAnswerer polls the active modal widget every 20 ms, records its
 * title and text, and presses a button. WithModal does the same for a caller's look function, and
 * ShowAndSettle and RunUpdate poll the window until its timers and work have ended.
 */
#include "tests/gui/GuiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <cstring>

#include <QTest>
#include <QTimer>

#include "app/Updater.h"
#include "gui/HelpDialog.h"
#include "gui/MainWindow.h"
#include "gui/Preferences.h"
#include "tests/support/WebStub.h"

namespace {

// Handler that was in place before QuietOffscreen; every message not filtered goes to it, and is
// dropped when there was none.
QtMessageHandler gPreviousHandler = nullptr;

// The offscreen platform says what it cannot do (raise a window, grab the keyboard) at every
// turn; nothing a test asserts depends on it.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith("This plugin does not support")) return;
    if (gPreviousHandler) gPreviousHandler(type, context, message);
}

}  // namespace

TestHome::TestHome() {
    gPreviousHandler = qInstallMessageHandler(QuietOffscreen);
    dir_.setAutoRemove(true);
    const QByteArray root = dir_.path().toLocal8Bit();
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    // Both formats point at the same folder, so the preferences land under the temporary folder
    // whichever format QSettings uses.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path() + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + "/config");
}

void TestHome::ClearPreferences() {
    QSettings settings(kPreferencesOrganisation, kPreferencesApplication);
    settings.clear();
    // Writing the emptied store out at once means a window made next reads no preferences from an
    // earlier test.
    settings.sync();
}

QStringList NoWebService() {
    return {"--web-host", QString("http://127.0.0.1:%1").arg(UnusedLoopbackPort())};
}

CommPortInfo FakePort(const std::string& name, const std::string& description) {
    CommPortInfo p;
    p.name = name;
    // strncpy copies at most kPortDescriptionChars bytes and pads a shorter description with
    // zeros.
    std::strncpy(p.description, description.c_str(), kPortDescriptionChars);
    return p;
}

BoxAnswerer::BoxAnswerer(QObject* parent) : QObject(parent) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::Poll);
    timer_.start();
}

QStringList BoxAnswerer::Titles() const {
    QStringList out;
    for (const Box& b : boxes) out << b.title;
    return out;
}

bool BoxAnswerer::Seen(const QString& title) const { return Find(title) != nullptr; }

const BoxAnswerer::Box* BoxAnswerer::Find(const QString& title) const {
    for (const Box& b : boxes)
        if (b.title == title) return &b;
    return nullptr;
}

void BoxAnswerer::Poll() {
    // A file dialog is only looked at: the test wanted to know it opened.
    if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        // The dialog is rejected right away, so it needs no answered mark; its text is recorded as
        // empty.
        boxes.push_back({files->windowTitle(), QString()});
        if (onBox) onBox(boxes.back());
        files->reject();
        return;
    }
    // The help is a box of its own, with OK only.
    if (auto* help = qobject_cast<HelpDialog*>(QApplication::activeModalWidget())) {
        // The answered mark keeps a box that is still visible on the next 20 ms tick from being
        // recorded and pressed twice.
        if (!help->isVisible() || help->property("answered").toBool()) return;
        help->setProperty("answered", true);
        boxes.push_back({help->windowTitle(), help->text()});
        if (onBox) onBox(boxes.back());
        help->okButton()->click();
        return;
    }
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    Box seen{box->windowTitle(), box->text()};
    boxes.push_back(seen);
    if (onBox) onBox(seen);
    // OK and Cancel, or Yes and No.
    QAbstractButton* button = box->button(QMessageBox::Ok);
    QAbstractButton* refuse = box->button(QMessageBox::Cancel);
    // A Yes/No box uses Yes and No in place of OK and Cancel.
    if (box->button(QMessageBox::Yes)) {
        button = box->button(QMessageBox::Yes);
        refuse = box->button(QMessageBox::No);
    }
    // An answer is taken only when the box can be refused, so a message with OK alone never uses
    // up an entry; answers {false} on a Yes/No box clicks No.
    if (refuse) {
        bool ok = true;
        if (!answers.empty()) {
            ok = answers.front();
            answers.pop_front();
        }
        if (!ok) button = refuse;
    }
    // A box with neither OK nor Yes stays open, and its answered mark keeps it from being tried
    // again.
    if (button) button->click();
}

bool SaveShot(QWidget& widget, const char* name) {
    const QString folder = qEnvironmentVariable("HENDLE_SHOTS");
    // With no folder named, taking no picture counts as success.
    if (folder.isEmpty()) return true;
    QDir().mkpath(folder);
    return widget.grab().save(folder + "/" + name);
}

void RunUpdate(MainWindow& w) {
    auto* timer = Child<QTimer>(w, "timerStart");
    // Start must already be pending on entry; the wait allows up to 240000 ms for the update.
    QVERIFY(timer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive() && !w.updater()->busy, 240000);
}

void PressEnter(MainWindow& w) {
    QWidget* focus = w.focusWidget();
    // Falls back to the window itself when no control has the focus.
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(&w), Qt::Key_Return);
}

bool StartIsTheDefault(MainWindow& w) {
    auto* start = Child<QPushButton>(w, "btnStart");
    auto* close = Child<QPushButton>(w, "btnClose");
    return start->isEnabled() && start->isDefault() && close->isEnabled() && !close->isDefault();
}

bool ShowAndSettle(MainWindow& w) {
    // The answerer exists only while waiting, so it answers the start-up boxes, such as the
    // data-erase warning.
    BoxAnswerer answerer;
    w.show();
    auto* eraseWarn = Child<QTimer>(w, "timerEraseWarn");
    auto* webCheck = Child<QTimer>(w, "tWebCheck");
    return QTest::qWaitFor(
        [&] {
            return !eraseWarn->isActive() && !webCheck->isActive() && !w.webRequestUnderWay() &&
                   !QApplication::activeModalWidget();
        },
        10000);
}

QVariant Stored(const char* key) {
    QSettings s(kPreferencesOrganisation, kPreferencesApplication);
    return s.value(key);
}

void Store(const char* key, const QVariant& value) {
    QSettings s(kPreferencesOrganisation, kPreferencesApplication);
    s.setValue(key, value);
    s.sync();
}

void WithModal(const std::function<void()>& open, const std::function<void(QDialog*)>& look) {
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The looked mark makes look run once per dialog even though the timer keeps firing while
        // it is open.
        if (!dialog || !dialog->isVisible() || dialog->property("looked").toBool()) return;
        dialog->setProperty("looked", true);
        look(dialog);
        // Only a dialog that look left open is rejected, which lets open() return.
        if (dialog->isVisible()) dialog->reject();
    });
    poll.start();
    open();
}

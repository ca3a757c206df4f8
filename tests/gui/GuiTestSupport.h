// What the window tests share: a home of their own for preferences and working files, ports to
// list, and an operator who answers the window's message boxes and remembers what they said.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/PortDiscovery.h"

class MainWindow;

// Points QSettings and the XDG data and config folders at a temporary folder for the whole
// program; call once, before any window exists.
class TestHome {
public:
    TestHome();
    QString path() const { return dir_.path(); }
    // Empties the stored preferences.
    static void ClearPreferences();

private:
    QTemporaryDir dir_;
};

// The window's web service at a loopback port nobody listens on: the start-up version check
// fails at once and silently, and no test ever reaches out to the real service.
QStringList NoWebService();

// A named child of a window; the test ends at once when there is none.
template <typename T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) qFatal("no %s", name);
    return c;
}

// Saves a picture of a widget as name in the folder HENDLE_SHOTS names (made when missing);
// nothing when it names none. False when the picture could not be written.
bool SaveShot(QWidget& widget, const char* name);

// A listed port.
CommPortInfo FakePort(const std::string& name, const std::string& description);

// Presses the button of every modal box that shows up (the help's too), and writes down its title
// and text.
// Questions (OK/Cancel or Yes/No) are answered from answers (OK or Yes when none is left); a
// message has only OK. A file dialog is written down by its title and cancelled.
class QDialog;

class BoxAnswerer : public QObject {
    Q_OBJECT
public:
    struct Box {
        QString title;
        QString text;
    };
    explicit BoxAnswerer(QObject* parent = nullptr);

    std::vector<Box> boxes;
    std::deque<bool> answers;
    // Runs when a box shows, before it is answered.
    std::function<void(const Box&)> onBox;

    QStringList Titles() const;
    bool Seen(const QString& title) const;
    const Box* Find(const QString& title) const;

private:
    void Poll();
    QTimer timer_;
};

// Start was pressed: the update runs inside the Start timer's handler, so it has ended once the
// timer is no longer pending and the updater is no longer busy.
void RunUpdate(MainWindow& w);
// The operator presses Enter: it goes to the control that has the focus, and the window presses
// its default button.
void PressEnter(MainWindow& w);
// Start is the default button, Close is not; both can be pressed.
bool StartIsTheDefault(MainWindow& w);
// Shows the window and waits until its start-up is over: the data-erase warning answered, the
// version check ended, no box open.
bool ShowAndSettle(MainWindow& w);

// Runs look on the modal box or dialog that opens while open() runs (a modal one waits inside
// it), then closes it.
void WithModal(const std::function<void()>& open, const std::function<void(QDialog*)>& look);

// The window's stored preference under key (in the test's own preferences folder), and storing one.
QVariant Stored(const char* key);
void Store(const char* key, const QVariant& value);

// The program's application object: an error that escapes an event handler is shown to the
// operator and ends the program, instead of unwinding through the toolkit's event loop.
#pragma once

#include <QApplication>

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

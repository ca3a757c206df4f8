#include "gui/Application.h"

#include <QMessageBox>
#include <cstdlib>
#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, applicationName(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, applicationName(), "An unexpected error ended the program.");
    }
    // Whatever was running is now in an unknown state; an update half done is finished by the
    // next run, which finds the instrument where this one left it.
    std::exit(EXIT_FAILURE);
}

// hendle-updater: the desktop window of the Hendle firmware updater.
#include "gui/Application.h"
#include "gui/MainWindow.h"
#include "gui/StartOptions.h"

#include <cstdio>

int main(int argc, char** argv) {
    // The usage needs no display and opens no window.
    if (AsksForUsage(argc, argv)) {
        std::fputs(kUpdaterUsage, stdout);
        return 0;
    }
    Application app(argc, argv);
    // The title the program carries until its window names the product.
    Application::setApplicationName("TovoBSL");
    Application::setDesktopFileName("hendle-updater");
    Application::setWindowIcon(ProductIcon());

    WindowSetup setup;
    setup.arguments = Application::arguments().mid(1);
    MainWindow window(setup);
    window.show();
    return Application::exec();
}

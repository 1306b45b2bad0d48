// The yardstick of Vellicor's start-up: an empty window, shown and announced the way
// Vellicor announces its main window (once it is on screen and drawn).

#include "vellicor/shell/firstexposure.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    whenFirstExposed(window.windowHandle(), [] {
        std::fprintf(stderr, "Main window shown\n");
        std::fflush(stderr);
    });
    return app.exec();
}

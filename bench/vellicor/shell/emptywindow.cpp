// The yardstick of Vellicor's start-up: an empty window, shown and announced the way
// Vellicor announces its main window.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    QTimer::singleShot(0, &window, [] {
        std::fprintf(stderr, "Main window shown\n");
        std::fflush(stderr);
    });
    return app.exec();
}

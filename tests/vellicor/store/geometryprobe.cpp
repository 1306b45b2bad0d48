// Shows one window under a GeometrySaver on the current display and prints where it
// came up; with a rectangle given, then moves the window there, hides it and saves the
// user options, as a run of the application that ends would.
//   geometryprobe OPTIONS-FILE NAME [X Y W H]
#include "vellicor/store/geometrysaver.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 7)
        return 2;
    UserOptionsMediator options(args.at(1));
    QWidget window;
    window.installEventFilter(new GeometrySaver(&options, args.at(2), &window));
    window.setGeometry(20, 30, 160, 120);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000))
        return 3;
    const QRect shown = window.geometry();
    std::printf("screens %lld\nshown %s\n", qlonglong(QGuiApplication::screens().size()),
        qPrintable(UserOptionsMediator::rectToString(shown)));
    if (args.size() == 7) {
        const QRect target(
            args.at(3).toInt(), args.at(4).toInt(), args.at(5).toInt(), args.at(6).toInt());
        window.setGeometry(target);
        if (!QTest::qWaitFor([&] { return window.geometry() == target; }, 10000))
            return 4;
        window.hide();
        options.saveToFile();
        std::printf("stored %s\n",
            qPrintable(UserOptionsMediator::rectToString(options.windowState(args.at(2)))));
    }
    return 0;
}

// A Qt window for the end-to-end test: prints the pointer press and the key it receives (Qt's
// xcb platform takes pointer input through XInput 2 when the server offers it) and quits
// after the key "q". Exits 3 when nothing comes within 60 s.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>

class InputWindow final : public QRasterWindow
{
protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        std::printf("press %d %d %s\n", int(event->position().x()), int(event->position().y()),
            event->device() ? qPrintable(event->device()->name()) : "-");
        std::fflush(stdout);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        std::printf("key %s\n", qPrintable(event->text()));
        std::fflush(stdout);
        if (event->text() == QLatin1String("q"))
            QCoreApplication::exit(0);
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    InputWindow window;
    window.setTitle(QStringLiteral("ferrow-input"));
    window.setGeometry(0, 0, 200, 150);
    window.show();
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

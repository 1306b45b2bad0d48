#include "desktopgrab.h"

#include <QGuiApplication>
#include <QScreen>

bool isX11Session()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (sessionType == QLatin1String("wayland"))
        return false;
    if (sessionType == QLatin1String("x11"))
        return true;
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QRect desktopGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

QPixmap grabDesktop()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QPixmap();
    const QRect desktop = screen->virtualGeometry();
    // The xcb platform grabs the root window, but measures the rectangle from the
    // top-left corner of the screen it is asked through.
    const QPoint offset = desktop.topLeft() - screen->geometry().topLeft();
    return screen->grabWindow(0, offset.x(), offset.y(), desktop.width(), desktop.height());
}

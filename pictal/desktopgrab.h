#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

// The desktop as X11 shows it: one root window over all monitors of the display's
// screen. Needs the GUI application; GUI thread only.

// True on the xcb platform outside a Wayland session. Under Wayland an X client sees
// only the other X clients, so a grab of its root shows none of the user's windows.
bool isX11Session();

// The rectangle of the whole virtual desktop in screen coordinates.
QRect desktopGeometry();

// One picture of the whole virtual desktop, its top-left pixel at the desktop's
// top-left corner, unscaled. Null when there is no screen.
QPixmap grabDesktop();

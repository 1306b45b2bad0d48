#pragma once

#include <QRect>
#include <QStringList>

// What the user captures: the whole desktop, a dragged rectangle or one window.
enum class CaptureMode { FullScreen = 0, Rectangle = 1, Window = 2 };

// The mode the command line asks for. Every argument, the program path included, is
// compared whole and case-sensitively with "-fullscreen", "-window" and "-rectangle",
// looked for in that order; the first one present decides. Rectangle without any.
CaptureMode captureModeFromArguments(const QStringList &arguments);

// A window's outer rectangle in screen coordinates as a rectangle of the desktop
// picture, whose top-left pixel is the desktop's top-left corner (negative where a
// monitor lies left of or above the primary one).
QRect pictureRectOfWindow(const QRect &windowRect, const QPoint &desktopOrigin);

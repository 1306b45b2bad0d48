/*
 * Maps command line switches to a capture mode and screen coordinates to picture coordinates.
 */
#include "capturemode.h"

CaptureMode captureModeFromArguments(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String("-fullscreen")))
        return CaptureMode::FullScreen;
    if (arguments.contains(QLatin1String("-window")))
        return CaptureMode::Window;
    return CaptureMode::Rectangle;
}

QRect pictureRectOfWindow(const QRect &windowRect, const QPoint &desktopOrigin)
{
    // With the desktop starting at (-1920, 0), a window at (-1900, 50) lies at (20, 50).
    return windowRect.translated(-desktopOrigin);
}

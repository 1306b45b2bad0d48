#pragma once

#include <QPoint>
#include <QRect>
#include <QtGui/qwindowdefs.h>

#include <optional>

// What Pictal asks of the X11 desktop beyond Qt: the window tree and the clipboard
// manager. GUI thread only; each call asks the server synchronously.

// The top-level window under a point of the X11 desktop: the topmost viewable child of
// the root (in stacking order) whose outer rectangle, border included, holds the point.
// Where a window manager reparents, that child is the frame, so the rectangle includes
// the title bar. Windows that cannot be seen (input-only, unmapped) and the window
// `ignored` are skipped. Empty when nothing is found or the display is not X11.
std::optional<QRect> topLevelWindowRectAt(const QPoint &point, WId ignored);

// True when a clipboard manager runs (the CLIPBOARD_MANAGER selection has an owner):
// it then takes over what this process put on the clipboard when the process ends.
bool clipboardManagerRunning();

#pragma once

#include <QByteArray>
#include <QString>

// Hand-over of a connection file's path to the running X server.
//
// The X server's main window is reached through a Unix stream socket named after
// the window's class name ("Corvane 2012", "Corvane 2012-Tabbed") in the folder
// "corvane" of the user's runtime folder ($XDG_RUNTIME_DIR/corvane/, else the
// folder "corvane" in the user's private folder). The X server makes that folder
// with mode 0700 and listens there; a window "exists" while something listens.
//
// One hand-over is one connection carrying exactly 524 bytes, after which the
// sender closes it:
//   offset 0, 4 bytes    the message number, WM_USER + 1 = 0x401, uint32 little endian
//   offset 4, 520 bytes  the path as UTF-16LE code units, at most 259 of them, the
//                        rest zero, so the path is always followed by a zero unit
// Nothing is answered. Each side checks the other's uid (SO_PEERCRED) and drops a
// peer of another user. Written down again in docs/handover.md.

inline constexpr quint32 HandOverMessageNumber = 0x400 + 1; // WM_USER + 1
inline constexpr int HandOverBlockSize = 520;
inline constexpr int HandOverMessageSize = 4 + HandOverBlockSize;
inline constexpr int HandOverMaxUnits = 259;

// The X server's two window class names, in the order they are looked for.
inline constexpr char XServerWindowClass[] = "Corvane 2012";
inline constexpr char XServerTabbedWindowClass[] = "Corvane 2012-Tabbed";

// A found window: the socket its owner listens on. Null when none was found.
struct WindowHandle {
    QString socketPath;
    bool isNull() const { return socketPath.isEmpty(); }
};

// The folder of the hand-over sockets (not created); empty when the system names
// neither a runtime nor a cache folder.
QString handOverFolder();

// The socket of the window class className; empty when there is no folder.
QString handOverSocketPath(const QString &className);

// The window of that class, or a null handle when nothing listens under its name.
// Connects to nothing, like looking a window up.
WindowHandle findWindow(const QString &className);

// Hands text to the window's owner. Throws SystemError: "path too long" for more
// than 259 UTF-16 units (never cut: the X server would open another path), "Failed
// to create a shared memory region" when no socket can be made, "Failed to get a
// handle to the process" when the listener is gone or belongs to another user,
// "Failed to duplicate the handle" when the message cannot be sent whole.
void sendStringToWindow(const QString &text, const WindowHandle &window);

// The 524 bytes for text; throws SystemError "path too long".
QByteArray handOverMessage(const QString &text);

// Reads one received message; false (text untouched) unless it is exactly 524
// bytes with the right number and a zero unit after the path.
[[nodiscard]] bool readHandOverMessage(const QByteArray &message, QString *text);

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Drives the real Mendrel on an X display the way a user would, through xdotool
// (keyboard input through XTEST to the focused window). Each call gives up after
// its time limit rather than hang.
namespace MendrelDriver
{

// Runs xdotool on display; false when it failed or overran timeoutMs.
bool xdotool(const QString &display, const QStringList &arguments, QByteArray *output = nullptr,
    int timeoutMs = 20000);

// The id of a mapped window whose title contains title, once one appears; empty
// when none did within timeoutMs.
QString waitForWindow(const QString &display, const QString &title, int timeoutMs = 20000);

// The process that owns the window, by _NET_WM_PID; 0 when unknown.
qint64 windowPid(const QString &display, const QString &window);

// Focuses the report dialog, types the four fields in tab order and presses Send.
bool fillAndSend(const QString &display, const QString &window, const QStringList &fields);

// Focuses the window and presses key.
bool pressKey(const QString &display, const QString &window, const QString &key);

// Reaps a process that was handed to us as a subreaper; its exit code, or -1
// when it did not end within timeoutMs (it is killed then).
int waitForExit(qint64 pid, int timeoutMs);

} // namespace MendrelDriver

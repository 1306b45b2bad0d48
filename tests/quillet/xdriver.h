#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Driving Quillet's windows on a test display as a user would.
namespace XDriver
{

// Runs xdotool with arguments on display; false when it failed. Its output in *output.
bool xdotool(const QString &display, const QStringList &arguments, QByteArray *output = nullptr);

// The id of the first visible window titled exactly title, once one shows within
// timeoutMs; empty when none did.
QString waitForWindow(const QString &display, const QString &title, int timeoutMs = 20000);

// Asks the window to close, as a window manager's close button does.
bool closeWindow(const QString &display, const QString &window);

} // namespace XDriver

#pragma once

#include "vellicor/model/session.h"

#include <QString>

class QWidget;
class UserOptionsMediator;

// Runs the connection wizard on one connection and saves what it returns into a
// folder, as the Connections tab does for a new connection and for a copy: a refused
// path or a failed save is reported over the wizard, which then runs again with the
// user's entries; cancelling ends without a file. GUI thread only.
class SessionWizardRunner final
{
public:
    enum Kind { NewConnection, Copy };

    // Connection files longer than this are refused.
    static constexpr int MaxPath = 255;

    // True once the connection was saved; path (if given) then names its file.
    // title is the caller's window title, used for the messages.
    static bool run(UserOptionsMediator *options, RefPtr<Session> session, const QString &folder,
        Kind kind, const QString &title, QString *path = nullptr);

    // The file name for a connection name in folder: unsafe characters made "_", and
    // "~1", "~2"... before the extension while the name is taken.
    static QString fileNameFor(const QString &folder, const QString &name);

private:
    SessionWizardRunner() = delete;
};

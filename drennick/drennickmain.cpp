#include "drennickmain.h"

#include "server.h"
#include "watcher.h"

#include <QCoreApplication>

namespace Drennick
{

namespace
{

// The largest upload accepted, in bytes; the environment may lower or raise it.
qint64 maximumContentLength()
{
    bool ok = false;
    const qint64 bytes = qEnvironmentVariable("DRENNICK_MAX_CONTENT_LENGTH").toLongLong(&ok);
    return ok && bytes > 0 ? bytes : Server::DefaultMaximumContentLength;
}

} // namespace

int drennickMain(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Server server;
    server.setMaximumContentLength(maximumContentLength());
    if (!server.start())
        return 1;
    // The port is open before the lock file is first looked at.
    Watcher watcher;
    QObject::connect(&watcher, &Watcher::finished, &application, &QCoreApplication::quit);
    return application.exec();
}

} // namespace Drennick

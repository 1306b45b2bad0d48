/*
 * Counts Qt's screens after a cast that fails for null or a console application.
 */
#include "monitors.h"

#include <QGuiApplication>
#include <QScreen>

int countMonitors()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    return int(QGuiApplication::screens().size());
}

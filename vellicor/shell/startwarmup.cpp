#include "startwarmup.h"

#include <QDBusConnection>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

StartWarmUp::StartWarmUp()
    // fontconfig publishes its configuration atomically: a caller that comes first loads
    // its own, one that comes later takes this one.
    : m_fontConfiguration([] { FcInit(); })
{
}

StartWarmUp::~StartWarmUp()
{
    wait();
}

void StartWarmUp::connectSessionBus()
{
    // Only the X11 platform brings the bridge that connects; the offscreen one of the
    // tests must not look for a bus.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    m_sessionBus = std::jthread([] { QDBusConnection::sessionBus(); });
}

void StartWarmUp::wait()
{
    if (m_fontConfiguration.joinable())
        m_fontConfiguration.join();
    if (m_sessionBus.joinable())
        m_sessionBus.join();
}

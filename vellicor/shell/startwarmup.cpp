#include "startwarmup.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QImageReader>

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

void StartWarmUp::applicationCreated()
{
    // Asking for a format with an empty device makes the reader create every plugin that
    // might read it; the plugin loader keeps them for the main thread.
    m_imagePlugins = std::jthread([] {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader(&empty, "png").canRead();
    });
    // Only the X11 platform brings the bridge that connects; the offscreen one of the
    // tests must not look for a bus.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_sessionBus = std::jthread([] { QDBusConnection::sessionBus(); });
}

void StartWarmUp::wait()
{
    for (std::jthread *thread : {&m_fontConfiguration, &m_sessionBus, &m_imagePlugins})
        if (thread->joinable())
            thread->join();
}

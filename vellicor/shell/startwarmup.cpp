#include "startwarmup.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QStandardPaths>

#include <fontconfig/fontconfig.h>

namespace
{
constexpr char BusAddress[] = "DBUS_SESSION_BUS_ADDRESS";

// Where libdbus looks for the program that launches a session bus: its own folder, then
// the search path.
bool busLauncherFound()
{
    return QFileInfo(QStringLiteral("/usr/bin/dbus-launch")).isExecutable()
        || !QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty();
}
} // namespace

StartWarmUp::StartWarmUp()
{
    *m_busAddressLent = qEnvironmentVariableIsEmpty(BusAddress) && !busLauncherFound();
    if (*m_busAddressLent)
        qputenv(BusAddress, "disabled:");
    m_fontConfiguration = std::jthread([this] {
        // fontconfig publishes its configuration atomically: a caller that comes first
        // loads its own, one that comes later takes this one.
        FcInit();
        m_fontsConfigured.count_down();
    });
}

StartWarmUp::~StartWarmUp()
{
    wait();
}

void StartWarmUp::loadImagePlugins()
{
    if (m_imagePlugins.joinable())
        return;
    // Asking for a format with an empty device makes the reader create every plugin that
    // might read it; the plugin loader keeps them for the main thread.
    m_imagePlugins = std::jthread([] {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader(&empty, "png").canRead();
    });
}

void StartWarmUp::applicationCreated()
{
    // Only the X11 platform brings the bridge that connects; the offscreen one of the
    // tests must not look for a bus.
    const bool connectBus = QGuiApplication::platformName() == QLatin1String("xcb");
    m_sessionBus = std::jthread([this, connectBus] {
        if (connectBus)
            QDBusConnection::sessionBus();
        // Libraries read the environment without a lock, on the main thread too: the
        // address goes back there, once fontconfig and libdbus have read it.
        // The call may stay queued past this object's end: it holds only the flag.
        m_fontsConfigured.wait();
        QMetaObject::invokeMethod(
            qApp, [lent = m_busAddressLent] { giveBackBusAddress(*lent); }, Qt::QueuedConnection);
    });
}

void StartWarmUp::giveBackBusAddress(std::atomic_bool &lent)
{
    if (lent.exchange(false))
        qunsetenv(BusAddress);
}

void StartWarmUp::wait()
{
    for (std::jthread *thread : {&m_fontConfiguration, &m_sessionBus, &m_imagePlugins})
        if (thread->joinable())
            thread->join();
    giveBackBusAddress(*m_busAddressLent);
}

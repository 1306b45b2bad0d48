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
    // fontconfig publishes its configuration atomically: a caller that comes first loads
    // its own, one that comes later takes this one.
    m_tasks.emplace_back([] { FcInit(); });
    m_worker = std::jthread([this] { work(); });
}

StartWarmUp::~StartWarmUp()
{
    wait();
}

void StartWarmUp::run(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_given.notify_one();
}

void StartWarmUp::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_given.wait(lock, [this] { return m_ending || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void StartWarmUp::loadImagePlugins()
{
    if (std::exchange(m_imagePluginsAsked, true))
        return;
    // Asking for a format with an empty device makes the reader create every plugin that
    // might read it; the plugin loader keeps them for the main thread.
    run([] {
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
    run([connectBus, lent = m_busAddressLent] {
        if (connectBus)
            QDBusConnection::sessionBus();
        // Libraries read the environment without a lock, on the main thread too: the
        // address goes back there, once fontconfig (before this on the worker) and
        // libdbus have read it. The call may stay queued past this object's end: it
        // holds only the flag.
        QMetaObject::invokeMethod(
            qApp, [lent] { giveBackBusAddress(*lent); }, Qt::QueuedConnection);
    });
}

void StartWarmUp::giveBackBusAddress(std::atomic_bool &lent)
{
    if (lent.exchange(false))
        qunsetenv(BusAddress);
}

void StartWarmUp::wait()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_given.notify_one();
    if (m_worker.joinable())
        m_worker.join();
    giveBackBusAddress(*m_busAddressLent);
}

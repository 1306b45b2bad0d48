/*
 * Works through a queue of paths one at a time: each is sent to an X server window if one is
 * found, and otherwise given to a newly started process, at once or after timed lookups. next
 * takes an item, attempt settles it and calls next again; m_busy stays set until the queue runs
 * dry, so launches asked for meanwhile just line up.
 */
#include "sessionlauncher.h"

#include "common/applicationpaths.h"
#include "common/productconstants.h"
#include "common/systemerror.h"
#include "platform/handover.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>

SessionLauncher::SessionLauncher(QObject *parent)
    : QObject(parent)
{
    // With this as the timer's context object, Qt drops a pending callback when the launcher is
    // destroyed.
    m_waiter = [this](int ms, std::function<void()> next) {
        QTimer::singleShot(ms, this, std::move(next));
    };
    m_starter = [](const QString &program, const QStringList &arguments) {
        // Detached and with an argument list: no shell sees the path. The result
        // is not looked at, as a failed start has nobody to tell.
        QProcess::startDetached(program, arguments);
    };
}

SessionLauncher::~SessionLauncher() = default;

void SessionLauncher::launch(const QStringList &paths)
{
    for (int i = 0; i < paths.size(); ++i)
        m_queue.enqueue({paths.at(i), i > 0});
    if (!m_busy && !paths.isEmpty())
        next();
}

void SessionLauncher::launchOne(const QString &path, bool wait)
{
    m_queue.enqueue({path, wait});
    if (!m_busy)
        next();
}

void SessionLauncher::next()
{
    if (m_queue.isEmpty()) {
        // Cleared before the signal, so that a slot may launch again at once.
        m_busy = false;
        emit finished();
        return;
    }
    m_busy = true;
    attempt(m_queue.dequeue(), FirstDelayMs, BudgetMs);
}

void SessionLauncher::attempt(const Item &item, int delay, int budget)
{
    WindowHandle window = findWindow(QString::fromLatin1(XServerWindowClass));
    if (window.isNull())
        window = findWindow(QString::fromLatin1(XServerTabbedWindowClass));

    if (!window.isNull()) {
        try {
            sendStringToWindow(item.path, window);
            emit launched(item.path, true);
        } catch (const SystemError &error) {
            // A failed handover ends the item; no server is started for it.
            emit launchFailed(item.path, QString::fromUtf8(error.message));
        }
        next();
        return;
    }
    if (item.wait) {
        QPointer<SessionLauncher> self(this);
        // The item is captured by value because next passes in a temporary.
        m_waiter(delay, [self, item, delay, budget] {
            if (!self)
                return;
            const int left = budget - delay;
            if (left > 0) {
                // A pause of 1600 on a budget of 3500 leaves 1900, so the next pause is cut from
                // 3200 to 1900.
                self->attempt(item, std::min(2 * delay, left), left);
            } else {
                self->startServer(item.path);
                self->next();
            }
        });
        return;
    }
    startServer(item.path);
    next();
}

void SessionLauncher::startServer(const QString &path)
{
    const QString program = applicationFilePath(QString::fromLatin1(ProductConstants::XServerProgram)
        + QString::fromLatin1(ProductConstants::ExecutableSuffix));
    m_starter(program, {QStringLiteral("--new"), path});
    emit launched(path, false);
}

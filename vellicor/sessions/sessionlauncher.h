#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// Hands connection files (or folders) to the running X server, or starts the X
// server with one when none is running. A launch of several items lets every item
// after the first wait for the X server's window: lookups with pauses of 100, 200,
// 400, 800, 1600 and 1900 ms (5000 ms in all), no lookup after the last pause.
// The pauses run on a timer, not by sleeping, so the window stays responsive;
// items are handled strictly one after the other in the order given. The paths are
// taken when the launch is asked for, so a reload of the tree meanwhile changes
// nothing. Tests replace the timer and the process start. GUI thread.
class SessionLauncher : public QObject
{
    Q_OBJECT

public:
    // Calls next after ms milliseconds.
    using Waiter = std::function<void(int ms, std::function<void()> next)>;
    // Starts the X server with its arguments.
    using Starter = std::function<void(const QString &program, const QStringList &arguments)>;

    explicit SessionLauncher(QObject *parent = nullptr);
    ~SessionLauncher() override;

    void setWaiter(Waiter waiter) { m_waiter = std::move(waiter); }
    void setStarter(Starter starter) { m_starter = std::move(starter); }

    // Queues the paths; the first one looks for the window once, the others wait.
    void launch(const QStringList &paths);
    // Queues one path; with wait set it waits for the window as later items do.
    void launchOne(const QString &path, bool wait);
    bool isBusy() const { return m_busy; }

    static constexpr int FirstDelayMs = 100;
    static constexpr int BudgetMs = 5000;

signals:
    void launchFailed(const QString &path, const QString &message);
    // The path was handed to a window (handedOver) or given to a new X server.
    void launched(const QString &path, bool handedOver);
    void finished();

private:
    struct Item {
        QString path;
        bool wait;
    };
    void next();
    void attempt(const Item &item, int delay, int budget);
    void startServer(const QString &path);

    QQueue<Item> m_queue;
    bool m_busy = false;
    Waiter m_waiter;
    Starter m_starter;
};

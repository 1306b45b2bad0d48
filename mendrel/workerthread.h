#pragma once

#include "mendrel/workunit.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

// One background thread that runs queued WorkUnits one at a time, first in first
// out, and reports each task's start and end (and its progress and notifications)
// as signals, which reach receivers on other threads as queued calls.
//
// Stopping is cooperative: the destructor and cancelTask only make
// WorkUnitCallback::isCancelled true, so every task polls it often enough to end
// promptly (the upload does so at least every 50 ms). Entries still queued when
// the thread is destroyed never run.
class WorkerThread final : public QThread
{
    Q_OBJECT

public:
    explicit WorkerThread(QObject *parent = nullptr);
    ~WorkerThread() override;

    // The result reported for a task that set none.
    static constexpr int NoResult = -1;

    // Queues the task and returns its id; ids start at 1.
    quint64 addTask(const RefPtr<WorkUnit> &task);

    // Asks the task with this id to stop, whether it is queued or running; a
    // queued one still runs and sees isCancelled() from its start.
    void cancelTask(quint64 id);

signals:
    void started(quint64 id);
    void progress(quint64 id, int phase, qint64 done, qint64 total);
    void notification(quint64 id, int kind, const QVariant &value);
    void done(quint64 id, int result);

protected:
    void run() override;

private:
    class ThreadCallback;
    struct Entry {
        quint64 id;
        RefPtr<WorkUnit> task;
    };

    QMutex m_mutex;
    QWaitCondition m_wakeUp;
    bool m_stop = false;
    quint64 m_lastId = 0;
    QList<Entry> m_queue;
    QSet<quint64> m_cancelled;
    quint64 m_currentId = 0; // written by the worker thread only
    int m_result = 0; // likewise
};

/*
 * Callers and the single worker thread meet at m_mutex, which guards the queue, the stop flag and
 * the cancelled ids. addTask appends an entry and wakes run(), which takes entries in order and
 * runs each outside the lock, between the signals started and done. The running task talks back
 * through ThreadCallback, which adds the current id to its signals and stores the result that done
 * reports.
 */
#include "mendrel/workerthread.h"

#include <QMutexLocker>

class WorkerThread::ThreadCallback final : public WorkUnitCallback
{
public:
    explicit ThreadCallback(WorkerThread *thread)
        : m_thread(thread)
    {
    }

    bool isCancelled() override
    {
        // Other threads change m_stop and m_cancelled, so each poll takes the lock; a task must
        // not be run with m_mutex held.
        QMutexLocker lock(&m_thread->m_mutex);
        return m_thread->m_stop || m_thread->m_cancelled.contains(m_thread->m_currentId);
    }

    void progress(int phase, qint64 done, qint64 total) override
    {
        emit m_thread->progress(m_thread->m_currentId, phase, done, total);
    }

    void notification(int kind, const QVariant &value) override
    {
        emit m_thread->notification(m_thread->m_currentId, kind, value);
    }

    void setResult(int code) override { m_thread->m_result = code; }

private:
    WorkerThread *m_thread;
};

WorkerThread::WorkerThread(QObject *parent)
    : QThread(parent)
{
    qRegisterMetaType<qint64>("qint64");
    qRegisterMetaType<quint64>("quint64");
    qRegisterMetaType<QVariant>("QVariant");
    start(InheritPriority);
}

WorkerThread::~WorkerThread()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        // The lock ends with this block: run() needs the mutex to see m_stop, so waiting with it
        // held would deadlock.
        m_wakeUp.wakeOne();
    }
    wait();
}

quint64 WorkerThread::addTask(const RefPtr<WorkUnit> &task)
{
    QMutexLocker lock(&m_mutex);
    // Numbering and appending under one lock keeps the queue in ascending id order, which the
    // clean-up in run() relies on.
    const quint64 id = ++m_lastId;
    m_queue.append(Entry { id, task });
    m_wakeUp.wakeOne();
    return id;
}

void WorkerThread::cancelTask(quint64 id)
{
    QMutexLocker lock(&m_mutex);
    m_cancelled.insert(id);
}

void WorkerThread::run()
{
    ThreadCallback callback(this);
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            while (!m_stop && m_queue.isEmpty())
                m_wakeUp.wait(&m_mutex);
            if (m_stop)
                return;
        }
        RefPtr<WorkUnit> task;
        for (;;) {
            {
                QMutexLocker lock(&m_mutex);
                if (m_stop || m_queue.isEmpty())
                    break;
                Entry entry = m_queue.takeFirst();
                m_currentId = entry.id;
                task = std::move(entry.task);
            }
            // A task that sets no result must not inherit its predecessor's.
            m_result = NoResult;
            emit started(m_currentId);
            task->run(callback);
            emit done(m_currentId, m_result);
        }
        // Drops the last task before the thread sleeps, so an idle worker keeps no finished task
        // alive.
        task = nullptr;
        QMutexLocker lock(&m_mutex);
        if (m_stop)
            return;
        // Ids run in ascending order, so those up to m_currentId are finished. With 5 just done, 3
        // and 5 are dropped, while 7, cancelled but still to run, stays.
        m_cancelled.removeIf([this](quint64 id) { return id <= m_currentId; });
    }
}

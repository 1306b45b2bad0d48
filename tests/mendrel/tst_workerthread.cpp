/*
 * Feeds Probe tasks to a WorkerThread and checks ids, order, results, cancelling and destruction.
 * A probe announces its start through one semaphore and can wait on another or until it is
 * cancelled, which holds the worker at a known point while the test acts. The started and done
 * signals are collected in the test's thread, so the event loop must turn before they can be
 * counted. Tests that keep their own RefPtr to a probe can still inspect it after the worker has
 * let go.
 */
#include "mendrel/workerthread.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>

#include <atomic>

// The worker's queue and its cooperative stop, with tasks that record what they
// saw. Tasks block on semaphores, never on time.
class TestWorkerThread : public QObject
{
    Q_OBJECT

private:
    // Records its run; with waitForCancel it runs until asked to stop, having
    // released running first.
    struct Probe final : WorkUnit {
        // The counter is optional and must outlive the probe, whose destructor writes to it.
        Probe(int result, std::atomic<int> *destroyed = nullptr)
            : result(result)
            , destroyed(destroyed)
        {
        }
        ~Probe() override
        {
            // The last reference may be dropped on the worker thread, hence the atomic counter.
            if (destroyed)
                ++*destroyed;
        }
        void run(WorkUnitCallback &callback) override
        {
            ran = true;
            // Read before running is released. A test that acquires running and then cancels
            // therefore finds this flag false and sawCancel true.
            cancelledAtStart = callback.isCancelled();
            running.release();
            if (waitForRelease)
                release.acquire();
            if (waitForCancel) {
                // Ends only on a cancel, so a test that sets waitForCancel must cancel the task or
                // destroy the worker.
                while (!callback.isCancelled())
                    QThread::yieldCurrentThread();
                sawCancel = true;
            }
            // With NoResult the callback is not told anything. Otherwise a cancelled probe reports
            // 7, which no test passes as a normal result: Probe(2) cancelled in the queue gives 7
            // instead of 2.
            if (result != WorkerThread::NoResult)
                callback.setResult(cancelledAtStart || sawCancel ? 7 : result);
        }

        int result;
        std::atomic<int> *destroyed;
        bool waitForCancel = false;
        bool waitForRelease = false;
        // These flags are written on the worker thread and read by the test, so they are atomic.
        // The two wait options above are plain because they are set before the task is added.
        std::atomic<bool> ran { false };
        std::atomic<bool> cancelledAtStart { false };
        std::atomic<bool> sawCancel { false };
        QSemaphore running;
        QSemaphore release;
    };

    // The done signals as the GUI thread receives them (queued), in order. Its
    // own context object takes any still undelivered along when it goes.
    class DoneList : public QList<QList<QVariant>>
    {
    public:
        explicit DoneList(WorkerThread &worker)
        {
            // The lambda keeps a pointer to this list, so the list must stay where it was
            // constructed. Each entry holds the id at index 0 and the result at index 1.
            QObject::connect(
                &worker, &WorkerThread::done, &m_context, [this](quint64 id, int result) {
                    append({ QVariant(id), result });
                });
        }

    private:
        QObject m_context;
    };

    using Event = QPair<QString, QList<qint64>>;

    // Both signals go into one list with the worker as context, so the order between started and
    // done is kept, which two separate lists would lose.
    static void record(WorkerThread &worker, QList<Event> *events)
    {
        QObject::connect(&worker, &WorkerThread::started, &worker, [events](quint64 id) {
            events->append({ "started", { qint64(id) } });
        });
        QObject::connect(&worker, &WorkerThread::done, &worker, [events](quint64 id, int result) {
            events->append({ "done", { qint64(id), result } });
        });
    }

private slots:
    void fifoAndIds()
    {
        WorkerThread worker;
        QList<Event> events;
        record(worker, &events);
        RefPtr<Probe> first(new Probe(11));
        // Set before the task is added, as the worker may start it at once. While it blocks, the
        // next two tasks really have to queue.
        first->waitForRelease = true;
        QCOMPARE(worker.addTask(first), quint64(1));
        QCOMPARE(worker.addTask(RefPtr<Probe>(new Probe(22))), quint64(2));
        QCOMPARE(worker.addTask(RefPtr<Probe>(new Probe(33))), quint64(3));
        first->release.release();
        // Three tasks with two signals each give six events.
        QTRY_COMPARE(events.size(), 6);
        const QList<Event> expected {
            { "started", { 1 } },
            { "done", { 1, 11 } },
            { "started", { 2 } },
            { "done", { 2, 22 } },
            { "started", { 3 } },
            { "done", { 3, 33 } },
        };
        QCOMPARE(events, expected);
        // Ids keep counting after the queue ran dry.
        QCOMPARE(worker.addTask(RefPtr<Probe>(new Probe(44))), quint64(4));
        QTRY_COMPARE(events.size(), 8);
    }

    void resultIsResetBeforeEachTask()
    {
        WorkerThread worker;
        DoneList done(worker);
        worker.addTask(RefPtr<Probe>(new Probe(5)));
        // This probe leaves the result alone, so a 5 left over from the task before it would show
        // up here.
        worker.addTask(RefPtr<Probe>(new Probe(WorkerThread::NoResult)));
        QTRY_COMPARE(done.size(), 2);
        QCOMPARE(done.at(0).at(1).toInt(), 5);
        QCOMPARE(done.at(1).at(1).toInt(), int(WorkerThread::NoResult));
    }

    void tasksAreReleasedAfterRunning()
    {
        std::atomic<int> destroyed = 0;
        WorkerThread worker;
        DoneList done(worker);
        // The test keeps no reference, so the probe can be destroyed once the worker drops its
        // own.
        worker.addTask(RefPtr<Probe>(new Probe(0, &destroyed)));
        worker.addTask(RefPtr<Probe>(new Probe(0, &destroyed)));
        QTRY_COMPARE(done.size(), 2);
        // Waits separately, because done may arrive before the worker has let go of the task.
        QTRY_COMPARE(destroyed.load(), 2);
    }

    void cancelQueuedTask()
    {
        WorkerThread worker;
        DoneList done(worker);
        RefPtr<Probe> blocker(new Probe(1));
        // Keeps the worker busy, so the cancel below reaches a task that is still waiting.
        blocker->waitForRelease = true;
        RefPtr<Probe> queued(new Probe(2));
        RefPtr<Probe> after(new Probe(3));
        worker.addTask(blocker);
        const quint64 id = worker.addTask(queued);
        worker.addTask(after);
        worker.cancelTask(id);
        blocker->release.release();
        // A cancelled task is not removed from the queue: it still runs, sees the cancel at its
        // start and reports done, so three signals arrive.
        QTRY_COMPARE(done.size(), 3);
        QVERIFY(queued->cancelledAtStart);
        QCOMPARE(done.at(1).at(1).toInt(), 7);
        QVERIFY(!blocker->cancelledAtStart);
        QVERIFY(!after->cancelledAtStart);
        QCOMPARE(done.at(2).at(1).toInt(), 3);
    }

    void cancelRunningTask()
    {
        WorkerThread worker;
        DoneList done(worker);
        RefPtr<Probe> running(new Probe(1));
        running->waitForCancel = true;
        const quint64 id = worker.addTask(running);
        // Returns once run() has begun, so the cancel hits a running task and not a queued one.
        running->running.acquire();
        worker.cancelTask(id);
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(running->sawCancel);
        QCOMPARE(done.at(0).at(1).toInt(), 7);
        // A cancelled id does not carry over to the next task.
        RefPtr<Probe> next(new Probe(4));
        worker.addTask(next);
        QTRY_COMPARE(done.size(), 2);
        QVERIFY(!next->cancelledAtStart);
    }

    void destroyWhileRunning()
    {
        std::atomic<int> destroyed = 0;
        RefPtr<Probe> running(new Probe(1, &destroyed));
        running->waitForCancel = true;
        RefPtr<Probe> queued(new Probe(2, &destroyed));
        {
            WorkerThread worker;
            worker.addTask(running);
            worker.addTask(queued);
            // Without this the worker could be destroyed before the first probe had started, and
            // sawCancel would stay false.
            running->running.acquire();
        }
        // Can be checked without waiting, because the worker's destructor cancels the running task
        // and returns only after it has ended. The queued one is dropped unrun.
        QVERIFY(running->sawCancel);
        QVERIFY(!queued->ran);
        // The worker dropped its references; ours are the last.
        QCOMPARE(running->referenceCount(), 1);
        QCOMPARE(queued->referenceCount(), 1);
        running = nullptr;
        queued = nullptr;
        QCOMPARE(destroyed.load(), 2);
    }
};

// The signals need an event loop but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"

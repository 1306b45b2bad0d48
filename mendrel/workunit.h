#pragma once

#include "common/refbase.h"

#include <QVariant>

// What a running task may ask of the thread that runs it: whether to stop, and
// where to send its progress, notifications and result. Called on the worker
// thread only.
class WorkUnitCallback
{
public:
    virtual bool isCancelled() = 0;
    virtual void progress(int phase, qint64 done, qint64 total) = 0;
    virtual void notification(int kind, const QVariant &value) = 0;
    virtual void setResult(int code) = 0;

protected:
    ~WorkUnitCallback() = default;
};

// A task for the WorkerThread: queued on the GUI thread, run on the worker thread,
// always held through RefPtr (the count is atomic, so both threads may hold it).
// It reports its outcome only through WorkUnitCallback::setResult.
class WorkUnit : public RefBase
{
public:
    virtual void run(WorkUnitCallback &callback) = 0;
};

/*
 * Runs the whole life of one archive inside run(), on the worker thread, and turns each way out
 * into exactly one setResult call.
 */
#include "mendrel/ziptask.h"

#include "mendrel/ziparchive.h"

#include <QFileInfo>

ZipTask::ZipTask(const QString &fileToPack, const QString &archivePath)
    : m_fileToPack(fileToPack)
    , m_archivePath(archivePath)
{
}

void ZipTask::run(WorkUnitCallback &callback)
{
    // Checked before create(), so a task cancelled while queued does not replace an existing
    // archive.
    if (callback.isCancelled()) {
        callback.setResult(Cancelled);
        return;
    }
    ZipArchive archive;
    if (!archive.create(m_archivePath)) {
        callback.setResult(Failed);
        return;
    }
    int result = Packed;
    // add() returns false for errors and cancellation alike, so the callback is asked again to
    // tell them apart.
    if (!archive.add(QFileInfo(m_fileToPack).fileName(), m_fileToPack,
            [&callback] { return callback.isCancelled(); }))
        result = callback.isCancelled() ? Cancelled : Failed;
    // An archive that cannot be completed is as good as none.
    if (!archive.close() && result == Packed)
        result = Failed;
    callback.setResult(result);
}

RefPtr<WorkUnit> createZipTask(const QString &fileToPack, const QString &archivePath)
{
    return RefPtr<WorkUnit>(new ZipTask(fileToPack, archivePath));
}

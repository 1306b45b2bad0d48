/*
 * Runs the report from the dump to the finished upload as a chain of worker tasks. startZip()
 * queues the packing, the worker's done signal leads to startUpload(), and the next done signal
 * ends the flow. The two task ids tell the slots which step a signal belongs to, and a non-empty
 * m_zipFile means there is an archive still to be removed.
 */
#include "mendrel/thepeople.h"

#include "mendrel/downloadtask.h"
#include "mendrel/emailstatus.h"
#include "mendrel/initialdialog.h"
#include "mendrel/reportaddress.h"
#include "mendrel/workerthread.h"
#include "mendrel/ziptask.h"
#include "platform/privatefolder.h"

#include <QFile>

#include <unistd.h>

ThePeople::ThePeople()
    : m_initialDialog(std::make_unique<InitialDialog>(this))
    , m_emailStatus(std::make_unique<EmailStatus>(this))
    , m_worker(new WorkerThread(this))
    , m_response(new QBuffer(this))
{
    m_response->open(QIODevice::WriteOnly);
    connect(m_worker, &WorkerThread::started, this, &ThePeople::thread_started);
    connect(m_worker, &WorkerThread::done, this, &ThePeople::thread_done);
}

ThePeople::~ThePeople()
{
    // Stop the worker before anything it may still write to goes away.
    delete m_worker;
    // Covers a flow abandoned midway; with the worker gone, no task still uses the archive.
    removeZipFile();
}

void ThePeople::startZip()
{
    PrivateFolder folder;
    QFile archive;
    if (!folder.open()
        || !folder.createFile(QStringLiteral("corvane-"), QStringLiteral("._zp"), &archive)) {
        m_emailStatus->failedPreparing();
        return;
    }
    m_zipFile = archive.fileName();
    // Only the new name is kept; the zip task is given the path, not the open file.
    archive.close();
    m_zipTaskId = m_worker->addTask(createZipTask(m_dumpFile, m_zipFile));
}

void ThePeople::thread_started(quint64 id)
{
    if (id == m_zipTaskId)
        m_emailStatus->startPreparing();
    else if (id == m_uploadTaskId)
        m_emailStatus->startComposing();
}

void ThePeople::thread_done(quint64 id, int result)
{
    if (id == m_zipTaskId) {
        if (result != 0) {
            m_emailStatus->failedPreparing();
            removeZipFile();
            return;
        }
        m_emailStatus->donePreparing();
        startUpload();
    } else if (id == m_uploadTaskId) {
        // Done before the result is looked at, so the archive goes away after success and failure
        // alike.
        removeZipFile();
        if (result != 0) {
            m_emailStatus->failedSending();
            return;
        }
        m_emailStatus->doneComposing();
        m_emailStatus->completed();
    }
}

void ThePeople::startUpload()
{
    // Only tests that the archive can be read, so that a failure shows up as a composing error;
    // the download task opens the file again itself.
    QFile archive(m_zipFile);
    if (!archive.open(QIODevice::ReadOnly)) {
        m_emailStatus->failedComposing();
        removeZipFile();
        return;
    }
    archive.close();

    const QByteArray boundary = makeBoundary(m_randomSource);
    // The three-argument arg() replaces all markers in one pass, so a "%2" typed by the user stays
    // as typed.
    const QString description
        = QStringLiteral("Full Name: %1\n\nApplication In Use: %2\n\nProblem Description:\n%3")
              .arg(m_initialDialog->fullName(), m_initialDialog->application(),
                  m_initialDialog->description());
    const MultipartBody body
        = buildMultipartBody(boundary, m_application, m_initialDialog->emailAddress(), description);
    // The header and the body carry the same boundary. The task writes to m_response from the
    // worker thread, so the buffer must be left alone until the task is done.
    m_uploadTaskId = m_worker->addTask(createDownloadTask(crashReportAddress(),
        multipartHeader(boundary), PostData { body.head, m_zipFile, body.tail }, m_response));
}

void ThePeople::removeZipFile()
{
    if (!m_zipFile.isEmpty())
        ::unlink(QFile::encodeName(m_zipFile).constData());
    // Clearing the name makes a second call, such as the destructor's, do nothing.
    m_zipFile.clear();
}

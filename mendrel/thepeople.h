#pragma once

#include "mendrel/multipartbody.h"

#include <QBuffer>
#include <QObject>
#include <QString>

#include <memory>

class EmailStatus;
class InitialDialog;
class WorkerThread;

// The report flow: owns the two windows and the worker thread, packs the dump
// into an archive in the user's private folder when the user chose Send, posts it
// with the form's contents, and shows each step in the status window. No message
// boxes: every failure is a status text. The archive, made under a unique name,
// is removed once the upload ended (or failed, or the flow was abandoned); the
// dump stays. GUI thread only.
class ThePeople final : public QObject
{
    Q_OBJECT

public:
    ThePeople();
    ~ThePeople() override;

    void setApplication(const QString &application) { m_application = application; }
    void setDumpFile(const QString &dumpFile) { m_dumpFile = dumpFile; }

    // Queues the zip task.
    void startZip();

    InitialDialog *initialDialog() const { return m_initialDialog.get(); }
    EmailStatus *emailStatus() const { return m_emailStatus.get(); }
    WorkerThread *workerThread() const { return m_worker; }

    // Where the random bytes of the boundary come from (tests fix them).
    void setRandomSource(const RandomBytesSource &source) { m_randomSource = source; }

    QString zipFile() const { return m_zipFile; }

private slots:
    void thread_started(quint64 id);
    void thread_done(quint64 id, int result);

private:
    void startUpload();
    void removeZipFile();

    std::unique_ptr<InitialDialog> m_initialDialog;
    std::unique_ptr<EmailStatus> m_emailStatus;
    QString m_application;
    QString m_dumpFile;
    WorkerThread *m_worker;
    quint64 m_zipTaskId = 0;
    QString m_zipFile;
    quint64 m_uploadTaskId = 0;
    QBuffer *m_response;
    RandomBytesSource m_randomSource = randomBytes;
};

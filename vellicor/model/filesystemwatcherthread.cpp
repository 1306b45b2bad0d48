/*
 * Turns the batches of a blocking directory read into signals, one per change, on a thread of its
 * own. setDirectory comes first, then prepare, then the start of the thread.
 */
#include "filesystemwatcherthread.h"

#include "platform/crashfilter.h"

#include <QDir>

FileSystemWatcherThread::FileSystemWatcherThread(QObject *parent)
    : QThread(parent)
{
}

FileSystemWatcherThread::~FileSystemWatcherThread()
{
    // A QThread must not be destroyed while it runs, so it is stopped and joined.
    stop();
    wait();
}

void FileSystemWatcherThread::setDirectory(const QString &path)
{
    m_directory = QDir::toNativeSeparators(QDir::cleanPath(path));
}

bool FileSystemWatcherThread::prepare()
{
    return m_reader.open(m_directory);
}

void FileSystemWatcherThread::stop()
{
    // Set before the wake: in the other order run() could wake, see false and block again.
    m_stop.store(true);
    m_reader.wake();
}

void FileSystemWatcherThread::run()
{
    // A crash on this thread must reach the crash reporter like one on the GUI thread.
    installCrashFilterOnThread();
    QList<DirectoryChange> changes;
    while (!m_stop.load()) {
        const DirectoryChangeReader::Status status = m_reader.read(changes);
        for (const DirectoryChange &change : std::as_const(changes)) {
            if (m_stop.load())
                return;
            const QString path = QDir::toNativeSeparators(change.path);
            switch (change.kind) {
            case DirectoryChange::Kind::Added:
                emit fileAdded(path);
                break;
            case DirectoryChange::Kind::Changed:
                emit fileChanged(path);
                break;
            case DirectoryChange::Kind::Removed:
                emit fileRemoved(path);
                break;
            }
        }
        // Looked at after the loop above, so changes that came with the end are still emitted.
        if (status == DirectoryChangeReader::Status::Ended) {
            if (!m_stop.load())
                emit ended();
            return;
        }
    }
}

/*
 * Watches folders with one thread each, kept in a map from normalized folder path to thread.
 * Adding a path prepares, connects and starts a thread; removing it takes the thread out of the
 * map, stops it and waits for it. A thread that ends by itself is cleared away through a queued
 * call. The mutex guards the map in all of these.
 */
#include "filesystemwatcher.h"

#include "filesystemwatcherthread.h"

#include "platform/pathhelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace
{

// Gives one spelling per folder, so that "/a/b/../c/" and "/a/c" meet in the same map entry.
QString keyOf(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

} // namespace

FileSystemWatcher::FileSystemWatcher(QObject *parent)
    : QObject(parent)
{
    // Quitting stops every thread by waking it; the keys stay, as removePath expects.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &FileSystemWatcher::stopAll);
}

FileSystemWatcher::~FileSystemWatcher()
{
    // Works on a copy of the keys, since removePath changes the map and takes the mutex itself.
    removePaths(directories());
}

QStringList FileSystemWatcher::directories() const
{
    QMutexLocker locker(&m_mutex);
    return m_threads.keys();
}

int FileSystemWatcher::watchCount() const
{
    QMutexLocker locker(&m_mutex);
    int count = 0;
    for (const FileSystemWatcherThread *thread : m_threads)
        count += thread->watchCount();
    return count;
}

bool FileSystemWatcher::addPath(const QString &path)
{
    if (!isPathAvailable(path))
        return false;
    QMutexLocker locker(&m_mutex);
    const QFileInfo info(path);
    // A file's path leads to watching the folder that holds it. A folder already watched returns
    // false.
    const QString key = info.isDir() ? keyOf(path) : keyOf(info.absolutePath());
    if (!QFileInfo(key).isDir() || m_threads.contains(key))
        return false;

    auto *thread = new FileSystemWatcherThread(this);
    thread->setDirectory(key);
    if (!thread->prepare()) {
        // Never started and not yet in the map, so it can be deleted at once.
        delete thread;
        return false;
    }
    connect(thread, &FileSystemWatcherThread::fileAdded, this, &FileSystemWatcher::fileAdded);
    connect(thread, &FileSystemWatcherThread::fileChanged, this, &FileSystemWatcher::fileChanged);
    connect(thread, &FileSystemWatcherThread::fileRemoved, this, &FileSystemWatcher::fileRemoved);
    connect(thread, &FileSystemWatcherThread::fileError, this, &FileSystemWatcher::fileError);
    // A watched folder removed below another watched folder stops its own watching.
    connect(thread, &FileSystemWatcherThread::fileRemoved, this,
        qOverload<const QString &>(&FileSystemWatcher::removePath));
    // Handed back through the GUI thread's queue, after the thread's last report, and
    // never while removePath holds the map.
    connect(
        thread, &FileSystemWatcherThread::ended, this,
        [this, guard = QPointer(thread)] { threadEnded(guard); }, Qt::QueuedConnection);
    m_threads.insert(key, thread);
    thread->start(QThread::InheritPriority);
    return true;
}

void FileSystemWatcher::addPaths(const QStringList &paths)
{
    for (const QString &path : paths)
        addPath(path);
}

void FileSystemWatcher::removePath(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    // Looks up the path itself, so a removed file that is no watched folder finds nothing and the
    // call has no effect.
    FileSystemWatcherThread *thread = m_threads.take(keyOf(path));
    if (!thread)
        return;
    thread->stop();
    thread->wait();
    thread->deleteLater();
}

void FileSystemWatcher::removePaths(const QStringList &paths)
{
    for (const QString &path : paths)
        removePath(path);
}

void FileSystemWatcher::threadEnded(const QPointer<FileSystemWatcherThread> &thread)
{
    // The queued call can arrive after removePath has disposed of the thread; the guard is then
    // null, or the thread is no longer in the map.
    if (!thread)
        return;
    QMutexLocker locker(&m_mutex);
    const QString key = m_threads.key(thread.data());
    if (key.isEmpty())
        return;
    m_threads.remove(key);
    // Destroying a QThread that is still running aborts the program, so it must have finished
    // first.
    thread->wait();
    thread->deleteLater();
}

void FileSystemWatcher::stopAll()
{
    QMutexLocker locker(&m_mutex);
    // All are told to stop before the first wait, so they wind down side by side rather than one
    // after another.
    for (FileSystemWatcherThread *thread : std::as_const(m_threads))
        thread->stop();
    for (FileSystemWatcherThread *thread : std::as_const(m_threads))
        thread->wait();
}

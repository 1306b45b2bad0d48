#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>

class FileSystemWatcherThread;

// Tells the GUI thread about every file added, changed or removed anywhere below the
// watched folders. One FileSystemWatcherThread per folder; their signals arrive queued,
// one per change, in order. The folder map is guarded by a mutex; the threads never
// take it. A folder that vanishes stops being watched, so it can be added again.
class FileSystemWatcher : public QObject
{
    Q_OBJECT

public:
    explicit FileSystemWatcher(QObject *parent = nullptr);
    ~FileSystemWatcher() override;

    QStringList directories() const;
    // The number of folders watched below all roots (for figures and tests).
    int watchCount() const;

signals:
    void fileAdded(const QString &path);
    void fileChanged(const QString &path);
    void fileRemoved(const QString &path);
    void fileError(const QString &path);

public slots:
    bool addPath(const QString &path);
    void addPaths(const QStringList &paths);
    void removePath(const QString &path);
    void removePaths(const QStringList &paths);

private:
    void threadEnded(const QPointer<FileSystemWatcherThread> &thread);
    void stopAll();

    mutable QMutex m_mutex;
    QMap<QString, FileSystemWatcherThread *> m_threads;
};

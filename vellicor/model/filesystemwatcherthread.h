#pragma once

#include "platform/directorychangereader.h"

#include <QThread>

#include <atomic>

// Watches one folder tree and emits one signal per change, in order, from its own
// thread; the object itself belongs to the thread that made it. Owned by
// FileSystemWatcher, which prepares it, starts it and stops it by waking it: the
// thread is never terminated.
class FileSystemWatcherThread final : public QThread
{
    Q_OBJECT

public:
    explicit FileSystemWatcherThread(QObject *parent = nullptr);
    ~FileSystemWatcherThread() override;

    void setDirectory(const QString &path);
    QString directory() const { return m_directory; }

    // Sets up the watches before the thread starts, so no change after this is missed.
    [[nodiscard]] bool prepare();
    int watchCount() const { return m_reader.watchCount(); }

    // Callable from any thread: the blocked read ends and run() returns.
    void stop();

signals:
    void fileAdded(const QString &path);
    void fileChanged(const QString &path);
    void fileRemoved(const QString &path);
    void fileError(const QString &path);
    // The watched folder went away or could no longer be read; emitted last.
    void ended();

protected:
    void run() override;

private:
    QString m_directory;
    std::atomic_bool m_stop = false;
    DirectoryChangeReader m_reader;
};

#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Ends the daemon when the product that owns it is gone. The product holds an exclusive
// flock on the lock file while it runs; every 100 ms the watcher opens the file and tries
// a shared lock without waiting. A missing file, or a lock that is granted (nobody holds
// it, so the owner has ended or crashed), emits finished once. See docs/drennick.md.
class Watcher final : public QObject
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = 100;

    // Watches defaultLockPath().
    explicit Watcher(QObject *parent = nullptr);
    Watcher(const QString &lockPath, QObject *parent = nullptr);

    // "Drennick.lock" in the folder "corvane" of the user's runtime folder.
    static QString defaultLockPath();

    QString lockPath() const { return m_lockPath; }

    // True while the lock file exists and someone holds it exclusively.
    static bool isOwned(const QString &lockPath);

public Q_SLOTS:
    void checkLock();

Q_SIGNALS:
    void finished();

private:
    QString m_lockPath;
    QTimer *m_timer;
};

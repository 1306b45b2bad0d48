#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>

// One change below a watched folder, with the full path of what changed.
struct DirectoryChange {
    enum class Kind { Added, Changed, Removed };
    Kind kind;
    QString path;

    bool operator==(const DirectoryChange &other) const = default;
};

// Reads the changes of a whole folder tree through inotify: one watch per folder, added
// as folders appear. open() runs on the owner's thread before the reading thread starts;
// read() then runs on that one thread only, while wake() may be called from any thread
// to end a blocked read. A queue overflow is reported as one change of the root.
class DirectoryChangeReader final
{
public:
    enum class Status { Changes, Woken, Ended };

    DirectoryChangeReader();
    ~DirectoryChangeReader();
    DirectoryChangeReader(const DirectoryChangeReader &) = delete;
    DirectoryChangeReader &operator=(const DirectoryChangeReader &) = delete;

    // Watches the folder and every folder below it. False with a reason when the folder
    // cannot be watched.
    [[nodiscard]] bool open(const QString &root, QString *error = nullptr);
    QString root() const { return m_root; }
    int watchCount() const { return int(m_paths.size()); }

    // Blocks until changes arrive, wake() is called or the watched folder goes away.
    Status read(QList<DirectoryChange> &changes);
    void wake();

private:
    bool addWatch(const QString &path, bool follow, int *wd = nullptr);
    void addTree(const QString &path, QList<DirectoryChange> *appeared);
    void dropTree(const QString &path);
    bool drain(QList<DirectoryChange> &changes);

    int m_inotify = -1;
    int m_wake = -1;
    int m_rootWatch = -1;
    bool m_ended = false;
    QString m_root;
    QHash<int, QString> m_paths;
    // Entries a scan of a new folder already reported; the creation events that raced
    // with the scan are dropped once, so that nothing is reported twice.
    QSet<QString> m_scanned;
};

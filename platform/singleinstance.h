#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;

// One running instance per executable file and user.
//
// An instance is another process of the same user whose image name (/proc/PID/comm)
// is the program's name and whose executable (/proc/PID/exe) is the same file as
// ours; a copy of the program elsewhere is another program. The running instance
// listens on "<pid>.instance" in the folder "corvane" of the user's runtime folder
// (the hand-over folder, mode 0700); a newcomer connects there and sends the message
// number 1125 (WM_USER + 101) as a uint32, little endian. Each side checks the
// other's uid. The socket is named after the listener's pid, so one left behind by a
// killed instance belongs to no running process and never blocks a start.

inline constexpr quint32 RaiseWindowMessage = 0x400 + 101; // WM_USER + 101

// Another running instance of this program; its pid in *pid. imageName: the name
// the system shows for the process ("Vellicor").
[[nodiscard]] bool findRunningInstance(const QString &imageName, pid_t *pid);

// Sends the raise message to the instance with that pid; false when it does not
// listen (for example while it edits one connection, or before it is up).
[[nodiscard]] bool signalRunningInstance(pid_t pid);

// The socket an instance with that pid listens on; empty when there is no folder.
QString instanceSocketPath(pid_t pid);

// The running instance's side: listens while it lives and emits raiseRequested()
// for every raise message from a peer of the same user. GUI thread; a peer that
// connects and stays silent never blocks it, and is dropped after a few seconds.
class InstanceListener final : public QObject
{
    Q_OBJECT

public:
    explicit InstanceListener(QObject *parent = nullptr);
    ~InstanceListener() override;

    // False with *errorText when the socket cannot be made; the program then runs
    // without answering newcomers.
    [[nodiscard]] bool listen(QString *errorText = nullptr);
    QString socketPath() const;

signals:
    void raiseRequested();

private:
    void acceptConnections();
    void close();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_path;
};

#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

// The client end's stand-in for an X display: a Unix socket at "/tmp/.X11-unix/X<n>" that
// hands out one connection from the user who runs the program or from root. The folder is
// trusted only when it is a real folder (no link) of root or of this user, sticky when
// others may write to it; a missing one is created like an X server does. Everything after
// the check happens through the folder's descriptor. The socket file is created private to
// the user and appears only once it listens; a file left by a dead server is replaced, a
// live server's never. Closing removes the socket file if it is still ours. One thread.
class LocalDisplayServer final : public QObject
{
    Q_OBJECT

public:
    explicit LocalDisplayServer(QObject *parent = nullptr);
    ~LocalDisplayServer() override;

    [[nodiscard]] static QString socketPath(int display);

    [[nodiscard]] bool listen(const QString &path, QString &error);
    // Waits for one acceptable connection; others are refused and the wait goes on. Returns
    // its descriptor (non-blocking, closed on exec, the caller's), or -1 and an error.
    [[nodiscard]] int waitForConnection(int timeoutMs, QString &error);
    void close();

    [[nodiscard]] QString fullServerName() const { return m_path; }

private:
    [[nodiscard]] bool openFolder(const QString &folder, QString &error);
    [[nodiscard]] bool removeStaleSocket(QString &error);
    [[nodiscard]] QByteArray inFolder(const QByteArray &name) const;

    int m_listener = -1;
    QString m_path;
    QByteArray m_name;
    int m_folder = -1;
    ino_t m_inode = 0;
    dev_t m_device = 0;
};

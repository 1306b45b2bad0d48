/*
 * Finds another instance by scanning /proc and carries a four-byte raise message to it over a
 * Unix-domain socket. A newcomer passes the pid from findRunningInstance() to
 * signalRunningInstance(), which derives the socket path from that pid alone. On the other side
 * listen() binds the path of its own pid, acceptConnections() checks each peer and gives it a
 * RaiseRequest, and that object emits raiseRequested() on the listener once the message is whole.
 * The listening side works through socket notifiers and timers, so its thread needs a running Qt
 * event loop.
 */
#include "singleinstance.h"

#include "handover.h"
#include "localsocket.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <utility>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "corvane.platform.instance")

namespace
{
// The width of the quint32 that is written and read with the endian helpers; sender and receiver
// both rely on it.
constexpr int MessageSize = 4;
constexpr int ConnectTimeoutMs = 2000;
// A peer that has not sent its message by then is dropped.
constexpr int RequestTimeoutMs = 5000;
constexpr int ListenBacklog = 16;

// Closes its descriptor on every early return. Not to be copied while it holds one: both copies
// would close the same number.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// One accepted connection until its message is read, it closes, or its time is up.
class RaiseRequest final : public QObject
{
public:
    // Created with new and owned by the listener, so requests still waiting are deleted with it;
    // otherwise each one ends itself through finish().
    RaiseRequest(int fd, InstanceListener *listener)
        : QObject(listener)
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this, listener] {
            if (read())
                emit listener->raiseRequested();
        });
        QTimer::singleShot(RequestTimeoutMs, this, [this] {
            if (m_fd >= 0)
                qCDebug(lcInstance, "Dropped a peer that sent no raise message in time");
            // Also reached when the request has finished but is not deleted yet: m_fd is then -1
            // and another deleteLater() does no harm.
            finish();
        });
    }
    ~RaiseRequest() override { closeSocket(); }

private:
    // True once a raise message has come whole.
    bool read()
    {
        if (m_fd < 0)
            return false;
        // Appends to what has already come: with 3 bytes held, it asks for 1 more and never reads
        // past the message.
        const ssize_t size
            = recv(m_fd, m_message + m_received, size_t(MessageSize - m_received), 0);
        if (size < 0 && (errno == EAGAIN || errno == EINTR))
            return false;
        // Zero means that the peer closed before its message was complete.
        if (size <= 0) {
            finish();
            return false;
        }
        m_received += int(size);
        if (m_received < MessageSize)
            return false;
        // Deletion is only scheduled here, so m_message can still be read below, while the socket
        // is already closed when the signal goes out.
        finish();
        return qFromLittleEndian<quint32>(m_message) == RaiseWindowMessage;
    }

    void closeSocket()
    {
        if (m_fd < 0)
            return;
        // Stopped before the close, because the system may give the same number to another file at
        // once.
        m_notifier.setEnabled(false);
        close(m_fd);
        m_fd = -1;
    }

    void finish()
    {
        closeSocket();
        deleteLater();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    char m_message[MessageSize] = {};
    int m_received = 0;
};

// The image name of the process in the folder /proc/entry, without the line end.
QByteArray processName(int proc, const char *entry)
{
    // Room for the longest directory entry with "/comm" and the NUL, so the text is never cut.
    char path[sizeof(dirent::d_name) + sizeof "/comm"];
    std::snprintf(path, sizeof path, "%s/comm", entry);
    const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    // The process may have ended since the folder was listed; the empty name then matches no
    // program.
    if (fd < 0)
        return QByteArray();
    char name[64];
    const ssize_t size = read(fd, name, sizeof name);
    close(fd);
    return size > 0 ? QByteArray(name, size).trimmed() : QByteArray();
}

// The hand-over folder, made 0700 when missing; empty when it cannot be had or is
// not ours alone.
QString ensureFolder()
{
    const QString folder = handOverFolder();
    if (folder.isEmpty())
        return QString();
    const QByteArray native = QFile::encodeName(folder);
    // Makes one level only, so the parent folder has to exist.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info {
    };
    // lstat() looks at a link itself, which then fails the folder test. Mode 0750 leaves 0050 and
    // is refused.
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()
        || (info.st_mode & 0077) != 0)
        return QString();
    return folder;
}
} // namespace

QString instanceSocketPath(pid_t pid)
{
    const QString folder = handOverFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = QStringLiteral("%1/%2.instance").arg(folder).arg(pid);
    // An address holds 108 bytes on Linux, so a path of 107 is the longest that passes.
    // socketAddress() copies without a test and depends on this one.
    if (!fitsSocketAddress(QFile::encodeName(path)))
        return QString();
    return path;
}

bool findRunningInstance(const QString &imageName, pid_t *pid)
{
    // Plain system calls: this runs on every start, over every process of the machine.
    const std::unique_ptr<DIR, int (*)(DIR *)> proc(opendir("/proc"), closedir);
    if (!proc)
        return false;
    const pid_t own = getpid();
    const uid_t user = geteuid();
    // Linux keeps at most 15 bytes of a process name in comm, so a longer imageName finds nothing.
    const QByteArray wanted = imageName.toLocal8Bit();
    const QFileInfo ownExecutable(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    while (const dirent *entry = readdir(proc.get())) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Keeps only entries that are numbers throughout: "self" has no digits to start with, and
        // "12x" stops before its end.
        if (end == entry->d_name || *end != '\0' || number <= 0 || pid_t(number) == own)
            continue;
        struct stat info {
        };
        // The owner of a process folder is the user the process runs as. A process that has just
        // ended fails here and is passed over.
        if (fstatat(dirfd(proc.get()), entry->d_name, &info, 0) != 0 || info.st_uid != user)
            continue;
        // Costs one small read and rules out nearly all processes before the links are resolved.
        if (processName(dirfd(proc.get()), entry->d_name) != wanted)
            continue;
        // Unreadable for a process we may not inspect; such a one does not count.
        const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(number));
        if (executable.isEmpty() || QFileInfo(executable) != ownExecutable)
            continue;
        *pid = pid_t(number);
        // The first match in the order of /proc wins; without one *pid is not written.
        return true;
    }
    return false;
}

bool signalRunningInstance(pid_t pid)
{
    const QByteArray path = QFile::encodeName(instanceSocketPath(pid));
    if (path.isEmpty())
        return false;
    const Descriptor socket { ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) };
    if (socket.fd < 0)
        return false;
    // Bounds both a connect that waits for room in a full backlog and the send.
    const timeval timeout { ConnectTimeoutMs / 1000, (ConnectTimeoutMs % 1000) * 1000 };
    // 2000 ms becomes 2 s and 0 µs; 1500 would become 1 s and 500000 µs.
    setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const sockaddr_un address = socketAddress(path);
    int connected;
    do
        connected
            = connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (connected != 0 && errno == EINTR);
    if (connected != 0)
        return false;
    // Asked before sending, so that a socket served by someone else never receives the message.
    if (!peerHasUid(socket.fd, geteuid())) {
        qCWarning(lcInstance, "%s is served by another user", path.constData());
        return false;
    }
    char message[MessageSize];
    // 1125 is 0x465 and travels as the bytes 65 04 00 00, whatever the byte order of the machine.
    qToLittleEndian<quint32>(RaiseWindowMessage, message);
    ssize_t sent;
    // MSG_NOSIGNAL turns a listener that has just gone away into an error; otherwise SIGPIPE would
    // end this process.
    do
        sent = send(socket.fd, message, MessageSize, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // Four bytes on a fresh connection go whole or not at all.
    return sent == MessageSize;
}

InstanceListener::InstanceListener(QObject *parent)
    : QObject(parent)
{
}

InstanceListener::~InstanceListener()
{
    close();
}

QString InstanceListener::socketPath() const
{
    return m_path;
}

// The notifier goes before the descriptor it watches, and m_path is cleared last because unlink()
// needs it. Requests already accepted are not touched.
void InstanceListener::close()
{
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
}

bool InstanceListener::listen(QString *errorText)
{
    const auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    // Counts as a failure, but the socket in use keeps working.
    if (m_fd >= 0)
        return fail(QStringLiteral("Already listening on %1").arg(m_path));
    // Comes first because bind() does not create folders; instanceSocketPath() only composes the
    // name.
    const QString folder = ensureFolder();
    const QString path = instanceSocketPath(getpid());
    if (folder.isEmpty() || path.isEmpty())
        return fail(QStringLiteral("No private runtime folder for the instance socket (%1).")
                        .arg(handOverFolder()));
    const QByteArray native = QFile::encodeName(path);
    // Our own pid: whatever lies there was left by a process that is gone.
    unlink(native.constData());
    // Non-blocking, as acceptConnections() calls accept until nothing waits and would otherwise
    // hang on the last call.
    Descriptor socket { ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) };
    const sockaddr_un address = socketAddress(native);
    // Without a socket bind() is not called, so errno belongs to the step that failed.
    if (socket.fd < 0
        || bind(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return fail(QStringLiteral("Cannot listen on %1: %2").arg(path, qt_error_string(errno)));
    // The folder keeps other users out already; the socket itself says so too.
    if (chmod(native.constData(), S_IRUSR | S_IWUSR) != 0
        || ::listen(socket.fd, ListenBacklog) != 0) {
        // Saved before unlink(), which may change errno. From bind() on the file exists and has to
        // be removed by hand.
        const int error = errno;
        unlink(native.constData());
        return fail(QStringLiteral("Cannot listen on %1: %2").arg(path, qt_error_string(error)));
    }
    // From here on close() is responsible for the descriptor and the file.
    m_fd = socket.release();
    m_path = path;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstanceListener::acceptConnections);
    return true;
}

void InstanceListener::acceptConnections()
{
    // Takes all waiting connections in one go and leaves on EAGAIN.
    for (;;) {
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Concerns this one attempt or connection only; others may still be waiting.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN) {
                // Out of descriptors, say: wait a little rather than spin on the notifier.
                const int error = errno; // the category's first use can change errno
                qCWarning(lcInstance, "accept on %s: %s", qPrintable(m_path), strerror(error));
                m_notifier->setEnabled(false);
                // With the notifier as context, the timer is dropped if close() deletes it within
                // that second.
                QTimer::singleShot(
                    1000, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
            }
            return;
        }
        if (!peerHasUid(fd, geteuid())) {
            qCWarning(lcInstance, "Dropped a raise request from another user");
            ::close(fd);
            continue;
        }
        // Not stored anywhere: the listener is its parent, and the request deletes itself when
        // done.
        new RaiseRequest(fd, this);
    }
}

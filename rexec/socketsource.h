#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;
class QString;

namespace Halvern
{

// Reads the connection itself, from a descriptor of its own, and hands on everything
// received. Qt's socket reports a reset by the peer as an orderly close; read here,
// a reset (or any other failure) is told apart: gotError carries the system's text,
// and finished() follows either way at the end of the stream.
class SocketSource final : public QObject
{
    Q_OBJECT
public:
    explicit SocketSource(QObject *parent = nullptr);
    ~SocketSource() override;

    // Takes ownership of descriptor (a connected stream socket). Bytes already taken
    // off the connection (read along with the start-up reply) are handed on first,
    // from the event loop, like everything after them.
    void start(int descriptor, const QByteArray &alreadyRead = QByteArray());

    // Whether the stream ended with a failure rather than the peer's close.
    bool failed() const { return m_failed; }

Q_SIGNALS:
    void gotData(const QByteArray &data);
    void gotError(const QString &text);
    void finished();

private Q_SLOTS:
    void handleReadyRead();

private:
    void finish();

    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_alreadyRead;
    int m_descriptor = -1;
    bool m_failed = false;
};

} // namespace Halvern

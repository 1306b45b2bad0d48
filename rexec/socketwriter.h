#pragma once

#include <QByteArray>
#include <QIODevice>

class QSocketNotifier;

namespace Halvern
{

// The sending half of the session's connection: a write-only device on a descriptor
// of its own (owned, closed on destruction) that queues what the socket cannot take
// yet and sends it as the socket drains (bytesWritten). It never reads, so the
// source alone reads the connection. A failed send is kept (systemError) and
// reported once through failed(); later writes are refused.
class SocketWriter final : public QIODevice
{
    Q_OBJECT
public:
    explicit SocketWriter(int descriptor, QObject *parent = nullptr);
    ~SocketWriter() override;

    bool isSequential() const override { return true; }
    qint64 bytesToWrite() const override;
    int descriptor() const { return m_descriptor; }
    int systemError() const { return m_systemError; }

Q_SIGNALS:
    void failed();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void flushQueue();
    // Sends what it can without blocking; false once the connection failed.
    bool send(const char *data, qint64 size, qint64 *sent);

    QSocketNotifier *m_notifier;
    QByteArray m_queue;
    qsizetype m_queueStart = 0;
    int m_descriptor;
    int m_systemError = 0;
};

} // namespace Halvern

#pragma once

#include <QObject>

class QByteArray;
class QIODevice;
class QString;

namespace Halvern
{

// Writes what it is given to one device it does not own: the connection's socket,
// or standard output or standard error. Writes are dropped while no device is set.
// A write the device does not take whole is reported once (writeFailed), and
// everything after it is dropped: output that can no longer arrive ends the session.
class IOSink final : public QObject
{
    Q_OBJECT
public:
    explicit IOSink(QObject *parent = nullptr);

    void setDevice(QIODevice *device);

Q_SIGNALS:
    void writeFailed();

public Q_SLOTS:
    void writeData(const QByteArray &data);
    // Text goes out in the local 8-bit encoding, without a line end of its own.
    void writeData(const QString &text);

private:
    void write(const QByteArray &bytes);

    QIODevice *m_device = nullptr;
    bool m_failed = false;
};

} // namespace Halvern

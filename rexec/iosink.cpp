/*
 * Forwards bytes to the current device until the first short write; setDevice clears that state
 * for a new device.
 */
#include "iosink.h"

#include <QIODevice>
#include <QString>

namespace Halvern
{

IOSink::IOSink(QObject *parent)
    : QObject(parent)
{
}

void IOSink::setDevice(QIODevice *device)
{
    m_device = device;
    m_failed = false;
}

void IOSink::writeData(const QByteArray &data)
{
    write(data);
}

void IOSink::writeData(const QString &text)
{
    if (m_device && !m_failed)
        write(text.toLocal8Bit());
}

void IOSink::write(const QByteArray &bytes)
{
    if (!m_device || m_failed || bytes.isEmpty())
        return;
    if (m_device->write(bytes) == bytes.size())
        return;
    // Set before the signal, so a slot that writes again is ignored and cannot raise it twice.
    m_failed = true;
    Q_EMIT writeFailed();
}

} // namespace Halvern

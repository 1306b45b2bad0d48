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
}

void IOSink::writeData(const QByteArray &data)
{
    if (m_device)
        m_device->write(data);
}

void IOSink::writeData(const QString &text)
{
    if (m_device)
        m_device->write(text.toLocal8Bit());
}

} // namespace Halvern

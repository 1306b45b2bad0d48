#pragma once

#include <QObject>

class QtTelnet;

namespace Halvern
{

// Tells the telnet peer (client not owned) that input has ended; the connection stays open.
class TelnetCloser final : public QObject
{
    Q_OBJECT
public:
    explicit TelnetCloser(QObject *parent = nullptr);

    void setTelnet(QtTelnet *telnet);

public Q_SLOTS:
    void sendEOF();

private:
    QtTelnet *m_telnet = nullptr;
};

} // namespace Halvern

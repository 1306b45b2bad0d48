#pragma once

#include <QObject>

class QString;
class QtTelnet;

namespace Halvern
{

// Hands on the text a telnet client (not owned) receives, and its socket's error texts.
class TelnetSource final : public QObject
{
    Q_OBJECT
public:
    explicit TelnetSource(QObject *parent = nullptr);

    void setTelnet(QtTelnet *telnet);

Q_SIGNALS:
    void gotData(const QString &text);
    void gotError(const QString &text);

private Q_SLOTS:
    void handleConnectionError();

private:
    QtTelnet *m_telnet = nullptr;
};

} // namespace Halvern

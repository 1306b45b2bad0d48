#pragma once

#include <QObject>

class QtProxy;

// Ends the program when its proxy fails: the proxy's message on standard error, exit 1.
class QtProxyMon final : public QObject
{
    Q_OBJECT

public:
    explicit QtProxyMon(QtProxy *proxy, QObject *parent = nullptr);

public slots:
    void handleError();

private:
    QtProxy *m_proxy;
};

/*
 * Turns the proxy's error signal into its message on standard error and a request that the event
 * loop return 1.
 */
#include "qtproxymon.h"

#include "qtproxy.h"

#include <QCoreApplication>

#include <cstdio>

QtProxyMon::QtProxyMon(QtProxy *proxy, QObject *parent)
    : QObject(parent)
    , m_proxy(proxy)
{
    connect(proxy, &QtProxy::error, this, &QtProxyMon::handleError);
}

void QtProxyMon::handleError()
{
    std::fprintf(stderr, "%s\n", qPrintable(m_proxy->errorString()));
    std::fflush(stderr);
    QCoreApplication::exit(1);
}

/*
 * With a budget set, run() takes one permit before each read and blockDone() returns one, so the
 * blocks read but not yet reported done never exceed the budget.
 */
#include "stdinreadthread.h"

#include "textpieces.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QString>

#include <cerrno>

#include <unistd.h>

namespace Halvern
{

namespace
{
constexpr qsizetype s_blockSize = 4096;
}

StdinReadThread::StdinReadThread(QObject *parent)
    : QThread(parent)
{
}

void StdinReadThread::setBlockBudget(int blocks)
{
    // Permits add up: a second call raises the budget rather than replacing it.
    m_budgeted = true;
    m_budget.release(blocks);
}

void StdinReadThread::blockDone()
{
    if (m_budgeted)
        m_budget.release();
}

// Whether text is wanted is decided once, before the first read, so a receiver of the text signal
// must be connected before start().
void StdinReadThread::run()
{
    TextPieces text;
    // Decoding costs time on large binary transfers; only do it when text is wanted.
    const bool wantText = isSignalConnected(
        QMetaMethod::fromSignal(qOverload<const QString &>(&StdinReadThread::gotData)));
    char buffer[s_blockSize];
    for (;;) {
        if (m_budgeted)
            m_budget.acquire();
        ssize_t n;
        do {
            n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return;
        const QByteArray data(buffer, n);
        Q_EMIT gotData(data);
        if (wantText)
            Q_EMIT gotData(text.decode(data));
    }
}

} // namespace Halvern

#pragma once

#include <QSemaphore>
#include <QThread>

#include <atomic>

class QByteArray;
class QString;

namespace Halvern
{

// Reads standard input in blocks of at most 4096 bytes on its own thread and hands
// each block on as bytes and as text (decoded with state kept across blocks). Ends at
// end of input or a read error. With a block budget set, it reads no further block
// until the main thread says an earlier one has left (blockDone), so that a slow peer
// cannot make the program buffer all of its input.
class StdinReadThread final : public QThread
{
    Q_OBJECT
public:
    explicit StdinReadThread(QObject *parent = nullptr);

    // Call before start(); thread-safe afterwards through blockDone().
    void setBlockBudget(int blocks);
    void blockDone();

Q_SIGNALS:
    void gotData(const QByteArray &data);
    void gotData(const QString &text);

protected:
    void run() override;

private:
    QSemaphore m_budget;
    std::atomic_bool m_budgeted = false;
};

} // namespace Halvern

#pragma once

#include <QObject>

#include <functional>

namespace Halvern
{

class StdinReadThread;

// Gives the reader (not owned) a block back once the block it read has been handed
// to the system, and holds it back while more than a limit waits in our own buffers.
// Reading thus pauses while the peer does not take its input, and memory stays flat.
class InputThrottle final : public QObject
{
    Q_OBJECT
public:
    InputThrottle(
        StdinReadThread *reader, std::function<qint64()> queuedBytes, QObject *parent = nullptr);

    static constexpr int s_blockBudget = 16;
    static constexpr qint64 s_highWater = 64 * 1024;

public Q_SLOTS:
    // One block has been written into our buffers.
    void blockQueued();
    // Some of our buffers have gone out.
    void drained();

private:
    StdinReadThread *m_reader;
    std::function<qint64()> m_queuedBytes;
    int m_owed = 0;
};

} // namespace Halvern

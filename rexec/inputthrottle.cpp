/*
 * Counts the blocks owed to the reader and returns them while the queue is at or below the
 * high-water mark.
 */
#include "inputthrottle.h"

#include "stdinreadthread.h"

namespace Halvern
{

InputThrottle::InputThrottle(
    StdinReadThread *reader, std::function<qint64()> queuedBytes, QObject *parent)
    : QObject(parent)
    , m_reader(reader)
    , m_queuedBytes(std::move(queuedBytes))
{
    m_reader->setBlockBudget(s_blockBudget);
}

void InputThrottle::blockQueued()
{
    // Counted before the check, so a block is returned at once if the queue is short.
    ++m_owed;
    drained();
}

void InputThrottle::drained()
{
    while (m_owed > 0 && m_queuedBytes() <= s_highWater) {
        --m_owed;
        m_reader->blockDone();
    }
}

} // namespace Halvern

#include "valuecache.h"

#include <algorithm>

void ValueCache::setLastDifference(uint32_t difference, unsigned numBits)
{
    m_lastDifference = difference;
    m_predictedBlockSize = predictBlockSize(difference, numBits);
}

uint32_t ValueCache::predictBlockSize(uint32_t difference, unsigned numBits)
{
    // The fewest low bits from which the difference comes back by sign extension.
    for (unsigned i = std::min(numBits, 32u) - 1; i >= 1; --i) {
        if (((difference >> i) & 1) != ((difference >> (i - 1)) & 1))
            return i + 1;
    }
    return 2;
}

// The primer itself starts links from nothing learnt: it is what learns.
#include "primedstart_p.h"

namespace PrimedStart
{
const unsigned char kBytes[] = { 0 };
const unsigned long kSize = 0;
const unsigned char kDigest[32] = {};
} // namespace PrimedStart

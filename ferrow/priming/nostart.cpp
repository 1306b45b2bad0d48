// The primer itself starts links from nothing learnt: it is what learns.
#include "primedstart_p.h"

namespace PrimedStart
{
const unsigned char kCompressed[] = { 0 };
const unsigned long kCompressedSize = 0;
} // namespace PrimedStart

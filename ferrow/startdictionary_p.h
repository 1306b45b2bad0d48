#pragma once

// The built-in history both ends of a level-4 link start their side streams with.
namespace StartDictionary
{
extern const unsigned char kBytes[];
extern const unsigned long kSize;
} // namespace StartDictionary

#pragma once

// The built-in history both ends of a level-4 link start their side streams with.
namespace StartDictionary
{
extern const unsigned char kBytes[];
extern const unsigned long kSize;
// Where the X server's setup reply lies in kBytes: from there to the end.
extern const unsigned long kSetupReplyAt;
} // namespace StartDictionary

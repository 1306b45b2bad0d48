#pragma once

// The built-in history both ends of a level-4 link start their side streams with.
namespace StartDictionary
{
extern const unsigned char kBytes[];
extern const unsigned long kSize;
// From here to the end of kBytes, whole messages of that X server one after the other, each as
// long as its header says: its setup reply, then replies. Links often get them again alike
// (from the same server, or one set up alike) and then send only the words that differ.
extern const unsigned long kRepliesAt;

struct Message {
    const unsigned char *bytes = nullptr;
    unsigned long length = 0;
};
Message setupReply();
// The reply of that length, if there is one (bytes null if not).
Message reply(unsigned long length);
} // namespace StartDictionary

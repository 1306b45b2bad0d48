#pragma once

#include "codecsettings.h"
#include "linkmodel.h"
#include "replycaches.h"
#include "replycodec.h"
#include "requestcaches.h"
#include "requestcodec.h"
#include "sequencenumqueue.h"

#include <memory>
#include <string>
#include <vector>

class Channel;
class EncodeBuffer;
class LinkPriming;
class InputBuffer;
class OutputBuffer;

// What a channel holds: the settings, both cache sets, the queue and the two codecs over them.
// The client end encodes requests and decodes replies, the server end the other way round.
class ChannelState
{
public:
    // priming: where a level-4 link starts (none: from nothing learnt).
    ChannelState(bool clientEnd, bool imageCacheEnabled, uint32_t imageCacheSize,
        int compressionLevel, int peerLevel, const LinkPriming *priming);

    // The passes, with a failure turned into text; false after a failure.
    bool encode(MessageStream &stream, bool &setupPending, InputBuffer &input, EncodeBuffer &output,
        std::string &error);
    bool decode(MessageStream &stream, bool &setupPending, const uint8_t *frame, uint32_t length,
        OutputBuffer &output, std::string &error);
    // As built: setup messages pending, every cache, remembered value and queue entry gone.
    void reset();
    // The longest frame of the stream's direction at the link's level.
    uint64_t maxFrame(const MessageStream &stream) const;

    CodecSettings settings;
    bool setupRequestPending = true;
    bool setupReplyPending = true;
    RequestCaches requestCaches;
    ReplyCaches replyCaches;
    SequenceNumQueue queue;
    RequestCodec requests;
    ReplyCodec replies;
    std::vector<uint8_t> rebuilt;

    // The level-4 link's models, one per direction, built only for such a link, in one memory.
    CacheKeys cacheKeys;
    std::unique_ptr<LinkModel::Memory> linkMemory;
    std::unique_ptr<LinkModel> outgoing;
    std::unique_ptr<LinkModel> incoming;
    std::vector<uint8_t> frameBytes;
};

#include "linkpriming.h"

#include "channel.h"
#include "channelstate_p.h"
#include "encodebuffer.h"
#include "inputbuffer.h"
#include "outputbuffer.h"
#include "primedstart_p.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace
{

enum : uint8_t { ClientToServer = 0, ServerToClient = 1, NewSession = 2 };

// Lossless images only, so that what is learnt never depends on a JPEG library's rounding.
constexpr int kCompression = 0;
constexpr uint32_t kImageCacheSize = 1u << 20;

// Sessions through a pair of channel states, each starting from the priming given.
class Sessions
{
public:
    explicit Sessions(const LinkPriming *start)
        : m_client(true, true, kImageCacheSize, kCompression, Channel::kModelledLevel, start)
        , m_server(false, true, kImageCacheSize, kCompression, Channel::kModelledLevel, start)
    {
    }

    // Sends bytes from one end to the other, frame by frame; false when a channel refuses.
    bool carry(uint8_t direction, const uint8_t *bytes, uint32_t length)
    {
        const bool up = direction == ClientToServer;
        ChannelState &from = up ? m_client : m_server;
        ChannelState &to = up ? m_server : m_client;
        MessageStream &stream = up ? static_cast<MessageStream &>(m_client.requests)
                                   : m_server.replies;
        MessageStream &peer = up ? static_cast<MessageStream &>(m_server.requests)
                                 : m_client.replies;
        bool &sending = up ? m_client.setupRequestPending : m_server.setupReplyPending;
        bool &receiving = up ? m_server.setupRequestPending : m_client.setupReplyPending;
        InputBuffer &input = up ? m_clientInput : m_serverInput;
        std::memcpy(input.reserve(length), bytes, length);
        std::string error;
        for (;;) {
            if (!from.encode(stream, sending, input, m_frame, error))
                return false;
            if (!m_frame.getLength())
                return true;
            if (!to.decode(peer, receiving, m_frame.getData(), m_frame.getLength(), m_output, error))
                return false;
        }
    }

    LinkStart requests() const { return m_client.outgoing->learnt(); }
    LinkStart replies() const { return m_server.outgoing->learnt(); }

    // A new connection: caches, queues and side streams as new, contexts from the start.
    void restart()
    {
        m_client.reset();
        m_server.reset();
        m_clientInput = InputBuffer {};
        m_serverInput = InputBuffer {};
    }

private:
    ChannelState m_client;
    ChannelState m_server;
    InputBuffer m_clientInput;
    InputBuffer m_serverInput;
    EncodeBuffer m_frame;
    OutputBuffer m_output;
};

// The layout toBytes writes: a mark, the sizes of the types it copies, then each direction's
// start (LinkStart's layout).
constexpr uint32_t kMark = 0x51574c46; // "FLWQ"

template <typename T> void put(std::vector<uint8_t> &out, const T &value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

using Shared = RecentEntries<uint32_t, 8>;

} // namespace

LinkPriming LinkPriming::learn(const uint8_t *records, size_t length)
{
    // What each session ends with is where the next one starts.
    LinkPriming learnt;
    std::unique_ptr<Sessions> sessions;
    bool learning = true;
    auto keep = [&] {
        if (sessions) {
            learnt.m_requests = sessions->requests();
            learnt.m_replies = sessions->replies();
        }
    };
    for (size_t at = 0; learning && at + 5 <= length;) {
        const uint8_t direction = records[at];
        uint32_t size = 0;
        for (int i = 4; i >= 1; --i)
            size = size << 8 | records[at + i];
        at += 5;
        if (size > length - at)
            break;
        if (direction == NewSession) {
            keep();
            if (sessions)
                sessions->restart();
            else
                sessions = std::make_unique<Sessions>(&learnt);
        } else if (sessions && direction <= ServerToClient) {
            learning = sessions->carry(direction, records + at, size);
        }
        at += size;
    }
    keep();
    return learnt;
}

std::vector<uint8_t> LinkPriming::toBytes() const
{
    std::vector<uint8_t> out;
    put(out, kMark);
    put(out, uint32_t(sizeof(BitModel)));
    put(out, uint32_t(sizeof(Shared)));
    put(out, uint32_t(sizeof(KnownNames)));
    for (const LinkStart *start : { &m_requests, &m_replies }) {
        if (start->bytes) {
            out.insert(out.end(), start->bytes, start->bytes + start->length);
        } else { // nothing learnt: three empty lists and no runs
            out.insert(out.end(), 3 * ChangeList<uint8_t>::kHeader + ByteRuns::kHeader, 0);
        }
    }
    return out;
}

namespace
{

// The two directions' starts viewed in bytes of toBytes' layout; false for anything else.
bool view(const uint8_t *bytes, size_t length, bool checkIndices, LinkStart &requests,
    LinkStart &replies)
{
    constexpr size_t kHeader = 4 * sizeof(uint32_t);
    uint32_t header[4] = {};
    if (!bytes || length < kHeader)
        return false;
    std::memcpy(header, bytes, kHeader);
    if (header[0] != kMark || header[1] != sizeof(BitModel) || header[2] != sizeof(Shared)
        || header[3] != sizeof(KnownNames))
        return false;
    const size_t first = LinkStart::view(bytes + kHeader, length - kHeader, checkIndices, requests);
    if (!first)
        return false;
    const size_t rest = length - kHeader - first;
    return LinkStart::view(bytes + kHeader + first, rest, checkIndices, replies) == rest;
}

} // namespace

bool LinkPriming::fromBytes(const uint8_t *bytes, size_t length, LinkPriming &into)
{
    auto held = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
    LinkPriming read;
    if (!view(held->data(), held->size(), true, read.m_requests, read.m_replies))
        return false;
    read.m_requests.held = held;
    read.m_replies.held = std::move(held);
    into = std::move(read);
    return true;
}

const LinkPriming &LinkPriming::builtIn()
{
    // generated by this build's primer with this build's layout: viewed, not checked item by item
    static const LinkPriming primed = [] {
        LinkPriming start;
        if (!view(PrimedStart::kBytes, PrimedStart::kSize, false, start.m_requests, start.m_replies))
            return LinkPriming {};
        return start;
    }();
    return primed;
}

const LinkPriming *LinkPriming::forLevel(int peerLevel)
{
    return peerLevel >= Channel::kModelledLevel ? &builtIn() : nullptr;
}

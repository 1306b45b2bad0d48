#pragma once

#include "linkmodel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where a level-4 link starts, the same at both ends: what a pair of channel states learns by
// carrying recorded sessions of common X clients, so that the requests every client sends at
// start (extension queries, atoms, the first window, GC and properties) and their replies are
// not coded cold. The build learns it once (ferrow_primer) and compiles it in as the bytes of
// toBytes, which links use where they lie: nothing is unpacked at run time, and each link
// starts from it at a cost in proportion to what was learnt.
class LinkPriming final
{
public:
    // The start compiled into this build (thread-safe).
    static const LinkPriming &builtIn();
    // The built-in start for a link of this level, none below the modelled level.
    static const LinkPriming *forLevel(int peerLevel);

    // Learns from records {u8 direction (0 client to server, 1 server to client, 2 a new
    // session), u32 length little-endian, bytes}, each session from what the ones before
    // taught. Learning stops at a record that is cut or that the channels refuse.
    static LinkPriming learn(const uint8_t *records, size_t length);

    // The start as bytes of this build's layout, and back (false for bytes of another); the
    // start read holds a copy of the bytes.
    std::vector<uint8_t> toBytes() const;
    static bool fromBytes(const uint8_t *bytes, size_t length, LinkPriming &into);

    const LinkStart &requests() const { return m_requests; }
    const LinkStart &replies() const { return m_replies; }

private:
    LinkStart m_requests;
    LinkStart m_replies;
};

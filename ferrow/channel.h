#pragma once

#include <cstdint>
#include <string>

class EncodeBuffer;
class InputBuffer;
class OutputBuffer;

// The protocol state of one X connection at one end of the peer link. The transport drives it
// through the two operations below; everything else is internal to the codec.
//
// Levels: each end announces a protocol level in its hello. Both channels are built with the
// link's level, the lower of the two, so that they agree; the extended codings (wider counts,
// BIG-REQUESTS and Generic Event lengths, generic coding of malformed requests) are used only
// when it is kExtendedLevel or more. Towards an older peer the channel speaks the original stream
// and reports a failure for a message that stream cannot carry.
//
// Failures: both operations return false and leave a one-line reason in errorString(); the
// transport turns that into a link error. After a failure the channel's caches are out of
// step with the peer and the channel must not be used again. One thread at a time.
class Channel
{
public:
    static constexpr int kExtendedLevel = 3;
    // From this level on the link is modelled (LinkModel): both ends of ours, no original stream.
    static constexpr int kModelledLevel = 4;
    // Bump on every change to how the modelled link codes anything: ends of different
    // revisions then speak kExtendedLevel to each other (levelFourDigest).
    static constexpr int kModelledRevision = 19;
    // An encoding pass ends after the message that takes its frame to this many bytes, so a
    // frame holds at most this plus one message, however much input waits.
    static constexpr uint32_t kFrameTarget = 1u << 18;

    virtual ~Channel();

    // Encodes complete X messages waiting in input into output (which is reset first),
    // consuming what it encodes and leaving an incomplete message waiting. An output of
    // length 0 means there is nothing to send yet. The setup message (request or reply)
    // travels alone in its frame, because the peer takes the whole first frame as it, and a
    // pass ends once its frame reaches kFrameTarget: so call again (and send each non-empty
    // output as its own frame) until the output is empty.
    [[nodiscard]] virtual bool encodeLocalData(InputBuffer &input, EncodeBuffer &output) = 0;

    // Decodes one received frame and leaves the rebuilt X protocol bytes in output, whose
    // length it first sets to 0.
    [[nodiscard]] virtual bool decodeProxyData(
        const uint8_t *frame, uint32_t length, OutputBuffer &output)
        = 0;

    // The longest frame the peer can produce at the link's level: kFrameTarget plus the
    // largest message of the direction at its most expensive coding. decodeProxyData refuses
    // a longer frame, and the transport refuses it on its length prefix. maxOutgoingFrame is
    // the same bound for the frames this end produces, which the peer applies.
    virtual uint64_t maxIncomingFrame() const = 0;
    virtual uint64_t maxOutgoingFrame() const = 0;

    // Back to the state of a new channel with the same settings and cookies, keeping the
    // memory: for harnesses that run many connections through one pair of channels.
    virtual void reset() = 0;

    const std::string &errorString() const { return m_errorString; }

    // For the process: memory freed while coding is kept for the next frame rather than
    // given back to the system. Programs that run channels call it once at start.
    static void keepFreedMemory();

protected:
    Channel() = default;
    bool fail(std::string text);
    void clearError() { m_errorString.clear(); }

private:
    std::string m_errorString;
};

/*
 * Codes both directions of one connection over a shared set of caches, with or without a link
 * model. On a modelled link, encode runs the message pass with the outgoing model attached and
 * then lets the model produce the frame, while decode opens the frame in the incoming model,
 * rebuilds the messages from it and closes it. Otherwise the passes work on the frame's bytes
 * directly. A CodecFailure thrown inside a pass ends here as false and an error text.
 */
#include "channelstate_p.h"

#include "channel.h"
#include "decodebuffer.h"
#include "linkpriming.h"
#include "messagecoder_p.h"
#include "outputbuffer.h"

#include <cstring>

ChannelState::ChannelState(bool clientEnd, bool imageCacheEnabled, uint32_t imageCacheSize,
    int compressionLevel, int peerLevel, const LinkPriming *priming)
    : requestCaches(imageCacheSize)
    , requests(requestCaches, replyCaches, queue, settings, clientEnd)
    , replies(replyCaches, queue, settings, clientEnd)
{
    settings.imageCacheEnabled = imageCacheEnabled;
    settings.compressionLevel = compressionLevel;
    settings.peerLevel = peerLevel;
    // Without modelling, outgoing and incoming stay null, and encode, decode and reset choose
    // their path by testing those pointers.
    if (!settings.modelled())
        return;
    // The ranges and their numbers do not depend on clientEnd, so a given cache has the same
    // number at both ends.
    cacheKeys.add(requestCaches.values.data(), requestCaches.values.size(), 0x10000);
    cacheKeys.add(requestCaches.bytes.data(), requestCaches.bytes.size(), 0x20000);
    cacheKeys.add(requestCaches.opcodes.data(), requestCaches.opcodes.size(), 0x30000);
    cacheKeys.add(requestCaches.textContexts->data(), requestCaches.textContexts->size(), 0x40000);
    cacheKeys.add(replyCaches.values.data(), replyCaches.values.size(), 0x50000);
    cacheKeys.add(replyCaches.bytes.data(), replyCaches.bytes.size(), 0x60000);
    cacheKeys.add(replyCaches.firstBytes.data(), replyCaches.firstBytes.size(), 0x70000);
    cacheKeys.add(replyCaches.textContexts->data(), replyCaches.textContexts->size(), 0x80000);
    // Side bytes of one frame: the frame's target plus its last message.
    const MessageStream &out = clientEnd ? static_cast<MessageStream &>(requests) : replies;
    // The client end sends requests and receives replies, the server end the reverse. The starting
    // states below are swapped the same way, so one end's outgoing model starts as the other's
    // incoming one does.
    const MessageStream &in = clientEnd ? static_cast<MessageStream &>(replies) : requests;
    const LinkStart *requestStart = priming ? &priming->requests() : nullptr;
    const LinkStart *replyStart = priming ? &priming->replies() : nullptr;
    // Made before the two models, which share it through a plain pointer.
    linkMemory = std::make_unique<LinkModel::Memory>();
    outgoing = std::make_unique<LinkModel>(LinkModel::Role::Encode, cacheKeys,
        Channel::kFrameTarget + out.maxMessageLength() + MessageStream::kMessageAllowance,
        clientEnd ? requestStart : replyStart, linkMemory.get());
    incoming = std::make_unique<LinkModel>(LinkModel::Role::Decode, cacheKeys,
        Channel::kFrameTarget + in.maxMessageLength() + MessageStream::kMessageAllowance,
        clientEnd ? replyStart : requestStart, linkMemory.get());
}

bool ChannelState::encode(MessageStream &stream, bool &setupPending, InputBuffer &input,
    EncodeBuffer &output, std::string &error)
{
    if (outgoing) {
        output.attach(outgoing.get());
        outgoing->startFrame();
    }
    try {
        stream.encodePass(input, output, setupPending);
    } catch (const CodecFailure &failure) {
        // Detached on failure too, so that output keeps no pointer to the model.
        output.attach(nullptr);
        error = failure.text;
        return false;
    }
    if (!outgoing)
        return true;
    output.attach(nullptr);
    if (!outgoing->finishFrame(frameBytes, error))
        return false;
    // The peer applies the same bound in decode, so an overlong frame fails here with its size
    // instead of being refused there.
    if (frameBytes.size() > maxFrame(stream)) {
        error = "a frame of " + std::to_string(frameBytes.size())
            + " bytes came out longer than the link allows";
        return false;
    }
    // the frame changes places with output's bytes, which the next frame is built in
    output.adopt(frameBytes);
    return true;
}

void ChannelState::reset()
{
    // The next message each way is a setup message again. The image cache switch, compression
    // level and peer level are kept, as they belong to the link.
    setupRequestPending = true;
    setupReplyPending = true;
    settings.bigEndian = false;
    settings.image = ImageSettings {};
    requestCaches.reset();
    replyCaches.reset();
    queue.clear();
    rebuilt.clear();
    requests.forgetRecent();
    if (outgoing)
        outgoing->reset();
    if (incoming)
        incoming->reset();
}

// The product is taken in 64 bits, so a long message times its expansion cannot wrap. With an
// expansion of 2 and a longest message of 1000 bytes, the bound is 262144 + 2000 plus the
// allowance.
uint64_t ChannelState::maxFrame(const MessageStream &stream) const
{
    // Setup messages are shorter than the target, and each travels alone.
    return Channel::kFrameTarget + uint64_t(stream.maxExpansion()) * stream.maxMessageLength()
        + MessageStream::kMessageAllowance;
}

bool ChannelState::decode(MessageStream &stream, bool &setupPending, const uint8_t *frame,
    uint32_t length, OutputBuffer &output, std::string &error)
{
    output.setLength(0);
    // A failed decode can leave part of its messages here; they must not lead the next frame's
    // output.
    rebuilt.clear();
    if (length > maxFrame(stream)) {
        error = "a frame of " + std::to_string(length)
            + " bytes is longer than any the peer can produce";
        return false;
    }
    try {
        if (incoming) {
            if (!incoming->startDecoding(frame, length)) {
                error = incoming->errorText();
                return false;
            }
            DecodeBuffer in(*incoming);
            stream.decodePass(in, length, rebuilt, setupPending);
            // The model can still refuse the frame after the messages are rebuilt; they then stay
            // in rebuilt and output remains empty.
            if (!incoming->finishDecoding()) {
                error = incoming->errorText();
                return false;
            }
        } else {
            stream.decodePass(frame, length, rebuilt, setupPending);
        }
    } catch (const CodecFailure &failure) {
        error = failure.text;
        return false;
    }
    // output is empty: the two arrays change places, and the next frame is rebuilt in the
    // one output had
    if (!rebuilt.empty())
        output.take(rebuilt);
    return true;
}

#pragma once

#include "encodebuffer.h"
#include "messagestream.h"
#include "tablewalker.h"

#include <cstdint>
#include <vector>

class DecodeBuffer;
namespace StartDictionary
{
struct Message;
}
class MessageCoder;
class ReplyCaches;
class SequenceNumQueue;
class StringSlot;
struct CodecSettings;

// Codes what the X server sends (setup reply, replies, events, errors) through the reply
// cache set. The server end encodes, the client end decodes; both match replies against
// their queue. Failures throw CodecFailure.
class ReplyCodec final : public TableWalker, public MessageStream
{
public:
    static constexpr uint32_t MaxReply = 1u << 28;

    ReplyCodec(
        ReplyCaches &caches, SequenceNumQueue &queue, CodecSettings &settings, bool clientEnd);

    uint32_t setupLength(const uint8_t *data, uint32_t available) const override;
    // Length of the complete message at data, 0 while incomplete; throws for a message the
    // peer's stream cannot carry.
    uint32_t messageLength(const uint8_t *data, uint32_t available) const override;
    uint64_t maxMessageLength() const override { return MaxReply; }
    // No answer coding spends more than 17 bits on a byte (a deep cache index).
    uint32_t maxExpansion() const override;

    void encodeSetup(EncodeBuffer &out, const uint8_t *reply, uint32_t length) override;
    void decodeSetup(DecodeBuffer &in, uint32_t frameLength, std::vector<uint8_t> &out) override;
    void encode(EncodeBuffer &out, const uint8_t *message, uint32_t length) override;
    bool decode(DecodeBuffer &in, std::vector<uint8_t> &out) override;

protected:
    ValueCache &valueCache(uint16_t id) override;
    ByteCache &byteCache(uint16_t id) override;
    TextCoder &textCoder(uint16_t id) override;
    uint32_t &remembered(uint16_t id) override;
    void special(MessageCoder &coder, const RequestTables::Field &field) override;
    bool extended() const override;

private:
    void codeMessage(MessageCoder &coder, uint8_t first);
    void codeError(MessageCoder &coder);
    void codeGenericReply(MessageCoder &coder);
    void codeImageReply(MessageCoder &coder);
    void codeGenericEvent(MessageCoder &coder, uint8_t code);
    void codeRow(MessageCoder &coder, const RequestTables::Row &row, bool reply);
    void recordSetup(const uint8_t *reply, uint32_t length);
    bool likeStart(MessageCoder &coder, uint32_t from, uint32_t length,
        const StartDictionary::Message &start);

    void inputEvent(MessageCoder &coder);
    void pointerPosition(MessageCoder &coder, uint32_t offset);
    void propertyValue(MessageCoder &coder);
    void queryFont(MessageCoder &coder);
    void charInfo(MessageCoder &coder, uint32_t offset);
    void nameList(MessageCoder &coder, bool fonts);
    void queryColors(MessageCoder &coder);
    void queryExtension(MessageCoder &coder);
    void keyboardMapping(MessageCoder &coder);
    // Codes one bit: whether the bytes equal the slot's (the decoder then copies them).
    bool rememberedBytes(MessageCoder &coder, StringSlot &slot, uint32_t offset, uint32_t length);
    void codePropertyText(MessageCoder &coder, uint32_t bytes);
    void restartLine(TextCoder &text);

    ReplyCaches &m_caches;
    SequenceNumQueue &m_queue;
    CodecSettings &m_settings;
    bool m_clientEnd;
    bool m_popped = false;
    uint32_t m_data[3] = {};
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_rebuilt; // lent to each decoded message (MessageCoder::borrow)
    EncodeBuffer m_lineScratch;
};

#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The last short messages of each kind in one direction, for the level-4 link's "message as
// predicted" code: a message that goes on with its kind's recent steps, every 16-bit field
// moved by the step it made `stride` messages before (a copy along a row, a line of text one
// line lower), costs one decision instead of one or more per field.
//
// The next message is guessed to be of the kind that followed the last one's kind last time.
// Its prediction is, word by word, 2 * M[stride] - M[2 * stride] over that kind's earlier
// messages (M[1] the latest). The stride is the encoding end's choice, coded after each message
// that was not predicted, so that the decoding end never has to find it again.
//
// The decoding end keeps the messages it rebuilt; the encoding end the ones it read, each with
// whether the decoding end rebuilt the very same bytes (a message the codecs did not reproduce
// exactly is never the base of a prediction). Everything that decides whether a prediction is
// offered (kinds, lengths, counts, strides, whether a kind moved the reply queue) is the same
// at both ends.
class MessagePredictor final
{
public:
    static constexpr uint32_t kMaxLength = 128;
    static constexpr uint32_t kMaxStride = 4;
    static constexpr uint32_t kHistory = 2 * kMaxStride + 1;

    // The kind of a message from its first two bytes: the opcode, and the minor opcode of an
    // extension's request.
    static uint32_t kindOf(const uint8_t *message)
    {
        return message[0] < 128 ? message[0] : message[0] | uint32_t(message[1]) << 8;
    }

    void setBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }
    void clear();

    // Whether a message is offered as the next one (the same at both ends), its length, and
    // a context that tells the flag's coding apart by kind and by whether the kind's last
    // offer was taken.
    bool offer(uint32_t &length, uint32_t &context);
    // Encoding: whether message is the one offered, and the decoding end would rebuild it
    // from the same bytes (stops at the first word that differs).
    bool offeredIs(const uint8_t *message) const;
    // Encoding: whether the messages the offer is made of were rebuilt as they were read.
    bool offerExact() const;
    // The message offered, worked out only when needed: a decoding end when the flag says
    // it was taken, an encoding end that checks it against the message as rebuilt.
    const uint8_t *offered();
    // After the offered message was sent as predicted, as these bytes (offered() or equal).
    void taken(const uint8_t *message);
    // After any other message (not a repeat): its kind and length as rebuilt, its bytes (read or
    // rebuilt), whether they are the rebuilt ones, and whether it moved the reply queue.
    void add(uint32_t kind, const uint8_t *message, uint32_t length, bool exact, bool moved);
    // A message repeated whole moves nothing here: the next kind is still guessed from the
    // last one added or taken.

    // After add(): whether a stride is to be coded for the kind just added.
    bool wantsStride() const;
    // Encoding: the stride that would have predicted the message just added (the kind's own
    // where it did), else the kind's stride.
    uint32_t bestStride() const;
    uint32_t stride() const;
    // Sets the stride of the kind just added (1 to kMaxStride).
    void setStride(uint32_t stride);

private:
    struct Kind {
        uint32_t kind = ~0u;
        uint32_t length = 0;
        uint32_t count = 0; // messages held, at most kHistory
        uint32_t head = 0; // where the next one goes
        uint32_t stride = 1;
        uint32_t next = ~0u; // the kind that followed this one last time
        bool moved = false;
        bool lastTaken = false;
        std::array<bool, kHistory> exact {};
        std::vector<uint8_t> bytes; // kHistory messages of kMaxLength bytes
    };
    static constexpr uint32_t kKinds = 64;

    Kind *find(uint32_t kind);
    Kind &claim(uint32_t kind, uint32_t length);
    // The message `back` before the latest (0: the latest).
    const uint8_t *held(const Kind &k, uint32_t back) const;
    bool heldExact(const Kind &k, uint32_t back) const;
    // With into, writes the prediction from the messages `from` on; else compares it with
    // target and stops at the first word that differs.
    bool predicts(const Kind &k, uint32_t stride, uint32_t from, uint8_t *into,
        const uint8_t *target) const;
    void push(Kind &k, const uint8_t *message, bool exact);
    void follow(uint32_t kind);

    std::array<Kind, kKinds> m_kinds;
    Kind *m_offered = nullptr;
    Kind *m_added = nullptr;
    uint32_t m_last = ~0u;
    bool m_bigEndian = false;
    std::array<uint8_t, kMaxLength> m_prediction {};
};

#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Builds valid X protocol messages (requests, replies, events, errors) in one byte order,
// with random field values inside each field's range and zero in unused bytes. Shared by the
// codec tests, fuzz seeds and benchmarks. Not thread-safe.
class XTraffic
{
public:
    using Bytes = std::vector<uint8_t>;

    XTraffic(bool bigEndian, uint32_t seed);

    bool bigEndian() const { return m_bigEndian; }

    // A message under construction: fields go in at their offsets, growing it as needed.
    class Message
    {
    public:
        Message(bool bigEndian, uint32_t size)
            : m_bigEndian(bigEndian)
            , m_bytes(size, 0)
        {
        }
        Message &u8(uint32_t offset, uint32_t v);
        Message &u16(uint32_t offset, uint32_t v);
        Message &u32(uint32_t offset, uint32_t v);
        Message &raw(uint32_t offset, const Bytes &bytes);
        Message &raw(uint32_t offset, const std::string &text);
        // Pads to 4 and writes the request length field (in 4-byte units) at offset 2.
        Bytes request();
        // Pads to 4 and writes the reply length field ((size - 32) / 4) at offset 4.
        Bytes reply();
        Bytes bytes() const { return m_bytes; }
        uint32_t size() const { return uint32_t(m_bytes.size()); }

    private:
        void grow(uint32_t end);
        bool m_bigEndian;
        Bytes m_bytes;
    };

    Message message(uint32_t size) const { return Message(m_bigEndian, size); }

    Bytes setupRequest(const std::string &authName = {}, const Bytes &authData = {}) const;
    Bytes setupReply(uint8_t imageByteOrder, uint8_t bitmapBitOrder) const;

    // One valid request for each row of the core table and for generic opcodes; `which`
    // picks a variant (lists of different lengths, modes, formats).
    Bytes coreRequest(uint8_t opcode, int which = 0);
    Bytes shapeRequest(uint8_t major, uint8_t minor);
    Bytes renderRequest(uint8_t major, uint8_t minor);
    Bytes queryExtension(const std::string &name);

    // The reply the X server sends to request `opcode` (a valid layout for it).
    Bytes reply(uint8_t opcode, uint16_t sequence, const Bytes &request, int which = 0);
    Bytes event(uint8_t code, uint16_t sequence);
    Bytes error(uint8_t code, uint16_t sequence, uint8_t major);
    Bytes genericEvent(uint16_t sequence, uint32_t extraUnits);

    uint32_t next(uint32_t bits);
    uint32_t id() { return 0x200000 + next(12); }
    uint32_t small() { return next(3); }
    std::string text(uint32_t length);

private:
    Bytes polyText();

    bool m_bigEndian;
    std::mt19937 m_random;
    uint32_t m_lastTime = 1000;
};

/*
 * Builds X11 messages as byte vectors: a switch on the opcode or event code writes that layout's
 * fields into a Message at fixed offsets. Free field values come from one seeded generator through
 * next(), id() and text(), so the same seed and order of calls give the same bytes, and an added
 * draw shifts what follows it. Requests and replies end in Message::request() or Message::reply(),
 * which derive the length from the final size and so must come last. Events and errors start at 32
 * bytes and skip that step. m_lastTime carries a growing timestamp between calls.
 */
#include "xtraffic.h"

#include <algorithm>

using Bytes = XTraffic::Bytes;

XTraffic::XTraffic(bool bigEndian, uint32_t seed)
    : m_bigEndian(bigEndian)
    , m_random(seed)
{
}

void XTraffic::Message::grow(uint32_t end)
{
    // Growth only, never a shrink: a write inside the message leaves its size alone, and a write
    // past the end fills the gap with zeros. Fields can therefore be set in any order, and bytes
    // nobody sets stay zero.
    if (end > m_bytes.size())
        m_bytes.resize(end, 0);
}

XTraffic::Message &XTraffic::Message::u8(uint32_t offset, uint32_t v)
{
    grow(offset + 1);
    m_bytes[offset] = uint8_t(v);
    return *this;
}

XTraffic::Message &XTraffic::Message::u16(uint32_t offset, uint32_t v)
{
    grow(offset + 2);
    // The low byte goes last in big-endian order and first in little-endian. 0x1234 at offset 2
    // gives 12 34 or 34 12. Bits above the low 16 are dropped, so callers may pass a sign-extended
    // value.
    m_bytes[offset + (m_bigEndian ? 1 : 0)] = uint8_t(v);
    m_bytes[offset + (m_bigEndian ? 0 : 1)] = uint8_t(v >> 8);
    return *this;
}

XTraffic::Message &XTraffic::Message::u32(uint32_t offset, uint32_t v)
{
    grow(offset + 4);
    // Byte i of the value, counted from the low end, lands at offset + i, or at offset + 3 - i
    // when big-endian.
    for (int i = 0; i < 4; ++i)
        m_bytes[offset + (m_bigEndian ? 3 - i : i)] = uint8_t(v >> (8 * i));
    return *this;
}

XTraffic::Message &XTraffic::Message::raw(uint32_t offset, const Bytes &bytes)
{
    // Grows even for empty input, so the message then still reaches the offset. The bytes go in as
    // they are, without swapping, and no length is written: the caller sets the count field
    // itself.
    grow(offset + uint32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + offset);
    return *this;
}

XTraffic::Message &XTraffic::Message::raw(uint32_t offset, const std::string &text)
{
    return raw(offset, Bytes(text.begin(), text.end()));
}

Bytes XTraffic::Message::request()
{
    // Rounds the size up to a multiple of 4 before dividing, or the length would miss the tail. A
    // 34-byte message becomes 36 bytes with length 9. The field has 16 bits, so a request may not
    // exceed 65535 units.
    grow((size() + 3) & ~3u);
    u16(2, size() / 4);
    return m_bytes;
}

Bytes XTraffic::Message::reply()
{
    // A reply is at least 32 bytes, and the length counts what follows those. The max also keeps
    // size() - 32 from wrapping below zero. A 43-byte message is padded to 44 and gets length 3.
    grow(std::max<uint32_t>(32, (size() + 3) & ~3u));
    u32(4, (size() - 32) / 4);
    return m_bytes;
}

uint32_t XTraffic::next(uint32_t bits)
{
    // The draw happens before the width is looked at, so each call takes exactly one number from
    // the generator, even for 0 bits, where the mask is 0 and so is the result. A width of 32 or
    // more returns the number whole, as shifting a 32-bit 1 by 32 is undefined.
    const uint32_t v = m_random();
    return bits >= 32 ? v : v & ((1u << bits) - 1);
}

std::string XTraffic::text(uint32_t length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz-*0123456789";
    std::string s;
    // The - 1 leaves out the array's closing NUL, so the index runs over the 38 visible characters
    // and no zero byte gets into the string.
    for (uint32_t i = 0; i < length; ++i)
        s += letters[next(16) % (sizeof letters - 1)];
    return s;
}

Bytes XTraffic::setupRequest(const std::string &authName, const Bytes &authData) const
{
    // Not finished with request(): this message opens the connection and has the protocol version,
    // 11, at offset 2, where a request has its length.
    Message m(m_bigEndian, 12);
    m.u8(0, m_bigEndian ? 'B' : 'l').u16(2, 11).u16(4, 0);
    m.u16(6, uint32_t(authName.size())).u16(8, uint32_t(authData.size()));
    m.raw(12, authName);
    // The header holds the unpadded lengths, while the data starts after the padded name: an
    // 18-byte name takes 20 bytes, so the data begins at 32.
    m.raw(12 + ((authName.size() + 3) & ~size_t(3)), authData);
    Bytes bytes = m.bytes();
    // Pads the data to 4 as well. With both parts empty the message stays at its 12 header bytes.
    bytes.resize(12 + ((authName.size() + 3) & ~size_t(3)) + ((authData.size() + 3) & ~size_t(3)));
    return bytes;
}

Bytes XTraffic::setupReply(uint8_t imageByteOrder, uint8_t bitmapBitOrder) const
{
    const std::string vendor = "Corvane test";
    Message m(m_bigEndian, 40);
    m.u8(0, 1).u16(2, 11).u16(4, 0);
    m.u32(8, 12000000).u32(12, 0x200000).u32(16, 0x1fffff).u32(20, 256);
    m.u16(24, uint32_t(vendor.size())).u16(26, 65535).u8(28, 1).u8(29, 1);
    m.u8(30, imageByteOrder).u8(31, bitmapBitOrder).u8(32, 32).u8(33, 32).u8(34, 8).u8(35, 255);
    m.raw(40, vendor);
    // From here `at` is the start of the current block, and each step adds that block's full size.
    // The 12-byte vendor string needs no padding, so the format starts at 52, the screen at 60,
    // the depth at 100, the visual at 108, and the end is at 132.
    uint32_t at = 40 + ((uint32_t(vendor.size()) + 3) & ~3u);
    m.u8(at, 24).u8(at + 1, 32).u8(at + 2, 32); // one pixmap format
    at += 8;
    // one screen with one depth and one visual
    m.u32(at, 0x100).u32(at + 4, 0x20).u32(at + 8, 0xffffff).u32(at + 12, 0);
    // The visual 0x21, like the root 0x100 and colormap 0x20 before it, turns up again in the
    // requests, replies and events built below. Changing one here means changing it there.
    m.u32(at + 16, 0x8000).u16(at + 20, 1024).u16(at + 22, 768).u16(at + 24, 270);
    m.u16(at + 26, 203).u16(at + 28, 1).u16(at + 30, 1).u32(at + 32, 0x21).u8(at + 36, 0);
    m.u8(at + 37, 1).u8(at + 38, 24).u8(at + 39, 1);
    at += 40;
    m.u8(at, 24).u16(at + 2, 1);
    at += 8;
    m.u32(at, 0x21).u8(at + 4, 4).u8(at + 5, 8).u16(at + 6, 256);
    m.u32(at + 8, 0xff0000).u32(at + 12, 0xff00).u32(at + 16, 0xff);
    at += 24;
    Bytes bytes = m.bytes();
    // The visual's last four bytes are unused and were never written, so the message is still 128
    // bytes long here. The resize adds them as zeros.
    bytes.resize(at);
    Message fixed(m_bigEndian, 0);
    // The length is known only now that the blocks are laid out, so it is patched into a copy. It
    // counts 4-byte units after the first 8 bytes: (132 - 8) / 4 = 31.
    fixed.raw(0, bytes).u16(6, (at - 8) / 4);
    return fixed.bytes();
}

Bytes XTraffic::queryExtension(const std::string &name)
{
    Message m(m_bigEndian, 8);
    // The same layout as opcode 98 in coreRequest(), but with the caller's name. The length at
    // offset 4 is the unpadded one; request() adds the padding after the name.
    m.u8(0, 98).u16(4, uint32_t(name.size())).raw(8, name);
    return m.request();
}

// Returns one to four items packed without padding between them; the request that holds them pads
// the end. About one item in four changes the font, and the others are text.
Bytes XTraffic::polyText()
{
    Bytes items;
    const int count = 1 + int(next(2));
    for (int i = 0; i < count; ++i) {
        if (next(2) == 0) {
            const uint32_t font = 0x400000 + next(4);
            // 255 in the length byte marks a font change. The font id follows with its high byte
            // first in both byte orders, which is why it is not written through Message::u32():
            // 0x400002 becomes 255, 0, 64, 0, 2.
            items.push_back(255);
            for (int b = 3; b >= 0; --b)
                items.push_back(uint8_t(font >> (8 * b)));
        } else {
            // Text items are 1 to 16 characters long, so their length byte can't be taken for the
            // 255 of a font change. The byte after it is a position step from 0 to 7.
            const std::string s = text(1 + next(4));
            items.push_back(uint8_t(s.size()));
            items.push_back(uint8_t(next(3)));
            items.insert(items.end(), s.begin(), s.end());
        }
    }
    return items;
}

Bytes XTraffic::coreRequest(uint8_t opcode, int which)
{
    Message m(m_bigEndian, 4);
    m.u8(0, opcode);
    // Sign-extends a 16-bit value to the 32 bits of a value-list slot. A draw of 0 less 32768
    // gives 0xffff8000, and a draw of 32767 gives 0xffffffff.
    auto signed16 = [](int v) { return uint32_t(int32_t(int16_t(v))); };
    switch (opcode) {
    case 1: // CreateWindow
        m.u8(1, 24).u32(4, id()).u32(8, id()).u16(12, next(16)).u16(14, next(16));
        m.u16(16, next(10)).u16(18, next(10)).u16(20, next(2)).u16(22, next(1)).u32(24, 0x21);
        {
            // A value list has one 4-byte slot for each mask bit set, in rising bit order, so the
            // mask and the slots must be made from the same number. The fixed mask 0x0802 has bits
            // 1 and 11 set, hence two slots and a request of 40 bytes.
            const uint32_t mask = which ? next(15) : 0x0802;
            m.u32(28, mask);
            uint32_t at = 32;
            for (int i = 0; i < 15; ++i)
                if (mask & (1u << i))
                    m.u32(at, next(i == 0 ? 29 : 4)), at += 4;
        }
        break;
    case 2: {
        // The | 1 keeps the mask from being zero, so the list has at least one value.
        const uint32_t mask = next(15) | 1;
        m.u32(4, id()).u32(8, mask);
        uint32_t at = 12;
        for (int i = 0; i < 15; ++i)
            if (mask & (1u << i))
                m.u32(at, next(32)), at += 4;
        break;
    }
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
    case 15:
    case 38:
        m.u32(4, id());
        break;
    case 12: {
        const uint32_t mask = next(7) | 1;
        m.u32(4, id()).u16(8, mask);
        uint32_t at = 12;
        static const uint32_t widths[7] = { 16, 16, 16, 16, 16, 29, 3 };
        for (int i = 0; i < 7; ++i) {
            if (!(mask & (1u << i)))
                continue;
            // The first two values are signed positions and need the sign extension. Slot 6 is
            // limited to 0 to 3, and the rest take their width from the table.
            uint32_t v = i < 2 ? signed16(int(next(16)) - 32768)
                : i == 6       ? next(2)
                               : next(widths[i]);
            m.u32(at, v), at += 4;
        }
        break;
    }
    case 14:
        m.u32(4, id());
        break;
    case 16: {
        const std::string name = which ? "WM_PROTOCOLS" : text(3 + next(5));
        m.u8(1, next(1)).u16(4, uint32_t(name.size())).raw(8, name);
        break;
    }
    case 17:
        m.u32(4, next(9) + 1);
        break;
    case 18: {
        const uint32_t formats[3] = { 8, 16, 32 };
        const uint32_t format = formats[which % 3];
        // n counts elements, not bytes, and so does the field at offset 20. Five elements of
        // format 16 take 10 bytes, end at 34, and are padded to 36.
        const uint32_t n = 1 + next(4);
        m.u8(1, next(1)).u32(4, id()).u32(8, 39 + next(2)).u32(12, 31).u8(16, format).u32(20, n);
        for (uint32_t i = 0; i < n; ++i) {
            if (format == 8)
                m.u8(24 + i, 'a' + next(4));
            else if (format == 16)
                m.u16(24 + 2 * i, next(16));
            else
                m.u32(24 + 4 * i, next(32));
        }
        break;
    }
    case 19:
        m.u32(4, id()).u32(8, next(9));
        break;
    case 20:
        // A nonzero `which` asks for property 23 with type 31. reply() answers opcode 20 with text
        // of that type when its own `which` is 1.
        m.u8(1, next(1)).u32(4, id()).u32(8, which ? 23 : 39 + next(2)).u32(12, which ? 31 : 0);
        m.u32(16, 0).u32(20, 100000000);
        break;
    case 22:
        // The step is added to the shared clock, so the times in a series of requests and events
        // don't run backwards; a step of 0 repeats the last one.
        m.u32(4, id()).u32(8, 1 + next(1)).u32(12, m_lastTime += next(8));
        break;
    case 23:
        m.u32(4, 1 + next(1));
        break;
    case 24:
        m.u32(4, id()).u32(8, 1).u32(12, 31).u32(16, 300 + next(2)).u32(20, m_lastTime += 10);
        break;
    case 26:
        m.u8(1, next(1)).u32(4, id()).u16(8, next(15)).u8(10, next(1)).u8(11, next(1));
        m.u32(12, which ? id() : 0).u32(16, 0).u32(20, 0);
        break;
    case 28:
        m.u8(1, next(1)).u32(4, id()).u16(8, next(15)).u8(10, 1).u8(11, 1).u32(12, 0);
        m.u32(16, 0).u8(20, 1 + next(2)).u16(22, 0x8000);
        break;
    case 31:
        m.u8(1, 1).u32(4, id()).u32(8, 0).u8(12, 1).u8(13, 1);
        break;
    // These requests have no fields beyond the header, so request() gives them 4 bytes and length
    // 1.
    case 36:
    case 37:
    case 43:
    case 99:
    case 119:
    case 127:
        break;
    case 40:
        m.u32(4, id()).u32(8, id()).u16(12, next(16)).u16(14, next(16));
        break;
    case 45: {
        const std::string name = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1";
        m.u32(4, 0x400000 + next(4)).u16(8, uint32_t(name.size())).raw(12, name);
        break;
    }
    case 46:
    case 47:
        m.u32(4, 0x400000 + next(4));
        break;
    case 49: {
        const std::string pattern = which ? "*" : "-misc-*";
        m.u16(4, 100).u16(6, uint32_t(pattern.size())).raw(8, pattern);
        break;
    }
    case 53:
        m.u8(1, which ? 1 : 24).u32(4, 0x600000 + next(6)).u32(8, id()).u16(12, next(10));
        m.u16(14, next(10));
        break;
    case 54:
        m.u32(4, 0x600000 + next(6));
        break;
    case 55:
    case 56: {
        const uint32_t mask = which ? next(23) : 0x0c;
        uint32_t at = 12;
        m.u32(4, 0x500000 + next(3));
        // Opcode 55 has one more id before the mask. `at` is where the values start and the mask
        // sits 4 bytes before it: at 8 with values from 12 for opcode 56, at 12 with values from
        // 16 for opcode 55.
        if (opcode == 55)
            m.u32(8, id()), at = 16;
        m.u32(at - 4, mask);
        static const uint8_t widths[23]
            = { 4, 32, 32, 32, 16, 2, 2, 2, 2, 1, 29, 29, 16, 16, 29, 1, 1, 16, 16, 29, 16, 8, 1 };
        for (int i = 0; i < 23; ++i) {
            if (!(mask & (1u << i)))
                continue;
            // This draw is made even for the four signed fields, which then replace it with a
            // second one. Both take a number from the generator, so dropping the first would
            // change the rest of the output for a given seed.
            uint32_t v = next(widths[i]);
            if (i == 12 || i == 13 || i == 17 || i == 18)
                v = signed16(int(next(16)) - 32768);
            m.u32(at, v), at += 4;
        }
        break;
    }
    case 57:
        m.u32(4, 0x500000).u32(8, 0x500001).u32(12, next(23));
        break;
    case 58: {
        const uint32_t n = 1 + next(3);
        m.u32(4, 0x500000).u16(8, next(4)).u16(10, n);
        // The 1 + keeps dash lengths in 1 to 16, since the protocol refuses a dash of zero.
        for (uint32_t i = 0; i < n; ++i)
            m.u8(12 + i, 1 + next(4));
        break;
    }
    case 59: {
        // An empty list is valid here, so n may be 0. With `which` 2 the request is 12 + 9000 * 8
        // = 72012 bytes: more than 16 bits can count in bytes, but only 18003 in length units.
        const uint32_t n = which == 2 ? 9000 : next(3);
        m.u8(1, next(2) % 4).u32(4, 0x500000).u16(8, next(16)).u16(10, next(16));
        for (uint32_t i = 0; i < n; ++i)
            m.u16(12 + 8 * i, next(10))
                .u16(14 + 8 * i, next(10))
                .u16(16 + 8 * i, next(8))
                .u16(18 + 8 * i, next(8));
        break;
    }
    case 60:
        m.u32(4, 0x500000 + next(3));
        break;
    case 61:
        m.u8(1, next(1)).u32(4, id()).u16(8, next(10)).u16(10, next(10)).u16(12, next(10));
        m.u16(14, next(10));
        break;
    case 62:
    case 63:
        m.u32(4, id()).u32(8, id()).u32(12, 0x500000);
        for (uint32_t i = 0; i < 6; ++i)
            m.u16(16 + 2 * i, next(10));
        // Opcode 63 is opcode 62 with a plane mask added at the end. The shift sets exactly one
        // bit, as the protocol requires.
        if (opcode == 63)
            m.u32(28, 1u << next(5));
        break;
    case 64:
    case 65: {
        const uint32_t n = 1 + next(4);
        m.u8(1, next(1)).u32(4, id()).u32(8, 0x500000);
        for (uint32_t i = 0; i < n; ++i)
            m.u16(12 + 4 * i, next(16)).u16(14 + 4 * i, next(16));
        break;
    }
    case 66:
    case 67: {
        const uint32_t n = 1 + next(3);
        m.u32(4, id()).u32(8, 0x500000);
        for (uint32_t i = 0; i < 4 * n; ++i)
            m.u16(12 + 2 * i, next(10));
        break;
    }
    case 69: {
        // The long variant has 16 + 20000 * 4 = 80016 bytes and length 20004. Otherwise there are
        // at least 3 points. With mode 0 each coordinate is 0, 10, 20 or 30, so there are just 16
        // different corners.
        const uint32_t n = which == 2 ? 20000 : 3 + next(12);
        const uint32_t mode = which == 1 ? 1 : 0;
        m.u32(4, id()).u32(8, 0x500000).u8(12, next(2) % 3).u8(13, mode);
        for (uint32_t i = 0; i < n; ++i) {
            // Origin-mode polygons repeat a few corners, so the recent-point slots hit.
            const uint32_t x = mode ? next(16) : 10 * next(2), y = mode ? next(16) : 10 * next(2);
            m.u16(16 + 4 * i, x).u16(18 + 4 * i, y);
        }
        break;
    }
    case 70: {
        const uint32_t n = 1 + next(3);
        m.u32(4, id()).u32(8, 0x500000);
        for (uint32_t i = 0; i < 4 * n; ++i)
            m.u16(12 + 2 * i, next(10));
        break;
    }
    case 72: {
        // which: 0 bitmap (row padding zero), 1 ZPixmap depth 8, 2 ZPixmap depth 24
        const uint32_t width = which == 0 ? 8 * (1 + next(2)) : 8 + next(5), height = 1 + next(4);
        uint32_t format = 0, depth = 1, rowBytes = ((width + 31) / 32) * 4;
        if (which == 1)
            format = 2, depth = 8, rowBytes = (width + 3) & ~3u;
        if (which == 2)
            format = 2, depth = 24, rowBytes = 4 * width;
        m.u8(1, format).u32(4, id()).u32(8, 0x500000).u16(12, width).u16(14, height);
        m.u16(16, next(10)).u16(18, next(10)).u8(20, 0).u8(21, depth);
        for (uint32_t row = 0; row < height; ++row) {
            for (uint32_t x = 0; x < rowBytes; ++x) {
                // Drawn for padding bytes too and then cleared, so zeroing a byte doesn't shift
                // later draws. At depth 8 a width of 10 gives 12-byte rows, and bytes 10 and 11
                // are zeroed. At depth 24 the fourth byte of each pixel is.
                uint32_t v = next(8);
                if (which == 0 && x * 8 >= width)
                    v = 0;
                if (which == 1 && x >= width)
                    v = 0;
                if (which == 2 && x % 4 == 3)
                    v = 0;
                m.u8(24 + row * rowBytes + x, v);
            }
        }
        break;
    }
    case 74: {
        m.u32(4, id()).u32(8, 0x500000).u16(12, next(10)).u16(14, next(10)).raw(16, polyText());
        break;
    }
    case 76: {
        const std::string s = text(1 + next(6));
        m.u8(1, uint32_t(s.size())).u32(4, id()).u32(8, 0x500000).u16(12, next(10));
        m.u16(14, next(10)).raw(16, s);
        break;
    }
    case 84:
        m.u32(4, 0x20 + next(1)).u16(8, next(16)).u16(10, next(16)).u16(12, next(16));
        break;
    case 85:
    case 92: {
        const std::string name = which ? "red" : "light goldenrod yellow";
        m.u32(4, 0x20).u16(8, uint32_t(name.size())).raw(12, name);
        break;
    }
    case 88: {
        const uint32_t n = 1 + next(3);
        m.u32(4, 0x20).u32(8, next(32));
        for (uint32_t i = 0; i < n; ++i)
            m.u32(12 + 4 * i, next(32));
        break;
    }
    case 91: {
        const uint32_t n = 1 + next(3);
        // `which` 0 asks for a run of consecutive pixels, starting at 0 half of the time; other
        // variants ask for scattered ones. `first` is drawn in both cases.
        const uint32_t first = next(1) ? 0 : next(24);
        m.u32(4, 0x20);
        for (uint32_t i = 0; i < n; ++i)
            m.u32(8 + 4 * i, which ? next(24) : first + i);
        break;
    }
    case 95:
        m.u32(4, 0x700000 + next(2));
        break;
    case 97:
        m.u8(1, next(2) % 3).u32(4, id()).u16(8, next(8)).u16(10, next(8));
        break;
    case 98: {
        const std::string name = which ? "GLX" : "XKEYBOARD";
        m.u16(4, uint32_t(name.size())).raw(8, name);
        break;
    }
    case 101:
        // Asks for 248 keycodes from 8 on, which ends at 255, the range that setupReply()
        // announces. reply() reads the 248 back from byte 5.
        m.u8(4, 8).u8(5, 248);
        break;
    default: {
        // Requests the tables do not know (GetImage, ReparentWindow...) pass generically.
        const uint32_t words = 1 + next(3);
        m.u8(1, next(8));
        for (uint32_t i = 0; i < 4 * words; ++i)
            m.u8(4 + i, next(8));
        break;
    }
    }
    return m.request();
}

Bytes XTraffic::shapeRequest(uint8_t major, uint8_t minor)
{
    Message m(m_bigEndian, 4);
    m.u8(0, major).u8(1, minor);
    switch (minor) {
    case 1: {
        m.u8(4, next(3) % 5).u8(5, next(1)).u8(6, next(2)).u32(8, id()).u16(12, next(8));
        m.u16(14, next(8));
        // One to four rectangles of four 16-bit fields each, so the count is known to a reader
        // only through the request length.
        const uint32_t n = 1 + next(2);
        for (uint32_t i = 0; i < 4 * n; ++i)
            m.u16(16 + 2 * i, next(8));
        break;
    }
    case 2:
        m.u8(4, next(2)).u8(5, next(1)).u32(8, id()).u16(12, next(8)).u16(14, next(8));
        m.u32(16, 0x600000 + next(3));
        break;
    case 3:
        m.u8(4, next(2)).u8(5, next(1)).u8(6, next(1)).u32(8, id()).u16(12, next(8));
        m.u16(14, next(8)).u32(16, id());
        break;
    case 4:
        m.u8(4, next(1)).u32(8, id()).u16(12, next(8)).u16(14, next(8));
        break;
    case 5:
    case 7:
        m.u32(4, id());
        break;
    case 6:
    case 8:
        m.u32(4, id()).u8(8, next(1));
        break;
    // Other minors, such as 0, go out as the bare 4-byte header.
    default:
        break;
    }
    return m.request();
}

Bytes XTraffic::renderRequest(uint8_t major, uint8_t minor)
{
    Message m(m_bigEndian, 4);
    m.u8(0, major).u8(1, minor);
    const uint32_t picture = 0x800000 + next(3);
    // Fills `words` 4-byte units with random bytes from `at` on. It writes single bytes, so the
    // data is the same in both byte orders.
    auto payload = [&](uint32_t at, uint32_t words) {
        for (uint32_t i = 0; i < 4 * words; ++i)
            m.u8(at + i, next(8));
    };
    switch (minor) {
    case 0:
        m.u32(4, 0).u32(8, 11);
        break;
    case 2:
        m.u32(4, 0x30 + next(2));
        break;
    case 4:
        m.u32(4, picture).u32(8, id()).u32(12, 0x30).u32(16, 1).u32(20, 1);
        break;
    case 5:
        m.u32(4, picture).u32(8, 2).u32(12, 0);
        break;
    case 6:
        m.u32(4, picture).u16(8, next(8)).u16(10, next(8));
        payload(12, 2);
        break;
    case 7:
        m.u32(4, picture);
        break;
    case 8:
        m.u8(4, 3).u32(8, picture).u32(12, 0).u32(16, picture + 1);
        for (uint32_t i = 0; i < 8; ++i)
            m.u16(20 + 2 * i, next(8));
        break;
    case 10:
    case 11:
    case 12:
    case 13:
        m.u8(4, 3).u32(8, picture).u32(12, picture + 1).u32(16, 0x30).u16(20, next(8));
        m.u16(22, next(8));
        payload(24, 6);
        break;
    case 17:
        m.u32(4, 0x900000).u32(8, 0x30);
        break;
    case 18:
        m.u32(4, 0x900001).u32(8, 0x900000);
        break;
    case 19:
        m.u32(4, 0x900000);
        break;
    case 20:
        m.u32(4, 0x900000).u32(8, 1).u32(12, 65);
        payload(16, 4);
        break;
    case 22:
        m.u32(4, 0x900000).u32(8, 65);
        break;
    case 23:
    case 24:
    case 25:
        m.u8(4, 3).u32(8, picture).u32(12, picture + 1).u32(16, 0).u32(20, 0x900000);
        m.u16(24, next(8)).u16(26, next(8));
        payload(28, 3);
        break;
    case 26: {
        // Half of the time the first colour field is 0, and no number is drawn for it then, so the
        // count of draws differs between the two branches.
        const bool repeat = next(1);
        m.u8(4, 1).u32(8, picture).u16(12, repeat ? 0 : next(16)).u16(14, 0).u16(16, 0);
        m.u16(18, 0xffff);
        payload(20, 4);
        break;
    }
    case 27:
        m.u32(4, 0x700000).u32(8, picture).u16(12, next(4)).u16(14, next(4));
        break;
    case 28:
        m.u32(4, picture);
        // Nine 16.16 fixed-point entries of a 3 by 3 matrix. Indexes 0, 4 and 8 are the diagonal
        // and get 0x10000, which is 1.0, so this is the identity.
        for (uint32_t i = 0; i < 9; ++i)
            m.u32(8 + 4 * i, i % 4 == 0 ? 0x10000 : 0);
        break;
    case 29:
        m.u32(4, id());
        break;
    case 30: {
        const std::string name = "bilinear";
        m.u32(4, picture).u16(8, uint32_t(name.size())).raw(12, name);
        // Offset 20 relies on the name being exactly 8 bytes long, from 12 to 19. A name of
        // another length would need these values moved to its padded end.
        m.u32(20, 0x10000).u32(24, 0x20000);
        break;
    }
    case 31:
        m.u32(4, 0x700002).u32(8, 0x700000).u32(12, 100).u32(16, 0x700001).u32(20, 100);
        break;
    case 32:
        m.u32(4, picture).u16(8, next(8)).u16(10, next(8));
        payload(12, 6);
        break;
    case 33:
        m.u32(4, picture).u16(8, 0xffff).u16(10, 0).u16(12, 0).u16(14, 0xffff);
        break;
    case 34:
        m.u32(4, picture).u32(8, 0).u32(12, 0).u32(16, 0x640000).u32(20, 0).u32(24, 2);
        // Two stops take 6 units: a 4-byte position and an 8-byte colour for each. The count just
        // before the payload has to agree with it, here and in the next two cases.
        payload(28, 6);
        break;
    case 35:
        m.u32(4, picture).u32(8, 0).u32(12, 0).u32(16, 0).u32(20, 0).u32(24, 0).u32(28, 0x640000);
        m.u32(32, 2);
        payload(36, 6);
        break;
    case 36:
        m.u32(4, picture).u32(8, 0).u32(12, 0).u32(16, 0).u32(20, 2);
        payload(24, 6);
        break;
    default:
        break;
    }
    return m.request();
}

Bytes XTraffic::reply(uint8_t opcode, uint16_t sequence, const Bytes &request, int which)
{
    Message m(m_bigEndian, 32);
    m.u8(0, 1).u16(2, sequence);
    Message in(m_bigEndian, 0);
    in.raw(0, request);
    // Reads a field of the request in this object's byte order, so the request must have been
    // built in the same one and must reach past at + 1. Opcode 84 reads up to byte 13.
    auto req16 = [&](uint32_t at) {
        return m_bigEndian ? (request[at] << 8 | request[at + 1])
                           : (request[at + 1] << 8 | request[at]);
    };
    switch (opcode) {
    case 3:
        m.u8(1, next(2) % 3).u32(8, 0x21).u16(12, 1).u8(14, next(4)).u8(15, next(4));
        m.u32(16, 0xffffffff).u32(20, 0).u8(24, next(1)).u8(25, next(1)).u8(26, next(2) % 3);
        m.u8(27, next(1)).u32(28, 0x20).u32(32, next(25)).u32(36, next(25)).u16(40, next(12));
        m.u16(42, 0);
        break;
    case 14:
        m.u8(1, 24).u32(8, 0x100).u16(12, next(10)).u16(14, next(10)).u16(16, next(10));
        m.u16(18, next(10)).u16(20, next(2));
        break;
    case 15: {
        const uint32_t n = next(3);
        m.u32(8, 0x100).u32(12, next(1) ? 0 : id()).u16(16, n);
        for (uint32_t i = 0; i < n; ++i)
            m.u32(32 + 4 * i, id());
        break;
    }
    case 16:
        m.u32(8, next(10));
        break;
    case 17: {
        const std::string name = text(3 + next(8));
        m.u16(8, uint32_t(name.size())).raw(32, name);
        break;
    }
    case 20: {
        const uint32_t formats[4] = { 0, 8, 16, 32 };
        // Format 0 stands for a missing property: its type and count are 0 too, and no data
        // follows.
        const uint32_t format = which == 1 ? 8 : formats[next(2)];
        uint32_t n = format ? 1 + next(4) : 0;
        m.u8(1, format).u32(8, format ? 31 : 0).u32(12, 0).u32(16, n);
        if (which == 1) {
            const std::string db = "Xft.dpi:\t96\n*background:\tgrey\nxterm*faceName:\tMono\n";
            // Replaces the count written above with the text's length. Clearing n then skips the
            // loop, which would otherwise write random letters over the start of the text.
            m.u32(16, uint32_t(db.size())).raw(32, db);
            n = 0;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (format == 8)
                m.u8(32 + i, 'a' + next(4));
            else if (format == 16)
                m.u16(32 + 2 * i, next(16));
            else
                m.u32(32 + 4 * i, next(32));
        }
        break;
    }
    case 23:
        m.u32(8, next(1) ? 0 : id());
        break;
    case 26:
    case 31:
        m.u8(1, next(2));
        break;
    case 38:
        m.u8(1, 1).u32(8, 0x100).u32(12, next(1) ? 0 : id()).u16(16, next(10)).u16(18, next(10));
        m.u16(20, next(10)).u16(22, next(10)).u16(24, next(13));
        break;
    case 40:
        m.u8(1, 1).u32(8, 0).u16(12, next(10)).u16(14, next(10));
        break;
    case 43:
        m.u8(1, next(1) + 1).u32(8, id());
        break;
    case 47: {
        // Properties take 8 bytes each from 60 and character infos 12 each after them. With 2 and
        // 3 the reply ends at 60 + 16 + 36 = 112, length 20; without infos it ends at 76, length
        // 11.
        const uint32_t properties = 2, infos = which ? 0 : 3;
        auto info = [&](uint32_t at) {
            m.u16(at, next(3)).u16(at + 2, 6).u16(at + 4, 6).u16(at + 6, 11).u16(at + 8, 2);
            m.u16(at + 10, 0);
        };
        info(8);
        info(24);
        m.u16(40, 32).u16(42, 126).u16(44, 32).u16(46, properties).u8(48, 0).u8(49, 0);
        m.u8(50, 0).u8(51, 1).u16(52, 11).u16(54, 2).u32(56, infos);
        for (uint32_t i = 0; i < properties; ++i)
            m.u32(60 + 8 * i, 18 + i).u32(64 + 8 * i, 100 + i);
        for (uint32_t i = 0; i < infos; ++i)
            info(60 + 8 * properties + 12 * i);
        break;
    }
    case 49: {
        const uint32_t n = 1 + next(2);
        uint32_t at = 32;
        for (uint32_t i = 0; i < n; ++i) {
            const std::string name = "-misc-fixed-" + text(4);
            // Each name follows its length byte directly, with no padding between names. These
            // take 17 bytes each, so three end at 83 and reply() pads that to 84.
            m.u8(at, uint32_t(name.size())).raw(at + 1, name);
            at += 1 + uint32_t(name.size());
        }
        m.u16(8, n);
        break;
    }
    case 84: {
        const bool exact = next(1);
        // Half of the time the colour comes back just as requested. Otherwise the first and third
        // parts are random, and the second is still the requested one.
        m.u16(8, exact ? req16(8) : next(16))
            .u16(10, req16(10))
            .u16(12, exact ? req16(12) : next(16));
        m.u32(16, next(24));
        break;
    }
    case 85:
        m.u32(8, next(24)).u16(12, next(16)).u16(14, next(16)).u16(16, next(16));
        m.u16(18, next(16)).u16(20, next(16)).u16(22, next(16));
        break;
    case 92:
        m.u16(8, next(16)).u16(10, next(16)).u16(12, next(16)).u16(14, next(16));
        m.u16(16, next(16)).u16(18, next(16));
        break;
    case 91: {
        // One colour for each pixel in the request, which must have its full 8-byte header or the
        // subtraction wraps. A 20-byte request holds 3 pixels, and the reply grows to 56 bytes
        // with length 6.
        const uint32_t n = (uint32_t(request.size()) - 8) / 4;
        m.u16(8, n);
        for (uint32_t i = 0; i < n; ++i)
            m.u16(32 + 8 * i, which ? 0x1111 * i : next(16))
                .u16(34 + 8 * i, next(16))
                .u16(36 + 8 * i, next(16));
        break;
    }
    case 97:
        m.u16(8, next(8)).u16(10, next(8));
        break;
    case 98: {
        const uint32_t present = next(1);
        m.u8(8, present).u8(9, present ? 128 + next(6) : 0).u8(10, present ? 64 + next(4) : 0);
        m.u8(11, present ? 128 + next(4) : 0);
        break;
    }
    case 99: {
        const char *names[] = { "XKEYBOARD", "SHAPE", "RENDER", "GLX", "XFIXES" };
        uint32_t at = 32;
        for (const char *name : names) {
            const std::string s(name);
            m.u8(at, uint32_t(s.size())).raw(at + 1, s);
            at += 1 + uint32_t(s.size());
        }
        // Must equal the number of entries in `names`, since a reader finds the strings by walking
        // that many length bytes.
        m.u8(1, 5);
        break;
    }
    case 101: {
        const uint32_t count = request[5];
        // Variant 2 has no keysyms at all, so the reply is the bare 32 bytes. With 2 per keycode
        // and 248 keycodes there are 496 keysyms and the length is 496.
        const uint32_t perKeycode = which == 2 ? 0 : 2 + (which ? 0 : next(1));
        m.u8(1, perKeycode);
        for (uint32_t i = 0; i < count * perKeycode; ++i) {
            const uint32_t keysym
                = next(2) == 0 ? 0 : (next(1) ? 0xff00 : 0x0000) | (0x20 + next(6));
            m.u32(32 + 4 * i, keysym);
        }
        break;
    }
    case 119: {
        const uint32_t k = 2;
        m.u8(1, k);
        // Eight modifiers with k keycodes each. An empty slot is 0, and the others start at 8, the
        // lowest keycode in setupReply().
        for (uint32_t i = 0; i < 8 * k; ++i)
            m.u8(32 + i, next(1) ? 0 : 8 + next(7));
        break;
    }
    default:
        break;
    }
    return m.reply();
}

Bytes XTraffic::event(uint8_t code, uint16_t sequence)
{
    Message m(m_bigEndian, 32);
    m.u8(0, code).u16(2, sequence);
    // The clock moves by 0 to 63 for each event, including kinds that carry no time, so the next
    // timed event may be further ahead.
    m_lastTime += next(6);
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        // Byte 1 depends on the kind: 0 or 1 for code 6, 0 to 3 for codes 7 and 8, and 8 to 23 for
        // the others.
        m.u8(1, code == 6 ? next(1) : code >= 7 ? next(2) % 5 : 8 + next(4)).u32(4, m_lastTime);
        m.u32(8, 0x100).u32(12, id()).u32(16, next(1) ? 0 : id());
        m.u16(20, next(10)).u16(22, next(10)).u16(24, next(10)).u16(26, next(10));
        m.u16(28, next(13)).u8(30, code >= 7 ? next(2) % 3 : 1);
        if (code >= 7)
            m.u8(31, next(2));
        break;
    case 9:
    case 10:
        m.u8(1, next(3) % 8).u32(4, id()).u8(8, next(2));
        break;
    case 11:
        // This event has no sequence number, so the message is started afresh without the one set
        // above. Bytes 1 to 3 stay zero, and a later byte is filled about one time in four.
        m = Message(m_bigEndian, 32);
        m.u8(0, 11);
        for (uint32_t i = 1; i < 32; ++i)
            m.u8(i, i < 4 ? 0 : next(2) ? 0 : next(8));
        break;
    case 12:
        m.u32(4, id()).u16(8, next(10)).u16(10, next(10)).u16(12, next(10)).u16(14, next(10));
        m.u16(16, next(2));
        break;
    case 14:
        m.u32(4, id()).u16(8, 0).u8(10, 62);
        break;
    case 15:
        m.u32(4, id()).u8(8, next(2) % 3);
        break;
    case 16:
        m.u32(4, 0x100).u32(8, id()).u16(12, next(10)).u16(14, next(10)).u16(16, next(10));
        m.u16(18, next(10)).u16(20, next(2)).u8(22, next(1));
        break;
    case 17:
        m.u32(4, id()).u32(8, id());
        break;
    case 18:
    case 19:
        m.u32(4, id()).u32(8, id()).u8(12, next(1));
        break;
    case 21:
        m.u32(4, id()).u32(8, id()).u32(12, id()).u16(16, next(10)).u16(18, next(10));
        m.u8(20, next(1));
        break;
    case 22:
        m.u32(4, id()).u32(8, id()).u32(12, next(1) ? 0 : id()).u16(16, next(10));
        m.u16(18, next(10)).u16(20, next(10)).u16(22, next(10)).u16(24, next(2)).u8(26, next(1));
        break;
    case 28:
        m.u32(4, id()).u32(8, 39 + next(3)).u32(12, m_lastTime).u8(16, next(1));
        break;
    case 29:
        m.u32(4, m_lastTime).u32(8, id()).u32(12, 1);
        break;
    case 30:
        m.u32(4, m_lastTime).u32(8, id()).u32(12, id()).u32(16, 1).u32(20, 31).u32(24, 300);
        break;
    case 32:
        m.u32(4, id()).u32(8, 0x20).u8(12, next(1)).u8(13, next(1));
        break;
    default:
        // An unknown code gets random bytes everywhere but in bytes 0, 2 and 3, which keep the
        // code and the sequence.
        m.u8(1, next(8));
        for (uint32_t i = 4; i < 32; ++i)
            m.u8(i, next(8));
        break;
    }
    return m.bytes();
}

Bytes XTraffic::error(uint8_t code, uint16_t sequence, uint8_t major)
{
    Message m(m_bigEndian, 32);
    m.u8(0, 0).u8(1, code).u16(2, sequence).u8(10, major);
    // These four codes carry no id or value, so the field at 4 stays zero.
    if (code != 1 && code != 8 && code != 11 && code != 15)
        m.u32(4, id());
    // Codes above 17 are not core errors, so a minor opcode and random bytes are added. The fill
    // starts at 11 to keep the major opcode at byte 10.
    if (code > 17) {
        m.u16(8, next(4));
        for (uint32_t i = 11; i < 32; ++i)
            m.u8(i, next(8));
    }
    return m.bytes();
}

Bytes XTraffic::genericEvent(uint16_t sequence, uint32_t extraUnits)
{
    // The one event longer than 32 bytes. The field at 4 counts only the extra units, so 2 units
    // make a 40-byte message with length 2, and 0 units make a plain 32-byte one.
    Message m(m_bigEndian, 32 + 4 * extraUnits);
    m.u8(0, 35).u8(1, 131).u16(2, sequence).u32(4, extraUnits).u16(8, next(4));
    for (uint32_t i = 10; i < 32 + 4 * extraUnits; ++i)
        m.u8(i, next(8));
    return m.bytes();
}

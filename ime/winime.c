/*
 * Lays out requests field by field in a given byte order and reads replies and events the same
 * way, through a few 16- and 32-bit helpers. The builders write a common 4-byte header first and
 * then their arguments at fixed offsets. Values move byte by byte, so the buffers need no
 * alignment. Nothing is kept between calls; the one allocation is the decoded text, which passes
 * to the caller.
 */
#include "winime.h"

#include <stdlib.h>
#include <string.h>

/* The number 1 has its set byte first in memory on a little-endian machine and last on a
   big-endian one. */
winime_byte_order_t winime_native_byte_order(void)
{
    const uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first ? WINIME_LSB_FIRST : WINIME_MSB_FIRST;
}

static void put16(uint8_t *p, winime_byte_order_t order, uint16_t v)
{
    if (order == WINIME_MSB_FIRST) {
        p[0] = (uint8_t)(v >> 8);
        p[1] = (uint8_t)v;
    } else {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
    }
}

/* Orders the halves and leaves the bytes to put16: 0x01020304 becomes 01 02 03 04 with the most
   significant byte first, otherwise 04 03 02 01. */
static void put32(uint8_t *p, winime_byte_order_t order, uint32_t v)
{
    if (order == WINIME_MSB_FIRST) {
        put16(p, order, (uint16_t)(v >> 16));
        put16(p + 2, order, (uint16_t)v);
    } else {
        put16(p, order, (uint16_t)v);
        put16(p + 2, order, (uint16_t)(v >> 16));
    }
}

static uint16_t get16(const uint8_t *p, winime_byte_order_t order)
{
    return order == WINIME_MSB_FIRST ? (uint16_t)(p[0] << 8 | p[1])
                                     : (uint16_t)(p[1] << 8 | p[0]);
}

static uint32_t get32(const uint8_t *p, winime_byte_order_t order)
{
    /* The half is widened before the shift; as a promoted int, a set top bit would be shifted into
       the sign. */
    return order == WINIME_MSB_FIRST ? (uint32_t)get16(p, order) << 16 | get16(p + 2, order)
                                     : (uint32_t)get16(p + 2, order) << 16 | get16(p, order);
}

/* The size includes these four bytes and must be a multiple of 4, since the division drops a
   remainder: 20 bytes are written as 5. */
static void put_header(uint8_t *out, winime_byte_order_t order, uint8_t major, uint8_t minor,
                       size_t size)
{
    out[0] = major;
    out[1] = minor;
    put16(out + 2, order, (uint16_t)(size / 4));
}

void winime_build_create_context(uint8_t out[WINIME_CREATE_CONTEXT_SIZE],
                                 winime_byte_order_t order, uint8_t major, uint32_t context)
{
    put_header(out, order, major, WINIME_CREATE_CONTEXT, WINIME_CREATE_CONTEXT_SIZE);
    put32(out + 4, order, context);
}

void winime_build_set_composition_window(uint8_t out[WINIME_SET_COMPOSITION_WINDOW_SIZE],
                                         winime_byte_order_t order, uint8_t major,
                                         uint32_t context, uint32_t mode, int16_t x, int16_t y,
                                         uint16_t width, uint16_t height)
{
    put_header(out, order, major, WINIME_SET_COMPOSITION_WINDOW,
               WINIME_SET_COMPOSITION_WINDOW_SIZE);
    put32(out + 4, order, context);
    put32(out + 8, order, mode);
    /* The cast keeps the bits of a negative coordinate, so -1 goes out as 0xffff. */
    put16(out + 12, order, (uint16_t)x);
    put16(out + 14, order, (uint16_t)y);
    put16(out + 16, order, width);
    put16(out + 18, order, height);
}

void winime_build_get_composition_string(uint8_t out[WINIME_GET_COMPOSITION_STRING_SIZE],
                                         winime_byte_order_t order, uint8_t major,
                                         uint32_t context)
{
    put_header(out, order, major, WINIME_GET_COMPOSITION_STRING,
               WINIME_GET_COMPOSITION_STRING_SIZE);
    put32(out + 4, order, context);
}

void winime_build_set_focus(uint8_t out[WINIME_SET_FOCUS_SIZE], winime_byte_order_t order,
                            uint8_t major, uint32_t context, uint32_t window)
{
    put_header(out, order, major, WINIME_SET_FOCUS, WINIME_SET_FOCUS_SIZE);
    put32(out + 4, order, context);
    put32(out + 8, order, window);
}

/* Both outputs are cleared before the first check, so the caller may pass *text to free() whatever
   the status. */
winime_reply_status_t winime_decode_composition_reply(const uint8_t *reply, size_t size,
                                                      winime_byte_order_t order, char **text,
                                                      size_t *length)
{
    *text = NULL;
    *length = 0;
    /* An X reply has a fixed part of 32 bytes. Without this check size - 32 below would wrap round
       to a huge number. */
    if (!reply || size < 32)
        return WINIME_REPLY_SHORT;
    if (reply[0] != 1)
        return WINIME_REPLY_NOT_REPLY;
    /* What follows the header is bounded by the reply length, then by what arrived. */
    const uint64_t announced = (uint64_t)get32(reply + 4, order) * 4;
    /* The product is formed in 64 bits, so a large length field cannot wrap to a small one and
       pass this test. */
    if (announced > size - 32)
        return WINIME_REPLY_SHORT;
    size_t count = get16(reply + 8, order);
    /* Text is padded to 4 bytes, so 5 bytes in 8 are normal and stay 5; a count of 20 with 8
       announced becomes 8. */
    if (count > announced)
        count = (size_t)announced;
    /* The extra byte holds the terminator, so an empty text is still a valid string and not NULL. */
    char *copy = malloc(count + 1);
    if (!copy)
        return WINIME_REPLY_NO_MEMORY;
    memcpy(copy, reply + 32, count);
    copy[count] = '\0';
    *text = copy;
    *length = count;
    return WINIME_REPLY_OK;
}

bool winime_wire_to_event(const uint8_t wire[32], winime_byte_order_t order, int first_event,
                          winime_notify_event_t *event)
{
    /* Bit 7 marks an event that came through SendEvent; it is masked for the comparison and kept
       in send_event. */
    if ((wire[0] & 0x7f) != first_event)
        return false;
    event->type = wire[0] & 0x7f;
    event->send_event = (wire[0] & 0x80) != 0;
    event->kind = wire[1];
    event->serial = get16(wire + 2, order);
    event->context = get32(wire + 4, order);
    event->value = get32(wire + 8, order);
    event->value2 = get32(wire + 16, order);
    return true;
}

bool winime_event_to_wire(const winime_notify_event_t *event, winime_byte_order_t order,
                          int first_event, uint8_t wire[32])
{
    if (event->type != first_event)
        return false;
    /* Zeroes the bytes that no field covers, 12 to 15 and 20 to 31, so no old memory contents go
       out. */
    memset(wire, 0, 32);
    wire[0] = (uint8_t)(event->type | (event->send_event ? 0x80 : 0));
    wire[1] = event->kind;
    /* Only the low 16 bits fit: serial 0x12345 is written as 0x2345, and converting back does not
       restore the rest. */
    put16(wire + 2, order, (uint16_t)event->serial);
    put32(wire + 4, order, event->context);
    put32(wire + 8, order, event->value);
    put32(wire + 16, order, event->value2);
    return true;
}

#pragma once

/* The client side of the X server's "WinIME" extension, as pure functions: requests are
 * built into caller buffers and the reply and the event are decoded from bytes, so every
 * byte can be checked without a server. 16- and 32-bit fields are in the byte order the
 * connection announced ('B' most significant byte first, 'l' least). */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINIME_NAME "WinIME"

enum {
    WINIME_CREATE_CONTEXT = 1,
    WINIME_SET_COMPOSITION_WINDOW = 4,
    WINIME_GET_COMPOSITION_STRING = 5,
    WINIME_SET_FOCUS = 6,
};

/* Request sizes in bytes (the length field counts 4-byte units). */
enum {
    WINIME_CREATE_CONTEXT_SIZE = 8,
    WINIME_SET_COMPOSITION_WINDOW_SIZE = 20,
    WINIME_GET_COMPOSITION_STRING_SIZE = 8,
    WINIME_SET_FOCUS_SIZE = 12,
};

enum {
    WINIME_MODE_DEFAULT = 0,
    WINIME_MODE_RECT = 1,
    WINIME_MODE_POINT = 2,
};

/* The kinds of the notify event that the bridge acts on. */
enum {
    WINIME_KIND_START = 0,
    WINIME_KIND_RESULT = 3,
};

typedef enum winime_byte_order_t {
    WINIME_LSB_FIRST,
    WINIME_MSB_FIRST,
} winime_byte_order_t;

/* The extension's one event, as the bridge sees it. */
typedef struct winime_notify_event_t {
    int type;                /* the extension's first event code */
    unsigned long serial;    /* widened from the wire sequence number by the caller */
    bool send_event;         /* bit 7 of the wire code */
    uint32_t context;
    uint32_t value;
    uint8_t kind;
    uint32_t value2;
} winime_notify_event_t;

typedef enum winime_reply_status_t {
    WINIME_REPLY_OK,
    WINIME_REPLY_SHORT,    /* fewer bytes than the header or the reply length announce */
    WINIME_REPLY_NOT_REPLY,
    WINIME_REPLY_NO_MEMORY,
} winime_reply_status_t;

winime_byte_order_t winime_native_byte_order(void);

void winime_build_create_context(uint8_t out[WINIME_CREATE_CONTEXT_SIZE],
                                 winime_byte_order_t order, uint8_t major, uint32_t context);
void winime_build_set_composition_window(uint8_t out[WINIME_SET_COMPOSITION_WINDOW_SIZE],
                                         winime_byte_order_t order, uint8_t major,
                                         uint32_t context, uint32_t mode, int16_t x, int16_t y,
                                         uint16_t width, uint16_t height);
void winime_build_get_composition_string(uint8_t out[WINIME_GET_COMPOSITION_STRING_SIZE],
                                         winime_byte_order_t order, uint8_t major,
                                         uint32_t context);
void winime_build_set_focus(uint8_t out[WINIME_SET_FOCUS_SIZE], winime_byte_order_t order,
                            uint8_t major, uint32_t context, uint32_t window);

/* Decodes a GetCompositionString reply of `size` bytes. The string is bounded by the
 * reply's own length field and by `size`: a byte count larger than the reply carries is
 * clamped to it. On WINIME_REPLY_OK, *text is a new 0-terminated string (free() it) and
 * *length its byte count. */
winime_reply_status_t winime_decode_composition_reply(const uint8_t *reply, size_t size,
                                                      winime_byte_order_t order, char **text,
                                                      size_t *length);

/* Converts a 32-byte wire event; false when its code (without bit 7) is not first_event.
 * The serial is the wire's 16-bit sequence number; callers that know the full serial
 * replace it. */
bool winime_wire_to_event(const uint8_t wire[32], winime_byte_order_t order, int first_event,
                          winime_notify_event_t *event);
/* The reverse; false when the event's type is not first_event. */
bool winime_event_to_wire(const winime_notify_event_t *event, winime_byte_order_t order,
                          int first_event, uint8_t wire[32]);

#ifdef __cplusplus
}
#endif

#pragma once

/* Sends WinIME requests on an XCB connection (shared with Xlib) and decodes what the X
 * server answers. The extension's codes come from the server's QueryExtension reply.
 * Requests without a reply are queued and leave with the next flush. */

#include "winime.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

typedef struct winime_client_t {
    xcb_connection_t *connection;
    bool present;
    uint8_t major_opcode;
    uint8_t first_event;
    uint8_t first_error;
} winime_client_t;

/* False when the server has no "WinIME" (or the connection failed). */
bool winime_client_query_extension(winime_client_t *client, xcb_connection_t *connection);

/* A new context id allocated from the connection's resource ids; 0 without the extension. */
uint32_t winime_client_create_context(winime_client_t *client);
void winime_client_set_composition_window(winime_client_t *client, uint32_t context,
                                          uint32_t mode, int16_t x, int16_t y, uint16_t width,
                                          uint16_t height);
void winime_client_set_focus(winime_client_t *client, uint32_t context, uint32_t window);
/* Waits for the reply; NULL when none came (or the extension is missing). The caller frees
 * the text. */
char *winime_client_get_composition_string(winime_client_t *client, uint32_t context,
                                           size_t *length);

/* Converts a raw XCB event of the extension; false for any other event. The serial is the
 * full sequence number XCB widened. */
bool winime_client_convert_event(const winime_client_t *client,
                                 const xcb_generic_event_t *raw, winime_notify_event_t *event);

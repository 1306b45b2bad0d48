#pragma once

/* The XIM server "XIME": one record per input context that XIM clients create, mirrored
 * into a WinIME context of the X server, and the commit of what the X server reports as
 * composed. Runs on one thread, inside the X event loop. */

#include "winimeclient.h"

#include <X11/Xlib.h>
#include <xcb-imdkit/imdkit.h>

typedef struct ime_server_t ime_server_t;

/* One XIM input context. Owned by the kit's context (freed with it on DESTROY_IC and when
 * the client disconnects) and listed in the server for lookups by WinIME context. */
typedef struct ime_record_t {
    struct ime_record_t *next;
    struct ime_record_t *prev;
    ime_server_t *server;
    xcb_im_input_context_t *ic; /* the kit's context: ties the record to its client */
    uint32_t input_style;
    uint32_t client_window;
    uint32_t focus_window;
    uint32_t ime_context;
    uint32_t preedit_mask;
    xcb_im_preedit_attr_t preedit;
    uint32_t status_mask;
    xcb_im_status_attr_t status;
    uint8_t last_major;
    uint8_t last_minor;
} ime_record_t;

typedef struct ime_options_t {
    const char *name;
    const char *display;
    bool tcp;
    bool local;
    uint32_t filter_mask;
} ime_options_t;

struct ime_server_t {
    Display *display;
    xcb_connection_t *connection;
    winime_client_t winime;
    xcb_im_t *im;
    xcb_window_t window;
    ime_record_t *records; /* newest first */
    size_t record_count;
    bool can_commit; /* false when the thread locale has no usable locale */
};

/* Parses the command line; unknown words are ignored. */
void ime_options_parse(ime_options_t *options, int argc, char **argv);

/* Runs the program: start-up messages and exit codes as documented in the README. */
int ime_server_run(const ime_options_t *options, bool can_commit);

/* The pieces the event loop uses, apart for tests. */
void ime_server_protocol_handler(xcb_im_t *im, xcb_im_client_t *client,
                                 xcb_im_input_context_t *ic,
                                 const xcb_im_packet_header_fr_t *hdr, void *frame, void *arg,
                                 void *user_data);
/* Returns false when the program is to end with exit code 0. */
bool ime_server_handle_event(ime_server_t *server, xcb_generic_event_t *event);
ime_record_t *ime_server_find_by_ime_context(ime_server_t *server, uint32_t context);

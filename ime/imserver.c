/*
 * Serves the XIM protocol to X clients and ties each of their input contexts to a context of the
 * winime extension. Start-up opens the display through Xlib, hands the event queue to XCB and
 * opens the XIM kit; the loop then offers every event to the kit first and handles what it leaves.
 * Client requests arrive in the protocol handler, which keeps a record per input context and
 * passes on composition window and focus changes. Composed text comes back as notify events, which
 * find their record by context number and commit the string to the client.
 */
#include "imserver.h"
#include "imeauth.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The sum of the X event mask bits for key press (1) and key release (2). */
enum { FILTER_KEY_PRESS_RELEASE = 3 };

/* Each entry joins one preedit way with one status way; clients choose among these pairs. */
static uint32_t s_styles[] = {
    XCB_IM_PreeditPosition | XCB_IM_StatusArea,
    XCB_IM_PreeditPosition | XCB_IM_StatusNothing,
    XCB_IM_PreeditPosition | XCB_IM_StatusNone,
    XCB_IM_PreeditNothing | XCB_IM_StatusNothing,
    XCB_IM_PreeditNothing | XCB_IM_StatusNone,
};

/* Arrays rather than string literals, since the kit's encoding type is a plain char pointer. */
static char s_compound_text[] = "COMPOUND_TEXT";
static char s_utf8[] = "UTF-8";
static xcb_im_encoding_t s_encodings[] = { s_compound_text, s_utf8 };

/* Options that take a value are matched only when another argument follows, and then consume it.
   Unknown arguments are skipped, and a later option overrides an earlier one. The strings point
   into argv, which has to outlive the options. */
void ime_options_parse(ime_options_t *options, int argc, char **argv)
{
    options->name = "XIME";
    options->display = NULL;
    options->tcp = false;
    options->local = false;
    options->filter_mask = FILTER_KEY_PRESS_RELEASE;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-name") == 0 && i + 1 < argc)
            options->name = argv[++i];
        else if (strcmp(argv[i], "-display") == 0 && i + 1 < argc)
            options->display = argv[++i];
        else if (strcmp(argv[i], "-tcp") == 0)
            options->tcp = true;
        else if (strcmp(argv[i], "-local") == 0)
            options->local = true;
        else if (strcmp(argv[i], "-kl") == 0)
            options->filter_mask = FILTER_KEY_PRESS_RELEASE;
    }
}

/* ---- input-context records ---- */

static void record_free(void *memory)
{
    /* Runs as the destructor of the input context's data, registered in record_new. A record
       without a predecessor is the head of the list, so the server's pointer moves on instead. */
    ime_record_t *record = memory;
    ime_server_t *server = record->server;
    if (record->prev)
        record->prev->next = record->next;
    else
        server->records = record->next;
    if (record->next)
        record->next->prev = record->prev;
    --server->record_count;
    free(record);
}

/* Links a new record at the head of the server's list and attaches it to the input context.
   Returns NULL when memory runs out; the context then has no data, which the protocol handler has
   to allow for. */
static ime_record_t *record_new(ime_server_t *server, xcb_im_input_context_t *ic)
{
    ime_record_t *record = calloc(1, sizeof *record);
    if (!record)
        return NULL;
    record->server = server;
    record->ic = ic;
    /* This number is what notify events carry later, and ime_server_find_by_ime_context searches
       for it. */
    record->ime_context = winime_client_create_context(&server->winime);
    record->next = server->records;
    if (server->records)
        server->records->prev = record;
    server->records = record;
    ++server->record_count;
    /* From here on the input context owns the record, and freeing it elsewhere would leave the
       context with a dangling pointer. */
    xcb_im_input_context_set_data(ic, record, record_free);
    return record;
}

/* Returns NULL for a context without a record, for instance when a notify arrives after the client
   has dropped its input context. Callers have to check. */
ime_record_t *ime_server_find_by_ime_context(ime_server_t *server, uint32_t context)
{
    for (ime_record_t *record = server->records; record; record = record->next) {
        if (record->ime_context == context)
            return record;
    }
    return NULL;
}

static bool rect_differs(const xcb_rectangle_t *a, const xcb_rectangle_t *b)
{
    return a->x != b->x || a->y != b->y || a->width != b->width || a->height != b->height;
}

/* The kit has already decoded the request into its context, so the record takes the new
 * values from there; what changed decides the one composition window sent for it. */
static void record_store(ime_server_t *server, ime_record_t *record, bool created,
                         const xcb_im_packet_header_fr_t *hdr)
{
    xcb_im_input_context_t *ic = record->ic;
    const uint32_t style = xcb_im_input_context_get_input_style(ic);
    const uint32_t preedit_mask = xcb_im_input_context_get_preedit_attr_mask(ic);
    const xcb_im_preedit_attr_t *preedit = xcb_im_input_context_get_preedit_attr(ic);

    /* A new record counts as changed, so a context created with PreeditNothing and neither spot
       nor area gets the default window at once. */
    const bool style_changed = created || style != record->input_style;
    const bool area_changed =
        (preedit_mask & XCB_XIM_XNArea_MASK)
        && (!(record->preedit_mask & XCB_XIM_XNArea_MASK)
            || rect_differs(&preedit->area, &record->preedit.area));
    /* A spot counts as changed when it is given for the first time or differs from the stored one.
       With (10, 20) stored, a request for (10, 36) sends a window, and repeating that request
       sends nothing. */
    const bool spot_changed =
        (preedit_mask & XCB_XIM_XNSpotLocation_MASK)
        && (!(record->preedit_mask & XCB_XIM_XNSpotLocation_MASK)
            || preedit->spot_location.x != record->preedit.spot_location.x
            || preedit->spot_location.y != record->preedit.spot_location.y);

    /* One window at most is sent, by precedence: a new spot wins over a new area, and both win
       over the default that follows a style change. If spot and area change together, the area is
       stored but not sent. */
    if (spot_changed) {
        winime_client_set_composition_window(&server->winime, record->ime_context,
                                             WINIME_MODE_POINT, preedit->spot_location.x,
                                             preedit->spot_location.y, 0, 0);
    } else if (area_changed) {
        winime_client_set_composition_window(&server->winime, record->ime_context,
                                             WINIME_MODE_RECT, preedit->area.x,
                                             preedit->area.y, preedit->area.width,
                                             preedit->area.height);
    } else if (style_changed && (style & XCB_IM_PreeditNothing)) {
        winime_client_set_composition_window(&server->winime, record->ime_context,
                                             WINIME_MODE_DEFAULT, 0, 0, 0, 0);
    }

    /* Stored last, because the comparisons above need the old values. The attributes are copied by
       value, so later changes in the kit's context can be told from them. */
    record->input_style = style;
    record->client_window = xcb_im_input_context_get_client_window(ic);
    record->focus_window = xcb_im_input_context_get_focus_window(ic);
    record->preedit_mask = preedit_mask;
    record->preedit = *preedit;
    record->status_mask = xcb_im_input_context_get_status_attr_mask(ic);
    record->status = *xcb_im_input_context_get_status_attr(ic);
    record->last_major = hdr->major_opcode;
    record->last_minor = hdr->minor_opcode;
}

/* Called by the kit for client requests, with the server as user data. Creating an input context
   makes its record; the later requests find that record as the context's data and do without it if
   the allocation failed. */
void ime_server_protocol_handler(xcb_im_t *im, xcb_im_client_t *client,
                                 xcb_im_input_context_t *ic,
                                 const xcb_im_packet_header_fr_t *hdr, void *frame, void *arg,
                                 void *user_data)
{
    (void)client;
    (void)frame;
    ime_server_t *server = user_data;
    /* Requests that concern no input context have nothing to update here. */
    if (!ic)
        return;
    ime_record_t *record = xcb_im_input_context_get_data(ic);
    switch (hdr->major_opcode) {
    case XCB_XIM_CREATE_IC:
        record = record_new(server, ic);
        if (record)
            record_store(server, record, true, hdr);
        break;
    case XCB_XIM_SET_IC_VALUES:
        if (record)
            record_store(server, record, false, hdr);
        break;
    case XCB_XIM_SET_IC_FOCUS:
        if (record) {
            /* Read again here, so that the extension gets the window the context has now rather
               than the one stored by the last set of values. */
            record->focus_window = xcb_im_input_context_get_focus_window(ic);
            winime_client_set_focus(&server->winime, record->ime_context, record->focus_window);
        }
        break;
    case XCB_XIM_UNSET_IC_FOCUS:
        /* Window 0 takes the focus away from the context. */
        if (record)
            winime_client_set_focus(&server->winime, record->ime_context, 0);
        break;
    case XCB_XIM_FORWARD_EVENT: {
        xcb_key_press_event_t *event = arg;
        /* A key press goes back to the client, while a release isn't returned. The mask drops the
           top bit, which marks events made by SendEvent. */
        if (event && (event->response_type & 0x7f) == XCB_KEY_PRESS)
            xcb_im_forward_event(im, ic, event);
        break;
    }
    default:
        break;
    }
}

/* ---- events of the X server ---- */

/* Xlib drops a sequence cut short at the end without saying so: the text is checked first. */
static bool valid_utf8(const unsigned char *p, size_t length)
{
    size_t i = 0;
    while (i < length) {
        const unsigned char c = p[i];
        size_t extra;
        uint32_t code, minimum;
        /* The lead byte gives the number of bytes to follow, its own payload bits and the smallest
           code that needs this length. A lone continuation byte matches none of the patterns and
           is refused. */
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1, code = c & 0x1f, minimum = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2, code = c & 0x0f, minimum = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3, code = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        /* Needs the lead byte and all that follow it: with 2 bytes left and 2 extra wanted, the
           sequence is cut short. */
        if (length - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            /* Each byte adds six bits: E3 81 82 starts as 3, becomes 0xc1 and ends as 0x3042. */
            code = code << 6 | (p[i + k] & 0x3f);
        }
        /* Refuses overlong forms, such as C0 80, which decodes to 0 where two bytes need at least
           0x80, as well as codes past the Unicode range and surrogates. */
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

/* Fetches the composed string, converts it to compound text and commits it to the client that owns
   the context. The text is fetched before the checks, so it is taken and freed even when it can't
   be committed. */
static void commit_text(ime_server_t *server, uint32_t context)
{
    size_t length = 0;
    char *text = winime_client_get_composition_string(&server->winime, context, &length);
    if (!text)
        return;
    ime_record_t *record = ime_server_find_by_ime_context(server, context);
    /* A length that differs from strlen means a zero byte inside the text; the conversion reads C
       strings and would stop there. */
    if (!record || !server->can_commit || strlen(text) != length
        || !valid_utf8((const unsigned char *)text, length)) {
        free(text);
        return;
    }
    XTextProperty property = { 0 };
    /* A partial conversion would commit different text than was composed: drop it too. */
    const int converted = Xutf8TextListToTextProperty(server->display, &text, 1,
                                                      XCompoundTextStyle, &property);
    free(text);
    /* A positive result counts characters that couldn't be converted and may still come with an
       allocated value, so that is freed as well. */
    if (converted != Success) {
        if (property.value)
            XFree(property.value);
        return;
    }
    xcb_im_commit_string(server->im, record->ic, XCB_XIM_LOOKUP_CHARS,
                         (const char *)property.value, (uint32_t)property.nitems, 0);
    XFree(property.value);
}

/* Handles what the kit didn't take. False tells the loop to end, which happens just for the right
   button on the server's own window; everything else returns true. */
bool ime_server_handle_event(ime_server_t *server, xcb_generic_event_t *event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (event->response_type == 0)
        return true; /* errors of our own requests are of no consequence */
    if (type == XCB_BUTTON_PRESS) {
        const xcb_button_press_event_t *press = (const xcb_button_press_event_t *)event;
        if (press->event == server->window && press->detail == 3) {
            /* The loop ends without reaching its own flush, so the request is sent here. */
            xcb_destroy_window(server->connection, server->window);
            xcb_flush(server->connection);
            return false;
        }
        return true;
    }
    winime_notify_event_t notify;
    /* Events that don't convert to a winime notify are ignored. */
    if (!winime_client_convert_event(&server->winime, event, &notify))
        return true;
    if (notify.kind == WINIME_KIND_START) {
        /* The record may be gone by now, as the client can drop its input context while the notify
           is under way. */
        ime_record_t *record = ime_server_find_by_ime_context(server, notify.context);
        if (record)
            xcb_im_preedit_start(server->im, record->ic);
    } else if (notify.kind == WINIME_KIND_RESULT) {
        commit_text(server, notify.context);
    }
    return true;
}

/* ---- start-up ---- */

static int ignore_x_error(Display *display, XErrorEvent *error)
{
    (void)display;
    (void)error;
    /* Xlib's default handler would end the process on a protocol error; returning from this one
       lets the server carry on. */
    return 0;
}

/* Appends name, name without its codeset and its language, each once. */
static void append_locale_names(char *out, size_t size, const char *locale)
{
    char name[128];
    snprintf(name, sizeof name, "%s", locale);
    /* With the list at "ja_JP", the locale "ja_JP.UTF-8" adds itself, finds "ja_JP" listed already
       and adds "ja", giving "ja_JP,ja_JP.UTF-8,ja". Each step shortens the same copy further. */
    for (int step = 0; step < 3; ++step) {
        if (step == 1)
            name[strcspn(name, ".@")] = '\0';
        else if (step == 2)
            name[strcspn(name, "_")] = '\0';
        /* A comma would split the name into two list entries. "C.UTF-8" passes as it is, but its
           short form "C" is skipped here. */
        if (!*name || strchr(name, ',') || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0)
            continue;
        /* Skip what the list has already. */
        const size_t length = strlen(name);
        bool listed = false;
        /* Steps from entry to entry. The check of the character after the match keeps "ja" from
           being found in "ja_JP". */
        for (const char *p = out; *p; p += strcspn(p, ","), p += *p == ',') {
            if (strncmp(p, name, length) == 0 && (p[length] == ',' || p[length] == '\0'))
                listed = true;
        }
        const size_t used = strlen(out);
        /* The 1 is for the comma, and the strict comparison leaves room for the terminator. A name
           that doesn't fit is left out whole rather than cut. */
        if (!listed && used + 1 + length < size)
            snprintf(out + used, size - used, ",%s", name);
    }
}

/* The name Xlib's own locale.alias gives a locale ("C.UTF-8" is "en_US.UTF-8" to Xlib),
 * from the first folder of XLOCALEDIR or the system folder. */
static bool xlib_alias(const char *locale, char *alias, size_t size)
{
    char path[512];
    const char *dirs = getenv("XLOCALEDIR");
    if (dirs && *dirs)
        snprintf(path, sizeof path, "%.*s/locale.alias", (int)strcspn(dirs, ":"), dirs);
    else
        snprintf(path, sizeof path, "/usr/share/X11/locale/locale.alias");
    FILE *file = fopen(path, "r");
    if (!file)
        return false;
    bool found = false;
    char line[512];
    const size_t length = strlen(locale);
    while (!found && fgets(line, sizeof line, file)) {
        /* A prefix match so far; the blank required after the name, or after its optional colon,
           keeps "en" from matching a line for "en_US". */
        if (strncmp(line, locale, length) != 0)
            continue;
        const char *rest = line + length;
        if (*rest == ':')
            ++rest;
        if (*rest != ' ' && *rest != '\t')
            continue;
        rest += strspn(rest, " \t");
        const size_t target = strcspn(rest, " \t\r\n");
        /* A target too long for the buffer isn't cut; the search goes on with the next line. */
        if (target > 0 && target < size) {
            memcpy(alias, rest, target);
            alias[target] = '\0';
            found = true;
        }
    }
    fclose(file);
    return found;
}

/* An Xlib client refuses a server whose locale list lacks its locale: besides "ja_JP",
 * the running locale is advertised under the C library's names and Xlib's. */
static void build_locales(char *out, size_t size)
{
    snprintf(out, size, "ja_JP");
    /* This just asks for the current locale. It is "C" unless the program has set LC_CTYPE before,
       so that has to happen before the server runs. */
    const char *current = setlocale(LC_CTYPE, NULL);
    if (!current)
        return;
    append_locale_names(out, size, current);
    char alias[128];
    if (xlib_alias(current, alias, sizeof alias))
        append_locale_names(out, size, alias);
}

static void failed_to_open(const char *name, const char *address)
{
    fprintf(stderr, "Can't Open Input Method Service:\n");
    fprintf(stderr, "\tInput Method Name :%s\n", name);
    fprintf(stderr, "\tTranport Address:%s\n", address);
}

/* Sets everything up, then serves events until the right button closes the window (returns 0) or a
   step or the connection fails (returns 1). The order matters: authorization before the display is
   opened, queue ownership before events are read, the extension before any input context can ask
   for it. */
int ime_server_run(const ime_options_t *options, bool can_commit)
{
    ime_server_t server = { .can_commit = can_commit };

    /* XOpenDisplay uses the authorization set at that moment, so this has to come first. */
    ime_auth_prepare(options->display);
    server.display = XOpenDisplay(options->display);
    if (!server.display) {
        fprintf(stderr, "Can't Open Display: %s\n", XDisplayName(options->display));
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    /* XCB reads every event, so the XIM kit sees the raw ones; Xlib still sends. */
    XSetEventQueueOwner(server.display, XCBOwnsEventQueue);
    server.connection = XGetXCBConnection(server.display);

    if (!winime_client_query_extension(&server.winime, server.connection)) {
        fprintf(stderr, "No IME Extension\n");
        return 1;
    }

    const int screen = DefaultScreen(server.display);
    server.window = XCreateSimpleWindow(server.display, RootWindow(server.display, screen), 0,
                                        0, 1, 1, 1, 0, 0);
    if (!server.window) {
        fprintf(stderr, "Can't Create Window\n");
        return 1;
    }
    static const char title[] = "Windows IME Input Method Server";
    XChangeProperty(server.display, server.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    (const unsigned char *)title, (int)strlen(title));

    char host[65] = "";
    /* One byte less than the zeroed buffer, so the name is terminated even if it is cut short. */
    gethostname(host, sizeof host - 1);
    char address[160];
    if (options->local)
        snprintf(address, sizeof address, "local/%s:%s", host, "/tmp/.ximsock");
    else if (options->tcp)
        snprintf(address, sizeof address, "tcp/%s:%d", host, 9010);
    else
        snprintf(address, sizeof address, "X/");
    /* The kit serves the X transport only. */
    if (options->local || options->tcp) {
        failed_to_open(options->name, address);
        return 1;
    }

    char locales[512];
    build_locales(locales, sizeof locales);
    const xcb_im_styles_t styles = { sizeof s_styles / sizeof s_styles[0], s_styles };
    const xcb_im_encodings_t encodings = { sizeof s_encodings / sizeof s_encodings[0],
                                           s_encodings };
    XFlush(server.display);
    /* The protocol handler gets the address of this local struct back as its user data, so the kit
       must not be run after this function returns. */
    server.im = xcb_im_create(server.connection, screen, server.window, options->name, locales,
                              &styles, NULL, NULL, &encodings, options->filter_mask,
                              ime_server_protocol_handler, &server);
    if (!server.im || !xcb_im_open_im(server.im)) {
        failed_to_open(options->name, address);
        return 1;
    }

    XSelectInput(server.display, server.window, StructureNotifyMask | ButtonPressMask);
    /* Sends the event selection before the loop blocks waiting for events. */
    XFlush(server.display);

    for (;;) {
        /* Blocks until an event comes; NULL means the connection is broken, not that there is
           nothing to read. */
        xcb_generic_event_t *event = xcb_wait_for_event(server.connection);
        if (!event) {
            fprintf(stderr, "Lost the connection to the X display %s\n",
                    XDisplayName(options->display));
            return 1;
        }
        bool keep_running = true;
        /* The kit takes the events of the XIM protocol and calls the protocol handler from in
           here; the rest goes on to the server. */
        if (!xcb_im_filter_event(server.im, event))
            keep_running = ime_server_handle_event(&server, event);
        /* XCB allocates each event with malloc and leaves it to the reader to free, once both
           handlers are done with it. */
        free(event);
        if (!keep_running)
            break;
        /* Sends what the handlers have queued; otherwise it could sit in the buffer while the next
           wait blocks. */
        xcb_flush(server.connection);
    }
    /* The kit works on the connection that belongs to the display, so it is closed and destroyed
       before the display. */
    xcb_im_close_im(server.im);
    xcb_im_destroy(server.im);
    XCloseDisplay(server.display);
    return 0;
}

/* Asks a window to close as a window manager's close button does: a WM_DELETE_WINDOW
 * client message. Usage: wmdelete WINDOW-ID (decimal, as xdotool prints it), on $DISPLAY.
 * Exit 0 sent, 1 failed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_atom_t intern(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 1;
    char *end = NULL;
    const unsigned long window = strtoul(argv[1], &end, 10);
    if (!*argv[1] || *end)
        return 1;
    xcb_connection_t *connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = (xcb_window_t)window;
    event.type = intern(connection, "WM_PROTOCOLS");
    event.data.data32[0] = intern(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_void_cookie_t sent = xcb_send_event_checked(
        connection, 0, (xcb_window_t)window, XCB_EVENT_MASK_NO_EVENT, (const char *)&event);
    xcb_generic_error_t *error = xcb_request_check(connection, sent);
    const int status = error ? 1 : 0;
    free(error);
    xcb_disconnect(connection);
    return status;
}

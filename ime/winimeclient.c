/*
 * Asks the X server for the extension's codes, keeps them in the client record, and uses them to
 * send requests and recognise events. The query has to come first, because the other calls go by
 * the present flag and the codes it stores. WinIME requests are built as finished bytes in a local
 * buffer and pass through one raw send routine; only the composition string waits for an answer.
 */
#include "winimeclient.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

bool winime_client_query_extension(winime_client_t *client, xcb_connection_t *connection)
{
    /* Clearing the record first leaves present false when no reply comes, so later calls send
       nothing. */
    memset(client, 0, sizeof *client);
    client->connection = connection;
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, strlen(WINIME_NAME), WINIME_NAME), NULL);
    if (!reply)
        return false;
    client->present = reply->present != 0;
    client->major_opcode = reply->major_opcode;
    client->first_event = reply->first_event;
    client->first_error = reply->first_error;
    free(reply);
    return client->present;
}

static void missing_extension(void)
{
    fprintf(stderr, "Xlib: extension \"%s\" missing on display.\n", WINIME_NAME);
}

/* The request is complete in `bytes` (header included), so XCB sends it raw: the opcodes
 * are the ones QueryExtension gave, and XCB still counts the sequence number. */
static unsigned int send_raw(winime_client_t *client, uint8_t *bytes, size_t size,
                             bool has_reply)
{
    /* XCB needs the two entries before the vector it is given for its own use, so the request sits
       in the third and parts + 2 is passed. */
    struct iovec parts[3];
    parts[2].iov_base = bytes;
    parts[2].iov_len = size;
    xcb_protocol_request_t request = {
        .count = 1,
        .ext = NULL,
        .opcode = bytes[1],
        .isvoid = has_reply ? 0 : 1,
    };
    /* With the checked flag an error is handed to xcb_wait_for_reply. Requests without a reply go
       unchecked, so their errors arrive among the events. */
    const int flags = XCB_REQUEST_RAW | (has_reply ? XCB_REQUEST_CHECKED : 0);
    return xcb_send_request(client->connection, flags, parts + 2, &request);
}

uint32_t winime_client_create_context(winime_client_t *client)
{
    if (!client->present) {
        missing_extension();
        return 0;
    }
    const uint32_t context = xcb_generate_id(client->connection);
    /* XCB reports a failed allocation as -1; it becomes 0, so callers have one failure value to
       test. */
    if (context == (uint32_t)-1)
        return 0;
    uint8_t request[WINIME_CREATE_CONTEXT_SIZE];
    winime_build_create_context(request, winime_native_byte_order(), client->major_opcode,
                                context);
    /* The id is chosen on this side and returned before the server has handled the request; a
       refusal would arrive later as an error. */
    send_raw(client, request, sizeof request, false);
    return context;
}

void winime_client_set_composition_window(winime_client_t *client, uint32_t context,
                                          uint32_t mode, int16_t x, int16_t y, uint16_t width,
                                          uint16_t height)
{
    if (!client->present) {
        missing_extension();
        return;
    }
    uint8_t request[WINIME_SET_COMPOSITION_WINDOW_SIZE];
    winime_build_set_composition_window(request, winime_native_byte_order(),
                                        client->major_opcode, context, mode, x, y, width,
                                        height);
    send_raw(client, request, sizeof request, false);
}

void winime_client_set_focus(winime_client_t *client, uint32_t context, uint32_t window)
{
    if (!client->present) {
        missing_extension();
        return;
    }
    uint8_t request[WINIME_SET_FOCUS_SIZE];
    winime_build_set_focus(request, winime_native_byte_order(), client->major_opcode, context,
                           window);
    send_raw(client, request, sizeof request, false);
}

char *winime_client_get_composition_string(winime_client_t *client, uint32_t context,
                                           size_t *length)
{
    *length = 0;
    if (!client->present) {
        missing_extension();
        return NULL;
    }
    uint8_t request[WINIME_GET_COMPOSITION_STRING_SIZE];
    winime_build_get_composition_string(request, winime_native_byte_order(),
                                        client->major_opcode, context);
    const unsigned int sequence = send_raw(client, request, sizeof request, true);
    /* Sequence number 0 means that the connection has failed, so there is no reply to wait for. */
    if (sequence == 0)
        return NULL;
    xcb_generic_error_t *error = NULL;
    /* Sends what is still queued, this request included, and blocks until a reply, an error or the
       loss of the connection. */
    uint8_t *reply = xcb_wait_for_reply(client->connection, sequence, &error);
    free(error);
    if (!reply)
        return NULL;
    /* XCB has read the whole reply: its size is the header plus the reply length. */
    uint32_t units;
    /* The length is in this machine's byte order, as XCB announces that order when it connects. A
       value of 3 means 32 + 12 = 44 bytes. */
    memcpy(&units, reply + 4, 4);
    char *text = NULL;
    /* The status is not needed: text stays NULL and *length 0 unless decoding succeeds. */
    winime_decode_composition_reply(reply, 32 + (size_t)units * 4, winime_native_byte_order(),
                                    &text, length);
    free(reply);
    return text;
}

bool winime_client_convert_event(const winime_client_t *client,
                                 const xcb_generic_event_t *raw, winime_notify_event_t *event)
{
    if (!client->present)
        return false;
    /* The first 32 bytes of an XCB event are laid out as on the wire, and full_sequence follows
       them, which is why the cast works. */
    if (!winime_wire_to_event((const uint8_t *)raw, winime_native_byte_order(),
                              client->first_event, event))
        return false;
    event->serial = raw->full_sequence;
    return true;
}

/* libFuzzer target: the GetCompositionString reply and the notify event, as any bytes the
 * X server could send, in both byte orders. */

#include "winime.h"

#include <stdlib.h>
#include <string.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (int order = WINIME_LSB_FIRST; order <= WINIME_MSB_FIRST; ++order) {
        char *text = NULL;
        size_t length = 0;
        if (winime_decode_composition_reply(data, size, (winime_byte_order_t)order, &text,
                                            &length)
            == WINIME_REPLY_OK) {
            /* The text must lie within the reply and end with its 0 byte. */
            if (!text || text[length] != '\0' || length + 32 > size
                || memcmp(text, data + 32, length) != 0)
                abort();
        }
        free(text);

        if (size >= 32) {
            winime_notify_event_t event;
            const int first = data[0] & 0x7f;
            if (winime_wire_to_event(data, (winime_byte_order_t)order, first, &event)) {
                uint8_t wire[32];
                if (!winime_event_to_wire(&event, (winime_byte_order_t)order, first, wire)
                    || wire[0] != data[0] || memcmp(wire + 1, data + 1, 11) != 0
                    || memcmp(wire + 16, data + 16, 4) != 0)
                    abort();
            }
        }
    }
    return 0;
}

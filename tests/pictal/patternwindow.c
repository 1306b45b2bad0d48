/* A top-level X window at a given place with a known picture inside and a coloured
   border: patternwindow X Y WIDTH HEIGHT BORDER. Prints "ready WINDOW" once the
   picture is on the screen, then keeps it there until killed. */
#include "pattern.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <xcb/xcb.h>

/* Sends the picture in strips to keep each request small: at 300 pixels wide, a strip of 16 rows
   takes 300 * 16 * 4 = 19200 bytes. */
static void pattern_window_paint(xcb_connection_t *c, xcb_window_t window, xcb_gcontext_t gc,
                                 int width, int height)
{
    enum { rows_per_request = 16 };
    uint32_t *row_block = malloc((size_t)width * rows_per_request * 4u);
    if (!row_block)
        exit(1);
    for (int top = 0; top < height; top += rows_per_request) {
        /* The last strip may be shorter. For a height of 255, fifteen full strips cover 240 rows
           and the last one has 15. */
        const int rows = height - top < rows_per_request ? height - top : rows_per_request;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                row_block[y * width + x] = pattern_pixel(x, top + y);
        /* xcb has taken over or sent the data when this returns, so the same block can be filled
           again for the next strip. */
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, (uint16_t)width,
                      (uint16_t)rows, 0, (int16_t)top, 0, 24,
                      (uint32_t)width * (uint32_t)rows * 4u, (const uint8_t *)row_block);
    }
    free(row_block);
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: patternwindow X Y WIDTH HEIGHT BORDER\n");
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    const int width = atoi(argv[3]), height = atoi(argv[4]), border = atoi(argv[5]);

    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    /* The painter sends its images with depth 24, and the window inherits its depth from the root. */
    if (screen->root_depth != 24)
        return 1;

    const xcb_window_t window = xcb_generate_id(c);
    /* The values must stand in the order of their mask bits, border pixel before event mask. */
    const uint32_t values[] = { PATTERN_BORDER_PIXEL, XCB_EVENT_MASK_EXPOSURE };
    /* X and Y place the outer corner of the border, while WIDTH and HEIGHT exclude it. The window
       covers WIDTH + 2 * BORDER pixels across. */
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, (int16_t)x, (int16_t)y,
                      (uint16_t)width, (uint16_t)height, (uint16_t)border,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
    static const char title[] = "pattern";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, NULL);
    xcb_map_window(c, window);
    /* xcb buffers requests, and the loop below waits for an Expose that comes only after the
       server has seen the map request. */
    xcb_flush(c);

    int announced = 0;
    xcb_generic_event_t *event;
    /* Ends when the connection breaks, as xcb then returns NULL. */
    while ((event = xcb_wait_for_event(c))) {
        /* The top bit marks events sent by another client, so it is masked off before comparing. */
        if ((event->response_type & 0x7f) == XCB_EXPOSE) {
            pattern_window_paint(c, window, gc, width, height);
            /* A round trip: the picture is in the frame buffer before we say so. */
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
            if (!announced) {
                printf("ready %u\n", (unsigned)window);
                /* Output to a pipe is buffered in blocks, so without this the waiting reader would
                   not see the line. */
                fflush(stdout);
                announced = 1;
            }
        }
        free(event);
    }
    return 0;
}

/* An xcb client that sends one PutImage of about 1 MB (so through BIG-REQUESTS), reads the
 * pixels back and exits 0 when they match, 1 when not, 2 when it cannot connect or the
 * server refused a request. */
#include <xcb/xcb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Uploads a 512 by 512 image of depth 24 into an off-screen pixmap and compares it with what
   GetImage returns, in one pass over a single connection. The PutImage is a checked request and
   its outcome is waited for before the read, so a refused upload ends with 2 and is not mistaken
   for differing pixels. */
enum { kWidth = 512, kHeight = 512 };

int main(void)
{
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "cannot connect\n");
        return 2;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (screen->root_depth != 24) {
        fprintf(stderr, "needs a 24-bit screen\n");
        return 2;
    }
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pixmap, screen->root, kWidth, kHeight);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, NULL);

    const size_t size = (size_t)kWidth * kHeight * 4;
    unsigned char *pixels = malloc(size);
    unsigned int noise = 7;
    /* Red, green and blue style gradients alone would repeat, since the column wraps at 256
       (column 300 gives 44), so the third byte takes pseudo-random bits that expose shifted or
       swapped blocks. */
    for (size_t i = 0; i < size; i += 4) {
        noise = noise * 1103515245u + 12345u;
        pixels[i] = (unsigned char)(i / 4 % kWidth);
        pixels[i + 1] = (unsigned char)(i / 4 / kWidth);
        pixels[i + 2] = (unsigned char)(noise >> 16);
        pixels[i + 3] = 0;
    }
    xcb_void_cookie_t put = xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kWidth,
        kHeight, 0, 0, 0, 24, (uint32_t)size, pixels);
    xcb_generic_error_t *error = xcb_request_check(c, put);
    if (error || xcb_connection_has_error(c)) {
        fprintf(stderr, "PutImage failed: %d\n", error ? error->error_code : -1);
        return 2;
    }
    xcb_get_image_reply_t *reply = xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, kWidth, kHeight, 0xffffff),
        &error);
    if (!reply) {
        fprintf(stderr, "GetImage failed\n");
        return 2;
    }
    const uint8_t *got = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    /* The length is tested first because the loop reads up to size bytes of the reply. Three of
       each four bytes are compared: the fourth is padding at depth 24. */
    int same = length == (int)size;
    for (size_t i = 0; same && i < size; i += 4)
        same = memcmp(got + i, pixels + i, 3) == 0;
    free(reply);
    free(pixels);
    xcb_disconnect(c);
    if (!same)
        fprintf(stderr, "pixels differ\n");
    return same ? 0 : 1;
}

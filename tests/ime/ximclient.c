/* A small XIM client for the tests: opens the input method named by XMODIFIERS (waiting
 * for it to appear in XIM_SERVERS), creates input contexts and reports on standard output,
 * one line each, what reaches it:
 *   ready                     contexts created and focused
 *   commit HEX                text committed by the input method, as UTF-8 bytes
 *   keypress KEYCODE          a key press that came back unfiltered
 *   keyrelease KEYCODE        a key release that came back unfiltered
 *
 *   ximclient STYLE [--spot X,Y] [--area X,Y,W,H] [--contexts N] [--destroy N]
 * STYLE is nothing (PreeditNothing|StatusNothing), position (PreeditPosition|StatusNothing)
 * or the style bits as a number;
 * the area is set after the context was created.
 * --destroy N creates and destroys N contexts (one at a time) before the lasting ones.
 * The line "keys" on standard input makes it send itself a key press 38, a key release 38
 * and a key press 39, in that order; the input method sees them in that order too.
 * Exit codes: 0 on end of standard input, 3 when the input method cannot be opened. */

#define _GNU_SOURCE /* memmem */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <locale.h>
#include <poll.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static XIM open_im_waiting(Display *display)
{
    const Atom servers = XInternAtom(display, "XIM_SERVERS", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    const time_t deadline = time(NULL) + 20;
    for (;;) {
        XIM im = XOpenIM(display, NULL, NULL, NULL);
        if (im)
            return im;
        /* Wait for the server list to change, then try again. */
        for (;;) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == servers)
                    goto retry;
            }
            const int left = (int)(deadline - time(NULL));
            if (left <= 0)
                return NULL;
            struct pollfd readable = { ConnectionNumber(display), POLLIN, 0 };
            poll(&readable, 1, left * 1000);
        }
    retry:;
    }
}

static XIC create_ic(XIM im, Window window, XIMStyle style, XFontSet fonts, const XPoint *spot)
{
    if (style & XIMPreeditPosition) {
        XPoint origin = { 0, 0 };
        XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, spot ? spot : &origin,
                                                    XNFontSet, fonts, NULL);
        XIC ic;
        if (style & XIMStatusArea) {
            XRectangle area = { 0, 80, 100, 20 };
            XVaNestedList status = XVaCreateNestedList(0, XNArea, &area, XNFontSet, fonts, NULL);
            ic = XCreateIC(im, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                           XNPreeditAttributes, preedit, XNStatusAttributes, status, NULL);
            XFree(status);
        } else {
            ic = XCreateIC(im, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                           XNPreeditAttributes, preedit, NULL);
        }
        XFree(preedit);
        return ic;
    }
    return XCreateIC(im, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                     NULL);
}

static void send_key(Display *display, Window window, int type, unsigned int keycode)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.keycode = keycode;
    event.xkey.same_screen = True;
    event.xkey.time = CurrentTime;
    XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
}

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "");
    if (!XSupportsLocale()) {
        fprintf(stderr, "ximclient: the X library does not support this locale\n");
        return 2;
    }
    XSetLocaleModifiers("");
    if (argc < 2)
        return 2;
    XIMStyle style = XIMPreeditPosition | XIMStatusNothing;
    if (strcmp(argv[1], "nothing") == 0)
        style = XIMPreeditNothing | XIMStatusNothing;
    else if (strcmp(argv[1], "position") != 0)
        style = strtoul(argv[1], NULL, 0);
    XPoint spot;
    XRectangle area;
    bool has_spot = false, has_area = false;
    int contexts = 1, destroy = 0;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--spot") == 0 && i + 1 < argc) {
            int x, y;
            has_spot = sscanf(argv[++i], "%d,%d", &x, &y) == 2;
            spot.x = (short)x;
            spot.y = (short)y;
        } else if (strcmp(argv[i], "--area") == 0 && i + 1 < argc) {
            int x, y, w, h;
            has_area = sscanf(argv[++i], "%d,%d,%d,%d", &x, &y, &w, &h) == 4;
            area.x = (short)x;
            area.y = (short)y;
            area.width = (unsigned short)w;
            area.height = (unsigned short)h;
        } else if (strcmp(argv[i], "--contexts") == 0 && i + 1 < argc) {
            contexts = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--destroy") == 0 && i + 1 < argc) {
            destroy = atoi(argv[++i]);
        }
    }

    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    XIM im = open_im_waiting(display);
    if (!im) {
        fprintf(stderr, "ximclient: cannot open the input method\n");
        return 3;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100,
                                              100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
    XMapWindow(display, window);

    char **missing = NULL;
    int missing_count = 0;
    char *fallback = NULL;
    XFontSet fonts = XCreateFontSet(display, "fixed,-*-*-*-*-*-*-*-*-*-*-*-*-*-*", &missing,
                                    &missing_count, &fallback);
    if (missing)
        XFreeStringList(missing);

    for (int i = 0; i < destroy; ++i) {
        XIC ic = create_ic(im, window, style, fonts, has_spot ? &spot : NULL);
        if (!ic) {
            fprintf(stderr, "ximclient: cannot create input context %d\n", i);
            return 4;
        }
        XDestroyIC(ic);
    }
    XIC ic = NULL;
    for (int i = 0; i < contexts; ++i) {
        ic = create_ic(im, window, style, fonts, has_spot ? &spot : NULL);
        if (!ic) {
            fprintf(stderr, "ximclient: cannot create input context\n");
            return 4;
        }
    }
    /* Xlib wants a spot location at creation; the area comes as a change of its own. */
    if (has_area) {
        XVaNestedList preedit = XVaCreateNestedList(0, XNArea, &area, NULL);
        XSetICValues(ic, XNPreeditAttributes, preedit, NULL);
        XFree(preedit);
    }
    XSetICFocus(ic);
    long filter = 0;
    XGetICValues(ic, XNFilterEvents, &filter, NULL);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | filter);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);

    const int x_fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (XFilterEvent(&event, None))
                continue;
            if (event.type == KeyPress) {
                char text[4096];
                KeySym keysym;
                Status status;
                const int n = Xutf8LookupString(ic, &event.xkey, text, sizeof text, &keysym,
                                                &status);
                if ((status == XLookupChars || status == XLookupBoth) && event.xkey.keycode == 0) {
                    printf("commit ");
                    for (int i = 0; i < n; ++i)
                        printf("%02x", (unsigned char)text[i]);
                    printf("\n");
                } else {
                    printf("keypress %u\n", event.xkey.keycode);
                }
                fflush(stdout);
            } else if (event.type == KeyRelease) {
                printf("keyrelease %u\n", event.xkey.keycode);
                fflush(stdout);
            }
        }
        struct pollfd fds[2] = { { x_fd, POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents) {
            char buffer[64];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break;
            if (memmem(buffer, (size_t)n, "keys", 4)) {
                send_key(display, window, KeyPress, 38);
                send_key(display, window, KeyRelease, 38);
                send_key(display, window, KeyPress, 39);
                XFlush(display);
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}

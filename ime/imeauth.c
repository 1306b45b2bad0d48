/*
 * Finds the best Xauthority entry for a display and, when it is of the kind libxcb doesn't choose
 * by itself, gives it to Xlib before the connection is opened. The display name is first split
 * into the family, address and number that libXau searches by. The entry found is copied into the
 * caller's choice, which owns its data until it is released; the prepare step does the whole round
 * and drops its copy at the end.
 */
#include "imeauth.h"

#include <X11/Xauth.h>
#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* The order is the preference passed to libXau, best first. */
static const char *const s_names[] = { "XDM-AUTHORIZATION-1", "MIT-MAGIC-COOKIE-1",
                                       IME_AUTH_HALVERN };

/* Splits "[host]:number[.screen]" the way the X libraries do for the Xauthority lookup:
 * a local connection is looked up under the machine's host name. */
static bool split_display(const char *display, unsigned short *family, char *address,
                          size_t address_size, int *address_length, char *number,
                          size_t number_size)
{
    const char *colon = strrchr(display, ':');
    if (!colon || colon[1] == '\0')
        return false;
    const size_t host_length = (size_t)(colon - display);
    /* Stops at the screen suffix, so ":10.2" gives the number "10". */
    size_t digits = strspn(colon + 1, "0123456789");
    if (digits == 0 || digits >= number_size)
        return false;
    memcpy(number, colon + 1, digits);
    number[digits] = '\0';

    char host[256];
    if (host_length >= sizeof host || (host_length > 0 && display[host_length - 1] == ':'))
        return false; /* DECnet "host::n" is not served */
    memcpy(host, display, host_length);
    host[host_length] = '\0';
    if (host_length == 0 || strcmp(host, "unix") == 0) {
        if (gethostname(address, address_size) != 0)
            return false;
        /* gethostname may leave a name that was cut short without its terminator. */
        address[address_size - 1] = '\0';
        *family = FamilyLocal;
        *address_length = (int)strlen(address);
        return true;
    }
    /* The two ranges overlap, hence memmove; the length includes the terminator. */
    if (strncmp(host, "tcp/", 4) == 0)
        memmove(host, host + 4, strlen(host + 4) + 1);
    struct addrinfo hints = { .ai_socktype = SOCK_STREAM };
    struct addrinfo *found = NULL;
    if (getaddrinfo(host, NULL, &hints, &found) != 0 || !found)
        return false;
    bool ok = true;
    if (found->ai_family == AF_INET) {
        const struct in_addr *in = &((const struct sockaddr_in *)found->ai_addr)->sin_addr;
        /* Any 127.x.x.x address counts as local: the call repeats with the text from the colon on,
           such as ":0", whose empty host takes the local branch above. */
        if (ntohl(in->s_addr) >> 24 == 127) {
            freeaddrinfo(found);
            return split_display(colon, family, address, address_size, address_length, number,
                                 number_size);
        }
        *family = FamilyInternet;
        /* Copied in network byte order, as Xauthority entries hold it. */
        memcpy(address, in, 4);
        *address_length = 4;
    } else if (found->ai_family == AF_INET6) {
        *family = FamilyInternet6;
        memcpy(address, &((const struct sockaddr_in6 *)found->ai_addr)->sin6_addr, 16);
        *address_length = 16;
    } else {
        ok = false;
    }
    freeaddrinfo(found);
    return ok;
}

bool ime_auth_best(const char *display_name, ime_auth_choice_t *choice)
{
    /* Cleared before anything can fail, so a false return leaves no data to release. */
    memset(choice, 0, sizeof *choice);
    const char *display = display_name ? display_name : getenv("DISPLAY");
    if (!display)
        return false;
    unsigned short family;
    char address[256];
    int address_length;
    char number[16];
    if (!split_display(display, &family, address, sizeof address, &address_length, number,
                       sizeof number))
        return false;

    char *names[3];
    int lengths[3];
    for (int i = 0; i < 3; ++i) {
        names[i] = (char *)s_names[i];
        lengths[i] = (int)strlen(s_names[i]);
    }
    /* FamilyWild entries match any address; libXau checks them itself. */
    Xauth *best = XauGetBestAuthByAddr(family, (unsigned short)address_length, address,
                                       (unsigned short)strlen(number), number, 3, names,
                                       lengths);
    if (!best)
        return false;
    /* Strictly less, to leave room for the terminator: a 32-byte field takes names of up to 31
       bytes. */
    bool ok = best->name_length < sizeof choice->name;
    if (ok) {
        memcpy(choice->name, best->name, best->name_length);
        choice->name[best->name_length] = '\0';
        /* malloc(0) may return NULL, which would make an entry without data look like a failed
           allocation. */
        choice->data = malloc(best->data_length ? best->data_length : 1);
        ok = choice->data != NULL;
        if (ok) {
            memcpy(choice->data, best->data, best->data_length);
            choice->data_length = best->data_length;
        }
    }
    XauDisposeAuth(best);
    if (!ok)
        ime_auth_release(choice);
    return ok;
}

/* Clearing the struct after the free makes a second release do nothing. */
void ime_auth_release(ime_auth_choice_t *choice)
{
    free(choice->data);
    memset(choice, 0, sizeof *choice);
}

void ime_auth_prepare(const char *display_name)
{
    ime_auth_choice_t choice;
    if (!ime_auth_best(display_name, &choice))
        return;
    if (strcmp(choice.name, IME_AUTH_HALVERN) == 0) {
        /* The length goes along because the data may contain zero bytes. Xlib keeps its own copy,
           so the choice can be released right after. */
        XSetAuthorization(choice.name, (int)strlen(choice.name), choice.data,
                          (int)choice.data_length);
    }
    ime_auth_release(&choice);
}

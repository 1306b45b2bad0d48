#pragma once

/* The connection cookie. libxcb prefers XDM-AUTHORIZATION-1, then MIT-MAGIC-COOKIE-1 by
 * itself; the bridge adds "HALVERN-COOKIE" as the last choice and, when that is the best
 * entry the Xauthority file has for the display, hands it to Xlib as read. */

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IME_AUTH_HALVERN "HALVERN-COOKIE"

typedef struct ime_auth_choice_t {
    char name[32];      /* empty when the file has no entry for the display */
    char *data;         /* owned; the entry's data exactly as in the file */
    size_t data_length;
} ime_auth_choice_t;

/* The best entry of the Xauthority file (XAUTHORITY, else ~/.Xauthority) for the display
 * name (NULL: DISPLAY) among the three names in order of preference. */
bool ime_auth_best(const char *display_name, ime_auth_choice_t *choice);
void ime_auth_release(ime_auth_choice_t *choice);

/* Calls XSetAuthorization when the best entry is HALVERN-COOKIE; otherwise leaves the
 * choice to libxcb. Call before XOpenDisplay. */
void ime_auth_prepare(const char *display_name);

#ifdef __cplusplus
}
#endif

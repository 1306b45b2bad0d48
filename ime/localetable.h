#pragma once

/* The table that maps a Windows thread locale (LCID) to a POSIX locale name, and the step
 * that turns such a name into a locale the C library has installed. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The environment variable that gives the process its thread locale (an LCID such as
 * 0x0411); without it the environment's LC_CTYPE is used as is. */
#define IME_LCID_VARIABLE "CORVANE_IME_LCID"

typedef struct ime_locale_row_t {
    uint16_t lcid;
    const char *name;
} ime_locale_row_t;

extern const ime_locale_row_t ime_thread_locale_table[];
extern const size_t ime_thread_locale_table_size;

/* The first row's name for the LCID (only the low 16 bits count), or NULL without a row. */
const char *ime_locale_lookup(const ime_locale_row_t *rows, size_t count, uint32_t lcid);
/* The same in the thread-locale table. */
const char *ime_locale_name_for_lcid(uint32_t lcid);

/* Parses an LCID written in hex ("0x0411") or decimal; false when it is not a number. */
bool ime_locale_parse_lcid(const char *text, uint32_t *lcid);

/* Makes `name` the process's LC_CTYPE: the name itself, then name + ".UTF-8", then the
 * first installed locale (as `locale -a` lists them) starting with name + "_". Writes the
 * locale set into `chosen` and returns true; false (LC_CTYPE unchanged) when none works or
 * the name is empty. `installed` lists the candidates for the last step; NULL runs
 * `locale -a`. */
bool ime_locale_apply(const char *name, const char *const *installed, char *chosen,
                      size_t chosen_size);

#ifdef __cplusplus
}
#endif

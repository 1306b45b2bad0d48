#include "imserver.h"
#include "localetable.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

/* The thread locale: an LCID from the environment picks the locale through the table;
 * without one the environment's LC_CTYPE holds. False when composed text cannot be
 * converted in any locale the LCID names. */
static bool choose_locale(void)
{
    setlocale(LC_CTYPE, "");
    const char *value = getenv(IME_LCID_VARIABLE);
    if (!value)
        return true;
    uint32_t lcid = 0;
    if (!ime_locale_parse_lcid(value, &lcid)) {
        fprintf(stderr, "ime: %s is not a locale id: %s; composed text is not committed\n",
                IME_LCID_VARIABLE, value);
        return false;
    }
    const char *name = ime_locale_name_for_lcid(lcid);
    if (!name) {
        fprintf(stderr, "ime: no locale for thread locale 0x%04x; composed text is not committed\n",
                (unsigned)(lcid & 0xffff));
        return false;
    }
    char chosen[256];
    if (!ime_locale_apply(name, NULL, chosen, sizeof chosen)) {
        fprintf(stderr,
                "ime: locale \"%s\" of thread locale 0x%04x is not installed; composed text is "
                "not committed\n",
                name, (unsigned)(lcid & 0xffff));
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    ime_options_t options;
    ime_options_parse(&options, argc, argv);
    const bool can_commit = choose_locale();
    return ime_server_run(&options, can_commit);
}

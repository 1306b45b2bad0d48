/*
 * Finds the locale name for a 16-bit language id by scanning a fixed table, and tries to make such
 * a name the process's LC_CTYPE. The trial goes from the exact name, to the name with a UTF-8
 * suffix, to longer names that begin with it, and stops at the first one setlocale accepts. The
 * longer names come from the caller's list or, without one, from the LOCPATH folders and then from
 * the output of a child process. setlocale acts on the whole process, so a success is felt by
 * other threads as well.
 */
#include "localetable.h"

#include <dirent.h>
#include <errno.h>
#include <locale.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

/* Searched in order: the first row for an LCID wins; twelve rows have no name. */
const ime_locale_row_t ime_thread_locale_table[] = {
    { 0x0436, "af" },
    { 0x041c, "sq" },
    { 0x0401, "ar_SA" },
    { 0x0801, "ar_IQ" },
    { 0x0c01, "ar_EG" },
    { 0x1001, "ar_LY" },
    { 0x1401, "ar_DZ" },
    { 0x1801, "ar_MA" },
    { 0x1c01, "ar_TN" },
    { 0x2001, "ar_OM" },
    { 0x2401, "ar_YE" },
    { 0x2801, "ar_SY" },
    { 0x2c01, "ar_JO" },
    { 0x3001, "ar_LB" },
    { 0x3401, "ar_KW" },
    { 0x3801, "ar_AE" },
    { 0x3c01, "ar_BH" },
    { 0x4001, "ar_QA" },
    { 0x042b, "hy" },
    { 0x042c, "az" },
    { 0x082c, "az" },
    { 0x042d, "eu" },
    { 0x0423, "be" },
    { 0x0445, "bn_IN" },
    { 0x141a, "bs_BA" },
    { 0x0402, "bg" },
    { 0x0455, "my" },
    { 0x0403, "ca" },
    { 0x0404, "zh_TW" },
    { 0x0804, "zh_CN" },
    { 0x0c04, "zh_HK" },
    { 0x1004, "zh_SG" },
    { 0x1404, "zh_MO" },
    { 0x041a, "hr" },
    { 0x101a, "hr_BA" },
    { 0x0405, "cs" },
    { 0x0406, "da" },
    { 0x0465, "dv" },
    { 0x0413, "nl_NL" },
    { 0x0813, "nl_BE" },
    { 0x0409, "en_US" },
    { 0x0809, "en_GB" },
    { 0x0c09, "en_AU" },
    { 0x1009, "en_CA" },
    { 0x1409, "en_NZ" },
    { 0x1809, "en_IE" },
    { 0x1c09, "en_ZA" },
    { 0x2009, "en_JM" },
    { 0x2409, "en" },
    { 0x2809, "en_BZ" },
    { 0x2c09, "en_TT" },
    { 0x3009, "en_ZW" },
    { 0x3409, "en_PH" },
    { 0x0425, "et" },
    { 0x0438, "fo" },
    { 0x0429, "fa" },
    { 0x040b, "fi" },
    { 0x040c, "fr" },
    { 0x080c, "fr_BE" },
    { 0x0c0c, "fr_CA" },
    { 0x100c, "fr_CH" },
    { 0x140c, "fr_LU" },
    { 0x180c, "fr_MC" },
    { 0x0456, "gl" },
    { 0x0437, "ka" },
    { 0x0407, "de" },
    { 0x0807, "de_CH" },
    { 0x0c07, "de_AT" },
    { 0x1007, "de_LU" },
    { 0x1407, "de_LI" },
    { 0x0408, "el" },
    { 0x0447, "gu" },
    { 0x040d, "he" },
    { 0x0439, "hi" },
    { 0x040e, "hu" },
    { 0x040f, "is" },
    { 0x0421, "id" },
    { 0x0434, "xh_ZA" },
    { 0x0435, "zu_ZA" },
    { 0x0410, "it" },
    { 0x0810, "it_CH" },
    { 0x0411, "ja" },
    { 0x044b, "kn" },
    { 0x0457, "" },
    { 0x0412, "ko" },
    { 0x0812, "ko" },
    { 0x0440, "ky" },
    { 0x0426, "lv" },
    { 0x0427, "lt" },
    { 0x0827, "lt" },
    { 0x042f, "mk" },
    { 0x043e, "ms" },
    { 0x083e, "ms_BN" },
    { 0x044c, "ml_IN" },
    { 0x0481, "mi_NZ" },
    { 0x043a, "mt_MT" },
    { 0x044e, "mr" },
    { 0x0450, "mn" },
    { 0x0414, "no" },
    { 0x0814, "no" },
    { 0x0415, "pl" },
    { 0x0416, "pt_BR" },
    { 0x0816, "pt_PT" },
    { 0x0446, "pa" },
    { 0x046b, "qu_BO" },
    { 0x086b, "qu_EC" },
    { 0x0c6b, "qu_PE" },
    { 0x0418, "ro" },
    { 0x0419, "ru" },
    { 0x044f, "sa" },
    { 0x043b, "" },
    { 0x083b, "" },
    { 0x0c3b, "" },
    { 0x103b, "" },
    { 0x143b, "" },
    { 0x183b, "" },
    { 0x1c3b, "" },
    { 0x203b, "" },
    { 0x243b, "" },
    { 0x0c1a, "sr" },
    { 0x1c1a, "sr_BA" },
    { 0x081a, "sr" },
    { 0x181a, "sr_BA" },
    { 0x046c, "st_ZA" },
    { 0x0432, "tn_ZA" },
    { 0x041b, "sk" },
    { 0x0424, "sl" },
    { 0x040a, "es_ES" },
    { 0x080a, "es_MX" },
    { 0x0c0a, "es_ES" },
    { 0x100a, "es_GT" },
    { 0x140a, "es_CR" },
    { 0x180a, "es_PA" },
    { 0x1c0a, "es_DO" },
    { 0x200a, "es_VE" },
    { 0x240a, "es_CO" },
    { 0x280a, "es_PE" },
    { 0x2c0a, "es_AR" },
    { 0x300a, "es_EC" },
    { 0x340a, "es_CL" },
    { 0x380a, "es_UY" },
    { 0x3c0a, "es_PY" },
    { 0x400a, "es_BO" },
    { 0x440a, "es_SV" },
    { 0x480a, "es_HN" },
    { 0x4c0a, "es_NI" },
    { 0x500a, "es_PR" },
    { 0x0430, "" },
    { 0x0441, "sw_KE" },
    { 0x041d, "sv" },
    { 0x081d, "sv_FI" },
    { 0x045a, "" },
    { 0x0449, "ta" },
    { 0x0444, "tt" },
    { 0x044a, "te" },
    { 0x041e, "th" },
    { 0x041f, "tr" },
    { 0x0422, "uk" },
    { 0x0420, "ur_PK" },
    { 0x0820, "ur_IN" },
    { 0x0443, "uz" },
    { 0x0843, "uz" },
    { 0x042a, "vi" },
    { 0x0452, "cy_GB" },
};
/* The header declares the array without a length, so code elsewhere cannot use sizeof on it and
   needs this count, which follows the rows by itself. */
const size_t ime_thread_locale_table_size =
    sizeof ime_thread_locale_table / sizeof ime_thread_locale_table[0];

const char *ime_locale_lookup(const ime_locale_row_t *rows, size_t count, uint32_t lcid)
{
    /* The cast drops the high half: 0x00010411 is looked up as 0x0411 and gives "ja". */
    const uint16_t key = (uint16_t)lcid;
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].lcid == key)
            return rows[i].name;
    }
    /* NULL means that there is no row. A row without a name, such as 0x0457, gives an empty string
       instead, which ime_locale_apply turns down. */
    return NULL;
}

const char *ime_locale_name_for_lcid(uint32_t lcid)
{
    return ime_locale_lookup(ime_thread_locale_table, ime_thread_locale_table_size, lcid);
}

bool ime_locale_parse_lcid(const char *text, uint32_t *lcid)
{
    if (!text || !*text || text[0] == '-')
        return false;
    char *end = NULL;
    /* strtoul reports overflow through errno and leaves it alone on success, so an older error has
       to be cleared first. */
    errno = 0;
    /* Base 0 goes by the prefix: "0x0411" and "1041" both give 1041, while "0411" is read as octal
       and gives 265. */
    const unsigned long value = strtoul(text, &end, 0);
    /* Characters left after the number, as in "1041x", fail the parse. The range test matters
       where unsigned long has 64 bits. On failure *lcid is not written. */
    if (errno || *end || value > UINT32_MAX)
        return false;
    *lcid = (uint32_t)value;
    return true;
}

/* On failure both LC_CTYPE and chosen stay as they were, so callers can simply go on to the next
   candidate. */
static bool try_locale(const char *name, char *chosen, size_t chosen_size)
{
    /* The length is tested before setlocale runs, since a locale whose name cannot be reported
       must not be set. A name of exactly chosen_size bytes is refused too, as its terminator would
       not fit. */
    if (strlen(name) >= chosen_size || !setlocale(LC_CTYPE, name))
        return false;
    strcpy(chosen, name);
    return true;
}

/* Locales in the folders of LOCPATH, which `locale -a` does not list but the C library
 * loads; in name order. */
static bool try_locpath(const char *prefix, char *chosen, size_t chosen_size)
{
    const char *locpath = getenv("LOCPATH");
    if (!locpath || !*locpath)
        return false;
    /* strtok_r writes terminators into the string it splits, and the one from getenv belongs to
       the environment, so a copy is used. */
    char *dirs = strdup(locpath);
    if (!dirs)
        return false;
    bool found = false;
    char *save = NULL;
    for (char *dir = strtok_r(dirs, ":", &save); dir && !found; dir = strtok_r(NULL, ":", &save)) {
        struct dirent **entries = NULL;
        /* For a folder that cannot be read count is -1: the inner loop does not run, and free gets
           the NULL set above. */
        const int count = scandir(dir, &entries, NULL, alphasort);
        for (int i = 0; i < count; ++i) {
            /* The loop goes on after a hit because each entry is an allocation of its own that
               still has to be freed; found only stops further trials. */
            if (!found && strncmp(entries[i]->d_name, prefix, strlen(prefix)) == 0)
                found = try_locale(entries[i]->d_name, chosen, chosen_size);
            free(entries[i]);
        }
        free(entries);
    }
    free(dirs);
    return found;
}

/* Reads `locale -a` (run without a shell) and tries each line starting with prefix. */
static bool try_installed(const char *prefix, char *chosen, size_t chosen_size)
{
    /* A hit in LOCPATH spares the child process. */
    if (try_locpath(prefix, chosen, chosen_size))
        return true;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    /* In the child, standard output becomes the write end of the pipe; the two original
       descriptors are then no longer needed there. */
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    char *argv[] = { "locale", "-a", NULL };
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "locale", &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    /* The parent has to close its own write end, or the reading below would wait for more data
       instead of reaching end of file. */
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    FILE *list = fdopen(fds[0], "r");
    if (!list) {
        /* Closed before the wait, so a child still writing gets a broken pipe instead of blocking
           on a full one. */
        close(fds[0]);
        waitpid(pid, NULL, 0);
        return false;
    }
    bool found = false;
    char line[256];
    /* Reads to the end even after a hit, so that the child can write its whole list and exit
       normally. */
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\n")] = '\0';
        if (!found && strncmp(line, prefix, strlen(prefix)) == 0)
            found = try_locale(line, chosen, chosen_size);
    }
    fclose(list);
    /* A signal can interrupt the wait, so it is repeated; otherwise the finished child would stay
       behind as a zombie. */
    while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
    }
    return found;
}

bool ime_locale_apply(const char *name, const char *const *installed, char *chosen,
                      size_t chosen_size)
{
    /* An empty name would make setlocale take the environment's locale instead. */
    if (!name || !*name || strlen(name) > 200)
        return false;
    /* Names are at most 200 bytes here, so with ".UTF-8" and the terminator 207 bytes are needed
       and snprintf cuts nothing off. */
    char candidate[256];
    if (try_locale(name, chosen, chosen_size))
        return true;
    snprintf(candidate, sizeof candidate, "%s.UTF-8", name);
    if (try_locale(candidate, chosen, chosen_size))
        return true;
    /* The underscore ends the language code: "fi_" matches "fi_FI.utf8" but not "fil_PH". */
    snprintf(candidate, sizeof candidate, "%s_", name);
    if (!installed)
        return try_installed(candidate, chosen, chosen_size);
    /* The list ends with NULL. Its order decides, and a matching name that setlocale refuses is
       passed over. */
    for (; *installed; ++installed) {
        if (strncmp(*installed, candidate, strlen(candidate)) == 0
            && try_locale(*installed, chosen, chosen_size))
            return true;
    }
    return false;
}

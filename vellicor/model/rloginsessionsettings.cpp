/*
 * Expands the shared settings macro over the rlogin field list.
 */
#include "rloginsessionsettings.h"

CORVANE_SETTINGS_CLASS_IMPL(RLoginSessionSettings, CORVANE_RLOGIN_SETTINGS_FIELDS, "rlogin")

/*
 * Expands the shared settings macro over the rsh field list.
 */
#include "rshsessionsettings.h"

CORVANE_SETTINGS_CLASS_IMPL(RshSessionSettings, CORVANE_RSH_SETTINGS_FIELDS, "rsh")

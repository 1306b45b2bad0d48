/*
 * Expands the shared settings macro over the rexec field list.
 */
#include "rexecsessionsettings.h"

CORVANE_SETTINGS_CLASS_IMPL(RexecSessionSettings, CORVANE_REXEC_SETTINGS_FIELDS, "rexec")

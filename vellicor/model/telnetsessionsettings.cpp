/*
 * Hands the header's field list and the type name "telnet" to the implementing macro.
 */
#include "telnetsessionsettings.h"

CORVANE_SETTINGS_CLASS_IMPL(TelnetSessionSettings, CORVANE_TELNET_SETTINGS_FIELDS, "telnet")

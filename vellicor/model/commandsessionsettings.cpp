/*
 * Passes the header's field list to the macro that implements the class.
 */
#include "commandsessionsettings.h"

CORVANE_SETTINGS_CLASS_IMPL(CommandSessionSettings, CORVANE_COMMAND_SETTINGS_FIELDS, "command")

/*
 * Hands the header's field list and the type name "xdmcp" to the implementing macro.
 */
#include "xdmcpsessionsettings.h"

CORVANE_SETTINGS_CLASS_IMPL(XdmcpSessionSettings, CORVANE_XDMCP_SETTINGS_FIELDS, "xdmcp")

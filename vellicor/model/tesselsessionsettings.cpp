/*
 * Hands the header's field list and the type name "tessel" to the implementing macro.
 */
#include "tesselsessionsettings.h"

CORVANE_SETTINGS_CLASS_IMPL(TesselSessionSettings, CORVANE_TESSEL_SETTINGS_FIELDS, "tessel")

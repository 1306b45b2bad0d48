/*
 * Hands the header's field list and the type name "ssh" to the implementing macro.
 */
#include "sshsessionsettings.h"

CORVANE_SETTINGS_CLASS_IMPL(SshSessionSettings, CORVANE_SSH_SETTINGS_FIELDS, "ssh")

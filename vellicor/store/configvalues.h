#pragma once

#include "fontvalues.h"
#include "inputvalues.h"
#include "miscvalues.h"
#include "networkvalues.h"
#include "securityvalues.h"
#include "startupvalues.h"
#include "windowvalues.h"

// Every group of "XServer.config"; a default-made record holds the built-in defaults.
struct ConfigValues {
    StartupValues startup;
    WindowValues window;
    NetworkValues network;
    InputValues input;
    FontValues font;
    SecurityValues security;
    MiscValues misc;

    bool operator==(const ConfigValues &other) const = default;
};

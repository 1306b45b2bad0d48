#pragma once

// The three exception records of the data layer and the helpers, in one include.
#include "common/argumentexception.h"
#include "common/invalidoperationexception.h"
#include "common/systemerror.h"

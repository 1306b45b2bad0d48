#include "imagecodec.h"

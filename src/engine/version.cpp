/*
 * Defines the console banner text declared in version.h.
 */
#include "engine/version.h"

const char* const kEngineBanner = "Torvi Engine v1.00";

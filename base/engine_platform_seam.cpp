// The table the shell fills when its platform opens the engine.
#include "base/engine_platform_seam.h"

EnginePlatformSeam g_enginePlatformSeam;

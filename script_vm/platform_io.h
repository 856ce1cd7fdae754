// The script machine's few calls on the platform (g_platform): reading
// whole files through the numbered file handles, the millisecond clock of
// time slices and the diagnostic output. Without a platform, files do not
// open, the clock reads 0 and diagnostics go to standard error.
#pragma once

#include <cstdint>
#include <vector>

int PlatformOpenForReading(const char* fileName);
void PlatformCloseFile(int handle);
uint32_t PlatformTimeMs();
void PlatformDebugLine(const char* text);

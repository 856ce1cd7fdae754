// CreatePlatform: makes the one engine-backed platform and opens the
// engine through it with the application's callbacks (file systems, the
// plug-in attach, memory functions, the device record, the video mode),
// then sets the 2D target and the texture path. Answers none when the
// engine cannot be opened.
#pragma once

#include "shell/platform_engine.h"

CPlatformEngine* CreatePlatform();

// The record the device opens with (none before there is a main window).
extern DeviceOpenRecord g_deviceOpenRecord;
DeviceOpenRecord* PlatformDeviceRecord();
bool PlatformAttachPlugins();
// The engine's memory-function table: the locked wrappers, hints ignored.
// CreatePlatform opens the engine with g_engineMemoryFunctions filled so;
// the desktop variant's start fills a table of its own.
MemoryFunctionTable* PlatformMemoryFunctions();
MemoryFunctionTable* GetEngineMemoryFunctions();
// The raster a platform texture shows when it is an engine texture, else
// none (the engine seam's entry for the movie player).
Raster* PlatformTextureRaster(CPlatformTexture* texture);

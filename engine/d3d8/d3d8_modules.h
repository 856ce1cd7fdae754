// Where the driver's parts meet the device's life: what starts with the
// device and stops with it (in the order the device needs), the entries the
// driver puts into the core's standard-function table, and the immediate
// renderers it puts into the device block.
#pragma once

#include "engine/core/engine_instance.h"

// Device start, after CreateDevice: the raster list, the 2D buffers, the
// render-state cache, the created-buffer list and the ring.
void D3D8DeviceModulesStart();
// Device stop, before the device is released: every stage, stream and
// index unbound, then every resource the driver made given back.
void D3D8DeviceModulesStop();
// Sets the driver's standard functions into a table of 29 slots.
void D3D8StandardFunctionsSet(DeviceStandardFunctions* table);
// Sets the 2D renderers into the device block.
void D3D8DeviceBlockSetImmediate(DeviceBlock* block);

// Engine lights as Direct3D lights. Every light that is ever used takes a
// Direct3D light index, kept in an extension on the light and recycled
// through a stack of free indexes. Before an atomic or a world sector is
// drawn, the ambient lights are summed into one ambient colour, the
// directional and nearby local lights are set, the previous object's lights
// that are no longer wanted are disabled, and lighting is switched on or
// off.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct Atomic;
struct Light;
struct WorldSector;

enum : uint32_t { kPluginD3D8LightExtension = 1285 };

// The extension on every light.
struct D3D8LightExtension {
  int32_t index;                 // -1: none
  float constantAttenuation;     // 1.0
  float linearAttenuation;       // 0.0, divided by the radius
  float quadraticAttenuation;    // 5.0, divided by the radius squared
};

// Registers the extension; 0 when the light registry refuses it.
int32_t D3D8LightExtensionAttach();
// The extension of a light, or null before the extension is attached.
D3D8LightExtension* D3D8LightGetExtension(Light* light);

// With the world module: the free indexes and enabled lists emptied, the
// maximum from the caps, the ambient colour black.
int32_t D3D8LightingOpen();
int32_t D3D8LightingClose();

// The global lights of the current world whose flags meet `mask`: the
// directional ones set, the others summed into the ambient colour. Whether
// any light was used.
bool D3D8GlobalLightsSetup(uint32_t mask);
int32_t D3D8DirectionalLightSetup(Light* light);
int32_t D3D8LocalLightSetup(Light* light);
void D3D8LightsEnable(bool found);

// The pipelines' lighting callbacks.
void D3D8AtomicLightingSetup(Atomic* atomic);
void D3D8WorldSectorLightingSetup(WorldSector* sector);

// The ambient colour summed for the object being drawn.
const D3DCOLORVALUE& D3D8LightingAmbientColour();

// Lights: global lights (types below 128) light everything in their world;
// local ones (128 and up) hang on a frame and are tied to the world
// sectors their radius reaches. Chunk 0x12.
#pragma once

#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/ring.h"

struct Stream;

enum LightType : uint8_t {
  kLightDirectional = 1,
  kLightAmbient = 2,
  kLightPoint = 128,
  kLightSpot = 129,
  kLightSoftSpot = 130,
};
enum : uint8_t { kLightFirstLocal = 128 };

struct LightColor {
  float red = 1.0f;
  float green = 1.0f;
  float blue = 1.0f;
  float alpha = 1.0f;
};

struct Light {
  FrameObject object;  // header: type 3, sub-type the light type, flags, private bit 0 grey
  float radius = 0.0f;
  LightColor color;
  float coneValue = 0.0f;  // minus the cosine of the cone's half-angle
  RingLink sectorLinks;    // ties to world sectors
  RingLink worldLink;      // in the world's global or local ring
  uint16_t lightFrame = 0;
};

typedef Light* (*LightCallback)(Light* light, void* data);

Light* LightCreate(uint8_t type);
int32_t LightDestroy(Light* light);
Light* LightSetColor(Light* light, float red, float green, float blue, float alpha);
float LightGetConeAngle(const Light* light);
Light* LightSetFrame(Light* light, Frame* frame);
int32_t LightRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                            PluginDestructor destructor, PluginCopy copy);
int32_t LightRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                  PluginStreamGetSize getSize);
PluginRegistry* LightGetRegistry();
Light* LightStreamRead(Stream* stream);

// The lighting stamp the driver's lighting stage advances.
uint16_t* LightGetLightingStamp();

void* LightModuleOpen(void* instance, int32_t offset, int32_t size);
void* LightModuleClose(void* instance, int32_t offset, int32_t size);

namespace world_chunks {
Light* ReadLight(Stream* stream, uint64_t end);
}  // namespace world_chunks

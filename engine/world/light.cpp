// Lights, their chunk reader and the light module (0x505), which also
// keeps the lighting stamp the driver's lighting stage advances.
#include "engine/world/light.h"

#include <cmath>
#include <new>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_modules.h"

using namespace world_chunks;

namespace {

// Creates, destroys and streams lights, whose storage comes from a free list held in the module's
// engine area. LightModuleOpen makes that list and publishes the area's offset in g_offset; until
// then LightCreate returns null, and LightModuleClose destroys the lights still in use before it
// withdraws the offset. The plugin registry lives outside the area and sets the size of each
// light's storage. The lighting stamp shares the area, and each new light starts one behind it.
struct LightModuleArea {
  FreeList* lights;
  uint16_t lightingStamp;
};

PluginRegistry g_registry = PluginRegistryMake(sizeof(Light));
int32_t g_offset = -1;

LightModuleArea* Area() { return EngineModuleArea<LightModuleArea>(g_offset); }

void* Identity(void* object) { return object; }

// Exact float comparison: 0.5, 0.5, 0.5 gives 1, while the slightest difference between channels
// gives 0. Alpha plays no part. Code that writes a light's colour directly has to refresh the
// private flags with this, as ReadLight does.
uint8_t GreyFlag(const LightColor& c) { return c.red == c.green && c.red == c.blue ? 1 : 0; }

void DestroyLeft(void* entry, void*) { LightDestroy(static_cast<Light*>(entry)); }

}  // namespace

Light* LightCreate(uint8_t type) {
  if (g_offset < 0) return nullptr;
  void* storage = EngineFreeListAlloc(Area()->lights, kHintObjectData | 0x12);
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  // Constructs only the Light itself. Plugin data lies in the same storage beyond it and is set up
  // by the registry call further down, once the light's own fields are valid.
  Light* light = new (storage) Light();
  light->object.header.type = kObjectTypeLight;
  light->object.header.subType = type;
  light->object.header.flags = 3;
  light->object.header.privateFlags = GreyFlag(light->color);
  light->object.link.next = light->object.link.prev = nullptr;
  light->object.sync = Identity;
  RingInit(&light->sectorLinks);
  // One behind the current stamp, so a new light does not look as if it had already been handled
  // in this round. At stamp 0 the cast wraps the result to 65535.
  light->lightFrame = static_cast<uint16_t>(Area()->lightingStamp - 1);
  PluginRegistryConstructObject(&g_registry, light);
  return light;
}

int32_t LightDestroy(Light* light) {
  // Plugin destructors run first, while the light's fields and its frame link are still intact.
  PluginRegistryDestructObject(&g_registry, light);
  if (light->object.frame != nullptr) ObjectUnlinkFrame(&light->object);
  light->~Light();
  EngineFreeListFree(Area()->lights, light);
  return 1;
}

Light* LightSetColor(Light* light, float red, float green, float blue, float alpha) {
  light->color = LightColor{red, green, blue, alpha};
  light->object.header.privateFlags = GreyFlag(light->color);
  return light;
}

// The stored value is minus the cosine, so -0.5 gives acos(0.5), about 1.047 radians or 60
// degrees. Values at or beyond the ends are clamped, since rounding could push the cosine outside
// acos's domain and give NaN.
float LightGetConeAngle(const Light* light) {
  const float cosine = -light->coneValue;
  if (cosine <= -1.0f) return static_cast<float>(M_PI);
  if (cosine >= 1.0f) return 0.0f;
  return std::acos(cosine);
}

Light* LightSetFrame(Light* light, Frame* frame) {
  ObjectSetFrame(&light->object, frame);
  return light;
}

int32_t LightRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                            PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_registry, size, pluginId, constructor, destructor, copy);
}

int32_t LightRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                  PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_registry, pluginId, read, write, getSize);
}

PluginRegistry* LightGetRegistry() { return &g_registry; }

uint16_t* LightGetLightingStamp() { return g_offset >= 0 ? &Area()->lightingStamp : nullptr; }

Light* world_chunks::ReadLight(Stream* stream, uint64_t end) {
  uint8_t body[24];
  if (!ReadStruct(stream, end, body, sizeof body, false)) return nullptr;
  // The sub-type is byte 22 and is needed first, because LightCreate stores it in the header.
  // Alpha is not in the chunk and keeps its default of 1.
  Light* light = LightCreate(body[22]);
  if (light == nullptr) return nullptr;
  light->radius = GetF32(body);
  light->color.red = GetF32(body + 4);
  light->color.green = GetF32(body + 8);
  light->color.blue = GetF32(body + 12);
  light->coneValue = GetF32(body + 16);
  light->object.header.privateFlags = GreyFlag(light->color);
  light->object.header.flags = body[20];
  if (!ReadExtensions(&g_registry, stream, end, light)) {
    LightDestroy(light);
    return nullptr;
  }
  return light;
}

Light* LightStreamRead(Stream* stream) { return ReadLight(stream, EndOfStream(stream)); }

int32_t LightModuleAreaSize() { return static_cast<int32_t>(sizeof(LightModuleArea)); }

void* LightModuleOpen(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<LightModuleArea>(offset);
  // The entry size is read from the registry once, here, so plugin space registered later does not
  // widen the entries of this list.
  area->lights = FreeListCreateEx(g_registry.currentSize, 32, 0, 1, nullptr, kHintEngine | kModuleLight);
  if (area->lights == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  area->lightingStamp = 1;
  // Set only after the list exists, so a failed open does not make LightCreate use an area without
  // one.
  g_offset = offset;
  return instance;
}

void* LightModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<LightModuleArea>(offset);
  if (area->lights != nullptr) {
    // Must run before g_offset is reset: LightDestroy finds the free list through Area().
    FreeListForAllUsed(area->lights, DestroyLeft, nullptr);
    FreeListDestroy(area->lights);
  }
  area->lights = nullptr;
  g_offset = -1;
  return instance;
}

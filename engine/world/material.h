// Materials and material lists. A material says how a surface is drawn (a
// texture, a colour, three surface factors, an optional pipeline); it is
// shared by reference count between the lists of geometries and worlds and
// the game's code. A list names materials by index; each entry holds one
// reference. Stream forms: the material chunk (7) and the list chunk (8).
#pragma once

#include <cstdint>

#include "engine/core/plugin_registry.h"

struct Texture;
struct Pipeline;
struct Stream;

struct MaterialColor {
  uint8_t red = 255;
  uint8_t green = 255;
  uint8_t blue = 255;
  uint8_t alpha = 255;
};

// The three surface factors, in their stream order.
struct SurfaceProperties {
  float ambient = 1.0f;
  float specular = 1.0f;
  float diffuse = 1.0f;
};

struct Material {
  Texture* texture = nullptr;  // one reference held
  MaterialColor color;
  Pipeline* pipeline = nullptr;  // null: the driver's default
  SurfaceProperties surfaceProperties;
  // Wide enough that no count of holders can wrap it to a free.
  int32_t refCount = 1;
};

struct MaterialList {
  Material** materials = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

typedef Material* (*MaterialCallback)(Material* material, void* data);

Material* MaterialCreate();
// Drops one reference; the last frees the material. Always 1.
int32_t MaterialDestroy(Material* material);
Material* MaterialSetTexture(Material* material, Texture* texture);
int32_t MaterialRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                               PluginDestructor destructor, PluginCopy copy);
int32_t MaterialRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                     PluginStreamGetSize getSize);
int32_t MaterialRegisterPluginValueCallback(uint32_t pluginId, PluginValueCallback callback);
PluginRegistry* MaterialGetRegistry();

// The material chunk (7): body size, writer, and the reader with the
// stream at the chunk's body.
int32_t MaterialStreamGetSize(const Material* material);
const Material* MaterialStreamWrite(const Material* material, Stream* stream);
Material* MaterialStreamRead(Stream* stream);

MaterialList* MaterialListInit(MaterialList* list);
MaterialList* MaterialListDeinit(MaterialList* list);
// No bound check: the index must be below the count.
inline Material* MaterialListGet(const MaterialList* list, int32_t index) { return list->materials[index]; }
// The new entry's index, or -1 (0x80000013) with the list unchanged.
int32_t MaterialListAppend(MaterialList* list, Material* material);
// The last entry holding the material, or -1.
int32_t MaterialListFind(const MaterialList* list, const Material* material);
// The first entry holding the material, or -1.
int32_t MaterialListFindFirst(const MaterialList* list, const Material* material);

// The list chunk (8); the reader fills an empty list.
int32_t MaterialListStreamGetSize(const MaterialList* list);
const MaterialList* MaterialListStreamWrite(const MaterialList* list, Stream* stream);
MaterialList* MaterialListStreamRead(Stream* stream, MaterialList* list);

// The material module (0x501).
void* MaterialModuleOpen(void* instance, int32_t offset, int32_t size);
void* MaterialModuleClose(void* instance, int32_t offset, int32_t size);

// Internal readers bounded by the enclosing chunk's end offset.
namespace world_chunks {
Material* ReadMaterial(Stream* stream, uint64_t end);
MaterialList* ReadMaterialList(Stream* stream, uint64_t end, MaterialList* list);
}  // namespace world_chunks

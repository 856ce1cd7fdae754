// Materials, material lists and the material module.
#include "engine/world/material.h"

#include <new>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_modules.h"

namespace {

// Manages reference-counted materials and the growable lists that share them. Material storage
// comes from a free list in the module's engine area, reached through g_offset, so
// MaterialModuleOpen must succeed before MaterialCreate can return anything but null. A material
// starts with one reference, owned by its creator; MaterialListAppend adds one per entry, and
// MaterialDestroy gives one back, tearing the material down at the last. Plugin registration goes
// through the shared registry, whose size at open time fixes the size of the entries.
PluginRegistry g_registry = PluginRegistryMake(sizeof(Material));
int32_t g_offset = -1;

struct MaterialModuleArea {
  FreeList* materials;
  int32_t openCount;
};

FreeList* Materials() { return EngineModuleArea<MaterialModuleArea>(g_offset)->materials; }

constexpr uint32_t kListHint = kHintArray | kHintObjectData | 8;
// The materials' free list is filed under the material's chunk type (7),
// as the materials themselves are (kHintObjectData | 7), not under the
// module's number. Its entries are aligned for the material's own fields:
// a material holds pointers, so anything less than their alignment would
// place every other entry's pointers across a boundary.
constexpr uint32_t kFreeListHint = kHintEngine | 7;
constexpr size_t kFreeListAlignment = alignof(Material);

}  // namespace

Material* MaterialCreate() {
  if (g_offset < 0) return nullptr;
  void* storage = EngineFreeListAlloc(Materials(), kHintObjectData | 7);
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  // The new material has a count of 1, which the caller must give back with MaterialDestroy even
  // after appending the material to a list.
  Material* material = new (storage) Material();
  PluginRegistryConstructObject(&g_registry, material);
  return material;
}

int32_t MaterialDestroy(Material* material) {
  // With 3 holders, two calls only count down to 1 and the third takes the path below. The count
  // is not decremented on that path, since the object goes away.
  if (material->refCount > 1) {
    --material->refCount;
    return 1;
  }
  // Plugin destructors come before the texture is released, so they still see a complete material.
  PluginRegistryDestructObject(&g_registry, material);
  if (material->texture != nullptr) MaterialTextureRelease(material->texture);
  material->texture = nullptr;
  material->~Material();
  EngineFreeListFree(Materials(), material);
  return 1;
}

Material* MaterialSetTexture(Material* material, Texture* texture) {
  // The new reference is taken before the old one is dropped. When both are the same texture, the
  // reverse order could free it in between.
  if (texture != nullptr) MaterialTextureAddRef(texture);
  if (material->texture != nullptr) MaterialTextureRelease(material->texture);
  material->texture = texture;
  return material;
}

int32_t MaterialRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                               PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_registry, size, pluginId, constructor, destructor, copy);
}

int32_t MaterialRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                     PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_registry, pluginId, read, write, getSize);
}

int32_t MaterialRegisterPluginValueCallback(uint32_t pluginId, PluginValueCallback callback) {
  return PluginRegistryAttachValueCallback(&g_registry, pluginId, callback);
}

PluginRegistry* MaterialGetRegistry() { return &g_registry; }

MaterialList* MaterialListInit(MaterialList* list) {
  *list = MaterialList();
  return list;
}

MaterialList* MaterialListDeinit(MaterialList* list) {
  // Gives back one reference per entry, so a material listed twice is released twice, matching its
  // two appends. The list is then reset and can be filled again.
  for (int32_t i = 0; i < list->count; ++i) MaterialDestroy(list->materials[i]);
  if (list->materials != nullptr) EngineFree(list->materials);
  *list = MaterialList();
  return list;
}

int32_t MaterialListAppend(MaterialList* list, Material* material) {
  if (list->count >= list->capacity) {
    // Grows by 20 slots: the first append makes room for 20, the twenty-first for 40. The sum is
    // 64-bit so that it can be compared with the limit before it is narrowed.
    const int64_t capacity = static_cast<int64_t>(list->capacity) + 20;
    if (capacity > INT32_MAX / 2) {
      ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
      return -1;
    }
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(Material*);
    void* grown = list->materials == nullptr ? EngineMalloc(bytes, kListHint)
                                             : EngineRealloc(list->materials, bytes, kListHint);
    if (grown == nullptr) {
      ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
      return -1;
    }
    // The list is updated only after the allocation succeeded, so on failure it keeps its old
    // pointer and capacity.
    list->materials = static_cast<Material**>(grown);
    list->capacity = static_cast<int32_t>(capacity);
  }
  // Counted only when the entry is certain to be stored; the failure paths above leave the
  // material's count untouched.
  ++material->refCount;
  list->materials[list->count] = material;
  return list->count++;
}

int32_t MaterialListFind(const MaterialList* list, const Material* material) {
  // Searches from the end: for a list A, B, A, looking up A gives 2, where MaterialListFindFirst
  // gives 0. Materials are compared by address, not by content.
  for (int32_t i = list->count - 1; i >= 0; --i)
    if (list->materials[i] == material) return i;
  return -1;
}

int32_t MaterialListFindFirst(const MaterialList* list, const Material* material) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->materials[i] == material) return i;
  return -1;
}

void* MaterialModuleOpen(void* instance, int32_t offset, int32_t) {
  // Published before the list is created, and therefore taken back on failure so that
  // MaterialCreate returns null again.
  g_offset = offset;
  auto* area = EngineModuleArea<MaterialModuleArea>(offset);
  area->materials = FreeListCreateEx(g_registry.currentSize, 256, kFreeListAlignment, 1, nullptr, kFreeListHint);
  if (area->materials == nullptr) {
    g_offset = -1;
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  ++area->openCount;
  return instance;
}

void* MaterialModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<MaterialModuleArea>(offset);
  if (area->materials != nullptr) FreeListDestroy(area->materials);
  area->materials = nullptr;
  --area->openCount;
  // From here on MaterialCreate returns null. MaterialDestroy has no such check, so materials must
  // not be released after the module has closed.
  g_offset = -1;
  return instance;
}

int32_t MaterialModuleAreaSize() { return static_cast<int32_t>(sizeof(MaterialModuleArea)); }

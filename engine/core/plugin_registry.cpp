// Plug-in registries: registration, offsets, and the construct, destruct,
// copy and value-callback passes. The entries come from one free list; in
// the mode without free lists the layer keeps a list of the registries
// instead, so that their entries can be freed at close.
#include "engine/core/plugin_registry.h"

#include <climits>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"

namespace {

// Entries of every registry are allocated from this list, and a null value means the layer is
// closed, in which state registration returns -1. The two variables below are filled only in the
// mode without free lists, where they are the way back from the layer to its registries at close.
FreeList* g_entryList = nullptr;
PluginRegistry** g_registries = nullptr;
size_t g_registryCount = 0;

void* PassThrough(void* object, int32_t, int32_t) { return object; }
void* PassThroughCopy(void* destination, const void*, int32_t, int32_t) { return destination; }

// Adds the registry once, however many plug-ins register with it, since a second listing would be
// walked again at close. If growing fails, the old array and count stay in use.
bool TrackRegistry(PluginRegistry* registry) {
  for (size_t i = 0; i < g_registryCount; ++i)
    if (g_registries[i] == registry) return true;
  void* grown = EngineRealloc(g_registries, (g_registryCount + 1) * sizeof(PluginRegistry*), kHintEngine);
  if (grown == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, (g_registryCount + 1) * sizeof(PluginRegistry*)));
    return false;
  }
  g_registries = static_cast<PluginRegistry**>(grown);
  g_registries[g_registryCount++] = registry;
  return true;
}

// Forgets the entries without freeing them, and drops the size back to the base so that the next
// registration starts again at the first offset.
void ResetRegistry(PluginRegistry* registry) {
  registry->currentSize = registry->baseSize;
  registry->first = registry->last = nullptr;
}

// Reaches the registry through the entry's back pointer. A registry with several entries is reset
// once for each, which gives the same result every time.
void FreeEntryOnClose(void* entry, void*) {
  auto* e = static_cast<PluginEntry*>(entry);
  if (e->registry != nullptr) ResetRegistry(e->registry);
  EngineFreeListFree(g_entryList, entry);
}

}  // namespace

// Must succeed before the first registration. Repeated calls keep the existing list and return 1.
int PluginRegistryOpen() {
  if (g_entryList != nullptr) return 1;
  g_entryList = FreeListCreate(sizeof(PluginEntry), 64, alignof(PluginEntry), kHintEngine);
  if (g_entryList == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(PluginEntry)));
    return 0;
  }
  return 1;
}

const char* PluginIdName(uint32_t pluginId) {
  // The table expands to one case per id, so 0x116 gives "Skin", and listing the same id twice
  // would not compile.
  switch (pluginId) {
#define ENGINE_PLUGIN_NAME(id, name) \
  case id:                            \
    return #name;
    ENGINE_PLUGIN_IDS(ENGINE_PLUGIN_NAME)
#undef ENGINE_PLUGIN_NAME
    default:
      return nullptr;
  }
}

void PluginRegistryClose() {
  if (g_entryList == nullptr) return;
  if (g_registries != nullptr) {
    for (size_t i = 0; i < g_registryCount; ++i) {
      PluginRegistry* registry = g_registries[i];
      for (PluginEntry* entry = registry->first; entry != nullptr;) {
        // The link is read first because the entry's memory is gone after the free.
        PluginEntry* next = entry->next;
        EngineFreeListFree(g_entryList, entry);
        entry = next;
      }
      ResetRegistry(registry);
    }
    EngineFree(g_registries);
    g_registries = nullptr;
    g_registryCount = 0;
  }
  // Handles the entries still in use, resetting their registries on the way. It has to run before
  // the list that holds them is destroyed.
  FreeListForAllUsed(g_entryList, FreeEntryOnClose, nullptr);
  FreeListDestroy(g_entryList);
  g_entryList = nullptr;
}

int32_t PluginRegistryRegister(PluginRegistry* registry, int32_t size, uint32_t pluginId,
                               PluginConstructor constructor, PluginDestructor destructor, PluginCopy copy) {
  if (g_entryList == nullptr || registry == nullptr) return -1;
  if (EngineGetOpenCount() != 0) {
    ErrorRaise(kPluginIdCore, kErrorRegistration);
    return -1;
  }
  if (size < 0) return -1;
  // Tracking comes before the entry is allocated, so no entry can exist in a registry that close
  // would not find.
  if (EngineAllocatesWithoutFreeLists() && !TrackRegistry(registry)) return -1;
  // A repeated id adds no entry and its new callbacks are ignored. With 12 bytes registered,
  // asking for 8 returns the existing offset, while asking for 16 returns -1.
  if (PluginEntry* existing = PluginRegistryFindEntry(registry, pluginId)) {
    ErrorRaise(kPluginIdCore, kErrorRegistration);
    // The plug-in would write past a smaller block than it asked for.
    return size <= existing->size ? existing->offset : -1;
  }
  const size_t offset = registry->currentSize;
  // The block takes rounded space but the entry keeps the size asked for. With a current size of
  // 24, a 10-byte block gets offset 24 and takes 16 bytes, so the next one starts at 40.
  const size_t rounded = RoundToExtensionAlign(static_cast<size_t>(size));
  // Offsets are handed out as int32_t. Testing the offset first keeps the unsigned subtraction
  // from wrapping.
  if (offset > static_cast<size_t>(INT32_MAX) || rounded > static_cast<size_t>(INT32_MAX) - offset) return -1;
  const size_t newSize = offset + rounded;
  if (registry->sizeLimit != 0 && newSize > registry->sizeLimit) return -1;

  auto* entry = static_cast<PluginEntry*>(EngineFreeListAlloc(g_entryList, kHintEngine));
  if (entry == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(PluginEntry)));
    return -1;
  }
  *entry = PluginEntry();
  entry->offset = static_cast<int32_t>(offset);
  entry->size = size;
  entry->pluginId = pluginId;
  entry->constructor = constructor != nullptr ? constructor : PassThrough;
  entry->destructor = destructor != nullptr ? destructor : PassThrough;
  entry->copy = copy != nullptr ? copy : PassThroughCopy;
  entry->registry = registry;
  // Appending keeps the list in registration order, which is also ascending offset order.
  // Construction and copying follow it forwards, destruction backwards.
  entry->prev = registry->last;
  if (registry->last != nullptr)
    registry->last->next = entry;
  else
    registry->first = entry;
  registry->last = entry;
  registry->currentSize = newSize;
  return entry->offset;
}

// Reads the registry without a null check, so callers test it first.
PluginEntry* PluginRegistryFindEntry(const PluginRegistry* registry, uint32_t pluginId) {
  for (PluginEntry* entry = registry->first; entry != nullptr; entry = entry->next)
    if (entry->pluginId == pluginId) return entry;
  return nullptr;
}

// Failure is -1 rather than 0, because 0 is a valid offset in a registry whose base size is 0.
int32_t PluginRegistryGetOffset(const PluginRegistry* registry, uint32_t pluginId) {
  const PluginEntry* entry = registry != nullptr ? PluginRegistryFindEntry(registry, pluginId) : nullptr;
  return entry != nullptr ? entry->offset : -1;
}

// The plug-in must already be registered. A second call replaces all three callbacks, including
// with null.
int32_t PluginRegistryAttachStream(PluginRegistry* registry, uint32_t pluginId, PluginStreamRead read,
                                   PluginStreamWrite write, PluginStreamGetSize getSize) {
  PluginEntry* entry = registry != nullptr ? PluginRegistryFindEntry(registry, pluginId) : nullptr;
  if (entry == nullptr) return -1;
  entry->read = read;
  entry->write = write;
  entry->getSize = getSize;
  return entry->offset;
}

int32_t PluginRegistryAttachPostRead(PluginRegistry* registry, uint32_t pluginId, PluginPostRead callback) {
  PluginEntry* entry = registry != nullptr ? PluginRegistryFindEntry(registry, pluginId) : nullptr;
  if (entry == nullptr) return -1;
  entry->postRead = callback;
  return entry->offset;
}

int32_t PluginRegistryAttachValueCallback(PluginRegistry* registry, uint32_t pluginId, PluginValueCallback callback) {
  PluginEntry* entry = registry != nullptr ? PluginRegistryFindEntry(registry, pluginId) : nullptr;
  if (entry == nullptr) return -1;
  entry->valueCallback = callback;
  return entry->offset;
}

// If a constructor returns null, the entries before it are destructed in reverse order. When the
// third of three fails, the second and then the first are undone; the failing one gets no
// destructor call and must clean up after itself.
void* PluginRegistryConstructObject(PluginRegistry* registry, void* object) {
  for (PluginEntry* entry = registry->first; entry != nullptr; entry = entry->next) {
    if (entry->constructor(object, entry->offset, entry->size) == nullptr) {
      for (PluginEntry* back = entry->prev; back != nullptr; back = back->prev)
        back->destructor(object, back->offset, back->size);
      return nullptr;
    }
  }
  return object;
}

// Last registered goes first, so a plug-in's block is torn down while those registered before it
// are still intact. Destructor results are ignored.
PluginRegistry* PluginRegistryDestructObject(PluginRegistry* registry, void* object) {
  for (PluginEntry* entry = registry->last; entry != nullptr; entry = entry->prev)
    entry->destructor(object, entry->offset, entry->size);
  return registry;
}

// Copy results are ignored, so a plug-in cannot stop the pass or report failure through it.
PluginRegistry* PluginRegistryCopyObject(PluginRegistry* registry, void* destination, const void* source) {
  for (PluginEntry* entry = registry->first; entry != nullptr; entry = entry->next)
    entry->copy(destination, source, entry->offset, entry->size);
  return registry;
}

// Null covers an unknown id, a missing callback and a callback result of 0 or less, so the caller
// cannot tell these apart.
PluginRegistry* PluginRegistryInvokeValueCallback(PluginRegistry* registry, uint32_t pluginId, void* object,
                                                  int32_t value) {
  PluginEntry* entry = registry != nullptr ? PluginRegistryFindEntry(registry, pluginId) : nullptr;
  if (entry == nullptr || entry->valueCallback == nullptr) return nullptr;
  return entry->valueCallback(object, entry->offset, entry->size, value) > 0 ? registry : nullptr;
}

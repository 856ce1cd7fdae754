// Plug-in registries: every extensible engine object type owns one. An
// extension registers a block of bytes that every object of the type
// carries behind its base fields, with callbacks that construct, destruct
// and copy it and, optionally, read, write and size it in the object's
// stream form. Offsets are fixed at registration, which is only allowed
// between EngineInit and EngineOpen.
#pragma once

#include <cstddef>
#include <cstdint>

struct Stream;
struct PluginEntry;

typedef void* (*PluginConstructor)(void* object, int32_t offset, int32_t size);
typedef void* (*PluginDestructor)(void* object, int32_t offset, int32_t size);
typedef void* (*PluginCopy)(void* destination, const void* source, int32_t offset, int32_t size);
typedef Stream* (*PluginStreamRead)(Stream* stream, int32_t length, void* object, int32_t offset, int32_t size);
typedef Stream* (*PluginStreamWrite)(Stream* stream, int32_t length, const void* object, int32_t offset,
                                     int32_t size);
// Bytes the extension will write; 0 or less for none.
typedef int32_t (*PluginStreamGetSize)(const void* object, int32_t offset, int32_t size);
typedef void* (*PluginPostRead)(void* object, int32_t offset, int32_t size);
typedef int32_t (*PluginValueCallback)(void* object, int32_t offset, int32_t size, int32_t value);

// Extension offsets and sizes are rounded to this, so that an extension
// holding pointers or doubles is aligned in every object.
constexpr int32_t kExtensionAlign = 8;
constexpr size_t RoundToExtensionAlign(size_t n) { return (n + kExtensionAlign - 1) / kExtensionAlign * kExtensionAlign; }

struct PluginRegistry {
  size_t currentSize = 0;  // base size plus every registered extension
  size_t baseSize = 0;
  size_t sizeLimit = 0;  // 0 for none
  uintptr_t reserved = 0;
  PluginEntry* first = nullptr;
  PluginEntry* last = nullptr;
};

// A registry for objects of the given base size (rounded to the extension
// alignment), no limit.
constexpr PluginRegistry PluginRegistryMake(size_t baseSize) {
  return PluginRegistry{RoundToExtensionAlign(baseSize), RoundToExtensionAlign(baseSize), 0, 0, nullptr, nullptr};
}

struct PluginEntry {
  int32_t offset = 0;
  int32_t size = 0;  // as registered
  uint32_t pluginId = 0;
  PluginStreamRead read = nullptr;
  PluginStreamWrite write = nullptr;
  PluginStreamGetSize getSize = nullptr;
  PluginPostRead postRead = nullptr;
  PluginValueCallback valueCallback = nullptr;
  PluginConstructor constructor = nullptr;
  PluginDestructor destructor = nullptr;
  PluginCopy copy = nullptr;
  uintptr_t reserved = 0;
  PluginEntry* next = nullptr;
  PluginEntry* prev = nullptr;
  PluginRegistry* registry = nullptr;
};

// -1 on failure; a duplicate id raises 0x80000017 and answers the existing
// offset when its block is at least as large as asked, else -1.
int32_t PluginRegistryRegister(PluginRegistry* registry, int32_t size, uint32_t pluginId,
                               PluginConstructor constructor, PluginDestructor destructor, PluginCopy copy);
// The entry of a registered plug-in id, or null.
PluginEntry* PluginRegistryFindEntry(const PluginRegistry* registry, uint32_t pluginId);
int32_t PluginRegistryGetOffset(const PluginRegistry* registry, uint32_t pluginId);
int32_t PluginRegistryAttachStream(PluginRegistry* registry, uint32_t pluginId, PluginStreamRead read,
                                   PluginStreamWrite write, PluginStreamGetSize getSize);
int32_t PluginRegistryAttachPostRead(PluginRegistry* registry, uint32_t pluginId, PluginPostRead callback);
int32_t PluginRegistryAttachValueCallback(PluginRegistry* registry, uint32_t pluginId, PluginValueCallback callback);

void* PluginRegistryConstructObject(PluginRegistry* registry, void* object);
PluginRegistry* PluginRegistryDestructObject(PluginRegistry* registry, void* object);
PluginRegistry* PluginRegistryCopyObject(PluginRegistry* registry, void* destination, const void* source);
PluginRegistry* PluginRegistryInvokeValueCallback(PluginRegistry* registry, uint32_t pluginId, void* object,
                                                  int32_t value);

// The extension chunk (type 3) of an object.
PluginRegistry* PluginRegistryStreamRead(PluginRegistry* registry, Stream* stream, void* object);
PluginRegistry* PluginRegistryStreamWrite(PluginRegistry* registry, Stream* stream, const void* object);
int32_t PluginRegistryStreamGetSize(const PluginRegistry* registry, const void* object);
int PluginRegistryStreamSkip(const PluginRegistry* registry, Stream* stream);

// The layer's open and close inside EngineInit and EngineTerm. After a
// close every registry is as it was before its first registration.
// The plug-in ids whose chunks appear in files, with the name a dump
// shows. One table: the dumper and the tests read it.
#define ENGINE_PLUGIN_IDS(X)    \
  X(0x1F, PipelineOwner)        \
  X(0x112, Lod)                 \
  X(0x116, Skin)                \
  X(0x11D, Collision)           \
  X(0x11E, FrameAnim)           \
  X(0x11F, UserData)            \
  X(0x120, MaterialEffects)     \
  X(0x130, ParticleEmitter)     \
  X(0x135, UVAnim)              \
  X(0x50E, Mesh)                \
  X(0x510, NativeData)
// The table's name, or null for an id it does not list.
const char* PluginIdName(uint32_t pluginId);

int PluginRegistryOpen();
void PluginRegistryClose();

// The attach step of the world layer: its engine modules in their order,
// the world plug-in with its extensions, the stream-only extensions (the
// meshes 0x50E, the driver's native data 0x510, the pipeline owner 31),
// the clump links and the driver's light extension.
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/mesh.h"
#include "engine/world/world.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_internal.h"
#include "engine/world/world_modules.h"
#include "engine/world/world_seam.h"

namespace {

// Registers the world layer with the engine and with the plug-in registries of the objects it
// streams. WorldAttachModules is the entry point: it registers the modules, then calls
// WorldPluginAttach, which adds the world's extensions and the callbacks that read, write and size
// extension data. Those callbacks reserve no room in an object; mesh data goes straight into the
// geometry or sector. A pipeline owner read from a stream waits in this one shared pair until
// PipelineOwnerApply hands it to an object, so it has to be applied or cleared before the next
// object is read.
PipelineOwnerExtension g_pending;

// World flags and geometry flags are tested for the same bit, so sectors and geometries share this
// helper.
bool Native(uint32_t flags) { return (flags & kGeometryNative) != 0; }

// The geometry's materials, flags and vertex count are passed to the mesh reader, so they must be
// filled in before this extension is read.
Stream* GeometryMeshRead(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  auto* geometry = static_cast<Geometry*>(object);
  MeshHeader* header = MeshHeaderStreamRead(stream, length, &geometry->materials, Native(geometry->flags),
                                            geometry->numVertices);
  if (header == nullptr) return nullptr;
  // The old mesh goes only once the new one has been read, so a failed read leaves the geometry
  // with the mesh it had.
  if (geometry->meshHeader != nullptr) MeshHeaderDestroy(geometry->meshHeader);
  geometry->meshHeader = header;
  return stream;
}

Stream* GeometryMeshWrite(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  auto* geometry = static_cast<const Geometry*>(object);
  return MeshHeaderStreamWrite(geometry->meshHeader, stream, &geometry->materials, Native(geometry->flags)) ? stream
                                                                                                          : nullptr;
}

// A geometry without a mesh has size 0.
int32_t GeometryMeshSize(const void* object, int32_t, int32_t) {
  auto* geometry = static_cast<const Geometry*>(object);
  return geometry->meshHeader != nullptr ? MeshHeaderStreamGetSize(geometry->meshHeader, Native(geometry->flags)) : 0;
}

// A sector holds no material list or flags of its own, so both come from its world, while the
// vertex count is the sector's.
Stream* SectorMeshRead(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  auto* sector = static_cast<WorldSector*>(object);
  World* world = WorldSectorGetWorld(sector);
  // The sector must already be traceable to a world when its extension is read; otherwise the
  // chunk is refused as bad.
  if (world == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  MeshHeader* header =
      MeshHeaderStreamRead(stream, length, &world->materials, Native(world->flags), sector->numVertices);
  if (header == nullptr) return nullptr;
  // As with geometries, the present mesh is destroyed only after its replacement exists.
  if (sector->meshHeader != nullptr) MeshHeaderDestroy(sector->meshHeader);
  sector->meshHeader = header;
  return stream;
}

Stream* SectorMeshWrite(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  auto* sector = static_cast<const WorldSector*>(object);
  World* world = WorldSectorGetWorld(sector);
  if (world == nullptr) return nullptr;
  return MeshHeaderStreamWrite(sector->meshHeader, stream, &world->materials, Native(world->flags)) ? stream : nullptr;
}

// Size 0 covers both a sector without a mesh and one whose world is not found; the world's flags
// are needed for the real size.
int32_t SectorMeshSize(const void* object, int32_t, int32_t) {
  auto* sector = static_cast<const WorldSector*>(object);
  World* world = WorldSectorGetWorld(sector);
  if (world == nullptr || sector->meshHeader == nullptr) return 0;
  return MeshHeaderStreamGetSize(sector->meshHeader, Native(world->flags));
}

// The driver's native data when it supplies no callbacks: read and written
// as nothing.
Stream* NativeDataSkip(Stream* stream, int32_t, void*, int32_t, int32_t) { return stream; }
Stream* NativeDataWriteNone(Stream* stream, int32_t, const void*, int32_t, int32_t) { return stream; }
int32_t NativeDataNone(const void*, int32_t, int32_t) { return 0; }

// Leaves the object alone and stores the pair in g_pending, which lets one reader serve atomics,
// worlds, sectors and materials.
Stream* PipelineOwnerRead(Stream* stream, int32_t length, void*, int32_t, int32_t) {
  uint8_t words[8] = {};
  // The value is optional. A length of 4 gives the id and a value of 0; a length of 8 gives both;
  // a length of 12 still consumes 8 bytes here; a length of 3 fails before anything is read.
  const size_t n = length >= 8 ? 8 : 4;
  if (length < 4 || !world_chunks::ReadBytes(stream, words, n)) return nullptr;
  // Reached only after a full read, so a failure keeps the pending pair as it was.
  g_pending.pluginId = GetU32(words);
  g_pending.value = n == 8 ? GetU32(words + 4) : 0;
  return stream;
}

// The getter is a template argument because the registry takes plain function pointers: each
// object type gets its own instance with the callback's signature.
template <Pipeline* (*Get)(const void*)>
Stream* PipelineOwnerWrite(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  uint32_t id = 0, data = 0;
  WorldPipelinePluginData(Get(object), &id, &data);
  // Eight bytes go out, the id first and then the data, the same order and count that
  // PipelineOwnerRead takes and PipelineOwnerSize reports.
  uint8_t words[8];
  PutU32(words, id);
  PutU32(words + 4, data);
  return StreamWrite(stream, words, sizeof words);
}

template <Pipeline* (*Get)(const void*)>
int32_t PipelineOwnerSize(const void* object, int32_t, int32_t) {
  uint32_t id = 0, data = 0;
  const Pipeline* pipeline = Get(object);
  // The tests run left to right, so a null pipeline is never asked for its data. An id of 0 means
  // no owner, as it does in PipelineOwnerApply, and gives size 0.
  return pipeline != nullptr && WorldPipelinePluginData(pipeline, &id, &data) && id != 0 ? 8 : 0;
}

Pipeline* MaterialPipeline(const void* o) { return static_cast<const Material*>(o)->pipeline; }
Pipeline* AtomicPipeline(const void* o) { return static_cast<const Atomic*>(o)->pipeline; }
Pipeline* WorldPipeline(const void* o) { return static_cast<const World*>(o)->pipeline; }
Pipeline* SectorPipeline(const void* o) { return static_cast<const WorldSector*>(o)->pipeline; }

template <Pipeline* (*Get)(const void*)>
bool RegisterPipelineOwner(PluginRegistry* registry) {
  // The id is registered first, with size 0 and no constructor, destructor or copy; the stream
  // callbacks are attached only if that succeeded.
  return PluginRegistryRegister(registry, 0, kPluginPipelineOwner, nullptr, nullptr, nullptr) >= 0 &&
         PluginRegistryAttachStream(registry, kPluginPipelineOwner, PipelineOwnerRead, PipelineOwnerWrite<Get>,
                                    PipelineOwnerSize<Get>) >= 0;
}

bool RegisterStreamOnly(PluginRegistry* registry, uint32_t id, PluginStreamRead read, PluginStreamWrite write,
                        PluginStreamGetSize size) {
  return PluginRegistryRegister(registry, 0, id, nullptr, nullptr, nullptr) >= 0 &&
         PluginRegistryAttachStream(registry, id, read, write, size) >= 0;
}

}  // namespace

// Returns a reference, so a caller can change the pending pair itself and not just look at it.
PipelineOwnerExtension& PipelineOwnerPendingPair() { return g_pending; }

void PipelineOwnerClear() { g_pending = PipelineOwnerExtension(); }

// To be called once the object's extensions have been read. A non-zero id selects the plug-in
// whose value callback gets the object and the value.
void PipelineOwnerApply(PluginRegistry* registry, void* object) {
  if (g_pending.pluginId != 0)
    PluginRegistryInvokeValueCallback(registry, g_pending.pluginId, object, static_cast<int32_t>(g_pending.value));
  // Cleared even when no callback ran, so that one object's owner cannot reach the next object.
  PipelineOwnerClear();
}

// Returns 1 on success and 0 at the first failure; registrations made before the failure are not
// undone here.
int32_t WorldPluginAttach() {
  if (EngineRegisterPlugin(sizeof(WorldModuleArea), kModuleWorld, WorldModuleOpen, WorldModuleClose) < 0) return 0;
  if (!WorldRegisterExtensions()) return 0;
  const WorldDriverSeam* seam = WorldGetDriverSeam();
  // Each of the three callbacks falls back separately, so a driver may supply some and leave out
  // others.
  PluginStreamRead nativeRead = seam->nativeDataRead != nullptr ? seam->nativeDataRead : NativeDataSkip;
  PluginStreamWrite nativeWrite = seam->nativeDataWrite != nullptr ? seam->nativeDataWrite : NativeDataWriteNone;
  PluginStreamGetSize nativeSize = seam->nativeDataGetSize != nullptr ? seam->nativeDataGetSize : NativeDataNone;
  // The chain stops at the first failure. In the geometry and sector registries the mesh extension
  // is registered ahead of the native data.
  const bool ok =
      RegisterStreamOnly(GeometryGetRegistry(), kPluginMeshExtension, GeometryMeshRead, GeometryMeshWrite,
                         GeometryMeshSize) &&
      RegisterStreamOnly(WorldSectorGetRegistry(), kPluginMeshExtension, SectorMeshRead, SectorMeshWrite,
                         SectorMeshSize) &&
      RegisterStreamOnly(GeometryGetRegistry(), kPluginNativeData, nativeRead, nativeWrite, nativeSize) &&
      RegisterStreamOnly(WorldSectorGetRegistry(), kPluginNativeData, nativeRead, nativeWrite, nativeSize) &&
      RegisterPipelineOwner<AtomicPipeline>(AtomicGetRegistry()) &&
      RegisterPipelineOwner<WorldPipeline>(WorldGetRegistry()) &&
      RegisterPipelineOwner<SectorPipeline>(WorldSectorGetRegistry()) &&
      RegisterPipelineOwner<MaterialPipeline>(MaterialGetRegistry());
  return ok ? 1 : 0;
}

// The driver seam must be filled in before this call, because its sizes and callbacks are read and
// registered here.
int32_t WorldAttachModules() {
  const WorldDriverSeam* seam = WorldGetDriverSeam();
  const bool modules =
      EngineRegisterPlugin(MaterialModuleAreaSize(), kModuleMaterial, MaterialModuleOpen, MaterialModuleClose) >= 0 &&
      EngineRegisterPlugin(MeshModuleAreaSize(), kModuleMesh, MeshModuleOpen, MeshModuleClose) >= 0 &&
      EngineRegisterPlugin(4, kModuleGeometry, GeometryModuleOpen, GeometryModuleClose) >= 0 &&
      EngineRegisterPlugin(ClumpModuleAreaSize(), kModuleClump, ClumpModuleOpen, ClumpModuleClose) >= 0 &&
      EngineRegisterPlugin(LightModuleAreaSize(), kModuleLight, LightModuleOpen, LightModuleClose) >= 0 &&
      EngineRegisterPlugin(seam->countersSize, kModulePipelineCounters, seam->countersOpen, seam->countersClose) >=
          0 &&
      EngineRegisterPlugin(sizeof(WorldListArea), kModuleWorldList, WorldListOpen, WorldListClose) >= 0 &&
      EngineRegisterPlugin(seam->secondSize, kModuleDriverSecond, seam->secondOpen, seam->secondClose) >= 0;
  if (!modules) return 0;
  // The world plug-in comes after the modules above, so the world list is registered before the
  // world module, whose close step walks that list.
  if (!WorldPluginAttach() || !ClumpRegisterLinkExtensions()) return 0;
  // A driver without a light extension counts as success; one that has it reports failure with 0.
  if (seam->attachLightExtension != nullptr && seam->attachLightExtension() == 0) return 0;
  return 1;
}

// Functions one file of the world layer defines and other files of the
// layer call; nothing outside engine_world uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FreeList;
struct Geometry;
struct MeshBuilder;
struct MeshBuilderEntry;
struct Pipeline;
struct Raster;
struct ResourceArenaEntry;
struct Stream;
struct Texture;

// core_bridge.cpp: the core's pipelines and resource arena for world objects.
bool WorldPipelineExecute(Pipeline* pipeline, void* object);
bool WorldPipelinePluginData(const Pipeline* pipeline, uint32_t* id, uint32_t* data);
void WorldFreeInstanceData(ResourceArenaEntry** entry);
void GeometryFreeInstanceData(Geometry* geometry);

// atomic.cpp: whether any frame waits for its matrices.
bool WorldFramesDirty();

// clump.cpp, light.cpp, material.cpp: module areas and free lists.
FreeList* ClumpModuleAtomics();
int32_t ClumpModuleAreaSize();
int32_t LightModuleAreaSize();
int32_t MaterialModuleAreaSize();

// world_modules.cpp: the world module and the world list.
int32_t WorldRegisterExtensions();
void* WorldModuleOpen(void* instance, int32_t offset, int32_t size);
void* WorldModuleClose(void* instance, int32_t offset, int32_t size);
void* WorldListOpen(void* instance, int32_t offset, int32_t size);
void* WorldListClose(void* instance, int32_t offset, int32_t size);

// material_texture.cpp: textures are held through the texture layer; these
// are its entry points for materials.
void MaterialTextureAddRef(Texture* texture);
void MaterialTextureRelease(Texture* texture);
const Raster* MaterialTextureRaster(const Texture* texture);
int32_t MaterialTextureStreamGetSize(const Texture* texture);
bool MaterialTextureStreamWrite(const Texture* texture, Stream* stream);
// With the stream at the texture chunk's body of `length` bytes: the
// texture, or null when it is found nowhere (no failure, the error record
// as it was) or the chunk is bad (`failed` set, error raised).
Texture* MaterialTextureStreamRead(Stream* stream, uint32_t length, bool* failed);

// mesh_builder.cpp: the entries in drawing order (stable: a material's
// triangles keep their order), and where each run of one material starts.
namespace world_meshes {
std::vector<const MeshBuilderEntry*> SortedEntries(const MeshBuilder* builder);
std::vector<size_t> RunStarts(const std::vector<const MeshBuilderEntry*>& sorted);
}  // namespace world_meshes

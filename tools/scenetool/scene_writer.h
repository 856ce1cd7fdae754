// Writers of the scene chunks the engine only reads: frame lists, lights,
// cameras, atomics, clumps (with their geometry lists), worlds with their
// planes and sectors, and instances. Each object goes out from the engine
// object in memory; materials, geometry, meshes and extensions go through
// the engine's own writers and registries, so data that later plug-ins add
// to an object needs no change here.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/world/clump.h"
#include "engine/world/light.h"
#include "engine/world/world.h"

namespace scene {

using Bytes = std::vector<uint8_t>;

// Runs `write` on a memory stream and hands back what it wrote; false when
// the writer failed.
bool Capture(Bytes* out, bool (*write)(Stream* stream, const void* context), const void* context);

void PutChunkHeader(Bytes* out, uint32_t type, uint32_t length, uint32_t version = 0x37002);
void PutWord(Bytes* out, uint32_t value);
void PutFloat(Bytes* out, float value);

// The hierarchy below `root` in the order a frame list needs (every parent
// before its children).
std::vector<Frame*> FramesInOrder(Frame* root);

bool WriteFrameList(Bytes* out, const std::vector<Frame*>& frames);
bool WriteLight(Bytes* out, const Light* light);
bool WriteCamera(Bytes* out, const Camera* camera);
bool WriteGeometry(Bytes* out, const Geometry* geometry);
bool WriteClump(Bytes* out, Clump* clump);

struct WorldWriteOptions {
  uint32_t sectorVersion = 0x37002;  // below 0x36002 triangles go out material first
};
bool WriteWorld(Bytes* out, World* world, const WorldWriteOptions& options = WorldWriteOptions());

// The instance chunk (0x10000): {record, 12 unused bytes, 16 matrix words}.
enum : uint32_t { kChunkInstance = 0x10000 };
void WriteInstance(Bytes* out, uint32_t record, const Matrix& matrix);

}  // namespace scene

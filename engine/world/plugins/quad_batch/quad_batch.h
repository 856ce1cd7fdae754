// Quad batches: an atomic drawn as camera-facing quads (or point sprites)
// rebuilt from arrays of per-item data, the drawing side of particle
// systems. This part holds what does not touch the device: the record on
// the atomic, the device limits the driver reads at open, the choice of
// sprites or quads, the shared index pattern and how a batch splits into
// draw runs, and the per-item vertex values (corners, texture corners,
// colours). The driver builds and draws the vertices.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "engine/world/clump.h"

enum : uint32_t {
  kPluginIdQuadBatch = 0x12F,
  kQuadBatchMemoryHint = 0x3012F,
  // Parameter flags that rule point sprites out, without and with
  // per-vertex point sizes on the device.
  kQuadBatchNoSpriteFlags = 0xCEF7FFECu,
  kQuadBatchNoSpriteFlagsPerVertexSize = 0xCEF7FFE8u,
  kQuadBatchChanged = 1u << 17,  // set by whoever changed the items
  kQuadBatchOptionPointSprites = 1,
};

enum : int32_t {
  // 16-bit indices reach 65,535: 16,383 quads of 4 vertices a run.
  kQuadBatchQuadsPerRun = 16383,
  kQuadBatchVerticesPerRun = 4 * kQuadBatchQuadsPerRun,
  kQuadBatchPointsPerRun = 65535,
};

// What the driver reads from the device at every engine open.
struct QuadBatchLimits {
  float maxPointSize;          // 1.0 until an open says otherwise
  int32_t perVertexPointSize;  // the device takes a size per vertex
};

struct QuadBatchDriverSeam {
  // Reads the device's limits; false fails the engine open.
  int32_t (*open)(QuadBatchLimits* limits) = nullptr;
  // Releases the shared index buffer.
  void (*close)() = nullptr;
};
// Copied; null restores the empty seam. Set before EngineInit.
void QuadBatchSetDriverSeam(const QuadBatchDriverSeam* seam);

struct QuadBatchRecord {
  void* items;  // the per-item data, owned (engine memory)
  int32_t numItems;
  uint32_t flags;  // kQuadBatchChanged
  float rotation;  // radians, -3.1415927 to 3.1415927
  uint32_t creationFlags;
  int32_t pointSprites;
  int32_t sourceBlend, destinationBlend;
};

int32_t QuadBatchPluginAttach();
const QuadBatchLimits* QuadBatchGetLimits();

QuadBatchRecord* QuadBatchAtomicGetRecord(const Atomic* atomic);
// Gives the atomic the record (taking it over; a record it had is freed).
Atomic* QuadBatchAtomicSetRecord(Atomic* atomic, QuadBatchRecord* record);

// Whether a batch asking for point sprites (option bit 0) gets them.
bool QuadBatchUsesPointSprites(uint32_t optionFlags, uint32_t parameterFlags, const QuadBatchLimits* limits);

// The indices a batch of `quads` needs in the shared buffer: 6 a quad, at
// most one run's worth (every run is drawn from index 0).
int32_t QuadBatchSharedIndexCount(int32_t quads);
// 4i, 4i+1, 4i+2, 4i, 4i+2, 4i+3 for each quad i below `quads`.
void QuadBatchFillIndices(uint16_t* out, int32_t quads);

struct QuadBatchRun {
  int32_t quads;
  int32_t baseVertex;  // the run's first vertex: 65,532 x run
};
int32_t QuadBatchRunCount(int32_t quads);
QuadBatchRun QuadBatchGetRun(int32_t quads, int32_t run);

// A colour of bytes R, G, B, A as the vertex word A, R, G, B.
uint32_t QuadBatchPackColour(const uint8_t rgba[4]);
// The four corners of an item at `centre`, `a` half its width along the
// first axis and `b` half its height along the second: c - a - b,
// c + a - b, c + a + b, c - a + b.
void QuadBatchCorners(Vector3 out[4], const Vector3& centre, const Vector3& a, const Vector3& b);
// The texture corners of a rectangle (u0, v0, u1, v1) in corner order:
// (u0, v1), (u1, v1), (u1, v0), (u0, v0).
void QuadBatchTexCorners(float out[8], const float rect[4]);

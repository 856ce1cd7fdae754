// Quad batches: an atomic drawn as camera-facing quads (or point sprites)
// rebuilt from arrays of per-item data, the drawing side of particle
// systems. This part holds what does not touch the device: the record on
// the atomic with its item arrays, the device limits the driver reads at
// open, the choice of sprites or quads, the shared index pattern and how a
// batch splits into draw runs, the per-item vertex values (corners,
// texture corners, colours), and the batch table (create, build, draw)
// whose entries the driver supplies through its seam.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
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
  kQuadBatchMaxItems = 1 << 18,
};

// What the driver reads from the device at every engine open.
struct QuadBatchLimits {
  float maxPointSize;          // 1.0 until an open says otherwise
  int32_t perVertexPointSize;  // the device takes a size per vertex
};

// What the items carry (the format flags of a batch). Every array holds
// one entry per item at its own stride:
enum : uint32_t {
  kQuadBatchOffset = 0x1,        // positions moved by the parameters' offset
  kQuadBatchItemColours = 0x2,   // 4 bytes R, G, B, A
  kQuadBatchItemSizes = 0x4,     // 2 floats: width, height
  kQuadBatchItemAxes = 0x8,      // a Matrix: right and up span the item, pos is its centre
  kQuadBatchItemNormals = 0x10,  // a Vector3; the batch is lit
  kQuadBatchItemAngles = 0x20,   // 1 float, radians, turning the item in its plane
  kQuadBatchByteScaleColours = 0x40,  // 4 floats R, G, B, A from 0 to 255
  kQuadBatchItemRects = 0x80,    // 4 floats: u0, v0, u1, v1
  kQuadBatchOneRect = 0x100,     // the parameters' rectangle for every item
  kQuadBatchNoItemAngles = 0x8000,    // the angles are ignored
  kQuadBatchFloatColours = 0x40000,   // 4 floats R, G, B, A from 0 to 1
};

enum QuadBatchArrayKind : int32_t {
  kQuadBatchPositions,  // Vector3 (with kQuadBatchItemAxes the matrices hold the centres)
  kQuadBatchColours,
  kQuadBatchSizes,
  kQuadBatchAxes,
  kQuadBatchNormals,
  kQuadBatchAngles,
  kQuadBatchRects,
  kQuadBatchArrayCount,
};

struct QuadBatchArray {
  uint8_t* data;   // null: the batch does not carry it
  int32_t stride;  // bytes from one item to the next
};

// How every item is drawn where it carries nothing of its own.
struct QuadBatchParameters {
  float width = 1.0f, height = 1.0f;
  Vector3 offset = {0.0f, 0.0f, 0.0f};
  uint8_t colour[4] = {255, 255, 255, 255};  // R, G, B, A; create makes it opaque black
  float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // u0, v0, u1, v1
  // Point sprites: size, smallest, largest, and the distance scale A-C.
  float pointSize = 1.0f, pointSizeMin = 1.0f, pointSizeMax = 64.0f;
  float pointScale[3] = {1.0f, 0.0f, 0.0f};
  uint32_t sourceBlend = 5, destinationBlend = 6;  // the engine's blend codes
};

struct QuadBatchRecord;
class IDirect3DVertexBuffer8;

// What a lock hands the vertex writers: the locked vertices and where in
// a vertex each kind of data sits (-1: the format has none).
struct QuadBatchVertices {
  uint8_t* data;
  int32_t stride;
  int32_t position, normal, size, colour, texCoords;
  int32_t perItem;  // 4 for quads, 1 for points
  Vector3 axes[2];  // quads: the batch's facing axes, turned by its rotation
};
typedef int32_t (*QuadBatchLockSlot)(Atomic* atomic, QuadBatchRecord* record, QuadBatchVertices* out);
typedef void (*QuadBatchWriteSlot)(const QuadBatchRecord* record, const QuadBatchVertices* vertices);
typedef void (*QuadBatchUnlockSlot)(QuadBatchRecord* record, const QuadBatchVertices* vertices);

struct QuadBatchRecord {
  // Vertex building, chosen at creation.
  QuadBatchLockSlot lock;
  QuadBatchWriteSlot positions, texCoords, colours, normals;
  QuadBatchUnlockSlot unlock;
  QuadBatchArray arrays[kQuadBatchArrayCount];
  void* items;  // the memory behind the arrays, owned (engine memory)
  int32_t capacity;  // items the arrays have room for
  int32_t numItems;  // items to draw, at most `capacity`
  uint32_t flags;  // kQuadBatchChanged
  float rotation;  // radians, -3.1415927 to 3.1415927
  uint32_t creationFlags;  // the format flags
  int32_t pointSprites;
  int32_t sourceBlend, destinationBlend;
  QuadBatchParameters parameters;
  // The driver's: vertex format and stride, and the batch's own buffer.
  uint32_t vertexFormat;
  int32_t vertexStride;
  IDirect3DVertexBuffer8* vertexBuffer;  // quads: owned; sprites: the ring's
  uint32_t firstVertex;  // sprites: where in the ring the last build went
  int32_t builtItems;    // items the vertices hold
  uint32_t builtBuffers;  // the driver's buffer generation they were written in
};

struct QuadBatchDriverSeam {
  // Reads the device's limits; false fails the engine open.
  int32_t (*open)(QuadBatchLimits* limits) = nullptr;
  // Releases the shared index buffer.
  void (*close)() = nullptr;
  // The batch operations (see QuadBatchCreate and the others below).
  Atomic* (*create)(Atomic* atomic, const QuadBatchParameters* parameters, int32_t items, uint32_t formatFlags,
                    uint32_t optionFlags) = nullptr;
  Atomic* (*build)(Atomic* atomic) = nullptr;
  Atomic* (*draw)(Atomic* atomic) = nullptr;
  // Gives back what the driver holds for a record being freed.
  void (*release)(QuadBatchRecord* record) = nullptr;
};
// Copied; null restores the empty seam. Set before EngineInit.
void QuadBatchSetDriverSeam(const QuadBatchDriverSeam* seam);

// The batch operations, in table order. Create gives the atomic a
// geometry of the format, a material, a record with room for `items`
// items and the batch's render callback; option bit 0 asks for point
// sprites. Build writes the vertices from the item arrays; draw draws the
// batch (building it first when the record is flagged changed). Each
// answers the atomic, or null (with an error) without a driver or on
// failure.
Atomic* QuadBatchCreate(Atomic* atomic, const QuadBatchParameters* parameters, int32_t items, uint32_t formatFlags,
                        uint32_t optionFlags);
Atomic* QuadBatchBuildVertices(Atomic* atomic);
Atomic* QuadBatchDraw(Atomic* atomic);
struct QuadBatchTable {
  decltype(&QuadBatchCreate) create;
  decltype(&QuadBatchBuildVertices) build;
  decltype(&QuadBatchDraw) draw;
  float pointSize;  // 1.0 until an open reads the device's largest
};
const QuadBatchTable* QuadBatchGetTable();

// A record with zeroed item arrays for `items` items of the format flags
// (engine memory); null when it cannot be had.
QuadBatchRecord* QuadBatchRecordCreate(int32_t items, uint32_t formatFlags);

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

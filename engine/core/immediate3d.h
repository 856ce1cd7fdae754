// Immediate-mode 3D: an array of vertices drawn without building geometry.
// The caller hands the vertices over once (transform), draws them as one
// or more primitives, and ends the batch. The core keeps the batch and the
// current transform and render pipelines; the pipelines themselves come
// from the device driver (EngineDriver's factories), and without them the
// defaults are null and drawing fails.
//
// Also the vertex records the driver's immediate-mode renderers read: the
// 3D vertex of a batch and the screen-space 2D vertex.
#pragma once

#include <cstddef>
#include <cstdint>

struct Matrix;
struct Pipeline;

// A 3D vertex as the engine gives it to the device.
struct Immediate3DVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float normalX = 0.0f, normalY = 0.0f, normalZ = 0.0f;
  uint32_t colour = 0;  // A << 24 | R << 16 | G << 8 | B
  float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(Immediate3DVertex) == 36, "the device reads 36-byte vertices");

// A screen-space vertex of the 2D renderers.
struct Immediate2DVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float recipW = 0.0f;
  uint32_t colour = 0;  // A << 24 | R << 16 | G << 8 | B
  float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(Immediate2DVertex) == 28, "the device reads 28-byte vertices");

// Primitive types of the render calls, also those of the 2D renderers.
enum Immediate3DPrimitive : int32_t {
  kPrimitiveLineList = 1,
  kPrimitiveLineStrip = 2,
  kPrimitiveTriangleList = 3,
  kPrimitiveTriangleStrip = 4,
  kPrimitiveTriangleFan = 5,
  kPrimitiveSlot6 = 6,  // a slot that can be set, never drawn
};

// Batch flags as the caller gives them; the core adds bits 3 and 4
// (kImmediate3DCoreFlags) to every batch.
enum : uint32_t {
  kImmediate3DTextured = 1,
  kImmediate3DNoVertexAlpha = 2,
  kImmediate3DNoClipping = 4,
  kImmediate3DCoreFlags = 24,
};

// What a render call hands its pipeline.
struct Immediate3DRenderRequest {
  Pipeline* pipeline = nullptr;
  int32_t primitiveType = 0;
  // Indices of an indexed batch: no call of the core sets them.
  uint16_t* indices = nullptr;
  int32_t vertexCount = 0;
  int32_t indexCount = 0;
};

// The open batch: the data of both the transform and the render pipelines.
struct Immediate3DBatch {
  int32_t vertexCount = 0;
  Immediate3DVertex* vertices = nullptr;  // null: no batch is open
  int32_t stride = 0;                     // always 36
  uint32_t flags = 0;
  const Matrix* matrix = nullptr;         // null: the vertices are in world space
  Immediate3DRenderRequest request;
  void* pipelineWords[4] = {};            // for the device's pipelines
};

enum : int32_t { kImmediate3DMaxVertices = 65536 };

// Immediate-mode error codes (plug-in id 1).
enum : uint32_t {
  kErrorImmediateNoBatch = 35,
  kErrorImmediatePrimitive = 37,
  kErrorImmediateTooMany = 50,
};

// Stores the batch and runs the transform pipeline with the execution heap
// emptied first; the vertices on success.
Immediate3DVertex* Immediate3DTransform(Immediate3DVertex* vertices, int32_t count, const Matrix* matrix,
                                        uint32_t flags);
// Runs the render pipeline of the type (1 to 5) over the open batch.
int32_t Immediate3DRenderPrimitive(int32_t primitiveType);
// 1, or 0 when no batch is open.
int32_t Immediate3DEnd();
// Null restores the default; the current transform pipeline.
Pipeline* Immediate3DSetTransformPipeline(Pipeline* pipeline);
// Types 1 to 6; null restores the slot's default and returns it.
Pipeline* Immediate3DSetRenderPipeline(Pipeline* pipeline, int32_t primitiveType);
Pipeline* Immediate3DGetTransformPipeline();
Pipeline* Immediate3DGetRenderPipeline(int32_t primitiveType);
// The open batch (for the device's pipelines and for tests).
Immediate3DBatch* Immediate3DGetBatch();

// Module 0x40A.
size_t Immediate3DModuleAreaSize();
void* Immediate3DModuleOpen(void* instance, int32_t offset, int32_t size);
void* Immediate3DModuleClose(void* instance, int32_t offset, int32_t size);

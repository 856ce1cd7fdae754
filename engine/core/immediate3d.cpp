// Immediate-mode 3D of immediate3d.h: module 0x40A keeps the current and
// default pipelines and the open batch.
#include "engine/core/immediate3d.h"

#include <new>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/pipeline.h"

namespace {

enum : int32_t { kRenderSlots = 6 };

// The current pipelines are only borrowed: they point at a default or at whatever a caller has
// set. The defaults belong to the module, which destroys them when it closes.
struct Immediate3DModuleArea {
  Pipeline* transform;
  Pipeline* render[kRenderSlots];  // by slot: types 3, 5, 4, 1, 2, 6
  Pipeline* defaultTransform;
  Pipeline* defaultRender[kRenderSlots];
  Immediate3DBatch batch;
};

// Open and close both store the offset before they call Area(), which depends on it.
int32_t g_offset = -1;
// True only between a completed open and the close; the public calls test it before they touch the
// area.
bool g_open = false;

Immediate3DModuleArea* Area() { return EngineModuleArea<Immediate3DModuleArea>(g_offset); }

// The render slot of a primitive type 1 to 6, -1 for any other.
int32_t SlotOf(int32_t type) {
  // Indexed by type, with entry 0 unused: type 3 gives slot 0, type 5 slot 1, type 4 slot 2. This
  // is the inverse of the order noted at `render`, and the two must change together.
  static const int32_t kSlots[kRenderSlots + 1] = {-1, 3, 4, 0, 2, 1, 5};
  return type >= 1 && type <= kRenderSlots ? kSlots[type] : -1;
}

// Serves both the close and an open that fails halfway, so either default may still be null. The
// driver's own destroy function is preferred, with PipelineDestroy as the fallback.
void DestroyDefaults(Immediate3DModuleArea* area) {
  const EngineDriver* driver = EngineGetDriver();
  void (*destroyTransform)(Pipeline*) = driver->immediate3DTransformPipelineDestroy;
  void (*destroyRender)(Pipeline*) = driver->immediate3DRenderPipelineDestroy;
  if (area->defaultTransform != nullptr) {
    if (destroyTransform != nullptr)
      destroyTransform(area->defaultTransform);
    else
      PipelineDestroy(area->defaultTransform);
  }
  // One render pipeline may serve several slots.
  for (int32_t i = 0; i < kRenderSlots; ++i) {
    Pipeline* pipeline = area->defaultRender[i];
    if (pipeline == nullptr) continue;
    // Clears this slot and every later one that shares the pipeline before destroying it, so a
    // pipeline that fills all six slots is destroyed once.
    for (int32_t j = i; j < kRenderSlots; ++j)
      if (area->defaultRender[j] == pipeline) area->defaultRender[j] = nullptr;
    if (destroyRender != nullptr)
      destroyRender(pipeline);
    else
      PipelineDestroy(pipeline);
  }
  area->defaultTransform = nullptr;
}

}  // namespace

// Opens a batch and runs the transform pipeline over it. The batch keeps the vertex and matrix
// pointers, not copies, so both must stay valid until Immediate3DEnd or the next transform.
Immediate3DVertex* Immediate3DTransform(Immediate3DVertex* vertices, int32_t count, const Matrix* matrix,
                                        uint32_t flags) {
  if (!g_open) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return nullptr;
  }
  if (count > kImmediate3DMaxVertices) {
    ErrorRaise(kPluginIdCore, kErrorImmediateTooMany);
    return nullptr;
  }
  if (count < 0) {
    ErrorRaise(kPluginIdCore, kErrorBadArgument);
    return nullptr;
  }
  // The device's transform would read through the null array.
  if (vertices == nullptr && count > 0) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  Immediate3DModuleArea* area = Area();
  Immediate3DBatch& batch = area->batch;
  // A batch still open is simply replaced; no Immediate3DEnd is needed in between.
  batch.vertexCount = count;
  batch.vertices = vertices;
  batch.stride = static_cast<int32_t>(sizeof(Immediate3DVertex));
  batch.flags = flags | kImmediate3DCoreFlags;
  batch.matrix = matrix;
  // A failed transform leaves the batch open, as a failed run of the
  // device's pipeline would.
  if (area->transform == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  return PipelineExecute(area->transform, &batch, 1) != nullptr ? vertices : nullptr;
}

int32_t Immediate3DRenderPrimitive(int32_t primitiveType) {
  if (!g_open) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return 0;
  }
  Immediate3DModuleArea* area = Area();
  Immediate3DBatch& batch = area->batch;
  // A non-null vertex array is what marks a batch as open, so an empty transform with a null array
  // leaves nothing to render.
  if (batch.vertices == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorImmediateNoBatch);
    return 0;
  }
  // The range check has to precede the lookup, since SlotOf answers -1 for other types and that
  // would index in front of the array.
  if (primitiveType < kPrimitiveLineList || primitiveType > kPrimitiveTriangleFan) {
    ErrorRaise(kPluginIdCore, kErrorImmediatePrimitive);
    return 0;
  }
  Pipeline* pipeline = area->render[SlotOf(primitiveType)];
  if (pipeline == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return 0;
  }
  // The request is filled anew on each call, so one transformed batch can be rendered several
  // times with different primitive types.
  batch.request.pipeline = pipeline;
  batch.request.primitiveType = primitiveType;
  batch.request.indices = nullptr;
  batch.request.vertexCount = batch.vertexCount;
  return PipelineExecute(pipeline, &batch, 0) != nullptr ? 1 : 0;
}

// Resetting the batch drops the borrowed pointers and marks it closed. With no open batch the
// answer is 0 and no error is raised.
int32_t Immediate3DEnd() {
  if (!g_open || Area()->batch.vertices == nullptr) return 0;
  Area()->batch = Immediate3DBatch();
  return 1;
}

// Null brings back the default. The answer is the pipeline now in force, which is null if the
// driver supplied no default.
Pipeline* Immediate3DSetTransformPipeline(Pipeline* pipeline) {
  if (!g_open) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return nullptr;
  }
  Immediate3DModuleArea* area = Area();
  area->transform = pipeline != nullptr ? pipeline : area->defaultTransform;
  return area->transform;
}

// Changes the pipeline of one primitive type; the other five keep theirs.
Pipeline* Immediate3DSetRenderPipeline(Pipeline* pipeline, int32_t primitiveType) {
  if (!g_open) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return nullptr;
  }
  const int32_t slot = SlotOf(primitiveType);
  if (slot < 0) {
    ErrorRaise(kPluginIdCore, kErrorImmediatePrimitive);
    return nullptr;
  }
  Immediate3DModuleArea* area = Area();
  area->render[slot] = pipeline != nullptr ? pipeline : area->defaultRender[slot];
  return area->render[slot];
}

Pipeline* Immediate3DGetTransformPipeline() { return g_open ? Area()->transform : nullptr; }

Pipeline* Immediate3DGetRenderPipeline(int32_t primitiveType) {
  const int32_t slot = SlotOf(primitiveType);
  return g_open && slot >= 0 ? Area()->render[slot] : nullptr;
}

// The live batch, not a copy: changes made through the pointer are seen by the next render call.
Immediate3DBatch* Immediate3DGetBatch() { return g_open ? &Area()->batch : nullptr; }

size_t Immediate3DModuleAreaSize() { return sizeof(Immediate3DModuleArea); }

void* Immediate3DModuleOpen(void* instance, int32_t offset, int32_t) {
  g_offset = offset;
  // The engine provides the memory; constructing the area in place sets each pipeline to null,
  // which DestroyDefaults relies on if the open fails.
  Immediate3DModuleArea* area = new (Area()) Immediate3DModuleArea{};
  const EngineDriver* driver = EngineGetDriver();
  // A driver may leave out either create function. The defaults then stay null, and transforming
  // or rendering raises an error until a caller sets a pipeline.
  if (driver->immediate3DTransformPipelineCreate != nullptr) {
    area->defaultTransform = driver->immediate3DTransformPipelineCreate();
    if (area->defaultTransform == nullptr) return nullptr;
  }
  if (driver->immediate3DRenderPipelineCreate != nullptr) {
    Pipeline* render = driver->immediate3DRenderPipelineCreate();
    if (render == nullptr) {
      DestroyDefaults(area);
      return nullptr;
    }
    // One pipeline serves all six primitive types by default.
    for (int32_t type = kPrimitiveLineList; type <= kPrimitiveTriangleFan; ++type)
      area->defaultRender[SlotOf(type)] = render;
  }
  area->transform = area->defaultTransform;
  for (int32_t i = 0; i < kRenderSlots; ++i) area->render[i] = area->defaultRender[i];
  // Set last, so after a failed open the public calls still see a closed module.
  g_open = true;
  return instance;
}

void* Immediate3DModuleClose(void* instance, int32_t offset, int32_t) {
  g_offset = offset;
  // Destroys the defaults while the area still holds them; the reset that follows also forgets
  // pipelines set by callers, which remain theirs to destroy.
  DestroyDefaults(Area());
  *Area() = Immediate3DModuleArea{};
  g_open = false;
  return instance;
}

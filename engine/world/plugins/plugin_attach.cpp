// The attach table in start-up order.
#include "engine/world/plugins/plugin_attach.h"

#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/lod/lod.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "engine/world/plugins/particles/particles.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"
#include "engine/world/plugins/skin/skin.h"
#include "engine/world/plugins/spline/spline.h"
#include "engine/world/plugins/user_data/user_data.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "engine/world/world.h"

namespace {

// Keeps the attach functions in one constant array, which is either run from top to bottom or
// handed out for a caller to step through. An attach function answers 0 for failure, and that ends
// the run. A new module joins by adding a row, since the length is worked out from the array.
const PluginAttachEntry kTable[] = {
    {"world", WorldAttachModules},
    {"frame animation", FrameAnimPluginAttach},
    {"skin", SkinPluginAttach},
    {"spline", SplinePluginAttach},
    {"collision", CollisionPluginAttach},
    {"material effects", MaterialEffectsPluginAttach},
    {"level of detail", LodPluginAttach},
    {"quad batch", QuadBatchPluginAttach},
    {"particles", ParticleEmitterPluginAttach},
    {"user data", UserDataPluginAttach},
    {"UV animation", UVAnimPluginAttach},
};

}  // namespace

// The array is static, so the pointer stays good and is not the caller's to free; `count` must not
// be null.
const PluginAttachEntry* PluginAttachTable(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kTable / sizeof kTable[0]);
  return kTable;
}

int32_t EngineAttachPlugins() {
  for (const PluginAttachEntry& entry : kTable)
    if (entry.attach() == 0) return 0;
  return 1;
}

// The render-state and stage-state cache, the engine's render states 1..30
// mapped onto it, the cache's initialisation at device start and after a
// reset, and the binding of rasters to texture stages.
#include "engine/d3d8/d3d8_state_cache.h"

#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_raster_extension.h"

namespace {

// Keeps a copy of the Direct3D render and texture-stage states so that only changes reach the
// device. Setters record a wanted value and queue the state; D3D8RenderStatesFlush compares it
// with the value last sent and passes on the difference, so a change has no effect on drawing
// until a flush. D3D8RenderStateSetByEngineState translates engine states into these settings and
// remembers them in g_mirror and g_stages, from which D3D8RenderStatesReset rebuilds the device
// state. Textures bypass the queue and are set on the device at once.
constexpr uint32_t kStale = 0xFFFFFFFFu;
constexpr int32_t kRenderStates = D3DRS_COUNT;
constexpr int32_t kStageStates = kD3D8StageCount * D3DTSS_COUNT;

// A wanted value of kStale means that nothing has been asked for since the last invalidation. The
// queued flag keeps a state from entering its queue twice.
struct Entry {
  uint32_t wanted = kStale;
  uint32_t queued = 0;
};

// Each queue has one slot per state, which is enough because of the queued flags. The sent arrays
// hold what the last flush passed on, which may differ from what is wanted now.
struct RenderStateCache {
  Entry render[kRenderStates];
  uint32_t renderSent[kRenderStates];
  uint32_t renderQueue[kRenderStates];
  uint32_t renderQueued = 0;
  Entry stage[kStageStates];
  uint32_t stageSent[kStageStates];
  // Holds flat indices, stage * D3DTSS_COUNT + type, which the flush splits again by division and
  // remainder.
  uint32_t stageQueue[kStageStates];
  uint32_t stageQueued = 0;
};

RenderStateCache g_cache;
D3D8EngineStateMirror g_mirror;
D3D8StageRecord g_stages[kD3D8StageCount];

// Direct3D takes float states as the raw bits in a 32-bit integer: 1.0f is passed as 0x3F800000,
// not as 1.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void Invalidate(bool keepFogAndAlphaRef) {
  // Read before the loop wipes them. These three have no copy in g_mirror, so the cache is the
  // only place to recover them from.
  uint32_t fogStart = g_cache.render[D3DRS_FOGSTART].wanted;
  uint32_t fogEnd = g_cache.render[D3DRS_FOGEND].wanted;
  uint32_t alphaRef = g_cache.render[D3DRS_ALPHAREF].wanted;
  for (int32_t i = 0; i < kRenderStates; ++i) {
    // 0xFFFFFFFF is a meaningful value for these four, yet it equals kStale. Marked stale, a
    // request for a white ambient or a full stencil mask would look like no change and never be
    // queued.
    const bool zero = i == D3DRS_FOGCOLOR || i == D3DRS_STENCILMASK || i == D3DRS_STENCILWRITEMASK || i == D3DRS_AMBIENT;
    g_cache.renderSent[i] = zero ? 0 : kStale;
    g_cache.render[i].wanted = g_cache.renderSent[i];
    g_cache.render[i].queued = 0;
  }
  g_cache.renderQueued = 0;
  for (int32_t i = 0; i < kStageStates; ++i) {
    g_cache.stageSent[i] = kStale;
    g_cache.stage[i].wanted = kStale;
    g_cache.stage[i].queued = 0;
  }
  g_cache.stageQueued = 0;
  if (keepFogAndAlphaRef) {
    D3D8RenderStateSet(D3DRS_FOGSTART, fogStart);
    D3D8RenderStateSet(D3DRS_FOGEND, fogEnd);
    D3D8RenderStateSet(D3DRS_ALPHAREF, alphaRef);
  }
}

// Both capabilities are required; otherwise fog is computed per vertex.
bool HasTableFog() {
  return (D3D8DeviceCaps.RasterCaps & D3DPRASTERCAPS_FOGTABLE) != 0 &&
         (D3D8DeviceCaps.RasterCaps & D3DPRASTERCAPS_WFOG) != 0;
}

// Fog type 0..3 -> NONE, LINEAR, EXP, EXP2.
const uint32_t kFogMap[4] = {D3DFOG_NONE, D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};
const uint32_t kShadeMap[3] = {0, D3DSHADE_FLAT, D3DSHADE_GOURAUD};
// Filter mode -> {min and mag, mip}.
const uint32_t kFilterMap[7][2] = {{0, 0},
                                   {D3DTEXF_POINT, D3DTEXF_NONE},
                                   {D3DTEXF_LINEAR, D3DTEXF_NONE},
                                   {D3DTEXF_POINT, D3DTEXF_POINT},
                                   {D3DTEXF_LINEAR, D3DTEXF_POINT},
                                   {D3DTEXF_POINT, D3DTEXF_LINEAR},
                                   {D3DTEXF_LINEAR, D3DTEXF_LINEAR}};

// Only one of the two fog modes is active at a time; the other is set to NONE. The type indexes
// kFogMap directly, so the caller has to keep it within 0..3.
void SendFogMode(uint32_t engineType) {
  const uint32_t mode = kFogMap[engineType];
  if (HasTableFog()) {
    D3D8RenderStateSet(D3DRS_FOGTABLEMODE, mode);
    D3D8RenderStateSet(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  } else {
    D3D8RenderStateSet(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    D3D8RenderStateSet(D3DRS_FOGVERTEXMODE, mode);
  }
}

// The linear fog range from the camera whose update is open; with none
// open the range stays as it was.
void SendFogRange() {
  const Camera* camera = static_cast<const Camera*>(D3D8Globals.currentCamera);
  if (camera == nullptr) return;
  D3D8RenderStateSet(D3DRS_FOGSTART, FloatBits(camera->fogPlane));
  D3D8RenderStateSet(D3DRS_FOGEND, FloatBits(camera->farPlane));
}

void SendStageFilter(uint32_t stage, uint32_t mode) {
  // Guards the table lookup. Mode 4, for example, gives linear min and mag filters with point
  // sampling between mip levels.
  if (mode > 6) return;
  D3D8TextureStageStateSet(stage, D3DTSS_MINFILTER, kFilterMap[mode][0]);
  D3D8TextureStageStateSet(stage, D3DTSS_MAGFILTER, kFilterMap[mode][0]);
  D3D8TextureStageStateSet(stage, D3DTSS_MIPFILTER, kFilterMap[mode][1]);
}

// Acts on the device immediately, without waiting for a flush. The record is cleared even when
// there is no device.
void UnbindOnDevice(uint32_t stage) {
  if (D3D8Device != nullptr) D3D8Device->SetTexture(stage, nullptr);
  g_stages[stage].raster = nullptr;
}

// Per stage: the texture unbound, filters, addressing, border, anisotropy
// and (stages 1..7) the operations disabled, from the stage records.
void SendStageDefaults(uint32_t stage) {
  if (stage >= static_cast<uint32_t>(kD3D8StageCount)) return;
  UnbindOnDevice(stage);
  SendStageFilter(stage, g_stages[stage].filterMode);
  D3D8TextureStageStateSet(stage, D3DTSS_ADDRESSU, g_stages[stage].addressU);
  D3D8TextureStageStateSet(stage, D3DTSS_ADDRESSV, g_stages[stage].addressV);
  D3D8TextureStageStateSet(stage, D3DTSS_BORDERCOLOR, g_stages[stage].borderColour);
  g_stages[stage].maxAnisotropy = 1;
  D3D8TextureStageStateSet(stage, D3DTSS_MAXANISOTROPY, 1);
  // Stage 0 is left to the callers, which set its operations to show the vertex colour.
  if (stage > 0) {
    D3D8TextureStageStateSet(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    D3D8TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
}

void SendRemainingDefaults() {
  D3D8RenderStateSet(D3DRS_LIGHTING, 0);
  D3D8RenderStateSet(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  D3D8RenderStateSet(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  D3D8RenderStateSet(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  // The capability bit has the value 1, so it serves directly as the on or off value: dithering is
  // on where the device offers it.
  D3D8RenderStateSet(D3DRS_DITHERENABLE, D3D8DeviceCaps.RasterCaps & D3DPRASTERCAPS_DITHER);
  D3D8RenderStateSet(D3DRS_SPECULARENABLE, 0);
  D3D8RenderStateSet(D3DRS_LOCALVIEWER, 0);
  D3D8RenderStateSet(D3DRS_AMBIENT, 0xFFFFFFFFu);
  D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, 0);
}

// Sends whatever g_mirror holds, so both the initialisation and the reset need the mirror filled
// in before they call it.
void SendStencil() {
  D3D8RenderStateSet(D3DRS_STENCILENABLE, g_mirror.stencilEnable);
  D3D8RenderStateSet(D3DRS_STENCILFAIL, g_mirror.stencilFail);
  D3D8RenderStateSet(D3DRS_STENCILZFAIL, g_mirror.stencilZFail);
  D3D8RenderStateSet(D3DRS_STENCILPASS, g_mirror.stencilPass);
  D3D8RenderStateSet(D3DRS_STENCILFUNC, g_mirror.stencilFunction);
  D3D8RenderStateSet(D3DRS_STENCILREF, g_mirror.stencilReference);
  D3D8RenderStateSet(D3DRS_STENCILMASK, g_mirror.stencilMask);
  D3D8RenderStateSet(D3DRS_STENCILWRITEMASK, g_mirror.stencilWriteMask);
}

// Looks at the wanted value, so a change not yet flushed already counts.
bool AlphaBlendWanted() { return g_cache.render[D3DRS_ALPHABLENDENABLE].wanted == 1; }

// Picks the stage 0 alpha source from two flags: vertex and texture alpha together are multiplied,
// either one alone is selected, and with neither the alpha operation and blending are off. When
// the texture has alpha, blending is left alone, because TextureAlphaFollow has dealt with it at
// binding.
int32_t SetVertexAlpha(uint32_t on) {
  g_mirror.vertexAlpha = on != 0 ? 1 : 0;
  if (g_mirror.vertexAlpha != 0) {
    if (g_mirror.textureAlpha != 0) {
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    } else {
      D3D8RenderStateSet(D3DRS_ALPHABLENDENABLE, 1);
      D3D8RenderStateSet(D3DRS_ALPHATESTENABLE, g_mirror.alphaTestFlag);
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
  } else {
    if (g_mirror.textureAlpha != 0) {
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    } else {
      D3D8RenderStateSet(D3DRS_ALPHABLENDENABLE, 0);
      D3D8RenderStateSet(D3DRS_ALPHATESTENABLE, 0);
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
  }
  return 1;
}

// Direct3D's ZENABLE governs both testing and writing, so it changes only when the other of the
// two is off. From both on, switching the test off leaves ZENABLE at 1 with ALWAYS as the
// comparison; switching writing off as well then sets ZENABLE to 0.
void SetZTest(uint32_t on) {
  on = on != 0 ? 1 : 0;
  if (on != 0) {
    if (g_mirror.zTest == 0 && g_mirror.zWrite == 0) D3D8RenderStateSet(D3DRS_ZENABLE, 1);
    D3D8RenderStateSet(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  } else {
    if (g_mirror.zTest != 0 && g_mirror.zWrite == 0) D3D8RenderStateSet(D3DRS_ZENABLE, 0);
    D3D8RenderStateSet(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  }
  // Stored last, because the conditions above compare against the previous value.
  g_mirror.zTest = on;
}

void SetZWrite(uint32_t on) {
  on = on != 0 ? 1 : 0;
  if (on != 0) {
    // With the test off, the comparison is already ALWAYS, so enabling Z here allows writing
    // without bringing the test back.
    if (g_mirror.zWrite == 0 && g_mirror.zTest == 0) D3D8RenderStateSet(D3DRS_ZENABLE, 1);
  } else {
    if (g_mirror.zWrite != 0 && g_mirror.zTest == 0) D3D8RenderStateSet(D3DRS_ZENABLE, 0);
  }
  D3D8RenderStateSet(D3DRS_ZWRITEENABLE, on);
  g_mirror.zWrite = on;
}

void SetTextureFilter(uint32_t mode) {
  // Choosing a plain filter cancels anisotropic filtering on stage 0.
  if (g_stages[0].maxAnisotropy > 1) {
    g_stages[0].maxAnisotropy = 1;
    D3D8TextureStageStateSet(0, D3DTSS_MAXANISOTROPY, 1);
  }
  SendStageFilter(0, mode);
  g_stages[0].filterMode = mode;
}

// The stage-0 alpha bookkeeping of a newly bound raster.
void TextureAlphaFollow(const Raster* raster) {
  const D3D8RasterExtension* ext = D3D8RasterExt(raster);
  const bool alpha = ext != nullptr && ext->texture != nullptr && ext->alpha != 0;
  g_mirror.textureAlpha = alpha ? 1 : 0;
  // With vertex alpha on, blending is wanted whatever the texture holds. Otherwise it follows the
  // raster, and a null raster or one without a texture switches it off.
  if (g_mirror.vertexAlpha == 0) {
    D3D8RenderStateSet(D3DRS_ALPHABLENDENABLE, alpha ? 1 : 0);
    D3D8RenderStateSet(D3DRS_ALPHATESTENABLE, alpha ? g_mirror.alphaTestFlag : 0);
  }
}

}  // namespace

// Does not touch the device. If a state last sent as 0 is set to 1 and back to 0 before the flush,
// it stays queued once and the flush finds nothing to send.
int32_t D3D8RenderStateSet(D3DRENDERSTATETYPE state, uint32_t value) {
  // The cast turns a negative state into a large number, so one comparison covers both ends of the
  // range.
  if (static_cast<uint32_t>(state) >= static_cast<uint32_t>(kRenderStates)) return 0;
  Entry& entry = g_cache.render[state];
  if (entry.wanted != value) {
    entry.wanted = value;
    if (entry.queued == 0) {
      entry.queued = 1;
      g_cache.renderQueue[g_cache.renderQueued++] = state;
    }
  }
  return 1;
}

// Gives the wanted value, which may not have reached the device yet; D3D8RenderStateLastSent gives
// the flushed one.
int32_t D3D8RenderStateGet(D3DRENDERSTATETYPE state, uint32_t* out) {
  if (static_cast<uint32_t>(state) >= static_cast<uint32_t>(kRenderStates) || out == nullptr) return 0;
  *out = g_cache.render[state].wanted;
  return 1;
}

uint32_t D3D8RenderStateLastSent(D3DRENDERSTATETYPE state) {
  // The same value comes back for an unknown state and for one not sent since an invalidation.
  if (static_cast<uint32_t>(state) >= static_cast<uint32_t>(kRenderStates)) return kStale;
  return g_cache.renderSent[state];
}

int32_t D3D8TextureStageStateSet(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) {
  if (stage >= static_cast<uint32_t>(kD3D8StageCount) || static_cast<uint32_t>(type) >= D3DTSS_COUNT) return 0;
  const uint32_t index = stage * D3DTSS_COUNT + type;
  Entry& entry = g_cache.stage[index];
  if (entry.wanted != value) {
    entry.wanted = value;
    if (entry.queued == 0) {
      entry.queued = 1;
      g_cache.stageQueue[g_cache.stageQueued++] = index;
    }
  }
  return 1;
}

int32_t D3D8TextureStageStateGet(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* out) {
  if (stage >= static_cast<uint32_t>(kD3D8StageCount) || static_cast<uint32_t>(type) >= D3DTSS_COUNT ||
      out == nullptr) {
    return 0;
  }
  *out = g_cache.stage[stage * D3DTSS_COUNT + type].wanted;
  return 1;
}

void D3D8RenderStatesFlush() {
  for (uint32_t i = 0; i < g_cache.renderQueued; ++i) {
    const uint32_t state = g_cache.renderQueue[i];
    Entry& entry = g_cache.render[state];
    // Cleared even when nothing needs sending, so that the next change can queue the state again.
    entry.queued = 0;
    if (entry.wanted != g_cache.renderSent[state]) {
      if (D3D8Device != nullptr) D3D8Device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), entry.wanted);
      // The value counts as sent even without a device, so a device that appears later needs the
      // cache invalidated before these records describe it.
      g_cache.renderSent[state] = entry.wanted;
    }
  }
  g_cache.renderQueued = 0;
  for (uint32_t i = 0; i < g_cache.stageQueued; ++i) {
    const uint32_t index = g_cache.stageQueue[i];
    Entry& entry = g_cache.stage[index];
    entry.queued = 0;
    if (entry.wanted != g_cache.stageSent[index]) {
      if (D3D8Device != nullptr) {
        D3D8Device->SetTextureStageState(index / D3DTSS_COUNT, static_cast<D3DTEXTURESTAGESTATETYPE>(index % D3DTSS_COUNT),
                                         entry.wanted);
      }
      g_cache.stageSent[index] = entry.wanted;
    }
  }
  g_cache.stageQueued = 0;
}

void D3D8RenderStateCacheInit() {
  // Has to come first: the defaults below are queued only where they differ from the remembered
  // values.
  Invalidate(false);
  D3D8RenderStateSet(D3DRS_FOGENABLE, 0);
  if (HasTableFog()) {
    D3D8RenderStateSet(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    D3D8RenderStateSet(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  } else {
    D3D8RenderStateSet(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    D3D8RenderStateSet(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  }
  D3D8RenderStateSet(D3DRS_FOGCOLOR, 0);
  D3D8RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  D3D8RenderStateSet(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  D3D8RenderStateSet(D3DRS_ZWRITEENABLE, 1);
  D3D8RenderStateSet(D3DRS_ZENABLE, 1);

  // The mirror is replaced as a whole, then given the same Z settings that were just sent.
  // SendStencil needs its stencil fields at once; the remaining ones follow further down.
  g_mirror = D3D8EngineStateMirror();
  g_mirror.zTest = 1;
  g_mirror.zWrite = 1;
  g_mirror.stencilEnable = 0;
  g_mirror.stencilFail = g_mirror.stencilZFail = g_mirror.stencilPass = D3DSTENCILOP_KEEP;
  g_mirror.stencilFunction = D3DCMP_ALWAYS;
  g_mirror.stencilReference = 0;
  g_mirror.stencilMask = g_mirror.stencilWriteMask = 0xFFFFFFFFu;
  SendStencil();

  const uint32_t filter =
      (D3D8DeviceCaps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) != 0 ? 2u /* linear */ : 1u /* point */;
  for (uint32_t stage = 0; stage < static_cast<uint32_t>(kD3D8StageCount); ++stage) {
    g_stages[stage] = D3D8StageRecord();
    g_stages[stage].filterMode = filter;
    g_stages[stage].addressU = D3DTADDRESS_WRAP;
    g_stages[stage].addressV = D3DTADDRESS_WRAP;
    g_stages[stage].borderColour = 0xFF000000u;
    // Reads the record filled in just above, so the assignments have to precede it.
    SendStageDefaults(stage);
  }

  D3D8RenderStateSet(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  D3D8RenderStateSet(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  D3D8RenderStateSet(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  D3D8RenderStateSet(D3DRS_ALPHAREF, 0);
  D3D8RenderStateSet(D3DRS_ALPHABLENDENABLE, 0);
  D3D8RenderStateSet(D3DRS_ALPHATESTENABLE, 0);
  D3D8RenderStateSet(D3DRS_CULLMODE, D3DCULL_CW);
  // No texture is bound yet, so stage 0 passes the vertex colour through.
  D3D8TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  D3D8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  SendRemainingDefaults();

  // These have to agree with the states set above: fog type 1 is LINEAR and shade mode 2 is
  // GOURAUD in the maps. A mismatch would surface at the next reset, which replays the mirror.
  g_mirror.fogEnable = 0;
  g_mirror.fogType = 1;  // linear
  g_mirror.fogDensity = 1.0f;
  g_mirror.fogColour = 0;
  g_mirror.shadeMode = 2;
  g_mirror.cullMode = D3DCULL_CW;
  g_mirror.srcBlend = D3DBLEND_SRCALPHA;
  g_mirror.destBlend = D3DBLEND_INVSRCALPHA;
  g_mirror.alphaTestFunction = D3DCMP_GREATER;
  g_mirror.alphaTestFlag = 1;
  g_mirror.vertexAlpha = 0;
  g_mirror.textureAlpha = 0;
  D3D8RenderStatesFlush();
}

// Replays the engine's settings onto a device that has lost its own. Rasters are not bound again:
// the stage defaults unbind them and clear their records, so callers must set their textures anew.
void D3D8RenderStatesReset() {
  // Keeps the fog range and alpha reference, which the mirror does not hold.
  Invalidate(true);
  D3D8RenderStateSet(D3DRS_FOGDENSITY, FloatBits(g_mirror.fogDensity));
  D3D8RenderStateSet(D3DRS_FOGENABLE, g_mirror.fogEnable);
  SendFogMode(g_mirror.fogType);
  D3D8RenderStateSet(D3DRS_FOGCOLOR, g_mirror.fogColour);
  D3D8RenderStateSet(D3DRS_SHADEMODE, kShadeMap[g_mirror.shadeMode]);
  D3D8RenderStateSet(D3DRS_ZWRITEENABLE, g_mirror.zWrite);
  if (g_mirror.zTest != 0) {
    D3D8RenderStateSet(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    D3D8RenderStateSet(D3DRS_ZENABLE, 1);
  } else {
    D3D8RenderStateSet(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    // With the test off, Z stays enabled only if writing is on: zTest 0 and zWrite 1 give ALWAYS
    // with ZENABLE 1.
    D3D8RenderStateSet(D3DRS_ZENABLE, g_mirror.zWrite);
  }
  SendStencil();
  for (uint32_t stage = 0; stage < static_cast<uint32_t>(kD3D8StageCount); ++stage) SendStageDefaults(stage);
  D3D8RenderStateSet(D3DRS_SRCBLEND, g_mirror.srcBlend);
  D3D8RenderStateSet(D3DRS_DESTBLEND, g_mirror.destBlend);
  D3D8RenderStateSet(D3DRS_ALPHAFUNC, g_mirror.alphaTestFunction);
  // No texture is bound after the stage defaults, so blending depends on vertex alpha alone.
  if (g_mirror.vertexAlpha != 0) {
    D3D8RenderStateSet(D3DRS_ALPHABLENDENABLE, 1);
    D3D8RenderStateSet(D3DRS_ALPHATESTENABLE, g_mirror.alphaTestFlag);
  } else {
    D3D8RenderStateSet(D3DRS_ALPHABLENDENABLE, 0);
    D3D8RenderStateSet(D3DRS_ALPHATESTENABLE, 0);
  }
  g_mirror.textureAlpha = 0;
  D3D8RenderStateSet(D3DRS_CULLMODE, g_mirror.cullMode);
  D3D8TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  D3D8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, g_mirror.vertexAlpha != 0 ? D3DTOP_SELECTARG2 : D3DTOP_DISABLE);
  D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  SendRemainingDefaults();
  D3D8RenderStatesFlush();
}

// The value is an integer packed into the pointer, except for the texture raster, which is a real
// pointer, and the fog density, which is read through one. An unknown state or a value outside the
// checked range returns 0 and changes nothing.
int32_t D3D8RenderStateSetByEngineState(int32_t state, void* value) {
  const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  switch (state) {
    case kEngineStateTextureRaster:
      return D3D8SetStageRaster(static_cast<Raster*>(value), 0);
    case kEngineStateTextureAddress:
      if (v > 4) return 0;
      // Goes through the two single-axis states, so the cache and the stage record are updated in
      // one place.
      D3D8RenderStateSetByEngineState(kEngineStateTextureAddressU, value);
      return D3D8RenderStateSetByEngineState(kEngineStateTextureAddressV, value);
    case kEngineStateTextureAddressU:
      if (v > 4) return 0;
      D3D8TextureStageStateSet(0, D3DTSS_ADDRESSU, v);
      g_stages[0].addressU = v;
      return 1;
    case kEngineStateTextureAddressV:
      if (v > 4) return 0;
      D3D8TextureStageStateSet(0, D3DTSS_ADDRESSV, v);
      g_stages[0].addressV = v;
      return 1;
    case kEngineStateTexturePerspective:
      // Sets nothing; the result merely says whether perspective was asked for, so switching it
      // off reports 0.
      return v != 0 ? 1 : 0;
    case kEngineStateZTestEnable:
      SetZTest(v);
      return 1;
    case kEngineStateShadeMode:
      if (v > 2) return 0;
      D3D8RenderStateSet(D3DRS_SHADEMODE, kShadeMap[v]);
      g_mirror.shadeMode = v;
      return 1;
    case kEngineStateZWriteEnable:
      SetZWrite(v);
      return 1;
    case kEngineStateTextureFilter:
      if (v > 6) return 0;
      SetTextureFilter(v);
      return 1;
    case kEngineStateSrcBlend:
      if (v > 11) return 0;
      D3D8RenderStateSet(D3DRS_SRCBLEND, v);
      g_mirror.srcBlend = v;
      return 1;
    case kEngineStateDestBlend:
      if (v > 11) return 0;
      D3D8RenderStateSet(D3DRS_DESTBLEND, v);
      g_mirror.destBlend = v;
      return 1;
    case kEngineStateVertexAlphaEnable:
      return SetVertexAlpha(v);
    case kEngineStateBorderColour:
      D3D8TextureStageStateSet(0, D3DTSS_BORDERCOLOR, v);
      g_stages[0].borderColour = v;
      return 1;
    case kEngineStateFogEnable:
      if (v != 0) {
        // On a device with neither kind of fog the request still returns 1, but the mirror stays
        // at 0 and a later query reports fog as off.
        if (g_mirror.fogEnable == 0 &&
            (D3D8DeviceCaps.RasterCaps & (D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE)) != 0) {
          D3D8RenderStateSet(D3DRS_FOGENABLE, 1);
          g_mirror.fogEnable = 1;
        }
      } else {
        D3D8RenderStateSet(D3DRS_FOGENABLE, 0);
        g_mirror.fogEnable = 0;
      }
      return 1;
    case kEngineStateFogColour:
      D3D8RenderStateSet(D3DRS_FOGCOLOR, v);
      g_mirror.fogColour = v;
      return 1;
    case kEngineStateFogType:
      if (v > 3) return 0;
      if (v != g_mirror.fogType) SendFogMode(v);
      g_mirror.fogType = v;
      // Sent even if the type was linear already, so setting linear again picks up the planes of
      // the current camera.
      if (v == 1) SendFogRange();
      return 1;
    case kEngineStateFogDensity: {
      if (value == nullptr) return 0;
      const float density = *static_cast<const float*>(value);
      D3D8RenderStateSet(D3DRS_FOGDENSITY, FloatBits(density));
      g_mirror.fogDensity = density;
      return 1;
    }
    case kEngineStateCullMode:
      if (v > 3) return 0;
      D3D8RenderStateSet(D3DRS_CULLMODE, v);
      g_mirror.cullMode = v;
      return 1;
    case kEngineStateStencilEnable:
      D3D8RenderStateSet(D3DRS_STENCILENABLE, v);
      g_mirror.stencilEnable = v;
      return 1;
    case kEngineStateStencilFail:
    case kEngineStateStencilZFail:
    case kEngineStateStencilPass: {
      if (v > 8) return 0;
      static const D3DRENDERSTATETYPE kStates[3] = {D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS};
      uint32_t* mirror[3] = {&g_mirror.stencilFail, &g_mirror.stencilZFail, &g_mirror.stencilPass};
      // Relies on the three engine states having consecutive numbers in the order fail, Z fail,
      // pass, which is also the order of both arrays.
      const int32_t i = state - kEngineStateStencilFail;
      D3D8RenderStateSet(kStates[i], v);
      *mirror[i] = v;
      return 1;
    }
    case kEngineStateStencilFunction:
      if (v > 8) return 0;
      D3D8RenderStateSet(D3DRS_STENCILFUNC, v);
      g_mirror.stencilFunction = v;
      return 1;
    case kEngineStateStencilReference:
      D3D8RenderStateSet(D3DRS_STENCILREF, v);
      g_mirror.stencilReference = v;
      return 1;
    case kEngineStateStencilMask:
      D3D8RenderStateSet(D3DRS_STENCILMASK, v);
      g_mirror.stencilMask = v;
      return 1;
    case kEngineStateStencilWriteMask:
      D3D8RenderStateSet(D3DRS_STENCILWRITEMASK, v);
      g_mirror.stencilWriteMask = v;
      return 1;
    case kEngineStateAlphaTestFunction:
      if (v > 8) return 0;
      if (v != g_mirror.alphaTestFunction) {
        // ALWAYS lets each pixel through, so the test is switched off for it. The test is touched
        // only while blending is wanted; otherwise the flag waits until blending is next switched
        // on.
        g_mirror.alphaTestFlag = v != D3DCMP_ALWAYS ? 1 : 0;
        if (AlphaBlendWanted()) D3D8RenderStateSet(D3DRS_ALPHATESTENABLE, g_mirror.alphaTestFlag);
        D3D8RenderStateSet(D3DRS_ALPHAFUNC, v);
      }
      g_mirror.alphaTestFunction = v;
      return 1;
    case kEngineStateAlphaTestReference:
      // Kept only in the cache, which is where the getter and the invalidation look for it.
      D3D8RenderStateSet(D3DRS_ALPHAREF, v);
      return 1;
    default:
      return 0;
  }
}

// The type behind out depends on the state: a Raster pointer for the texture raster, a float for
// the fog density, and a uint32_t otherwise. The first two return early so that the shared write
// at the end does not apply to them.
int32_t D3D8RenderStateGetByEngineState(int32_t state, void* out) {
  if (out == nullptr) return 0;
  uint32_t value;
  switch (state) {
    case kEngineStateTextureRaster:
      *static_cast<Raster**>(out) = g_stages[0].raster;
      return 1;
    case kEngineStateTextureAddress:
      // Reports 0 when the two axes differ, since no single mode describes them.
      value = g_stages[0].addressU == g_stages[0].addressV ? g_stages[0].addressU : 0;
      break;
    case kEngineStateTextureAddressU:
      value = g_stages[0].addressU;
      break;
    case kEngineStateTextureAddressV:
      value = g_stages[0].addressV;
      break;
    case kEngineStateZTestEnable:
      value = g_mirror.zTest;
      break;
    case kEngineStateShadeMode:
      value = g_mirror.shadeMode;
      break;
    case kEngineStateZWriteEnable:
      value = g_mirror.zWrite;
      break;
    case kEngineStateTextureFilter:
      value = g_stages[0].filterMode;
      break;
    case kEngineStateSrcBlend:
      value = g_mirror.srcBlend;
      break;
    case kEngineStateDestBlend:
      value = g_mirror.destBlend;
      break;
    case kEngineStateVertexAlphaEnable:
      value = g_mirror.vertexAlpha;
      break;
    case kEngineStateBorderColour:
      value = g_stages[0].borderColour;
      break;
    case kEngineStateFogEnable:
      value = g_mirror.fogEnable;
      break;
    case kEngineStateFogColour:
      value = g_mirror.fogColour;
      break;
    case kEngineStateFogType:
      value = g_mirror.fogType;
      break;
    case kEngineStateFogDensity:
      *static_cast<float*>(out) = g_mirror.fogDensity;
      return 1;
    case kEngineStateCullMode:
      value = g_mirror.cullMode;
      break;
    case kEngineStateStencilEnable:
      value = g_mirror.stencilEnable;
      break;
    case kEngineStateStencilFail:
      value = g_mirror.stencilFail;
      break;
    case kEngineStateStencilZFail:
      value = g_mirror.stencilZFail;
      break;
    case kEngineStateStencilPass:
      value = g_mirror.stencilPass;
      break;
    case kEngineStateStencilFunction:
      value = g_mirror.stencilFunction;
      break;
    case kEngineStateStencilReference:
      value = g_mirror.stencilReference;
      break;
    case kEngineStateStencilMask:
      value = g_mirror.stencilMask;
      break;
    case kEngineStateStencilWriteMask:
      value = g_mirror.stencilWriteMask;
      break;
    case kEngineStateAlphaTestFunction:
      value = g_mirror.alphaTestFunction;
      break;
    case kEngineStateAlphaTestReference:
      value = g_cache.render[D3DRS_ALPHAREF].wanted;
      break;
    default:
      return 0;
  }
  *static_cast<uint32_t*>(out) = value;
  return 1;
}

const D3D8EngineStateMirror& D3D8EngineStates() { return g_mirror; }

// An out-of-range stage wraps round to an existing record instead of being refused.
const D3D8StageRecord& D3D8StageRecordGet(uint32_t stage) { return g_stages[stage % kD3D8StageCount]; }

int32_t D3D8SetStageRaster(Raster* raster, uint32_t stage) {
  if (stage >= static_cast<uint32_t>(kD3D8StageCount)) return 0;
  const D3D8RasterExtension* ext = D3D8RasterExt(raster);
  // Runs before the check for an unchanged raster, so blending is brought up to date even when the
  // same raster is set again. It also supplies the textureAlpha read further down.
  if (stage == 0) TextureAlphaFollow(raster);
  if (raster == g_stages[stage].raster) return 1;
  const bool vertexAlpha = g_mirror.vertexAlpha != 0;
  // Without a texture, stage 0 shows the vertex colour alone and a higher stage is disabled, which
  // ends the chain there.
  if (ext == nullptr || ext->texture == nullptr) {
    if (D3D8Device != nullptr) D3D8Device->SetTexture(stage, nullptr);
    if (stage == 0) {
      D3D8TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      D3D8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, vertexAlpha ? D3DTOP_SELECTARG2 : D3DTOP_DISABLE);
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    } else {
      D3D8TextureStageStateSet(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
      D3D8TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // A raster without a texture is recorded too, so a query returns what was set and not null.
    g_stages[stage].raster = raster;
    return 1;
  }
  if (D3D8Device != nullptr) {
    D3D8Device->SetTexture(stage, ext->texture);
    // The current palette belongs to the device, not to a stage, so the paletted raster bound last
    // decides it.
    if (ext->palette != nullptr) D3D8Device->SetCurrentTexturePalette(ext->palette->number);
  }
  const bool textureAlpha = g_mirror.textureAlpha != 0;
  if (stage == 0) {
    D3D8TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    D3D8TextureStageStateSet(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    D3D8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // The same four alpha cases as in SetVertexAlpha, so the order in which raster and vertex
    // alpha are set does not change the chosen operation.
    if (textureAlpha) {
      if (vertexAlpha) {
        D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      } else {
        D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      }
    } else if (vertexAlpha) {
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    } else {
      D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
  } else {
    D3D8TextureStageStateSet(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    D3D8TextureStageStateSet(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Higher stages multiply their texture with the result of the stage before, not with the
    // vertex colour again.
    D3D8TextureStageStateSet(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // textureAlpha describes the raster on stage 0, so that stage should be bound first. If it has
    // no alpha, this stage ignores its own; otherwise it multiplies its alpha in or passes the
    // earlier alpha on.
    if (!textureAlpha) {
      if (vertexAlpha) {
        D3D8TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        D3D8TextureStageStateSet(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
      } else {
        D3D8TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      }
    } else if (ext->alpha != 0) {
      D3D8TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      D3D8TextureStageStateSet(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      D3D8TextureStageStateSet(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    } else {
      D3D8TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
      D3D8TextureStageStateSet(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    }
  }
  g_stages[stage].raster = raster;
  return 1;
}

Raster* D3D8GetStageRaster(uint32_t stage) {
  return stage < static_cast<uint32_t>(kD3D8StageCount) ? g_stages[stage].raster : nullptr;
}

// Leaves the stage's operations and the texture alpha flag as they were; only the texture and its
// record are cleared.
void D3D8StageUnbind(uint32_t stage) {
  if (stage < static_cast<uint32_t>(kD3D8StageCount)) UnbindOnDevice(stage);
}

// The stage records hold plain pointers. Without this, a new raster at the address of a destroyed
// one would pass for already bound in D3D8SetStageRaster. The raster must still exist here, since
// its extension is read.
void D3D8StagesForgetRaster(const Raster* raster) {
  if (raster == nullptr) return;
  for (uint32_t stage = 0; stage < static_cast<uint32_t>(kD3D8StageCount); ++stage) {
    if (g_stages[stage].raster != raster) continue;
    UnbindOnDevice(stage);
    if (stage == 0) {
      const D3D8RasterExtension* ext = D3D8RasterExt(raster);
      if (ext != nullptr && ext->palette != nullptr && D3D8Device != nullptr) D3D8Device->SetCurrentTexturePalette(0);
    }
  }
}

// Unpacks filter, U and V addressing from one word: 0x2106 means filter 6, U mode 1 and V mode 2.
// Each part is applied only if it differs from the record and is in range, so one bad part does
// not hold up the others.
void D3D8StageSetFilterAddressing(uint32_t stage, uint32_t word) {
  if (stage >= static_cast<uint32_t>(kD3D8StageCount)) return;
  D3D8StageRecord& record = g_stages[stage];
  const uint32_t filter = word & 0xFF;
  const uint32_t u = (word >> 8) & 0xF;
  const uint32_t v = (word >> 12) & 0xF;
  if (u != record.addressU && u <= 4) {
    D3D8TextureStageStateSet(stage, D3DTSS_ADDRESSU, u);
    record.addressU = u;
  }
  if (v != record.addressV && v <= 4) {
    D3D8TextureStageStateSet(stage, D3DTSS_ADDRESSV, v);
    record.addressV = v;
  }
  if (filter != record.filterMode && filter <= 6) {
    SendStageFilter(stage, filter);
    record.filterMode = filter;
  }
}

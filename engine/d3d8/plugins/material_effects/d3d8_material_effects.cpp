// The material effects on Direct3D 8: capabilities, pipelines, the render
// callback and each effect's passes, the bump vertices.
//
// Every pass puts back what it changed: render and stage states through
// a list of saved values restored in reverse, the blend functions and
// vertex alpha through the engine's own states, a texture put on a stage
// of its own taken off again.
#include "engine/d3d8/plugins/material_effects/d3d8_material_effects.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_atomic_pipeline.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_image_conversion.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_sector_pipeline.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "engine/world/world.h"

namespace {

// Draws meshes with environment maps, dual textures, bump maps and texture-coordinate transforms,
// in one pass where the card allows it and in several where it does not. The pipelines call the
// render callback, which sets the lighting states, walks the mesh records and passes each drawable
// mesh to the effect its material asks for, or to a plain draw. An effect binds textures, sets up
// the mesh, changes states, draws and restores. The open must come first, since it fills the
// capability flags, pipelines and shader handles that steer these choices.
enum : uint32_t { kBumpVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2 };

// Set by the open and then changed by the draws: the first mesh to need an unproven set-up has the
// device validate it, and the answer holds until the next open.
D3D8MaterialEffectsCaps g_caps;
Pipeline* g_atomicPipeline = nullptr;
Pipeline* g_sectorPipeline = nullptr;

// ---- The pixel shaders ----
//
// Version 1.0 token streams. t0, t1, t2 are the textures of stages 0 to 2,
// v0 the vertex colour, c0 the coefficient.

constexpr DWORD Param(DWORD type, DWORD number) { return 0x80000000u | (type << D3DSP_REGTYPE_SHIFT) | number; }
// Leaving alpha out of the mask lets a co-issued instruction write alpha in the same slot.
constexpr DWORD kRgb = D3DSP_WRITEMASK_0 | D3DSP_WRITEMASK_1 | D3DSP_WRITEMASK_2;
// Destinations.
constexpr DWORD R0 = Param(D3DSPR_TEMP, 0) | D3DSP_WRITEMASK_ALL, R0Rgb = Param(D3DSPR_TEMP, 0) | kRgb,
                R0A = Param(D3DSPR_TEMP, 0) | D3DSP_WRITEMASK_3;
constexpr DWORD R1 = Param(D3DSPR_TEMP, 1) | D3DSP_WRITEMASK_ALL, R1Rgb = Param(D3DSPR_TEMP, 1) | kRgb,
                R1A = Param(D3DSPR_TEMP, 1) | D3DSP_WRITEMASK_3;
constexpr DWORD T0 = Param(D3DSPR_TEXTURE, 0) | D3DSP_WRITEMASK_ALL, T1 = Param(D3DSPR_TEXTURE, 1) | D3DSP_WRITEMASK_ALL,
                T2 = Param(D3DSPR_TEXTURE, 2) | D3DSP_WRITEMASK_ALL;
// Sources: as they stand, alpha replicated, one minus alpha.
constexpr DWORD Src(DWORD type, DWORD number) { return Param(type, number) | D3DSP_NOSWIZZLE; }
constexpr DWORD Alpha(DWORD type, DWORD number) { return Param(type, number) | D3DSP_REPLICATEALPHA; }
constexpr DWORD r0 = Src(D3DSPR_TEMP, 0), r0a = Alpha(D3DSPR_TEMP, 0), r1 = Src(D3DSPR_TEMP, 1);
constexpr DWORD t0 = Src(D3DSPR_TEXTURE, 0), t0a = Alpha(D3DSPR_TEXTURE, 0),
                t0aComplement = Alpha(D3DSPR_TEXTURE, 0) | D3DSPSM_COMP;
constexpr DWORD t1 = Src(D3DSPR_TEXTURE, 1), t1a = Alpha(D3DSPR_TEXTURE, 1);
constexpr DWORD t2 = Src(D3DSPR_TEXTURE, 2), t2a = Alpha(D3DSPR_TEXTURE, 2);
constexpr DWORD v0 = Src(D3DSPR_INPUT, 0), c0 = Src(D3DSPR_CONST, 0);
// A co-issued move shares the slot of the instruction before it, so the two must write different
// channels. Pixel shader 1.0 has eight arithmetic slots; the longest programs below hold nine
// arithmetic instructions and fit in seven slots because two are co-issued.
constexpr DWORD kCoMov = D3DSIO_MOV | D3DSI_COISSUE;

// r0 = t0 x (1 - t0.a) x v0 + t1 x t1.a x v0
const DWORD BumpShader[] = {D3DPS_VERSION(1, 0),
                            D3DSIO_TEX, T0,
                            D3DSIO_TEX, T1,
                            D3DSIO_MUL, R0, t0, t0aComplement,
                            D3DSIO_MUL, R0, r0, v0,
                            D3DSIO_MUL, R1, t1, t1a,
                            D3DSIO_MAD, R0, r1, v0, r0,
                            D3DPS_END_TOKEN};
// r0 = t0 x v0; r0.rgb = t1 x t1.a x c0 + r0
const DWORD EnvOverBaseShader[] = {D3DPS_VERSION(1, 0),
                                   D3DSIO_TEX, T0,
                                   D3DSIO_TEX, T1,
                                   D3DSIO_MUL, R0, t0, v0,
                                   D3DSIO_MUL, R1, t1, t1a,
                                   D3DSIO_MAD, R0Rgb, r1, c0, r0,
                                   D3DPS_END_TOKEN};
// r0.rgb = t0 x t0.a x c0 + v0; r0.a = v0.a
const DWORD EnvAloneShader[] = {D3DPS_VERSION(1, 0),
                                D3DSIO_TEX, T0,
                                D3DSIO_MUL, R1, t0, t0a,
                                D3DSIO_MAD, R0Rgb, r1, c0, v0,
                                kCoMov, R0A, v0,
                                D3DPS_END_TOKEN};
// The bump, then r0 = t2 x t2.a x c0 + r0
const DWORD BumpEnvShader[] = {D3DPS_VERSION(1, 0),
                               D3DSIO_TEX, T0,
                               D3DSIO_TEX, T1,
                               D3DSIO_TEX, T2,
                               D3DSIO_MUL, R0, t0, t0aComplement,
                               D3DSIO_MUL, R0, r0, v0,
                               D3DSIO_MUL, R1, t1, t1a,
                               D3DSIO_MAD, R0, r1, v0, r0,
                               D3DSIO_MUL, R1, t2, t2a,
                               D3DSIO_MAD, R0, r1, c0, r0,
                               D3DPS_END_TOKEN};
// The bump keeping the heights as alpha, the environment weighted by it:
// r0.rgb = t0 x (1 - t0.a), r0.a = t0.a, r0 = r0 x v0; r1.rgb = t1 x t1.a,
// r1.a = t1.a; r0 = r1 x v0 + r0; r1 = t2 x t2.a x r0.a; r0 = r1 x c0 + r0
const DWORD BumpEnvFbAlphaShader[] = {D3DPS_VERSION(1, 0),
                                      D3DSIO_TEX, T0,
                                      D3DSIO_TEX, T1,
                                      D3DSIO_TEX, T2,
                                      D3DSIO_MUL, R0Rgb, t0, t0aComplement,
                                      kCoMov, R0A, t0,
                                      D3DSIO_MUL, R0, r0, v0,
                                      D3DSIO_MUL, R1Rgb, t1, t1a,
                                      kCoMov, R1A, t1,
                                      D3DSIO_MAD, R0, r1, v0, r0,
                                      D3DSIO_MUL, R1, t2, t2a,
                                      D3DSIO_MUL, R1, r1, r0a,
                                      D3DSIO_MAD, R0, r1, c0, r0,
                                      D3DPS_END_TOKEN};
// As the previous, but r1 = t2 x r0.a: an environment without alpha.
const DWORD BumpEnvSurfaceAlphaShader[] = {D3DPS_VERSION(1, 0),
                                           D3DSIO_TEX, T0,
                                           D3DSIO_TEX, T1,
                                           D3DSIO_TEX, T2,
                                           D3DSIO_MUL, R0Rgb, t0, t0aComplement,
                                           kCoMov, R0A, t0,
                                           D3DSIO_MUL, R0, r0, v0,
                                           D3DSIO_MUL, R1Rgb, t1, t1a,
                                           kCoMov, R1A, t1,
                                           D3DSIO_MAD, R0, r1, v0, r0,
                                           D3DSIO_MUL, R1, t2, r0a,
                                           D3DSIO_MAD, R0, r1, c0, r0,
                                           D3DPS_END_TOKEN};

// The order must follow the shader index constants: the open creates handle i from entry i, and
// the draws look handles up by those constants.
const DWORD* const kShaderTokens[kMaterialEffectsShaderCount] = {
    BumpShader, EnvOverBaseShader, EnvAloneShader, BumpEnvShader, BumpEnvFbAlphaShader, BumpEnvSurfaceAlphaShader};
// The handles; 0 when the card has no pixel shaders (or a shader could not
// be made again after a lost device): the paths that need it are not taken.
DWORD g_shaders[kMaterialEffectsShaderCount] = {};

// The value fills all four components of c0, so a shader scales colour and alpha alike with one
// multiplication.
void SetCoefficient(float coefficient) {
  const float k[4] = {coefficient, coefficient, coefficient, coefficient};
  D3D8SetPixelShaderConstant(0, k, 1);
}

// ---- State kept and put back ----

// What a Direct3D device starts a stage with.
uint32_t DeviceDefault(uint32_t stage, D3DTEXTURESTAGESTATETYPE type) {
  // Stages after the first start disabled. Going back to that on stage 1 ends the texture chain at
  // stage 0 again for the next plain draw.
  switch (type) {
    case D3DTSS_COLOROP: return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP: return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1: return D3DTA_TEXTURE;
    case D3DTSS_TEXCOORDINDEX: return stage;
    case D3DTSS_TEXTURETRANSFORMFLAGS: return D3DTTFF_DISABLE;
    default: return D3DTA_CURRENT;  // the second and third arguments
  }
}

// Restore must be called by hand: there is no destructor doing it, and an object dropped without
// it leaves its changes on the device.
class SavedStates {
 public:
  void Render(D3DRENDERSTATETYPE state, uint32_t value) {
    // The old value has to be read before the new one is set, or the entry would record the new
    // one.
    Entry e{true, 0, static_cast<uint32_t>(state), 0};
    D3D8RenderStateGet(state, &e.value);
    entries_.push_back(e);
    D3D8RenderStateSet(state, value);
  }
  void Stage(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) {
    Entry e{false, stage, static_cast<uint32_t>(type), 0};
    D3D8TextureStageStateGet(stage, type, &e.value);
    // A state the cache never sent holds the device's own default; going
    // back means going back to that, not sending the cache's "unknown".
    if (e.value == 0xFFFFFFFFu) e.value = DeviceDefault(stage, type);
    entries_.push_back(e);
    D3D8TextureStageStateSet(stage, type, value);
  }
  // Colour or alpha operation with its two arguments.
  void Operation(uint32_t stage, bool alpha, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Stage(stage, alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP, op);
    Stage(stage, alpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1, arg1);
    Stage(stage, alpha ? D3DTSS_ALPHAARG2 : D3DTSS_COLORARG2, arg2);
  }
  void Restore() {
    // Backwards, because a state may be changed twice. The two-pass bump sets the alpha test to 0
    // and then to 1; from an original 1 the entries hold 1 and 0, and replaying them in reverse
    // ends on 1.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->render) {
        D3D8RenderStateSet(static_cast<D3DRENDERSTATETYPE>(it->state), it->value);
      } else {
        D3D8TextureStageStateSet(it->stage, static_cast<D3DTEXTURESTAGESTATETYPE>(it->state), it->value);
      }
    }
    // An emptied list makes a second Restore do nothing.
    entries_.clear();
  }

 private:
  struct Entry {
    bool render;
    uint32_t stage, state, value;
  };
  std::vector<Entry> entries_;
};

// Only for engine states whose value is a plain number carried in the pointer. The raster and fog
// density states take real pointers and must not go through here.
void EngineState(int32_t state, uint32_t value) {
  D3D8RenderStateSetByEngineState(state, reinterpret_cast<void*>(uintptr_t{value}));
}

// The engine's blend functions and vertex alpha, put back as they were.
struct SavedBlend {
  uint32_t source, destination, vertexAlpha;
  // Captured at construction, so the place of the declaration decides what comes back. The
  // additive pass creates it after the mesh is set up and returns to the mesh's own vertex alpha;
  // the bump map creates it before.
  SavedBlend() {
    const D3D8EngineStateMirror& m = D3D8EngineStates();
    source = m.srcBlend;
    destination = m.destBlend;
    vertexAlpha = m.vertexAlpha;
  }
  static void Set(uint32_t s, uint32_t d) {
    EngineState(kEngineStateSrcBlend, s);
    EngineState(kEngineStateDestBlend, d);
  }
  void Restore() const {
    EngineState(kEngineStateVertexAlphaEnable, vertexAlpha);
    Set(source, destination);
  }
};

// ---- Textures ----

const Raster* RasterOf(const Texture* t) { return t != nullptr ? t->raster : nullptr; }

// The alpha flag counts only when a Direct3D texture stands behind the raster.
bool HasAlpha(const Texture* t) {
  const D3D8RasterExtension* ext = D3D8RasterExt(RasterOf(t));
  return ext != nullptr && ext->texture != nullptr && ext->alpha != 0;
}

bool Palettised(const Texture* t) {
  const Raster* r = RasterOf(t);
  return r != nullptr && (r->format & (kRasterHasPal8 | kRasterHasPal4)) != 0;
}

// Direct3D 8 has one current palette for all stages, so two textures with different palettes
// cannot share a pass. The same raster used twice can.
bool TwoDifferentPalettised(const Texture* a, const Texture* b) {
  return Palettised(a) && Palettised(b) && RasterOf(a) != RasterOf(b);
}

bool IsCube(const Texture* t) {
  const D3D8RasterExtension* ext = D3D8RasterExt(RasterOf(t));
  return ext != nullptr && ext->cube != 0;
}

// The material's texture when the geometry is textured.
const Texture* BaseTexture(const Material* material, uint32_t flags) {
  // The effects take null to mean an untextured mesh and choose their stages by it, so geometry
  // without texture coordinates gives null even when its material has a texture.
  if ((flags & (kGeometryTextured | kGeometryTextured2)) == 0 || material == nullptr) return nullptr;
  return material->texture != nullptr && material->texture->raster != nullptr ? material->texture : nullptr;
}

// ---- Texture transforms ----

// A UV matrix as Direct3D applies it to (u, v, 1): its right and up
// vectors' x and y in rows 0 and 1, its position's in row 2.
bool SetUvTransform(SavedStates* saved, uint32_t stage, const Matrix* matrix) {
  // Null and identity change nothing and save nothing: the stage keeps its untransformed
  // coordinates.
  if (matrix == nullptr || (matrix->flags & kMatrixIdentity) != 0) return false;
  D3DMATRIX w;  // the workspace: [2][2] 1, the rest 0 but the six below
  w.m[2][2] = 1.0f;
  w.m[0][0] = matrix->right.x;
  w.m[0][1] = matrix->right.y;
  w.m[1][0] = matrix->up.x;
  w.m[1][1] = matrix->up.y;
  // Two coordinates reach the matrix as (u, v, 1, 0), so the movement belongs in row 2 and not in
  // row 3. With no rotation, a position of (0.25, 0) turns u 0.5 into 0.75.
  w.m[2][0] = matrix->pos.x;
  w.m[2][1] = matrix->pos.y;
  D3D8SetTransformCached(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &w);
  // The flag is what gets saved, not the matrix: once the flag is back at disabled, the matrix
  // left on the stage is not applied.
  saved->Stage(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  return true;
}

// Null without a current camera or without a frame on it; the callers then use an identity matrix
// or the origin.
const Matrix* CameraWorld() {
  const auto* camera = static_cast<const Camera*>(D3D8Globals.currentCamera);
  return camera != nullptr && camera->object.frame != nullptr ? FrameGetWorldMatrix(camera->object.frame) : nullptr;
}

D3DMATRIX Rotation(const Matrix& m, bool negateRight) {
  D3DMATRIX out;
  const Vector3* rows[3] = {&m.right, &m.up, &m.at};
  for (int r = 0; r < 3; ++r) {
    // Negating the first row mirrors the incoming x axis, since a row vector's x multiplies that
    // row.
    const float sign = r == 0 && negateRight ? -1.0f : 1.0f;
    out.m[r][0] = sign * rows[r]->x;
    out.m[r][1] = sign * rows[r]->y;
    out.m[r][2] = sign * rows[r]->z;
  }
  // The movement row stays zero, as these matrices turn directions and not points.
  out.m[3][3] = 1.0f;
  return out;
}

// With row vectors the product applies a first and then b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// The environment texture on a stage with its generated coordinates: a
// cube map looks up the camera-space reflection turned into the world; a
// sphere map the camera-space normal, scaled and moved into 0..1 (seen
// from the environment frame when there is one).
void SetEnvironmentCoordinates(SavedStates* saved, uint32_t stage, const Texture* env, const Frame* frame) {
  // Binds the texture here but does not save the old one: every caller must take it off the stage
  // itself after drawing.
  D3D8SetTextureRaster(env, stage);
  const Matrix* camera = CameraWorld();
  const Matrix identity = MatrixIdentityValue();
  const Matrix& cameraWorld = camera != nullptr ? *camera : identity;
  D3DMATRIX transform;
  if (IsCube(env)) {
    transform = Rotation(cameraWorld, true);
    // A cube map is looked up by a direction of three components, the sphere map below by two
    // coordinates.
    saved->Stage(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    saved->Stage(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  } else {
    D3DMATRIX sphere;
    // Maps a normal's -1..1 to 0..1, with v turned over because it grows downwards: (0, 1, 0)
    // lands at (0.5, 0). Generated coordinates carry a fourth component of 1, so here the offset
    // does sit in row 3.
    sphere.m[0][0] = 0.5f;
    sphere.m[1][1] = -0.5f;
    sphere.m[2][2] = 1.0f;
    sphere.m[3][0] = 0.5f;
    sphere.m[3][1] = 0.5f;
    transform = sphere;
    if (frame != nullptr) {
      Matrix inverse, view;
      // The frame's inverted world matrix is combined with the camera's, so turning the frame
      // turns the map over the object. The rotation comes first in the product and the scaling
      // into 0..1 last.
      MatrixInvert(&inverse, FrameGetWorldMatrix(const_cast<Frame*>(frame)));
      MatrixMultiply(&view, &inverse, &cameraWorld);
      transform = Multiply(Rotation(view, true), sphere);
    }
    saved->Stage(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    saved->Stage(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  }
  D3D8SetTransformCached(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &transform);
}

// ---- Meshes ----

struct MeshContext {
  const D3D8MeshRecord* record;
  const Material* material;
  uint32_t flags;  // the geometry's
  const uint8_t* colour;
};

// Vertex alpha, the diffuse source, no pixel shader, the mesh's shader,
// stream and indices.
void SetUpMesh(const MeshContext& m) {
  const D3D8MeshRecord& r = *m.record;
  // Either source of transparency turns blending on: a material alpha of 128 does so even when no
  // vertex has alpha.
  const uint32_t alpha = r.vertexAlpha != 0 || m.colour[3] < 255 ? 1u : 0u;
  if (D3D8EngineStates().vertexAlpha != alpha) EngineState(kEngineStateVertexAlphaEnable, alpha);
  // The vertices' alpha reaches the lit result only if the diffuse colour is taken from them;
  // otherwise the material supplies it.
  D3D8RenderStateSet(D3DRS_DIFFUSEMATERIALSOURCE, r.vertexAlpha != 0 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  // Clears any pixel shader, so a pass that uses one must select it after this call.
  D3D8SetPixelShaderCached(0);
  D3D8SetVertexShaderCached(r.vertexShader);
  D3D8SetStreamSourceCached(0, r.vertexBuffer, r.stride);
  // Direct3D 8 takes the base vertex together with the index buffer and adds it to each index.
  if (r.indexBuffer != nullptr) D3D8SetIndicesCached(r.indexBuffer, r.baseVertex);
}

// Relies on the stream and indices set before it. The base vertex is therefore not passed in the
// indexed case, but is the start vertex in the other.
void DrawMesh(const D3D8MeshRecord& r) {
  const auto primitive = static_cast<D3DPRIMITIVETYPE>(r.primitiveType);
  if (r.indexBuffer != nullptr) {
    D3D8DrawIndexedPrimitive(primitive, 0, r.vertexCount, 0, r.indexCount);
  } else {
    D3D8DrawPrimitive(primitive, r.baseVertex, r.vertexCount);
  }
}

// The material's texture on stage 0 (when textured) and, for a texture-
// coordinate transform, its first matrix on stage 0's coordinates.
void PlainDraw(const MeshContext& m, const Matrix* transform) {
  // Every path that ends without an effect comes here, and the two-pass paths use it as their
  // first pass.
  D3D8SetTextureRaster(BaseTexture(m.material, m.flags), 0);
  SetUpMesh(m);
  SavedStates saved;
  SetUvTransform(&saved, 0, transform);
  DrawMesh(*m.record);
  saved.Restore();
}

// ---- Environment maps ----

uint8_t CoefficientByte(float coefficient) {
  // Written as a negated test so that a NaN gives 0 too. A coefficient of 0.5 gives 127.5, rounded
  // to 128.
  if (!(coefficient > 0.0f)) return 0;
  if (coefficient >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(coefficient * 255.0f));
}

// The environment added over what is drawn: source alpha and one, the
// texture (weighted by c below 255) on stage 0, unlit, no z-writes, fog
// black.
void AdditiveEnvironmentPass(const MeshContext& m, const EnvironmentMapPass& pass, uint8_t c) {
  // Saved before vertex alpha is forced on below, so that the mesh's own setting returns
  // afterwards. The mesh must already be set up: only the texture and the states change here.
  const SavedBlend blend;
  SavedStates saved;
  SetEnvironmentCoordinates(&saved, 0, pass.texture, pass.frame);
  EngineState(kEngineStateVertexAlphaEnable, 1);
  SavedBlend::Set(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
  // The multiplication copies the byte into all four channels: 128 gives 0x80808080.
  saved.Render(D3DRS_TEXTUREFACTOR, 0x01010101u * c);
  // At full weight the factor would change nothing, so the texture is taken as it is. The select
  // operation ignores its second argument.
  if (c == 255) {
    saved.Operation(0, false, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    saved.Operation(0, true, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  } else {
    saved.Operation(0, false, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
    saved.Operation(0, true, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
  }
  saved.Render(D3DRS_LIGHTING, 0);
  // The pass before has already written this mesh's depth.
  saved.Render(D3DRS_ZWRITEENABLE, 0);
  uint32_t fog = 0;
  D3D8RenderStateGet(D3DRS_FOGENABLE, &fog);
  // Fog fades a pixel towards the fog colour. In an added pass any colour but black would put the
  // fog on the screen a second time; black makes the reflection fade out instead.
  if (fog != 0) saved.Render(D3DRS_FOGCOLOR, 0);
  DrawMesh(*m.record);
  saved.Restore();
  blend.Restore();
  // Stage 0 as the plain draw leaves it: the material's texture, or none.
  D3D8SetStageRaster(nullptr, 0);
  D3D8SetTextureRaster(BaseTexture(m.material, m.flags), 0);
}

// The environment over the base (stage 1) or alone (stage 0) through a
// pixel shader, weighted by its own alpha and the coefficient.
void ShaderEnvironment(const MeshContext& m, const EnvironmentMapPass& pass, const Texture* base, DWORD shader) {
  D3D8SetTextureRaster(base, 0);
  SetUpMesh(m);
  SetCoefficient(pass.coefficient);
  SavedStates saved;
  // Must agree with the shader passed in: the one over a base reads the environment from t1, the
  // one without reads it from t0.
  const uint32_t stage = base != nullptr ? 1 : 0;
  SetEnvironmentCoordinates(&saved, stage, pass.texture, pass.frame);
  // After SetUpMesh, which clears the shader, and cleared again once drawn so that the next
  // fixed-function draw is not affected.
  D3D8SetPixelShaderCached(shader);
  DrawMesh(*m.record);
  D3D8SetPixelShaderCached(0);
  saved.Restore();
  D3D8SetStageRaster(nullptr, stage);
}

// Chooses the cheapest way to add the reflection: a pixel shader, a texture-stage addition, or a
// plain draw followed by an additive pass. Pass index 1 means that a bump pass has already drawn
// the mesh, so only the addition remains.
void EnvironmentMap(const MeshContext& m, const EnvironmentMapPass& pass, int passIndex) {
  const uint8_t c = CoefficientByte(pass.coefficient);
  const Texture* env = pass.texture != nullptr && pass.texture->raster != nullptr ? pass.texture : nullptr;
  if (passIndex == 1) {
    // After a bump pass the mesh is drawn: the environment only adds.
    if (c != 0 && env != nullptr) {
      SetUpMesh(m);
      AdditiveEnvironmentPass(m, pass, c);
    }
    return;
  }
  // A weight that rounds to 0 or a missing environment leaves just the material to draw.
  if (c == 0 || env == nullptr) {
    PlainDraw(m, nullptr);
    return;
  }
  const Texture* base = BaseTexture(m.material, m.flags);
  // Two palettes cannot share a pass. Without frame-buffer alpha a transparent mesh needs two
  // passes as well: in one, the reflection would be blended down along with the surface, while a
  // separate pass adds it at its own strength.
  bool separate = TwoDifferentPalettised(base, env) ||
                  (pass.frameBufferAlpha == 0 && (m.record->vertexAlpha != 0 || m.colour[3] < 255 || HasAlpha(base)));
  if (!separate) {
    if (HasAlpha(env)) {
      const DWORD shader = g_shaders[base != nullptr ? kEnvOverBaseShader : kEnvAloneShader];
      // Weighting the environment by its own alpha in a single pass needs a shader; without one
      // the two passes do it through the source-alpha blend.
      if (shader != 0) return ShaderEnvironment(m, pass, base, shader);
      separate = true;
    } else if (!g_caps.multiplyAdd) {
      // Without multiply-add no weight can be applied in one pass, so only a full coefficient
      // qualifies, and over a base only if the plain addition was validated or is still to be
      // tried. A coefficient byte of 128 goes to two passes.
      separate = !(c == 255 && (base == nullptr || g_caps.envAddValidated || g_caps.envAddValidatePending));
    }
  }
  if (!separate) {
    D3D8SetTextureRaster(base, 0);
    SetUpMesh(m);
    SavedStates saved;
    // The environment takes stage 0 only when it is added straight to the diffuse colour;
    // otherwise it follows on stage 1 and adds to the result of stage 0.
    const uint32_t stage = c == 255 && base == nullptr ? 0 : 1;
    SetEnvironmentCoordinates(&saved, stage, env, pass.frame);
    if (stage == 0) {
      saved.Operation(0, false, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    } else if (c == 255) {
      saved.Operation(1, false, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
      if (g_caps.envAddValidatePending) {
        // Cleared before asking, so the device is asked once per open whatever it answers.
        g_caps.envAddValidatePending = false;
        // The device judges the states it holds, so the ones still waiting in the cache must be
        // sent first.
        D3D8RenderStatesFlush();
        DWORD passes = 0;
        g_caps.envAddValidated = SUCCEEDED(D3D8Device->ValidateDevice(&passes)) && passes == 1;
        // Refused: this mesh too goes in two passes.
        separate = !g_caps.envAddValidated;
      }
    } else {
      saved.Render(D3DRS_TEXTUREFACTOR, 0x01010101u * c);
      // Multiply-add gives argument 0 plus argument 1 times argument 2: the current colour plus
      // the environment times the factor.
      saved.Stage(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
      saved.Stage(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
      saved.Stage(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      saved.Stage(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    }
    // After a refusal nothing is drawn here; the states are put back and the code falls through to
    // the two passes below.
    if (!separate) DrawMesh(*m.record);
    saved.Restore();
    D3D8SetStageRaster(nullptr, stage);
    if (stage == 0) D3D8SetTextureRaster(base, 0);
    if (!separate) return;
  }
  PlainDraw(m, nullptr);
  AdditiveEnvironmentPass(m, pass, c);
}

// ---- Dual textures ----

enum DualPair { kPairNone, kPairAlphaBlend, kPairModulate, kPairModulate2x, kPairAdd, kPairDualAlpha };

// Recognises the blend pairs that texture stages can reproduce. Any other pair gives kPairNone and
// is left to the frame-buffer blend of two passes.
DualPair PairOf(uint32_t s, uint32_t d) {
  if (s == D3DBLEND_SRCALPHA && d == D3DBLEND_INVSRCALPHA) return kPairAlphaBlend;
  // Source times destination can be written from either side, with the other term zero; both
  // spellings give the same product.
  if ((s == D3DBLEND_DESTCOLOR && d == D3DBLEND_ZERO) || (s == D3DBLEND_ZERO && d == D3DBLEND_SRCCOLOR))
    return kPairModulate;
  // Both terms hold the same product here, source times destination, so their sum is twice that.
  if (s == D3DBLEND_DESTCOLOR && d == D3DBLEND_SRCCOLOR) return kPairModulate2x;
  if (s == D3DBLEND_ONE && d == D3DBLEND_ONE) return kPairAdd;
  if (s == D3DBLEND_ZERO && d == D3DBLEND_SRCALPHA) return kPairDualAlpha;
  return kPairNone;
}

// One pass over two or three stages; false (nothing drawn, nothing left
// changed) when the card turns the modulate-twice set-up down.
bool SinglePassDual(const MeshContext& m, DualPair pair, const Texture* dual, const Matrix* first,
                    const Matrix* second) {
  const Texture* base = BaseTexture(m.material, m.flags);
  const bool baseAlpha = HasAlpha(base), dualAlpha = HasAlpha(dual);
  const bool three = g_caps.stages == 3;
  const uint32_t ds = base != nullptr ? 1 : 0;  // the dual texture's stage
  D3D8SetTextureRaster(base, 0);
  SetUpMesh(m);
  SavedStates saved;
  SetUvTransform(&saved, 0, first);
  D3D8SetTextureRaster(dual, ds);
  // Geometry with a second coordinate set uses it for the dual texture; otherwise both textures
  // share the first.
  saved.Stage(ds, D3DTSS_TEXCOORDINDEX, (m.flags & kGeometryTextured2) != 0 ? 1 : 0);
  SetUvTransform(&saved, ds, second);
  const uint32_t replicate = D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE;
  if (base != nullptr) {
    switch (pair) {
      case kPairAlphaBlend:
        // Stage 0 passes the base on, stage 1 blends the dual texture over it by the dual's alpha,
        // and stage 2 applies the vertex colour to the result. The alpha round is skipped when the
        // base has no alpha.
        for (bool alpha : {false, true}) {
          if (alpha && !baseAlpha) break;
          saved.Operation(0, alpha, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
          saved.Operation(1, alpha, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
          saved.Operation(2, alpha, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
        }
        break;
      case kPairModulate:
      case kPairModulate2x:
      case kPairDualAlpha: {
        const uint32_t op = pair == kPairModulate2x ? D3DTOP_MODULATE2X : D3DTOP_MODULATE;
        // This pair multiplies by the texture's alpha, so the alpha is copied into the colour
        // channels before the colour operation sees it.
        const uint32_t arg = pair == kPairDualAlpha ? replicate : D3DTA_TEXTURE;
        saved.Operation(1, false, op, arg, D3DTA_CURRENT);
        const bool alphaFromBase = pair == kPairDualAlpha ? baseAlpha : baseAlpha && dualAlpha;
        if (three) {
          saved.Operation(0, false, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
          saved.Operation(2, false, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
          if (alphaFromBase) {
            saved.Operation(1, true, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
            saved.Operation(2, true, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
          }
        } else if (pair == kPairDualAlpha ? baseAlpha : dualAlpha) {
          // The current alpha at stage 1 is what stage 0 produced. Selecting it keeps the dual
          // texture's alpha out of the surface's transparency.
          saved.Operation(1, true, baseAlpha ? D3DTOP_SELECTARG2 : D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
        }
        break;
      }
      case kPairAdd:
        // Stage 0 starts out multiplying the base by the vertex colour. Adding the dual texture
        // times the same colour lights both textures equally.
        saved.Stage(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
        saved.Stage(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
        saved.Stage(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        saved.Stage(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        if (dualAlpha)
          saved.Operation(1, true, baseAlpha ? D3DTOP_SELECTARG2 : D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
        break;
      default:
        break;
    }
  } else {
    switch (pair) {
      case kPairAlphaBlend:
        // White stands in for the missing base: the result is the texture times its alpha plus
        // white times the rest, then multiplied by the vertex colour on stage 1.
        saved.Render(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
        saved.Operation(0, false, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR);
        saved.Operation(1, false, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
        break;
      case kPairModulate2x:
        saved.Operation(0, false, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        break;
      case kPairAdd:
        saved.Operation(1, false, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_CURRENT);
        break;
      case kPairDualAlpha:
        saved.Operation(0, false, D3DTOP_MODULATE, replicate, D3DTA_DIFFUSE);
        break;
      // The modulate pair lands here on purpose: without a base it is the texture times the vertex
      // colour, which is what stage 0 does from the start.
      default:
        break;
    }
    // With no base texture, the dual texture's alpha must not become the transparency of the
    // surface.
    saved.Stage(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  bool ok = true;
  // Asked once per open, on the first mesh that needs it and with its complete set-up in place.
  if (pair == kPairModulate2x && g_caps.modulate2xValidatePending) {
    g_caps.modulate2xValidatePending = false;
    D3D8RenderStatesFlush();
    DWORD passes = 0;
    if (FAILED(D3D8Device->ValidateDevice(&passes)) || passes != 1) {
      // From now on DualTexture rules out a single pass for this pair, and this mesh falls back to
      // two passes through the false result.
      g_caps.modulate2x = false;  // for good
      ok = false;
    }
  }
  if (ok) DrawMesh(*m.record);
  saved.Restore();
  D3D8SetStageRaster(nullptr, ds);
  // On stage 0 the dual texture replaced whatever a plain draw would leave there, so that is bound
  // again.
  if (ds == 0) D3D8SetTextureRaster(base, 0);
  return ok;
}

// The mesh as set up, then the dual texture blended over it by the
// pass's own pair.
void TwoPassDual(const MeshContext& m, const DualTexturePass& pass, const Matrix* first, const Matrix* second) {
  PlainDraw(m, first);
  // Taken after the plain draw, which may have switched vertex alpha for this mesh.
  const SavedBlend blend;
  SavedStates saved;
  D3D8SetTextureRaster(pass.texture, 0);
  SetUvTransform(&saved, 0, second);
  EngineState(kEngineStateVertexAlphaEnable, 1);
  const uint32_t s = pass.sourceBlend, d = pass.destinationBlend;
  const DualPair pair = PairOf(s, d);
  // The modulating pairs do not use source alpha. With the alpha test on, texels of low alpha
  // would be dropped and the base beneath them left unmultiplied.
  if (pair == kPairModulate || pair == kPairModulate2x) saved.Render(D3DRS_ALPHATESTENABLE, 0);
  SavedBlend::Set(s, d);
  saved.Render(D3DRS_ZWRITEENABLE, 0);
  uint32_t fog = 0;
  D3D8RenderStateGet(D3DRS_FOGENABLE, &fog);
  // Fogged pixels of the second pass should fade towards a colour that suits the blend: black adds
  // nothing where the destination is kept whole, and white leaves a plain product unchanged.
  if (fog != 0) {
    if (d == D3DBLEND_ONE) {
      saved.Render(D3DRS_FOGCOLOR, 0);
    } else if (s == D3DBLEND_DESTCOLOR || d == D3DBLEND_SRCCOLOR) {
      saved.Render(D3DRS_FOGCOLOR, 0xFFFFFFFFu);
    }
  }
  if ((m.flags & kGeometryTextured2) != 0) saved.Stage(0, D3DTSS_TEXCOORDINDEX, 1);
  DrawMesh(*m.record);
  saved.Restore();
  blend.Restore();
  D3D8SetStageRaster(nullptr, 0);
  D3D8SetTextureRaster(BaseTexture(m.material, m.flags), 0);
}

void DualTexture(const MeshContext& m, const DualTexturePass& pass, const Matrix* first, const Matrix* second) {
  // A texture without a raster counts as absent.
  const Texture* dual = pass.texture != nullptr && pass.texture->raster != nullptr ? pass.texture : nullptr;
  if (dual == nullptr) {
    PlainDraw(m, first);
    return;
  }
  const Texture* base = BaseTexture(m.material, m.flags);
  const DualPair pair = PairOf(pass.sourceBlend, pass.destinationBlend);
  // Over a base the alpha blend needs a third stage, because the vertex colour has to be applied
  // after blending. Without a base two stages are enough. The add pair over a base needs
  // multiply-add to light the dual texture.
  const bool single = g_caps.twoTextures && !TwoDifferentPalettised(base, dual) && pair != kPairNone &&
                      (pair != kPairAlphaBlend || base == nullptr || g_caps.stages >= 3) &&
                      (pair != kPairModulate2x || g_caps.modulate2x) &&
                      (pair != kPairAdd || base == nullptr || g_caps.multiplyAdd);
  // A false result means that nothing was drawn and the states are back, so the two passes can
  // start from scratch.
  if (single && SinglePassDual(m, pair, dual, first, second)) return;
  TwoPassDual(m, pass, first, second);
}

// ---- Bump maps ----

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The object-space point of the light: the light frame's (else the
// camera's) world position through the inverse of the world transform.
Vector3 LightPoint(const Frame* light) {
  // Without a light frame the camera serves as the light; without a camera either, the world
  // origin does.
  const Matrix* world = light != nullptr ? FrameGetWorldMatrix(const_cast<Frame*>(light)) : CameraWorld();
  const Vector3 p = world != nullptr ? world->pos : Vector3{0.0f, 0.0f, 0.0f};
  D3DMATRIX m;
  D3D8GetTransform(D3DTS_WORLD, &m);
  Matrix object = MatrixIdentityValue();
  object.right = Vector3{m.m[0][0], m.m[0][1], m.m[0][2]};
  object.up = Vector3{m.m[1][0], m.m[1][1], m.m[1][2]};
  object.at = Vector3{m.m[2][0], m.m[2][1], m.m[2][2]};
  object.pos = Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
  // The matrix began as an identity, so its flags have to be cleared once other values are in it;
  // otherwise it would still be marked as one.
  object.flags = 0;
  Matrix inverse;
  MatrixInvert(&inverse, &object);
  // Moving the light into object space once saves moving each vertex into the world. For an object
  // at (10, 0, 0) without rotation, a light at (12, 0, 0) becomes (2, 0, 0).
  return VectorAdd(VectorAdd(VectorScale(inverse.right, p.x), VectorScale(inverse.up, p.y)),
                   VectorAdd(VectorScale(inverse.at, p.z), inverse.pos));
}

// Both heights in one pass: the combined texture on stages 0 and 1 (its
// own and the shifted coordinates), and the environment on stage 2 when
// there is one to add.
template <class Draw>
void ShaderBump(const Texture* combined, const EnvironmentMapPass* environment, const Draw& draw) {
  // The shader adds both height terms itself, so the mesh is drawn opaque: blending and the alpha
  // test are switched off here.
  EngineState(kEngineStateVertexAlphaEnable, 0);
  D3D8SetTextureRaster(combined, 1);
  SavedStates saved;
  // Stage 1 shows the same texture at the shifted coordinates, which the bump vertices carry as
  // their second set.
  saved.Stage(1, D3DTSS_TEXCOORDINDEX, 1);
  saved.Render(D3DRS_ALPHABLENDENABLE, 0);
  saved.Render(D3DRS_ALPHATESTENABLE, 0);
  DWORD shader = g_shaders[kBumpShader];
  const Texture* env = environment != nullptr && environment->texture != nullptr &&
                               environment->texture->raster != nullptr
                           ? environment->texture
                           : nullptr;
  if (env != nullptr && CoefficientByte(environment->coefficient) != 0) {
    // Without frame-buffer alpha the heights need not be kept. With it they weight the reflection,
    // and the choice then depends on whether the environment has alpha of its own to apply.
    const int which = environment->frameBufferAlpha == 0 ? kBumpEnvShader
                      : HasAlpha(env)                   ? kBumpEnvFbAlphaShader
                                                        : kBumpEnvSurfaceAlphaShader;
    if (g_shaders[which] != 0) {
      shader = g_shaders[which];
      SetCoefficient(environment->coefficient);
      SetEnvironmentCoordinates(&saved, 2, env, environment->frame);
    } else {
      // From here on env also records whether stage 2 is in use. Cleared, it leaves the bump
      // shader selected and skips the clean-up of that stage.
      env = nullptr;
    }
  } else {
    env = nullptr;
  }
  D3D8SetPixelShaderCached(shader);
  draw();
  D3D8SetPixelShaderCached(0);
  saved.Restore();
  if (env != nullptr) D3D8SetStageRaster(nullptr, 2);
  D3D8SetStageRaster(nullptr, 1);
}

void BumpMap(const MeshContext& m, const BumpMapPass& pass, const EnvironmentMapPass* environment) {
  const D3D8MeshRecord& r = *m.record;
  const Texture* base = BaseTexture(m.material, m.flags);
  const Texture* combined = pass.combined != nullptr && pass.combined->raster != nullptr ? pass.combined : nullptr;
  // The height lives in a texture's alpha. Without a combined texture the base can supply it if it
  // has alpha; if not, there is no bump to show and the environment alone is added to a plain
  // draw.
  if (combined == nullptr) {
    if (!HasAlpha(base)) {
      PlainDraw(m, nullptr);
      if (environment != nullptr) EnvironmentMap(m, *environment, 1);
      return;
    }
    combined = base;
  }
  if (r.vertexCount == 0) return;
  // The mesh's own vertices and indices, read back.
  IDirect3DVertexBuffer8* ring = nullptr;
  uint32_t first = 0;
  uint8_t* out = nullptr;
  BYTE* source = nullptr;
  BYTE* indexBytes = nullptr;
  // A lock that fails means the mesh is not drawn at all. After a failed index lock the vertex
  // buffer has to be unlocked before leaving.
  if (r.vertexBuffer == nullptr ||
      r.vertexBuffer->Lock(r.baseVertex * r.stride, r.vertexCount * r.stride, &source, D3DLOCK_READONLY) != D3D_OK)
    return;
  if (r.indexBuffer != nullptr && r.indexBuffer->Lock(0, r.indexCount * 2, &indexBytes, D3DLOCK_READONLY) != D3D_OK) {
    r.vertexBuffer->Unlock();
    return;
  }
  // Copied from the base vertex onwards, so the mesh's indices address this copy from 0. The
  // copies also let both buffers be unlocked before the ring buffer is locked.
  std::vector<uint8_t> vertices(source, source + size_t(r.vertexCount) * r.stride);
  std::vector<uint16_t> indices(indexBytes != nullptr ? r.indexCount : 0);
  if (indexBytes != nullptr) std::memcpy(indices.data(), indexBytes, indices.size() * 2);
  r.vertexBuffer->Unlock();
  if (r.indexBuffer != nullptr) r.indexBuffer->Unlock();
  // The ring cannot give the room: the mesh is not drawn.
  if (D3D8DynamicVertexBufferLock(kBumpVertexSize, r.vertexCount, &ring, &first, &out) == 0) return;
  // The coefficient times the texel scale is the longest distance, in texture coordinates, that
  // either component of the second pair can move for a normal of unit length.
  MaterialEffectsFillBumpVertices(vertices.data(), r.vertexShader, r.stride, r.vertexCount,
                                  indices.empty() ? nullptr : indices.data(), static_cast<uint32_t>(indices.size()),
                                  r.primitiveType, LightPoint(pass.light), pass.coefficient * pass.texelScale, out);
  D3D8DynamicVertexBufferUnlock(ring);

  D3D8SetTextureRaster(combined, 0);
  // Saved before SetUpMesh, so the vertex alpha put back is the one in force before this mesh.
  const SavedBlend blend;
  SetUpMesh(m);
  // Replaces the format and stream that SetUpMesh has just bound, so it must come after that call.
  D3D8SetVertexShaderCached(kBumpVertexFormat);
  D3D8SetStreamSourceCached(0, ring, kBumpVertexSize);
  // The ring holds the vertices in their old order, so the mesh's own index buffer still fits;
  // only its base vertex moves to the place in the ring.
  if (r.indexBuffer != nullptr) D3D8SetIndicesCached(r.indexBuffer, first);
  auto draw = [&] {
    const auto primitive = static_cast<D3DPRIMITIVETYPE>(r.primitiveType);
    if (r.indexBuffer != nullptr) {
      D3D8DrawIndexedPrimitive(primitive, 0, r.vertexCount, 0, r.indexCount);
    } else {
      D3D8DrawPrimitive(primitive, first, r.vertexCount);
    }
  };
  if (g_shaders[kBumpShader] != 0) {
    ShaderBump(combined, environment, draw);
    blend.Restore();
    // Stage 0 needs rebinding only when a separate combined texture was shown on it.
    if (combined != base) {
      D3D8SetStageRaster(nullptr, 0);
      D3D8SetTextureRaster(base, 0);
    }
    return;
  }
  // Colour x (1 - height) at the coordinates, then colour x height at the
  // shifted ones added: the height's slope toward the light shows.
  EngineState(kEngineStateVertexAlphaEnable, 1);
  SavedStates saved;
  // Low heights mean low alpha, and those texels carry the most colour in this first pass, so the
  // alpha test must not drop them.
  saved.Render(D3DRS_ALPHATESTENABLE, 0);
  // With height 0.4 here and 0.7 at the shifted coordinates, the two passes give 0.6 + 0.7 = 1.3
  // times the colour. Equal heights give exactly 1, so a flat surface keeps its brightness.
  SavedBlend::Set(D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO);
  draw();
  // In the added pass a texel of zero alpha contributes nothing, so the test may drop it.
  saved.Render(D3DRS_ALPHATESTENABLE, 1);
  SavedBlend::Set(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
  saved.Render(D3DRS_ZWRITEENABLE, 0);
  // Selects the shifted coordinates for the second draw.
  saved.Stage(0, D3DTSS_TEXCOORDINDEX, 1);
  draw();
  saved.Restore();
  blend.Restore();
  if (combined != base) {
    D3D8SetStageRaster(nullptr, 0);
    D3D8SetTextureRaster(base, 0);
  }
  // Pass index 1, as the bump has already drawn the mesh. On the shader path ShaderBump received
  // the environment instead.
  if (environment != nullptr) EnvironmentMap(m, *environment, 1);
}

// ---- The render callback ----

const MaterialEffectsPass* PassOf(const MaterialEffectsRecord* record, int index, uint32_t kind) {
  // The kind is checked before a pass is read as a particular effect, so a record whose passes do
  // not match its type gives null.
  return record != nullptr && record->passes[index].kind == kind ? &record->passes[index] : nullptr;
}

// A case whose pass is missing or of another kind breaks out and ends in the plain draw, so the
// mesh does not vanish.
void DrawEffect(const MeshContext& m) {
  const MaterialEffectsRecord* record = MaterialEffectsGetRecord(m.material);
  const uint32_t type = record != nullptr ? record->effectType : kEffectNone;
  const MaterialEffectsPass* p0 = nullptr;
  const MaterialEffectsPass* p1 = nullptr;
  switch (type) {
    case kEffectBumpMap:
      if ((p0 = PassOf(record, 0, kPassBumpMap)) != nullptr) return BumpMap(m, p0->bump, nullptr);
      break;
    case kEffectEnvironmentMap:
      if ((p0 = PassOf(record, 0, kPassEnvironmentMap)) != nullptr) return EnvironmentMap(m, p0->environment, 0);
      break;
    case kEffectBumpEnvironmentMap:
      p1 = PassOf(record, 1, kPassEnvironmentMap);
      if ((p0 = PassOf(record, 0, kPassBumpMap)) != nullptr)
        return BumpMap(m, p0->bump, p1 != nullptr ? &p1->environment : nullptr);
      break;
    case kEffectDualTexture:
      if ((p0 = PassOf(record, 0, kPassDualTexture)) != nullptr) return DualTexture(m, p0->dual, nullptr, nullptr);
      break;
    case kEffectDualUvTransform:
      // The transforms are optional here: without pass 0 both matrices are null and the dual
      // texture is drawn with untransformed coordinates. Without pass 1 the plain draw below also
      // ignores the transforms.
      p0 = PassOf(record, 0, kPassUvTransform);
      if ((p1 = PassOf(record, 1, kPassDualTexture)) != nullptr)
        return DualTexture(m, p1->dual, p0 != nullptr ? p0->uv.first : nullptr, p0 != nullptr ? p0->uv.second : nullptr);
      break;
    case kEffectUvTransform:
      if ((p0 = PassOf(record, 0, kPassUvTransform)) != nullptr) return PlainDraw(m, p0->uv.first);
      break;
    default:
      break;
  }
  PlainDraw(m, nullptr);
}

// ---- Pipelines and the module ----

Pipeline* MakePipeline(PipelineNodeDefinition* node, bool sector) {
  Pipeline* pipeline = PipelineCreate();
  if (pipeline == nullptr) return nullptr;
  // The node's private data is required as well, because the render callback is installed in it.
  if (PipelineLock(pipeline) == nullptr || PipelineInsertNodes(pipeline, nullptr, node, nullptr) == nullptr ||
      PipelineUnlock(pipeline) == nullptr || pipeline->nodeCount < 1 || pipeline->nodes[0].privateData == nullptr) {
    PipelineDestroy(pipeline);
    return nullptr;
  }
  // Atomic and sector nodes keep their callbacks differently, so the sector's is set through its
  // own function and the atomic's directly in the private data.
  if (sector) {
    D3D8WorldSectorSetRenderCallback(&pipeline->nodes[0], MaterialEffectsRenderCallback);
  } else {
    static_cast<D3D8NodeCallbacks*>(pipeline->nodes[0].privateData)->render = MaterialEffectsRenderCallback;
  }
  pipeline->pluginId = kPluginIdMaterialEffects;
  return pipeline;
}

// The flags start afresh at every open: a new device may do otherwise.
int32_t Open() {
  const D3DCAPS8& caps = D3D8DeviceCaps;
  g_caps = D3D8MaterialEffectsCaps();
  g_caps.stages = caps.MaxTextureBlendStages;
  // With one blend stage no two-texture path can run, so the pending validations are cancelled and
  // the other flags keep their defaults.
  if (caps.MaxTextureBlendStages < 2) {
    g_caps.modulate2xValidatePending = g_caps.envAddValidatePending = false;
  } else {
    g_caps.twoTextures = caps.MaxSimultaneousTextures >= 2;
    g_caps.multiplyAdd = (caps.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD) != 0;
    g_caps.modulate2x = (caps.TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) != 0;
  }
  // A pipeline that cannot be made stays null: flagged objects then draw
  // through the default one.
  g_atomicPipeline = MakePipeline(D3D8AtomicAllInOneNodeGet(), false);
  g_sectorPipeline = MakePipeline(D3D8WorldSectorAllInOneNodeGet(), true);
  // The shaders, on the driver's list so that a lost device makes them
  // again; one that cannot be made leaves its paths to the passes.
  if ((caps.PixelShaderVersion >> 16) == 0xFFFF && (caps.PixelShaderVersion & 0xFFFF) >= 0x0100) {
    for (int i = 0; i < kMaterialEffectsShaderCount; ++i) D3D8PixelShaderCreate(kShaderTokens[i], &g_shaders[i]);
  }
  return 1;
}

void Close() {
  for (DWORD& shader : g_shaders) {
    if (shader != 0) D3D8PixelShaderDelete(shader);
    // Zeroed so that a reopened module without shaders takes the fixed-function paths and does not
    // use a deleted handle.
    shader = 0;
  }
  if (g_atomicPipeline != nullptr) PipelineDestroy(g_atomicPipeline);
  if (g_sectorPipeline != nullptr) PipelineDestroy(g_sectorPipeline);
  g_atomicPipeline = g_sectorPipeline = nullptr;
}

// Answers the effects layer through the seam; a raster without an extension counts as
// uncompressed.
int32_t RasterIsCompressed(const Raster* raster) {
  const D3D8RasterExtension* ext = D3D8RasterExt(raster);
  return ext != nullptr && ext->compressed != 0 ? 1 : 0;
}

}  // namespace

// Entry point for both pipelines. The flags are the geometry's; the object and its type serve only
// to set clipping. An empty header returns before any state is touched.
void MaterialEffectsRenderCallback(D3D8InstanceHeader* header, void* object, uint8_t type, uint32_t flags) {
  if (header == nullptr || header->meshCount == 0) return;
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  const bool prelit = (flags & kGeometryPrelit) != 0;
  D3D8RenderStateSet(D3DRS_COLORVERTEX, prelit ? 1u : 0u);
  // For prelit geometry the vertex colours enter as emission, so they add to the light the surface
  // receives instead of being scaled by it.
  D3D8RenderStateSet(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  D3D8SetClippingFor(object, type);
  uint32_t lighting = 0;
  D3D8RenderStateGet(D3DRS_LIGHTING, &lighting);
  const uint8_t white[4] = {255, 255, 255, 255};

  if (lighting == 0 && !prelit) {
    // Nothing lights it and it has no colours: opaque black.
    D3D8SetStageRaster(nullptr, 0);
    SavedStates saved;
    saved.Render(D3DRS_TEXTUREFACTOR, 0xFF000000u);
    // Stage 0 returns the constant factor whatever the vertices carry. SetUpMesh changes no stage
    // states, so one set-up before the loop serves all meshes.
    saved.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    saved.Stage(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    for (uint16_t i = 0; i < header->meshCount; ++i) {
      const D3D8MeshRecord& r = records[i];
      if (r.vertexBuffer == nullptr || r.vertexCount == 0) continue;
      const MeshContext m{&r, r.material, flags, r.material != nullptr ? &r.material->color.red : white};
      SetUpMesh(m);
      DrawMesh(r);
    }
    saved.Restore();
    return;
  }
  for (uint16_t i = 0; i < header->meshCount; ++i) {
    const D3D8MeshRecord& r = records[i];
    if (r.vertexBuffer == nullptr || r.vertexCount == 0) continue;
    const Material* material = r.material;
    const MeshContext m{&r, material, flags, material != nullptr ? &material->color.red : white};
    // The Direct3D material affects lit vertices only. A mesh without a material uses white and
    // the default surface values.
    if (lighting != 0) {
      D3D8SurfaceProperties surface;
      if (material != nullptr) {
        surface.ambient = material->surfaceProperties.ambient;
        surface.specular = material->surfaceProperties.specular;
        surface.diffuse = material->surfaceProperties.diffuse;
      }
      D3D8SetMaterialCached(m.colour, surface, (flags & kGeometryModulateMaterialColor) != 0);
    }
    DrawEffect(m);
  }
}

// Writes 44 bytes per vertex: position, normal at 24 minus 12, colour at 24, the original
// coordinates at 28 and the shifted ones at 36. The output needs room for every vertex, and light
// is in object space like the positions.
void MaterialEffectsFillBumpVertices(const uint8_t* source, uint32_t fvf, uint32_t stride, uint32_t count,
                                     const uint16_t* indices, uint32_t indexCount, uint32_t primitiveType,
                                     const Vector3& light, float shift, uint8_t* out) {
  // Finds the fields in the order a Direct3D vertex format lays them out. With normal and colour
  // they are at 12 and 24 and the coordinates at 28; without a normal the colour is at 12 and the
  // coordinates at 16. All ones marks an absent field.
  uint32_t at = 12;
  const uint32_t normalAt = (fvf & D3DFVF_NORMAL) != 0 ? at : ~0u;
  if (normalAt != ~0u) at += 12;
  const uint32_t colourAt = (fvf & D3DFVF_DIFFUSE) != 0 ? at : ~0u;
  if (colourAt != ~0u) at += 4;
  const uint32_t uvAt = (fvf & D3DFVF_TEXCOUNT_MASK) != 0 ? at : ~0u;
  auto read3 = [&](uint32_t v, uint32_t offset) {
    Vector3 p{0.0f, 0.0f, 0.0f};
    // Copied bytewise, so the source needs no alignment; an absent field reads as zeros.
    if (offset != ~0u) std::memcpy(&p, source + size_t(v) * stride + offset, 12);
    return p;
  };
  auto uv = [&](uint32_t v, float* o) {
    o[0] = o[1] = 0.0f;
    if (uvAt != ~0u) std::memcpy(o, source + size_t(v) * stride + uvAt, 8);
  };
  // Each vertex is written once, so a shared vertex takes its tangent from the first triangle that
  // reaches it.
  std::vector<uint8_t> done(count, 0);
  // Vertex v0 of the triangle (v0, v1, v2) in winding order.
  auto write = [&](uint32_t v0, uint32_t v1, uint32_t v2, bool shifted) {
    // Also drops an index outside the vertex range, which would write past the output.
    if (v0 >= count || done[v0] != 0) return;
    done[v0] = 1;
    const Vector3 p0 = read3(v0, 0), n = read3(v0, normalAt);
    float t0[2], t1[2], t2[2];
    uv(v0, t0);
    float second[2] = {t0[0], t0[1]};
    if (shifted && v1 < count && v2 < count) {
      uv(v1, t1);
      uv(v2, t2);
      const Vector3 p1 = read3(v1, 0), p2 = read3(v2, 0);
      // Combines the two edges so that the change in v cancels, leaving the direction in which
      // only u varies. With edges (1, 0, 0) and (0, 1, 0) and coordinates (0, 0), (1, 0) and (0,
      // 1), the result is (1, 0, 0).
      Vector3 t = VectorSub(VectorScale(VectorSub(p1, p0), t2[1] - t0[1]), VectorScale(VectorSub(p2, p0), t1[1] - t0[1]));
      Vector3 l = VectorSub(light, p0);
      const float tt = Dot(t, t), ll = Dot(l, l);
      // A tangent or a light direction without length (equal v, corners
      // in a line, the light at the vertex) leaves the pair unshifted.
      if (tt >= 1e-12f && ll >= 1e-12f) {
        t = VectorScale(t, 1.0f / std::sqrt(tt));
        l = VectorScale(l, 1.0f / std::sqrt(ll));
        // Perpendicular to both the tangent and the normal, this is the second axis of the
        // surface.
        const Vector3 b = VectorCross(t, n);
        // The pair moves against the light's share along each axis: a shift of 0.01 and a share of
        // 0.6 lower u by 0.006. A light straight above the surface has no share in either and
        // moves nothing.
        second[0] = t0[0] - shift * Dot(t, l);
        second[1] = t0[1] - shift * Dot(b, l);
      }
    }
    uint8_t* o = out + size_t(v0) * kBumpVertexSize;
    std::memcpy(o, &p0, 12);
    std::memcpy(o + 12, &n, 12);
    // A source without colours gets opaque white, which leaves the texture unchanged when
    // multiplied.
    uint32_t colour = 0xFFFFFFFFu;
    if (colourAt != ~0u) std::memcpy(&colour, source + size_t(v0) * stride + colourAt, 4);
    std::memcpy(o + 24, &colour, 4);
    std::memcpy(o + 28, t0, 8);
    std::memcpy(o + 36, second, 8);
  };
  const uint32_t n = indices != nullptr ? indexCount : count;
  // Without indices the vertices are taken in order, so strips and lists work the same either way.
  auto index = [&](uint32_t k) { return indices != nullptr ? uint32_t(indices[k]) : k; };
  auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
    // Each corner takes a turn as the first vertex. The cyclic order keeps the winding, and with
    // it the sign of the tangent.
    write(a, b, c, true);
    write(b, c, a, true);
    write(c, a, b, true);
  };
  // Every second triangle of a strip runs the other way round, so its first two corners are
  // swapped: for k = 1 the corners are 2, 1 and 3. Five entries make three triangles.
  if (primitiveType == D3DPT_TRIANGLESTRIP) {
    for (uint32_t k = 0; k + 2 < n; ++k) {
      if ((k & 1) == 0) {
        triangle(index(k), index(k + 1), index(k + 2));
      } else {
        triangle(index(k + 1), index(k), index(k + 2));
      }
    }
  } else {
    // Any other primitive type is read as a list of separate triangles; one or two entries left at
    // the end form none.
    for (uint32_t k = 0; k + 2 < n; k += 3) triangle(index(k), index(k + 1), index(k + 2));
  }
  // Vertices no triangle uses.
  for (uint32_t v = 0; v < count; ++v) write(v, v, v, false);
}

// The seam receives getters rather than pipelines, because the pipelines are made only when the
// open runs and are replaced at each new one.
void D3D8MaterialEffectsSeamInstall() {
  MaterialEffectsDriverSeam seam;
  seam.open = Open;
  seam.close = Close;
  seam.atomicPipeline = D3D8MaterialEffectsAtomicPipeline;
  seam.sectorPipeline = D3D8MaterialEffectsSectorPipeline;
  seam.rasterIsCompressed = RasterIsCompressed;
  MaterialEffectsSetDriverSeam(&seam);
}

// Null before the open, after the close, and when the pipeline could not be made.
Pipeline* D3D8MaterialEffectsAtomicPipeline() { return g_atomicPipeline; }
Pipeline* D3D8MaterialEffectsSectorPipeline() { return g_sectorPipeline; }
const D3D8MaterialEffectsCaps& D3D8MaterialEffectsGetCaps() { return g_caps; }
// An index out of range gives null here and 0 from the handle getter, the same 0 that marks a
// shader not available.
const DWORD* D3D8MaterialEffectsShaderTokens(int shader) {
  return shader >= 0 && shader < kMaterialEffectsShaderCount ? kShaderTokens[shader] : nullptr;
}
DWORD D3D8MaterialEffectsShaderHandle(int shader) {
  return shader >= 0 && shader < kMaterialEffectsShaderCount ? g_shaders[shader] : 0;
}

// The device caches behind the driver's wrappers: current shaders, stream
// source and indices, the 260 transform slots, the material, the lights and
// the vertex- and pixel-shader lists.
#include "engine/d3d8/d3d8_device_cache.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/intersection.h"
#include "engine/core/matrix.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_state_cache.h"

namespace {

// Remembers what was last sent to the device and skips calls that would send it again. The cached
// setters compare with the shared g_device record and call Direct3D only on a difference, so
// whatever changes the device by another route must correct the record through the reset, forget
// or note functions, or a needed call is skipped. Created shaders are listed with pointers to
// their source and to the caller's handle slot, so they can be released for a device reset and
// made again into the same slots. Draw calls flush pending render states first. Format checks and
// frustum tests complete the set.
constexpr DWORD kNone = 0xFFFFFFFFu;

// `enabled` is kept as exactly 0 or 1, so it can be compared directly and sent again by
// D3D8LightsResend.
struct LightRecord {
  D3DLIGHT8 light;
  uint32_t enabled = 0;
};

// Neither pointer is owned. The function code must outlive the record, because recreation reads it
// again, and the slot must stay at its address, because release and recreation write to it.
struct PixelShaderRecord {
  const DWORD* function = nullptr;
  DWORD* handleSlot = nullptr;
};

// Holds all the arguments of the original creation, so the same call can be repeated after a
// reset. The pointers are borrowed here too.
struct VertexShaderRecord {
  const DWORD* declaration = nullptr;
  const DWORD* function = nullptr;
  DWORD* handleSlot = nullptr;
  DWORD usage = 0;
};

// All ones marks a binding as unknown. Null would not do, since null is a binding a caller may ask
// for, and the first such request has to reach the device.
struct DeviceCache {
  DWORD vertexShader = kNone;
  DWORD pixelShader = kNone;
  const void* streamBuffer = reinterpret_cast<const void*>(~uintptr_t{0});
  UINT streamStride = 0;
  const void* indexBuffer = reinterpret_cast<const void*>(~uintptr_t{0});
  UINT baseVertex = kNone;
  // An empty slot means the cache holds no matrix for it, so the next set always goes to the
  // device.
  std::unique_ptr<D3DMATRIX> transforms[kD3D8TransformSlots];
  // Lets D3D8SetWorldMatrix skip an identity request without comparing matrices.
  bool worldIdentity = false;
  D3DMATERIAL8 material;
  std::vector<LightRecord> lights;
  std::vector<PixelShaderRecord> pixelShaders;  // newest first
  std::vector<VertexShaderRecord> vertexShaders;  // newest first
  // Not sent by itself; it is multiplied into the materials. The reset functions leave it as it
  // is.
  D3DCOLORVALUE ambient{0.0f, 0.0f, 0.0f, 1.0f};
};

DeviceCache g_device;

D3DMATRIX Identity() {
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Compares bits, not values: 0.0 and -0.0 differ, which costs no more than one extra call.
bool SameBits(const D3DMATRIX& a, const D3DMATRIX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameColour(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
bool SameVector(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// Does what D3D8DeviceCachesReset does, except that the light records stay, so D3D8LightsResend
// can still send them.
void D3D8DeviceCachesTeardown() {
  g_device.vertexShader = kNone;
  g_device.pixelShader = kNone;
  g_device.streamBuffer = reinterpret_cast<const void*>(~uintptr_t{0});
  g_device.streamStride = 0;
  g_device.indexBuffer = reinterpret_cast<const void*>(~uintptr_t{0});
  g_device.baseVertex = kNone;
  for (auto& slot : g_device.transforms) slot.reset();
  g_device.transforms[D3DTS_WORLD] = std::make_unique<D3DMATRIX>(Identity());
  g_device.worldIdentity = true;
  g_device.material = D3DMATERIAL8();
}

// Start calls this for a new device. Lights are forgotten as well, but the shader lists stay,
// since they belong to their creators and not to the device's state.
void D3D8DeviceCachesReset() {
  g_device.vertexShader = kNone;
  g_device.pixelShader = kNone;
  g_device.streamBuffer = reinterpret_cast<const void*>(~uintptr_t{0});
  g_device.streamStride = 0;
  g_device.indexBuffer = reinterpret_cast<const void*>(~uintptr_t{0});
  g_device.baseVertex = kNone;
  for (auto& slot : g_device.transforms) slot.reset();
  // The device starts (and comes back from a reset) with the identity
  // world.
  g_device.transforms[D3DTS_WORLD] = std::make_unique<D3DMATRIX>(Identity());
  g_device.worldIdentity = true;
  g_device.material = D3DMATERIAL8();
  g_device.lights.clear();
}

// Frees the memory of the transforms and lights. With worldIdentity false, the next identity world
// request is not skipped.
void D3D8DeviceCachesRelease() {
  for (auto& slot : g_device.transforms) slot.reset();
  g_device.worldIdentity = false;
  g_device.lights.clear();
  g_device.lights.shrink_to_fit();
}

// Has to run again whenever the device has new surfaces. Without a device both pointers end up
// null.
void D3D8RefreshDeviceSurfaces() {
  D3D8Globals.renderTarget = nullptr;
  D3D8Globals.depthStencil = nullptr;
  if (D3D8Device == nullptr) return;
  IDirect3DSurface8* surface = nullptr;
  if (D3D8Device->GetRenderTarget(&surface) == D3D_OK && surface != nullptr) {
    D3D8Globals.renderTarget = surface;
    // The getter added a reference. Dropping it at once leaves a borrowed pointer; a kept one
    // would hold the surface alive and get in the way of a device reset.
    surface->Release();
  }
  surface = nullptr;
  if (D3D8Device->GetDepthStencilSurface(&surface) == D3D_OK && surface != nullptr) {
    D3D8Globals.depthStencil = surface;
    surface->Release();
  }
}

// In Direct3D 8 the handle may also be a flexible vertex format code. After a failure the cache
// holds the unknown mark, so the next call goes to the device whatever it asks for.
int32_t D3D8SetVertexShaderCached(DWORD handle) {
  if (handle == g_device.vertexShader) return 1;
  if (D3D8Device == nullptr || D3D8Device->SetVertexShader(handle) != D3D_OK) {
    g_device.vertexShader = kNone;
    return 0;
  }
  g_device.vertexShader = handle;
  return 1;
}

// Handle 0 means no pixel shader and is cached like any other value.
int32_t D3D8SetPixelShaderCached(DWORD handle) {
  if (handle == g_device.pixelShader) return 1;
  if (D3D8Device == nullptr || D3D8Device->SetPixelShader(handle) != D3D_OK) {
    g_device.pixelShader = kNone;
    return 0;
  }
  g_device.pixelShader = handle;
  return 1;
}

int32_t D3D8SetStreamSourceCached(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  if (buffer == g_device.streamBuffer && stride == g_device.streamStride) return 1;
  g_device.streamBuffer = buffer;
  g_device.streamStride = stride;
  return D3D8Device != nullptr && D3D8Device->SetStreamSource(stream, buffer, stride) == D3D_OK ? 1 : 0;
}

int32_t D3D8SetIndicesCached(IDirect3DIndexBuffer8* buffer, UINT baseVertex) {
  // The base vertex is part of the binding in Direct3D 8, so the same buffer with base 0 and then
  // 100 is sent twice.
  if (buffer == g_device.indexBuffer && baseVertex == g_device.baseVertex) return 1;
  g_device.indexBuffer = buffer;
  g_device.baseVertex = baseVertex;
  return D3D8Device != nullptr && D3D8Device->SetIndices(buffer, baseVertex) == D3D_OK ? 1 : 0;
}

// For a buffer that is going away. A new buffer could get the same address, and the cache would
// then wrongly take it as bound. Null is ignored, because a cached null is a real state and not a
// buffer.
void D3D8ForgetBuffer(const void* buffer) {
  if (buffer == nullptr) return;
  if (g_device.streamBuffer == buffer) {
    g_device.streamBuffer = reinterpret_cast<const void*>(~uintptr_t{0});
    g_device.streamStride = 0;
  }
  if (g_device.indexBuffer == buffer) {
    g_device.indexBuffer = reinterpret_cast<const void*>(~uintptr_t{0});
    g_device.baseVertex = kNone;
  }
}

// Records that nothing is bound without calling the device, so the device must already be in that
// state. A following request for null indices with base 0 is then skipped.
void D3D8NoteStreamAndIndicesUnbound() {
  g_device.streamBuffer = nullptr;
  g_device.streamStride = 0;
  g_device.indexBuffer = nullptr;
  g_device.baseVertex = 0;
}

// `count` is vertices, or indices for an indexed draw. Ten give 5 lines, 9 strip lines, 3 listed
// triangles with one vertex left over, or 8 strip or fan triangles.
UINT D3D8PrimitiveCount(D3DPRIMITIVETYPE type, UINT count, bool indexed) {
  switch (type) {
    case D3DPT_LINELIST:
      return count / 2;
    case D3DPT_LINESTRIP:
      // The test keeps an empty strip from wrapping round to a huge unsigned count; the triangle
      // strip case does the same for 0 and 1.
      return count > 0 ? count - 1 : 0;
    case D3DPT_TRIANGLELIST:
      return count / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return count > 1 ? count - 2 : 0;
    case D3DPT_POINTLIST:
      // Direct3D 8 does not draw indexed point lists, so those count as no primitives.
      return indexed ? 0 : count;
    default:
      return 0;
  }
}

int32_t D3D8DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT indexCount) {
  // Render states may still be waiting in the state cache and must reach the device before the
  // draw that depends on them.
  D3D8RenderStatesFlush();
  if (D3D8Device == nullptr) return 0;
  return D3D8Device->DrawIndexedPrimitive(type, minIndex, vertexCount, startIndex,
                                          D3D8PrimitiveCount(type, indexCount, true)) == D3D_OK
             ? 1
             : 0;
}

int32_t D3D8DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount) {
  D3D8RenderStatesFlush();
  if (D3D8Device == nullptr) return 0;
  return D3D8Device->DrawPrimitive(type, startVertex, D3D8PrimitiveCount(type, vertexCount, false)) == D3D_OK ? 1
                                                                                                              : 0;
}

// Null stands for identity. The slot is written only after the device has taken the matrix, so a
// failed call leaves the old copy and the next attempt is not skipped.
int32_t D3D8SetTransformCached(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  if (static_cast<uint32_t>(type) >= kD3D8TransformSlots) return 0;
  const D3DMATRIX value = matrix != nullptr ? *matrix : Identity();
  std::unique_ptr<D3DMATRIX>& slot = g_device.transforms[type];
  if (slot != nullptr && SameBits(*slot, value)) return 1;
  if (D3D8Device == nullptr || D3D8Device->SetTransform(type, &value) != D3D_OK) return 0;
  if (slot == nullptr) slot = std::make_unique<D3DMATRIX>();
  *slot = value;
  // Keeps the flag in step for callers that set the world transform directly and not through
  // D3D8SetWorldMatrix.
  if (type == D3DTS_WORLD) g_device.worldIdentity = SameBits(value, Identity());
  return 1;
}

// Answers from the cache and never asks the device, because a pure device, which Start requests
// where it can, does not answer such reads. Slots out of range or not held give identity.
void D3D8GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* out) {
  if (out == nullptr) return;
  const bool held = static_cast<uint32_t>(type) < kD3D8TransformSlots && g_device.transforms[type] != nullptr;
  *out = held ? *g_device.transforms[type] : Identity();
}

int32_t D3D8SetWorldMatrix(const Matrix* matrix) {
  // The identity flag is believed without looking at the values, so it must be cleared when a
  // matrix is changed.
  if (matrix == nullptr || (matrix->flags & kMatrixIdentity) != 0) {
    if (g_device.worldIdentity) return 1;
    return D3D8SetTransformCached(D3DTS_WORLD, nullptr);
  }
  D3DMATRIX m;
  // The four vectors become the rows, and the last column is 0, 0, 0, 1. A position of 5, 0, 2
  // gives a bottom row of 5, 0, 2, 1.
  const Vector3* rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
  for (int r = 0; r < 4; ++r) {
    m.m[r][0] = rows[r]->x;
    m.m[r][1] = rows[r]->y;
    m.m[r][2] = rows[r]->z;
    m.m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  return D3D8SetTransformCached(D3DTS_WORLD, &m);
}

bool D3D8WorldIsIdentity() { return g_device.worldIdentity; }

// Nothing is sent here; the new colour shows from the next D3D8SetMaterialCached call.
void D3D8SetAmbientColour(const D3DCOLORVALUE& colour) { g_device.ambient = colour; }

int32_t D3D8SetMaterialCached(const uint8_t* colour, const D3D8SurfaceProperties& surface, bool modulate) {
  D3DMATERIAL8 material;
  // A missing colour counts as white, which keeps the other branch from reading through null.
  const bool white = colour == nullptr || (colour[0] == 255 && colour[1] == 255 && colour[2] == 255 && colour[3] == 255);
  const D3DCOLORVALUE& ambient = g_device.ambient;
  // This branch sets alpha to 1, so without `modulate` the colour's own alpha has no effect.
  if (!modulate || white) {
    const float d = surface.diffuse;
    material.Diffuse = {d, d, d, 1.0f};
    if (surface.ambient == 1.0f) {
      material.Ambient = {ambient.r, ambient.g, ambient.b, 1.0f};
    } else {
      const float a = surface.ambient;
      material.Ambient = {ambient.r * a, ambient.g * a, ambient.b * a, 1.0f};
    }
  } else {
    // One 255th, which brings a colour byte into the range 0 to 1.
    constexpr float kByte = 0.003921569f;
    const float r = colour[0] * kByte, g = colour[1] * kByte, b = colour[2] * kByte, a = colour[3] * kByte;
    const float d = surface.diffuse;
    const float ka = surface.ambient;
    material.Diffuse = {r * d, g * d, b * d, a};
    material.Ambient = {r * ambient.r * ka, g * ambient.g * ka, b * ambient.b * ka, a};
  }
  // Diffuse and ambient are the only fields set here, the rest keep their defaults, so comparing
  // these two is enough.
  if (SameColour(material.Diffuse, g_device.material.Diffuse) &&
      SameColour(material.Ambient, g_device.material.Ambient)) {
    return 1;
  }
  if (D3D8Device == nullptr || D3D8Device->SetMaterial(&material) != D3D_OK) return 0;
  g_device.material = material;
  return 1;
}

const D3DMATERIAL8& D3D8CachedMaterial() { return g_device.material; }

// Compares the type, the diffuse colour and the fields listed for that type. Other fields, such as
// attenuation and falloff, do not count as a difference.
bool D3D8LightRecordEqual(const D3DLIGHT8& a, const D3DLIGHT8& b) {
  if (a.Type != b.Type || !SameColour(a.Diffuse, b.Diffuse)) return false;
  switch (a.Type) {
    case D3DLIGHT_POINT:
      return SameVector(a.Position, b.Position) && a.Range == b.Range;
    case D3DLIGHT_SPOT:
      return SameVector(a.Position, b.Position) && SameVector(a.Direction, b.Direction) && a.Range == b.Range &&
             a.Theta == b.Theta && a.Phi == b.Phi;
    case D3DLIGHT_DIRECTIONAL:
      return SameVector(a.Direction, b.Direction);
    default:
      return true;
  }
}

int32_t D3D8SetLightCached(DWORD index, const D3DLIGHT8& light) {
  if (D3D8Device == nullptr) return 0;
  // With two records, index 5 grows the list to six, and the entries between are disabled
  // defaults. A new record skips the comparison, since its default contents were never sent.
  if (index >= g_device.lights.size()) {
    g_device.lights.resize(static_cast<size_t>(index) + 1);
  } else if (D3D8LightRecordEqual(g_device.lights[index].light, light)) {
    return 1;
  }
  if (D3D8Device->SetLight(index, &light) != D3D_OK) return 0;
  g_device.lights[index].light = light;
  return 1;
}

int32_t D3D8LightEnableCached(DWORD index, BOOL enable) {
  // A light without a record was never set through this cache, so there is nothing to switch and
  // the answer is 1.
  if (index >= g_device.lights.size() || D3D8Device == nullptr) return 1;
  // Brings any nonzero value to 1, so two different true values do not cause a second call.
  const uint32_t flag = enable != 0 ? 1 : 0;
  if (g_device.lights[index].enabled == flag) return 1;
  if (D3D8Device->LightEnable(index, flag) != D3D_OK) return 0;
  g_device.lights[index].enabled = flag;
  return 1;
}

// Sends every record without comparing, because after a recovery the records are right and the
// device is not. A failure makes the answer 0 but does not stop the loop.
int32_t D3D8LightsResend() {
  if (D3D8Device == nullptr) return 0;
  int32_t ok = 1;
  for (DWORD i = 0; i < g_device.lights.size(); ++i) {
    if (D3D8Device->SetLight(i, &g_device.lights[i].light) != D3D_OK) ok = 0;
    if (D3D8Device->LightEnable(i, g_device.lights[i].enabled) != D3D_OK) ok = 0;
  }
  return ok;
}

// The display format serves as both adapter and render-target format, so this tests a depth buffer
// against the normal back buffer.
int32_t D3D8CheckZBufferFormat(D3DFORMAT format) {
  if (D3D8Object == nullptr) return 0;
  const D3DFORMAT display = D3D8Globals.mode.format;
  return D3D8Object->CheckDeviceFormat(D3D8Globals.adapter, D3D8Globals.deviceType, display, D3DUSAGE_DEPTHSTENCIL,
                                       D3DRTYPE_SURFACE, format) == D3D_OK &&
                 D3D8Object->CheckDepthStencilMatch(D3D8Globals.adapter, D3D8Globals.deviceType, display, display,
                                                    format) == D3D_OK
             ? 1
             : 0;
}

int32_t D3D8CheckTextureFormat(D3DFORMAT format) {
  if (D3D8Object == nullptr) return 0;
  return D3D8Object->CheckDeviceFormat(D3D8Globals.adapter, D3D8Globals.deviceType, D3D8Globals.mode.format, 0,
                                       D3DRTYPE_TEXTURE, format) == D3D_OK
             ? 1
             : 0;
}

// The texture must also pair with the depth format Start chose, because that depth buffer stays in
// use while rendering to it. The answer therefore depends on the present parameters being filled.
int32_t D3D8CheckRenderTargetTextureFormat(D3DFORMAT format) {
  if (D3D8Object == nullptr) return 0;
  const D3DFORMAT display = D3D8Globals.mode.format;
  return D3D8Object->CheckDeviceFormat(D3D8Globals.adapter, D3D8Globals.deviceType, display, D3DUSAGE_RENDERTARGET,
                                       D3DRTYPE_TEXTURE, format) == D3D_OK &&
                 D3D8Object->CheckDepthStencilMatch(D3D8Globals.adapter, D3D8Globals.deviceType, display, format,
                                                    D3D8Globals.present.AutoDepthStencilFormat) == D3D_OK
             ? 1
             : 0;
}

// Only a successful creation is recorded. The slot's address is kept, so it must stay valid until
// the shader is deleted or the list is cleared.
int32_t D3D8PixelShaderCreate(const DWORD* function, DWORD* handleSlot) {
  if (D3D8Device == nullptr || handleSlot == nullptr) return 0;
  if (D3D8Device->CreatePixelShader(function, handleSlot) != D3D_OK) return 0;
  g_device.pixelShaders.insert(g_device.pixelShaders.begin(), PixelShaderRecord{function, handleSlot});
  return 1;
}

int32_t D3D8PixelShaderDelete(DWORD handle) {
  // 0 is no shader, and the slot of every record released for a reset.
  if (D3D8Device == nullptr || handle == 0) return 0;
  const HRESULT result = D3D8Device->DeletePixelShader(handle);
  // The record is found through the caller's slot, which must still hold the handle; zeroing it
  // first would leave the record behind. The record goes even when the device refuses the
  // deletion.
  for (auto it = g_device.pixelShaders.begin(); it != g_device.pixelShaders.end(); ++it) {
    if (*it->handleSlot == handle) {
      g_device.pixelShaders.erase(it);
      break;
    }
  }
  if (g_device.pixelShader == handle) g_device.pixelShader = kNone;
  return result == D3D_OK ? 1 : 0;
}

int32_t D3D8SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
  return D3D8Device != nullptr && D3D8Device->SetPixelShaderConstant(reg, data, count) == D3D_OK ? 1 : 0;
}

// Deletes the device objects but keeps the records. A slot of 0 marks a shader that
// D3D8PixelShadersRecreate has to make again.
void D3D8PixelShadersRelease() {
  for (PixelShaderRecord& record : g_device.pixelShaders) {
    if (*record.handleSlot != 0 && D3D8Device != nullptr) D3D8Device->DeletePixelShader(*record.handleSlot);
    *record.handleSlot = 0;
  }
  g_device.pixelShader = kNone;
}

// Slots that still hold a handle are passed over, so after a failure a second call goes on with
// the missing ones.
int32_t D3D8PixelShadersRecreate() {
  if (D3D8Device == nullptr) return 0;
  for (PixelShaderRecord& record : g_device.pixelShaders) {
    if (*record.handleSlot == 0 && D3D8Device->CreatePixelShader(record.function, record.handleSlot) != D3D_OK) {
      return 0;
    }
  }
  return 1;
}

void D3D8PixelShadersDestroyAll() {
  // The release walks the records to reach the slots, so it must come before the list is cleared.
  D3D8PixelShadersRelease();
  g_device.pixelShaders.clear();
}

// Follows the same rules as D3D8PixelShaderCreate, and keeps the declaration and usage as well
// because recreation needs them.
int32_t D3D8VertexShaderCreate(const DWORD* declaration, const DWORD* function, DWORD* handleSlot, DWORD usage) {
  if (D3D8Device == nullptr || handleSlot == nullptr) return 0;
  if (D3D8Device->CreateVertexShader(declaration, function, handleSlot, usage) != D3D_OK) return 0;
  g_device.vertexShaders.insert(g_device.vertexShaders.begin(),
                                VertexShaderRecord{declaration, function, handleSlot, usage});
  return 1;
}

int32_t D3D8VertexShaderDelete(DWORD handle) {
  if (D3D8Device == nullptr) return 0;
  const HRESULT result = D3D8Device->DeleteVertexShader(handle);
  for (auto it = g_device.vertexShaders.begin(); it != g_device.vertexShaders.end(); ++it) {
    if (*it->handleSlot == handle) {
      g_device.vertexShaders.erase(it);
      break;
    }
  }
  // The handle may be given out again; the cache must not take it as sent.
  if (g_device.vertexShader == handle) g_device.vertexShader = kNone;
  return result == D3D_OK ? 1 : 0;
}

// Keeps the records with their slots at 0 for D3D8VertexShadersRecreate. The cached handle becomes
// unknown, as it may have named one of the deleted shaders.
void D3D8VertexShadersRelease() {
  for (VertexShaderRecord& record : g_device.vertexShaders) {
    if (*record.handleSlot != 0 && D3D8Device != nullptr) D3D8Device->DeleteVertexShader(*record.handleSlot);
    *record.handleSlot = 0;
  }
  g_device.vertexShader = kNone;
}

int32_t D3D8VertexShadersRecreate() {
  if (D3D8Device == nullptr) return 0;
  for (VertexShaderRecord& record : g_device.vertexShaders) {
    if (*record.handleSlot == 0 &&
        D3D8Device->CreateVertexShader(record.declaration, record.function, record.handleSlot, record.usage) !=
            D3D_OK) {
      return 0;
    }
  }
  return 1;
}

void D3D8VertexShadersDestroyAll() {
  D3D8VertexShadersRelease();
  g_device.vertexShaders.clear();
}

const D3DCAPS8& D3D8GetDeviceCaps() { return D3D8DeviceCaps; }

// Gives 1 only for a sphere wholly inside every plane. With the plane x = 10 facing outwards and a
// centre at x = 7, the distance is -3: radius 2 passes, radius 4 gives 0 although part of the
// sphere is still inside.
int32_t FrustumTestSphere(const Camera* camera, const Sphere* sphere) {
  for (const FrustumPlane& plane : camera->frustumPlanes) {
    const float distance = VectorDot(plane.plane.normal, sphere->center) - plane.plane.distance;
    // Written as a negated test so that a distance that is not a number also gives 0.
    if (!(distance <= -sphere->radius)) return 0;
  }
  return 1;
}

// Tests one corner per plane, picked by the plane's three flags. With normal 1, 0, 0, distance 10
// and closestX set, a box reaching to x = 12 gives 0, while one ending exactly at 10 passes.
int32_t FrustumTestBox(const Camera* camera, const BoundingBox* box) {
  for (const FrustumPlane& plane : camera->frustumPlanes) {
    const Vector3 corner{plane.closestX != 0 ? box->sup.x : box->inf.x, plane.closestY != 0 ? box->sup.y : box->inf.y,
                         plane.closestZ != 0 ? box->sup.z : box->inf.z};
    if (VectorDot(plane.plane.normal, corner) > plane.plane.distance) return 0;
  }
  return 1;
}

// Thin wrappers over the device that skip calls whose arguments equal what
// the device already has: shaders, stream source, indices, transforms,
// material and lights; the draw calls that flush the render-state cache
// first; the device format checks; the vertex- and pixel-shader lists; and the camera
// frustum tests.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct Camera;
struct Matrix;
struct Sphere;
struct BoundingBox;

enum : uint32_t { kD3D8TransformSlots = 260 };

// Device start and every teardown: shaders, stream, indices and base vertex
// forgotten (-1), stride 0, transforms freed (the identity cached as the
// world), lights forgotten, material zeroed.
void D3D8DeviceCachesReset();
// The transforms alone: every cached matrix freed, the identity world kept.
void D3D8TransformCacheReset();
// Before a device reset: the same, but the lights are kept to be sent
// again afterwards.
void D3D8DeviceCachesTeardown();
// Frees what the caches hold (device stop).
void D3D8DeviceCachesRelease();
// Takes the device's render target and depth surface again (pointers kept
// without a reference).
void D3D8RefreshDeviceSurfaces();

int32_t D3D8SetVertexShaderCached(DWORD handle);
int32_t D3D8SetPixelShaderCached(DWORD handle);
int32_t D3D8SetStreamSourceCached(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
int32_t D3D8SetIndicesCached(IDirect3DIndexBuffer8* buffer, UINT baseVertex);
// Forgets the cached stream and indices when their buffer is released.
void D3D8ForgetBuffer(const void* buffer);
// A draw from memory leaves stream 0 and the indices unbound.
void D3D8NoteStreamAndIndicesUnbound();

// Primitives from a count of vertices (or indices): line list n / 2, line
// strip n - 1, triangle list n / 3, strip and fan n - 2, points n (0 when
// indexed).
UINT D3D8PrimitiveCount(D3DPRIMITIVETYPE type, UINT count, bool indexed);
int32_t D3D8DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT indexCount);
int32_t D3D8DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount);

// A null matrix is the identity.
int32_t D3D8SetTransformCached(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
void D3D8GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* out);
// An engine matrix widened to 4 x 4; a null one or one flagged identity
// sends the identity only when the world is not already the identity.
int32_t D3D8SetWorldMatrix(const Matrix* matrix);
bool D3D8WorldIsIdentity();

// Surface coefficients in the order the world's surface properties keep
// them.
struct D3D8SurfaceProperties {
  float ambient = 1.0f;
  float specular = 1.0f;
  float diffuse = 1.0f;
};
// The ambient light colour the material's ambient term is scaled by.
void D3D8SetAmbientColour(const D3DCOLORVALUE& colour);
// colour: four bytes red, green, blue, alpha.
int32_t D3D8SetMaterialCached(const uint8_t* colour, const D3D8SurfaceProperties& surface, bool modulate);
const D3DMATERIAL8& D3D8CachedMaterial();

int32_t D3D8SetLightCached(DWORD index, const D3DLIGHT8& light);
int32_t D3D8LightEnableCached(DWORD index, BOOL enable);
bool D3D8LightRecordEqual(const D3DLIGHT8& a, const D3DLIGHT8& b);
// Sends every cached light again (after a reset); 1 when all succeeded.
int32_t D3D8LightsResend();

int32_t D3D8CheckZBufferFormat(D3DFORMAT format);
int32_t D3D8CheckTextureFormat(D3DFORMAT format);
int32_t D3D8CheckRenderTargetTextureFormat(D3DFORMAT format);

int32_t D3D8PixelShaderCreate(const DWORD* function, DWORD* handleSlot);
int32_t D3D8PixelShaderDelete(DWORD handle);
int32_t D3D8SetPixelShaderConstant(DWORD reg, const void* data, DWORD count);
// Recovery: delete every pixel shader (slots zeroed, records kept) and
// create them again.
void D3D8PixelShadersRelease();
int32_t D3D8PixelShadersRecreate();
// Stop: delete every pixel shader and forget the list.
void D3D8PixelShadersDestroyAll();

// The vertex-shader list: a shader made here is recorded (newest first)
// with what made it, so that recovery can make it again into the caller's
// handle slot. Delete forgets the record whose slot holds the handle.
int32_t D3D8VertexShaderCreate(const DWORD* declaration, const DWORD* function, DWORD* handleSlot, DWORD usage);
int32_t D3D8VertexShaderDelete(DWORD handle);
// Recovery: delete every vertex shader (slots zeroed, records kept, the
// cached vertex shader forgotten) and create them again.
void D3D8VertexShadersRelease();
int32_t D3D8VertexShadersRecreate();
// Stop: delete every vertex shader and forget the list.
void D3D8VertexShadersDestroyAll();

const D3DCAPS8& D3D8GetDeviceCaps();

int32_t FrustumTestSphere(const Camera* camera, const Sphere* sphere);
int32_t FrustumTestBox(const Camera* camera, const BoundingBox* box);

// Immediate mode: screen-space 2D lines, triangles and (indexed)
// primitives, copied each call into a dynamic vertex buffer and drawn at
// once; and the device side of the core's immediate-mode 3D (its index
// buffer, pipelines and submit).
#pragma once

#include <cstdint>

struct Pipeline;

enum : uint32_t {
  kD3D8Vertex2DFVF = 0x144,  // XYZRHW | DIFFUSE | TEX1, 28 bytes
  kD3D8Own2DVertices = 9362,  // 9362 x 28 bytes fit in 0x40000
  kD3D8Index2DCount = 10000,
  kD3D8Index3DBytes = 0x1FFFE,
};

// The 2D buffers: made at device start and after every reset.
int32_t D3D8Immediate2DOpen();
int32_t D3D8Immediate2DClose();
// Whether the 2D renderers have their own vertex buffer (no hardware
// transform and lighting, more than 8 MiB of texture memory).
bool D3D8Immediate2DHasOwnBuffer();

// The device block's renderers; vertices are Immediate2DVertex records.
int32_t D3D8Immediate2DRenderLine(void* first, void* second);
int32_t D3D8Immediate2DRenderTriangle(void* first, void* second, void* third);
int32_t D3D8Immediate2DRenderPrimitive(int32_t type, void* vertices, int32_t count);
int32_t D3D8Immediate2DRenderIndexedPrimitive(int32_t type, void* vertices, int32_t vertexCount, uint16_t* indices,
                                              int32_t indexCount);

int32_t D3D8Immediate3DIndexBufferCreate();
void D3D8Immediate3DIndexBufferRelease();
// The driver's factories for the core's immediate-mode 3D pipelines.
Pipeline* D3D8Immediate3DOpen();
Pipeline* D3D8Immediate3DRenderPipelineCreate();
// Their ends, run by the core's immediate-mode module when it closes.
void D3D8Immediate3DTransformPipelineDestroy(Pipeline* pipeline);
void D3D8Immediate3DClose(Pipeline* render);

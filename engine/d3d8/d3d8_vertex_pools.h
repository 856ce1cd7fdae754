// Static vertex storage: ranges of large shared managed vertex buffers, one
// pool of buffers per vertex format, handed out first fit and merged again
// when given back; and the driver's 16-bit index buffers. The pools live
// from the world module's open to its close; their buffers stay allocated
// until then.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

enum : uint32_t { kD3D8PoolBufferBytes = 0x20000 };

// Frees anything left over, then starts with no pool.
void D3D8VertexBufferPoolsOpen();
// Releases every pool buffer and forgets every pool.
void D3D8VertexBufferPoolsClose();

// A range of `size` bytes from the pool of `fvf`: the buffer and the base
// vertex (the range starts at base vertex x stride). 1, or 0 when no buffer
// could be made.
int32_t D3D8VertexBufferCreate(uint32_t fvf, uint32_t size, IDirect3DVertexBuffer8** buffer, uint32_t* baseVertex);
// Gives a range back to the pool of `fvf`.
void D3D8VertexBufferDestroy(uint32_t fvf, uint32_t size, IDirect3DVertexBuffer8* buffer, uint32_t baseVertex);
// The same for the pool keyed by a stride alone (stride << 16); nothing
// fills such a pool, so this finds none and changes nothing.
void D3D8StrideVertexBufferDestroy(uint32_t stride, uint32_t size, IDirect3DVertexBuffer8* buffer,
                                   uint32_t baseVertex);

// `count` 16-bit indices, write-only, managed; 1 on success.
int32_t D3D8IndexBufferCreate(uint32_t count, IDirect3DIndexBuffer8** buffer);

// For tests: the pools, the buffers of one pool, and one pool's free
// ranges in list order as {buffer, start, length}.
struct D3D8PoolRange {
  IDirect3DVertexBuffer8* buffer;
  uint32_t start;
  uint32_t length;
};
uint32_t D3D8VertexPoolCount();
uint32_t D3D8VertexPoolBufferCount(uint32_t key);
uint32_t D3D8VertexPoolRanges(uint32_t key, D3D8PoolRange* out, uint32_t capacity);

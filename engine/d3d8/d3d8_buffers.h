// Vertex storage the driver creates itself: the vertex size of a flexible
// vertex format, the list of created dynamic buffers (which remembers each
// buffer's format and size so that a lost device can recreate it), and the
// ring of four shared dynamic buffers that per-frame vertices go into.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

enum : uint32_t {
  kD3D8RingBufferBytes = 0x40000,
  kD3D8RingBuffers = 4,
  kD3D8CreatedBufferUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
  kD3D8LockDiscard = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK,
  kD3D8LockAppend = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK,
};

uint32_t D3D8VertexSizeFromFVF(uint32_t fvf);

// A dynamic buffer of `size` bytes into the caller's slot (kept up to date
// across device resets); 1 or 0.
int32_t D3D8VertexBufferRequest(uint32_t fvf, uint32_t size, IDirect3DVertexBuffer8** slot);
// Gives the buffer back to the list (it stays allocated for reuse).
void D3D8VertexBufferRelease(IDirect3DVertexBuffer8* buffer);
// Device stop: every buffer released, the owners' slots nulled.
void D3D8VertexBuffersDestroyAll();
// Recovery (hardware transform and lighting only, where they live in the
// default pool): release every buffer keeping its record, and recreate
// the missing ones.
void D3D8VertexBuffersReleaseDefault();
int32_t D3D8VertexBuffersRecreate();
// How many times the default-pool buffers were made again (their owners'
// vertices are gone and must be written again).
uint32_t D3D8VertexBuffersRecreations();
// Records on the list, and those in use (tests).
uint32_t D3D8VertexBufferRecordCount();
uint32_t D3D8VertexBufferInUseCount();

int32_t D3D8DynamicVertexRingCreate();
void D3D8DynamicVertexRingRelease();
// Room for `count` vertices of `stride` bytes: the buffer, the first vertex
// and the locked pointer. 0 when no buffer could be locked.
int32_t D3D8DynamicVertexBufferLock(uint32_t stride, uint32_t count, IDirect3DVertexBuffer8** buffer,
                                    uint32_t* firstVertex, uint8_t** pointer);
int32_t D3D8DynamicVertexBufferUnlock(IDirect3DVertexBuffer8* buffer);

struct D3D8RingEntry {
  uint32_t offset = 0;
  uint32_t capacity = 0;
  IDirect3DVertexBuffer8* buffer = nullptr;
};
// The driver's dynamic vertex buffers, filled in turn: all four with
// hardware transform and lighting, only the first without.
struct D3D8DynamicVertexRing {
  D3D8RingEntry entries[kD3D8RingBuffers];
  uint32_t current = 0;
};
const D3D8RingEntry& D3D8DynamicVertexRingEntry(uint32_t index);
uint32_t D3D8DynamicVertexRingCurrent();

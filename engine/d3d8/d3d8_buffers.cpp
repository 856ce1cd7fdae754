// The vertex size of a format, the created-buffer list and the dynamic
// vertex ring.
#include "engine/d3d8/d3d8_buffers.h"

#include <list>

#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"

namespace {

// Keeps created vertex buffers in a list for reuse and runs a ring for short-lived vertices on top
// of it. D3D8VertexBufferRequest hands out a free buffer or makes one, and D3D8VertexBufferRelease
// only marks it free. Each record remembers the caller's pointer, so
// D3D8VertexBuffersReleaseDefault can clear it and D3D8VertexBuffersRecreate can set it again
// around a device reset. The ring's entries are such callers; D3D8DynamicVertexBufferLock appends
// to one and moves on when it is full.
uint32_t g_recreations = 0;

struct CreatedBuffer {
  uint32_t fvf = 0;
  uint32_t size = 0;
  bool inUse = false;
  IDirect3DVertexBuffer8* buffer = nullptr;
  // Address of the holder's own pointer, written when the buffer is destroyed or recreated; it
  // must stay valid until the buffer is released.
  IDirect3DVertexBuffer8** owner = nullptr;
};

// Newest first; std::list keeps the records where they are.
std::list<CreatedBuffer> g_created;

D3D8DynamicVertexRing g_ring;

// Default-pool buffers must be gone before a device reset, while system-memory ones survive it.
// That is why the release and recreate functions below do nothing without hardware TnL.
D3DPOOL CreatedPool() { return D3D8HasHardwareTnL() ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM; }

void ReleaseBuffer(CreatedBuffer& record) {
  if (record.buffer != nullptr) {
    D3D8ForgetBuffer(record.buffer);
    record.buffer->Release();
  }
  record.buffer = nullptr;
}

uint32_t RoundUp(uint32_t value, uint32_t step) { return step == 0 ? value : (value + step - 1) / step * step; }

}  // namespace

uint32_t D3D8VertexSizeFromFVF(uint32_t fvf) {
  uint32_t size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
      size = 12;
      break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZB1:
      size = 16;
      break;
    case D3DFVF_XYZB2:
      size = 20;
      break;
    case D3DFVF_XYZB3:
      size = 24;
      break;
    case D3DFVF_XYZB4:
      size = 28;
      break;
    case D3DFVF_XYZB5:
      size = 32;
      break;
    default:
      break;
  }
  if ((fvf & D3DFVF_NORMAL) != 0) size += 12;
  if ((fvf & D3DFVF_PSIZE) != 0) size += 4;
  if ((fvf & D3DFVF_DIFFUSE) != 0) size += 4;
  if ((fvf & D3DFVF_SPECULAR) != 0) size += 4;
  const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // A format of more than eight sets is no format at all (and its size
  // codes would lie past the word).
  if (sets > 8) return 0;
  static const uint32_t kSetBytes[4] = {8, 12, 16, 4};
  // Each set has two format bits from bit 16 up, and the codes do not grow with size: 0 is two
  // floats, 1 three, 2 four, 3 one.
  for (uint32_t set = 0; set < sets; ++set) size += kSetBytes[(fvf >> (16 + 2 * set)) & 3];
  return size;
}

int32_t D3D8VertexBufferRequest(uint32_t fvf, uint32_t size, IDirect3DVertexBuffer8** slot) {
  if (D3D8Device == nullptr) return 0;
  for (CreatedBuffer& record : g_created) {
    // The size must match exactly; a larger free buffer is not handed out as it is.
    if (!record.inUse && record.buffer != nullptr && record.fvf == fvf && record.size == size) {
      record.inUse = true;
      record.owner = slot;
      if (slot != nullptr) *slot = record.buffer;
      return 1;
    }
  }
  CreatedBuffer* reuse = nullptr;
  for (CreatedBuffer& record : g_created) {
    // With no match, the largest free record gives up its buffer for the new one, so the list
    // grows only when no record is free.
    if (!record.inUse && (reuse == nullptr || record.size > reuse->size)) reuse = &record;
  }
  if (reuse != nullptr) {
    ReleaseBuffer(*reuse);
  } else {
    g_created.emplace_front();
    reuse = &g_created.front();
  }
  IDirect3DVertexBuffer8* buffer = nullptr;
  if (D3D8Device->CreateVertexBuffer(size, kD3D8CreatedBufferUsage, fvf, CreatedPool(), &buffer) != D3D_OK) {
    // The record stays in the list, free and without a buffer, for a later request to fill.
    reuse->inUse = false;
    reuse->owner = nullptr;
    return 0;
  }
  reuse->fvf = fvf;
  reuse->size = size;
  reuse->inUse = true;
  reuse->buffer = buffer;
  reuse->owner = slot;
  if (slot != nullptr) *slot = buffer;
  return 1;
}

void D3D8VertexBufferRelease(IDirect3DVertexBuffer8* buffer) {
  if (buffer == nullptr) return;
  for (CreatedBuffer& record : g_created) {
    if (record.buffer == buffer) {
      // The buffer stays alive and the caller's pointer is untouched. The caller must stop using
      // it, as the next matching request may hand it to someone else.
      record.inUse = false;
      record.owner = nullptr;
      return;
    }
  }
}

void D3D8VertexBuffersDestroyAll() {
  for (CreatedBuffer& record : g_created) {
    ReleaseBuffer(record);
    if (record.owner != nullptr) *record.owner = nullptr;
  }
  g_created.clear();
}

void D3D8VertexBuffersReleaseDefault() {
  if (!D3D8HasHardwareTnL()) return;
  for (CreatedBuffer& record : g_created) {
    // The record's inUse, size, fvf and owner survive, and the recreate step works from them.
    ReleaseBuffer(record);
    if (record.owner != nullptr) *record.owner = nullptr;
  }
}

int32_t D3D8VertexBuffersRecreate() {
  if (!D3D8HasHardwareTnL()) return 1;
  if (D3D8Device == nullptr) return 0;
  // Counted before the loop, so a pass that fails partway counts too.
  ++g_recreations;
  for (CreatedBuffer& record : g_created) {
    if (record.buffer != nullptr) continue;
    // A free record needs no buffer until it is asked for again.
    if (!record.inUse) continue;
    if (D3D8Device->CreateVertexBuffer(record.size, kD3D8CreatedBufferUsage, record.fvf, D3DPOOL_DEFAULT,
                                       &record.buffer) != D3D_OK) {
      record.buffer = nullptr;
      return 0;
    }
    // The new buffer does not carry over the old vertices; its holder has to fill it again.
    if (record.owner != nullptr) *record.owner = record.buffer;
  }
  return 1;
}

uint32_t D3D8VertexBuffersRecreations() { return g_recreations; }

uint32_t D3D8VertexBufferRecordCount() { return static_cast<uint32_t>(g_created.size()); }

uint32_t D3D8VertexBufferInUseCount() {
  uint32_t count = 0;
  for (const CreatedBuffer& record : g_created) count += record.inUse ? 1 : 0;
  return count;
}

int32_t D3D8DynamicVertexRingCreate() {
  const uint32_t buffers = D3D8HasHardwareTnL() ? static_cast<uint32_t>(kD3D8RingBuffers) : 1u;
  g_ring.current = 0;
  int32_t ok = 1;
  for (uint32_t i = 0; i < kD3D8RingBuffers; ++i) {
    g_ring.entries[i] = D3D8RingEntry();
    if (i >= buffers) continue;
    if (D3D8VertexBufferRequest(0, kD3D8RingBufferBytes, &g_ring.entries[i].buffer) != 0) {
      g_ring.entries[i].capacity = kD3D8RingBufferBytes;
    } else {
      ok = 0;
    }
  }
  return ok;
}

void D3D8DynamicVertexRingRelease() {
  for (D3D8RingEntry& entry : g_ring.entries) {
    D3D8VertexBufferRelease(entry.buffer);
    entry = D3D8RingEntry();
  }
  g_ring.current = 0;
}

int32_t D3D8DynamicVertexBufferLock(uint32_t stride, uint32_t count, IDirect3DVertexBuffer8** buffer,
                                    uint32_t* firstVertex, uint8_t** pointer) {
  if (stride == 0 || count == 0 || D3D8Device == nullptr) return 0;
  const uint64_t wide = static_cast<uint64_t>(stride) * count;
  if (wide > 0x7FFFFFFFu) return 0;
  const uint32_t size = static_cast<uint32_t>(wide);
  uint32_t offset = 0;
  if (D3D8HasHardwareTnL()) {
    D3D8RingEntry* current = &g_ring.entries[g_ring.current];
    // Rounding up to a multiple of stride makes firstVertex a whole number: an offset of 100 at
    // stride 24 becomes 120, which is vertex 5.
    offset = RoundUp(current->offset, stride);
    if (current->buffer == nullptr || static_cast<uint64_t>(offset) + size > current->capacity) {
      bool found = false;
      for (uint32_t i = 0; i < kD3D8RingBuffers; ++i) {
        const uint32_t rounded = RoundUp(g_ring.entries[i].offset, stride);
        if (g_ring.entries[i].buffer != nullptr && static_cast<uint64_t>(rounded) + size <= g_ring.entries[i].capacity) {
          g_ring.current = i;
          offset = rounded;
          found = true;
          break;
        }
      }
      if (!found) {
        // No entry has room, so the next one in turn starts over at offset 0, which makes the lock
        // below discard its contents.
        g_ring.current = (g_ring.current + 1) % kD3D8RingBuffers;
        offset = 0;
      }
    }
  } else {
    g_ring.current = 0;
    offset = 0;
  }
  D3D8RingEntry& entry = g_ring.entries[g_ring.current];
  // A request above the entry's capacity swaps its buffer for one of exactly the requested size.
  if (size > entry.capacity) {
    D3D8VertexBufferRelease(entry.buffer);
    entry.buffer = nullptr;
    entry.offset = 0;
    if (D3D8VertexBufferRequest(0, size, &entry.buffer) == 0) {
      // Nothing to lock: the entry waits for a later request.
      entry.buffer = nullptr;
      entry.capacity = 0;
      return 0;
    }
    entry.capacity = size;
    offset = 0;
  }
  if (entry.buffer == nullptr) return 0;
  BYTE* data = nullptr;
  // Offset 0 starts the buffer afresh; any other offset must keep the vertices written before it,
  // hence the append flags.
  const DWORD flags = offset == 0 ? static_cast<DWORD>(kD3D8LockDiscard) : static_cast<DWORD>(kD3D8LockAppend);
  if (entry.buffer->Lock(offset, size, &data, flags) != D3D_OK) return 0;
  // Moved only after a successful lock, so a failed one takes no space.
  entry.offset = offset + size;
  if (buffer != nullptr) *buffer = entry.buffer;
  if (firstVertex != nullptr) *firstVertex = offset / stride;
  if (pointer != nullptr) *pointer = data;
  return 1;
}

int32_t D3D8DynamicVertexBufferUnlock(IDirect3DVertexBuffer8* buffer) {
  return buffer != nullptr && buffer->Unlock() == D3D_OK ? 1 : 0;
}

const D3D8RingEntry& D3D8DynamicVertexRingEntry(uint32_t index) { return g_ring.entries[index % kD3D8RingBuffers]; }

uint32_t D3D8DynamicVertexRingCurrent() { return g_ring.current; }

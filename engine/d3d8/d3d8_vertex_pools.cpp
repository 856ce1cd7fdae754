// The stride pools and index buffer creation.
#include "engine/d3d8/d3d8_vertex_pools.h"

#include <iterator>
#include <list>
#include <vector>

#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"

namespace {

// Hands out vertex ranges from large managed buffers, kept in one pool per key. A create call
// finds or makes the pool, takes the first free range that still fits once its start is aligned to
// the stride, and adds a buffer when none does. A destroy call turns base vertex and size back
// into bytes and merges them with free neighbours in the same buffer. The pool list is shared by
// all these calls, and the buffers are released by the close call, so no range may be used after
// it.
struct FreeRange {
  uint32_t start = 0;
  uint32_t length = 0;
  IDirect3DVertexBuffer8* buffer = nullptr;
};

struct Pool {
  uint32_t key = 0;
  std::list<FreeRange> ranges;  // the head is searched first
  std::vector<IDirect3DVertexBuffer8*> buffers;
};

// Newest pool first.
std::list<Pool> g_pools;

Pool* FindPool(uint32_t key) {
  for (Pool& pool : g_pools) {
    if (pool.key == key) return &pool;
  }
  return nullptr;
}

// For example, key 0x00180000 has a zero low half and means a stride of 24.
uint32_t StrideOfKey(uint32_t key) {
  // A key without a position format is a stride alone.
  return (key & 0xFFFFu) == 0 ? key >> 16 : D3D8VertexSizeFromFVF(key);
}

// Nothing records the ranges in use, so the caller must pass the key, size and base vertex of the
// creation. Stride 24, base vertex 10 and size 240 free bytes 240 to 480.
void GiveBack(uint32_t key, uint32_t size, IDirect3DVertexBuffer8* buffer, uint32_t baseVertex) {
  Pool* pool = FindPool(key);
  if (pool == nullptr || buffer == nullptr || size == 0) return;
  const uint32_t stride = StrideOfKey(key);
  uint32_t start = baseVertex * stride;
  uint32_t end = start + size;
  // Grow the freed range by every free neighbour in its buffer; each merge
  // can make another range adjacent, so look again until none is.
  bool merged = true;
  bool any = false;
  std::list<FreeRange>::iterator kept = pool->ranges.end();
  while (merged) {
    merged = false;
    for (auto it = pool->ranges.begin(); it != pool->ranges.end(); ++it) {
      if (it == kept || it->buffer != buffer) continue;
      if (it->start + it->length != start && it->start != end) continue;
      if (it->start < start) start = it->start;
      if (it->start + it->length > end) end = it->start + it->length;
      // The first neighbour found keeps its list node and takes the merged bounds; later ones are
      // erased into it.
      if (kept == pool->ranges.end()) {
        kept = it;
      } else {
        // The erased iterator is dead, which is why the scan breaks off and starts again from the
        // head.
        pool->ranges.erase(it);
      }
      kept->start = start;
      kept->length = end - start;
      merged = any = true;
      break;
    }
  }
  // A range without neighbours goes to the head, where the next creation tries it first.
  if (!any) pool->ranges.push_front(FreeRange{start, size, buffer});
}

}  // namespace

void D3D8VertexBufferPoolsOpen() { D3D8VertexBufferPoolsClose(); }

void D3D8VertexBufferPoolsClose() {
  for (Pool& pool : g_pools) {
    for (IDirect3DVertexBuffer8* buffer : pool.buffers) {
      D3D8ForgetBuffer(buffer);
      buffer->Release();
    }
  }
  g_pools.clear();
}

int32_t D3D8VertexBufferCreate(uint32_t fvf, uint32_t size, IDirect3DVertexBuffer8** buffer, uint32_t* baseVertex) {
  const uint32_t stride = D3D8VertexSizeFromFVF(fvf);
  if (D3D8Device == nullptr || stride == 0 || size == 0) return 0;
  Pool* pool = FindPool(fvf);
  if (pool == nullptr) {
    g_pools.emplace_front();
    pool = &g_pools.front();
    pool->key = fvf;
  }
  // The range must hold the size after its start is rounded up to the
  // stride; a range only `size` long may not, and taking it would hand out
  // bytes past its end.
  auto fits = [&](const FreeRange& range) {
    // Worked in 64 bits so that the sums cannot wrap. A range at 100 of length 60 refuses 48 bytes
    // at stride 24: the aligned start is 120, and 168 lies past the end at 160.
    const uint64_t aligned = (static_cast<uint64_t>(range.start) + stride - 1) / stride * stride;
    return aligned + size <= static_cast<uint64_t>(range.start) + range.length;
  };
  auto it = pool->ranges.begin();
  while (it != pool->ranges.end() && !fits(*it)) ++it;
  if (it == pool->ranges.end()) {
    // Rounded up to whole vertices: at stride 24 the 131072 bytes become 131088. A larger request
    // gets a buffer of its own size.
    const uint32_t rounded = (kD3D8PoolBufferBytes + stride - 1) / stride * stride;
    const uint32_t length = size > rounded ? size : rounded;
    IDirect3DVertexBuffer8* created = nullptr;
    if (D3D8Device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &created) != D3D_OK ||
        created == nullptr) {
      return 0;
    }
    pool->buffers.push_back(created);
    pool->ranges.push_front(FreeRange{0, length, created});
    it = pool->ranges.begin();
  }
  const uint32_t base = (it->start + stride - 1) / stride;
  // The bytes skipped to reach the stride go with the range: start 100, stride 24 and size 48 give
  // base 5 and 68 bytes used.
  const uint32_t used = base * stride + size - it->start;
  *buffer = it->buffer;
  *baseVertex = base;
  it->start += used;
  it->length -= used;
  if (it->length == 0) pool->ranges.erase(it);
  return 1;
}

void D3D8VertexBufferDestroy(uint32_t fvf, uint32_t size, IDirect3DVertexBuffer8* buffer, uint32_t baseVertex) {
  GiveBack(fvf, size, buffer, baseVertex);
}

void D3D8StrideVertexBufferDestroy(uint32_t stride, uint32_t size, IDirect3DVertexBuffer8* buffer,
                                   uint32_t baseVertex) {
  GiveBack(stride << 16, size, buffer, baseVertex);
}

int32_t D3D8IndexBufferCreate(uint32_t count, IDirect3DIndexBuffer8** buffer) {
  *buffer = nullptr;
  // The limit keeps the byte size, two per index, from overflowing.
  if (D3D8Device == nullptr || count == 0 || count > 0x7FFFFFFFu / 2) return 0;
  return D3D8Device->CreateIndexBuffer(count * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, buffer) ==
                 D3D_OK &&
             *buffer != nullptr
             ? 1
             : 0;
}

uint32_t D3D8VertexPoolCount() { return static_cast<uint32_t>(g_pools.size()); }

uint32_t D3D8VertexPoolBufferCount(uint32_t key) {
  const Pool* pool = FindPool(key);
  return pool == nullptr ? 0 : static_cast<uint32_t>(pool->buffers.size());
}

// Returns the full number of ranges even when it exceeds the capacity; entries beyond the capacity
// are counted but not written.
uint32_t D3D8VertexPoolRanges(uint32_t key, D3D8PoolRange* out, uint32_t capacity) {
  const Pool* pool = FindPool(key);
  if (pool == nullptr) return 0;
  uint32_t n = 0;
  for (const FreeRange& range : pool->ranges) {
    if (n < capacity) out[n] = D3D8PoolRange{range.buffer, range.start, range.length};
    ++n;
  }
  return n;
}

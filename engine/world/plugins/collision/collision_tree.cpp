// Collision trees: the one-block tree, its chunk 0x2C with the checks that
// keep every walk inside the tree, the tree extensions of world sectors and
// geometries, the query stamp on atomics, and the plug-in's attach.
#include <cstddef>
#include <initializer_list>
#include <new>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/collision/collision_internal.h"

namespace {

// Gives world sectors and geometries one pointer slot each for a collision tree, and gives atomics
// a 32-bit stamp. A stream read runs from the per-owner callbacks through TreeRead into
// CollisionTreeStreamRead, which creates the block, fills it and hands it out after TreeValid
// accepts it. The slot owns its tree: replacing it, or destroying the owner, frees the old one.
// The four offsets are shared state, holding -1 until CollisionPluginAttach has registered each
// extension and again after ForgetOffsets. The primitive builders at the end stand apart and pack
// query shapes into one common record.
int32_t g_engineOffset = -1;
int32_t g_atomicOffset = -1;
int32_t g_sectorOffset = -1;
int32_t g_geometryOffset = -1;

enum : uint32_t {
  // Four bytes of flags, six box floats (24) and two 32-bit counts (8) make 36.
  kTreeStructBytes = 36,
  kNodeBytes = 16,
  kExtensionVersionBytes = 4,
};

// Rounds the header size up to a multiple of 16, so a 40-byte header would put the nodes at 48.
size_t NodesAt() { return (sizeof(CollisionTree) + 15) / 16 * 16; }

// Returns a reference, so callers can replace the pointer as well as read it. The offset is not
// tested here and must come from a successful registration.
CollisionTree*& TreeSlot(void* object, int32_t offset) {
  return *reinterpret_cast<CollisionTree**>(static_cast<uint8_t*>(object) + offset);
}

// The query counter restarts at zero, while openCount moves up from whatever the area already
// holds; CollisionClose takes the same step back.
void* CollisionOpen(void* instance, int32_t offset, int32_t) {
  auto* area = reinterpret_cast<CollisionEngineArea*>(static_cast<uint8_t*>(instance) + offset);
  area->queryCounter = 0;
  ++area->openCount;
  return instance;
}

void* CollisionClose(void* instance, int32_t offset, int32_t) {
  auto* area = reinterpret_cast<CollisionEngineArea*>(static_cast<uint8_t*>(instance) + offset);
  --area->openCount;
  return instance;
}

// A new stamp is zero, the value CollisionOpen also gives the query counter.
void* StampConstruct(void* object, int32_t offset, int32_t) {
  *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(object) + offset) = 0;
  return object;
}

void* TreeConstruct(void* object, int32_t offset, int32_t) {
  TreeSlot(object, offset) = nullptr;
  return object;
}

// Clearing the slot after the free keeps a later read of it from finding a dangling pointer.
void* TreeDestruct(void* object, int32_t offset, int32_t) {
  CollisionTreeDestroy(TreeSlot(object, offset));
  TreeSlot(object, offset) = nullptr;
  return object;
}

// Trees are not copied with their owner.
void* TreeCopy(void* destination, const void*, int32_t offset, int32_t) {
  // Sharing the source's pointer would make both owners free the same block in TreeDestruct.
  TreeSlot(destination, offset) = nullptr;
  return destination;
}

// The extension body: the library version, then the tree chunk.
Stream* TreeRead(Stream* stream, int32_t length, void* object, int32_t offset, int32_t ownerTriangles) {
  // The end is taken before the version word is read, because length counts that word too.
  const uint64_t end = world_chunks::EndAfter(stream, static_cast<uint32_t>(length));
  uint8_t word[4];
  if (length < 4 || !world_chunks::ReadBytes(stream, word, sizeof word)) return nullptr;
  // An old version still counts as success: the rest of the extension is skipped and the slot
  // keeps what it held.
  if (GetU32(word) < kCollisionTreeFirstVersion) {
    // The older packing: no tree; the queries test every triangle.
    return world_chunks::Skip(stream, world_chunks::BytesLeft(stream, end)) ? stream : nullptr;
  }
  uint32_t chunkLength = 0;
  if (!world_chunks::FindChunk(stream, end, kChunkCollisionTree, &chunkLength)) return nullptr;
  CollisionTree* tree = CollisionTreeStreamRead(stream, world_chunks::EndAfter(stream, chunkLength), ownerTriangles);
  if (tree == nullptr) return nullptr;
  // The old tree goes once its replacement has been read in full, so a failed read leaves the slot
  // unchanged.
  CollisionTreeDestroy(TreeSlot(object, offset));
  TreeSlot(object, offset) = tree;
  return stream;
}

// The sector's triangle count must already be set, since a tree whose count differs is refused.
Stream* SectorTreeRead(Stream* stream, int32_t length, void* object, int32_t offset, int32_t) {
  return TreeRead(stream, length, object, offset, static_cast<WorldSector*>(object)->numTriangles);
}

Stream* GeometryTreeRead(Stream* stream, int32_t length, void* object, int32_t offset, int32_t) {
  return TreeRead(stream, length, object, offset, static_cast<Geometry*>(object)->numTriangles);
}

// The object must hold a tree, because the size calculation reads through the pointer. TreeSize
// returns 0 for an object that has none.
Stream* TreeWrite(Stream* stream, int32_t, const void* object, int32_t offset, int32_t) {
  const CollisionTree* tree = TreeSlot(const_cast<void*>(object), offset);
  uint8_t word[4];
  PutU32(word, kChunkWriteVersion);
  if (StreamWrite(stream, word, sizeof word) == nullptr) return nullptr;
  return CollisionTreeStreamWrite(tree, stream) ? stream : nullptr;
}

// Counts the version word and the tree chunk with its header, matching what TreeWrite puts out.
int32_t TreeSize(const void* object, int32_t offset, int32_t) {
  const CollisionTree* tree = TreeSlot(const_cast<void*>(object), offset);
  return tree != nullptr ? kExtensionVersionBytes + CollisionTreeStreamGetSize(tree) : 0;
}

// The constant false lets a caller raise the error and record the failure in one assignment.
bool BadTree() {
  ErrorRaise(kPluginIdCore, kErrorBadChunk);
  return false;
}

// Every inner half names a later node (so no walk loops), every leaf lies
// inside the map, every map entry names a triangle, every axis is x, y or z
// (the axis bits give 0, 4 or 8; the other bits of the type are not read).
bool TreeValid(const CollisionTree* tree) {
  for (uint32_t i = 0; i < tree->numNodes; ++i) {
    const CollisionNode& node = tree->nodes[i];
    if ((node.left.type & 0xC) == 0xC) return false;
    for (const CollisionNodeHalf* half : {&node.left, &node.right}) {
      // This count value marks the index as a node number; other counts make the half a leaf that
      // covers count entries from index on.
      if (half->count == kCollisionLeafToNode) {
        // Node 3 may name node 4 but not 3 or 2, so indices rise along a walk and it must end.
        if (half->index <= i || half->index >= tree->numNodes) return false;
      } else if (uint32_t(half->index) + half->count > tree->numTriangles) {
        return false;
      }
    }
  }
  // With 15 triangles the largest entry allowed is 14. A tree without a map has nothing to check
  // here.
  if (tree->triangleMap != nullptr)
    for (uint32_t i = 0; i < tree->numTriangles; ++i)
      if (tree->triangleMap[i] >= tree->numTriangles) return false;
  return true;
}

}  // namespace

// Null means the plug-in is not attached, or the engine cycle it was attached for has ended.
CollisionEngineArea* CollisionArea() {
  return g_engineOffset >= 0 ? EngineModuleArea<CollisionEngineArea>(g_engineOffset) : nullptr;
}

// Requires an attached plug-in, since the offset is used untested. The reference points into the
// atomic and is valid as long as the atomic is.
uint32_t& AtomicCollisionStamp(Atomic* atomic) {
  return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(atomic) + g_atomicOffset);
}

namespace {

// The offsets belong to one engine cycle.
void ForgetOffsets() {
  g_engineOffset = g_atomicOffset = g_sectorOffset = g_geometryOffset = -1;
}

}  // namespace

// The termination callback is registered first, so offsets set before a later step fails are still
// reset. Each extension is registered before its stream callbacks. Returns 1 on success and 0 on
// the first failure.
int32_t CollisionPluginAttach() {
  if (EngineRegisterTermCallback(ForgetOffsets) == 0) return 0;
  g_engineOffset = EngineRegisterPlugin(sizeof(CollisionEngineArea), kPluginIdCollision, CollisionOpen, CollisionClose);
  if (g_engineOffset < 0) return 0;
  // The stamp is a plain number that owns nothing, so it has no destructor or copy callback.
  g_atomicOffset = AtomicRegisterPlugin(sizeof(uint32_t), kPluginIdCollision, StampConstruct, nullptr, nullptr);
  if (g_atomicOffset < 0) return 0;
  g_sectorOffset =
      WorldSectorRegisterPlugin(sizeof(CollisionTree*), kPluginIdCollision, TreeConstruct, TreeDestruct, TreeCopy);
  if (g_sectorOffset < 0) return 0;
  if (WorldSectorRegisterPluginStream(kPluginIdCollision, SectorTreeRead, TreeWrite, TreeSize) < 0) return 0;
  g_geometryOffset =
      GeometryRegisterPlugin(sizeof(CollisionTree*), kPluginIdCollision, TreeConstruct, TreeDestruct, TreeCopy);
  if (g_geometryOffset < 0) return 0;
  return GeometryRegisterPluginStream(kPluginIdCollision, GeometryTreeRead, TreeWrite, TreeSize) >= 0 ? 1 : 0;
}

// Lays out header, nodes and optional map in one zeroed block. The caller fills nodes and map
// afterwards; until then they read as zeros. A null box leaves the header's default, and running
// out of memory raises an error and returns null.
CollisionTree* CollisionTreeCreate(uint16_t numTriangles, uint16_t numNodes, const BoundingBox* box, uint32_t flags) {
  const bool map = (flags & kCollisionTreeMapFlag) != 0;
  const size_t bytes = NodesAt() + size_t(numNodes) * sizeof(CollisionNode) + (map ? size_t(numTriangles) * 2 : 0);
  // 15 spare bytes put the nodes on a 16-byte boundary whatever the
  // allocator's alignment.
  void* block = EngineCalloc(1, bytes + 15, kCollisionTreeHint);
  if (block == nullptr) {
    ErrorRaise(kPluginIdCollision, kErrorOutOfMemory);
    return nullptr;
  }
  // The header sits at the very start of the block, so the tree pointer is also the pointer to
  // free.
  auto* tree = new (block) CollisionTree();
  tree->flags = flags;
  if (box != nullptr) tree->box = *box;
  tree->numTriangles = numTriangles;
  tree->numNodes = numNodes;
  // For a block at 0x1008 and a header room of 48, the sum 0x1038 rounds up to 0x1040, using 8 of
  // the 15 spare bytes.
  const uintptr_t nodes = (reinterpret_cast<uintptr_t>(block) + NodesAt() + 15) & ~uintptr_t(15);
  tree->nodes = reinterpret_cast<CollisionNode*>(nodes);
  tree->triangleMap = map ? reinterpret_cast<uint16_t*>(tree->nodes + numNodes) : nullptr;
  return tree;
}

// One free releases header, nodes and map together, so the pointer must come from
// CollisionTreeCreate. Null is accepted.
void CollisionTreeDestroy(CollisionTree* tree) {
  if (tree != nullptr) EngineFree(tree);
}

int32_t CollisionTreeStreamGetSize(const CollisionTree* tree) {
  const int32_t map = tree->triangleMap != nullptr ? 2 * tree->numTriangles : 0;
  // The 3 * 16 = 48 bytes cover the inner chunk header and the 36-byte head. Two nodes without a
  // map give a body of 80; a map of 10 triangles adds 20.
  return static_cast<int32_t>(kChunkHeaderSize) + (tree->numNodes + 3) * 16 + map;
}

// Writes a tree chunk wrapping one struct chunk. The first failed write returns false, and what
// was already written stays in the stream.
bool CollisionTreeStreamWrite(const CollisionTree* tree, Stream* stream) {
  const uint32_t body = static_cast<uint32_t>(CollisionTreeStreamGetSize(tree)) - kChunkHeaderSize;
  if (StreamWriteChunkHeader(stream, kChunkCollisionTree, body, kChunkWriteVersion, kChunkWriteBuild) == nullptr ||
      StreamWriteChunkHeader(stream, kChunkStruct, body - kChunkHeaderSize, kChunkWriteVersion, kChunkWriteBuild) ==
          nullptr)
    return false;
  uint8_t head[kTreeStructBytes];
  PutU32(head, tree->flags);
  // Files hold the box's minimum corner first.
  PutF32(head + 4, tree->box.inf.x);
  PutF32(head + 8, tree->box.inf.y);
  PutF32(head + 12, tree->box.inf.z);
  PutF32(head + 16, tree->box.sup.x);
  PutF32(head + 20, tree->box.sup.y);
  PutF32(head + 24, tree->box.sup.z);
  PutU32(head + 28, tree->numTriangles);
  PutU32(head + 32, tree->numNodes);
  if (StreamWrite(stream, head, sizeof head) == nullptr) return false;
  for (uint32_t i = 0; i < tree->numNodes; ++i) {
    uint8_t b[kNodeBytes];
    const CollisionNodeHalf* halves[2] = {&tree->nodes[i].left, &tree->nodes[i].right};
    for (int h = 0; h < 2; ++h) {
      uint8_t* at = b + 8 * h;
      at[0] = halves[h]->type;
      at[1] = halves[h]->count;
      // The index goes out low byte first whatever the machine's byte order: 0x0123 becomes 0x23,
      // 0x01.
      at[2] = static_cast<uint8_t>(halves[h]->index);
      at[3] = static_cast<uint8_t>(halves[h]->index >> 8);
      PutF32(at + 4, halves[h]->value);
    }
    if (StreamWrite(stream, b, sizeof b) == nullptr) return false;
  }
  // The reader learns from the flags word whether a map follows; creation derives the pointer from
  // the same flag, so the two agree.
  if (tree->triangleMap != nullptr)
    for (uint32_t i = 0; i < tree->numTriangles; ++i) {
      const uint8_t b[2] = {static_cast<uint8_t>(tree->triangleMap[i]),
                            static_cast<uint8_t>(tree->triangleMap[i] >> 8)};
      if (StreamWrite(stream, b, sizeof b) == nullptr) return false;
    }
  return true;
}

// The returned tree belongs to the caller. A failure returns null, and a partly filled tree is
// freed first.
CollisionTree* CollisionTreeStreamRead(Stream* stream, uint64_t end, int32_t ownerTriangles) {
  uint32_t length = 0;
  if (!world_chunks::FindChunk(stream, end, kChunkStruct, &length)) return nullptr;
  uint8_t head[kTreeStructBytes];
  if (length < kTreeStructBytes) {
    BadTree();
    return nullptr;
  }
  if (!world_chunks::ReadBytes(stream, head, sizeof head)) return nullptr;
  const uint32_t flags = GetU32(head);
  const uint32_t numTriangles = GetU32(head + 28);
  const uint32_t numNodes = GetU32(head + 32);
  const bool map = (flags & kCollisionTreeMapFlag) != 0;
  // The sum is 64-bit because 0x10000000 nodes of 16 bytes would wrap to 0 in 32 bits and pass the
  // size tests.
  const uint64_t rest = uint64_t(numNodes) * kNodeBytes + (map ? uint64_t(numTriangles) * 2 : 0);
  // The counts must fit the tree's 16-bit fields, match the owner, and leave the data inside both
  // the enclosing chunk and the struct chunk. Testing before the allocation keeps a wrong count
  // from sizing a block.
  if (numTriangles > 0xFFFF || numNodes > 0xFFFF || int64_t(numTriangles) != ownerTriangles ||
      rest > world_chunks::BytesLeft(stream, end) || kTreeStructBytes + rest > length) {
    BadTree();
    return nullptr;
  }
  BoundingBox box;
  box.inf = Vector3{GetF32(head + 4), GetF32(head + 8), GetF32(head + 12)};
  box.sup = Vector3{GetF32(head + 16), GetF32(head + 20), GetF32(head + 24)};
  CollisionTree* tree =
      CollisionTreeCreate(static_cast<uint16_t>(numTriangles), static_cast<uint16_t>(numNodes), &box, flags);
  if (tree == nullptr) return nullptr;
  bool ok = true;
  for (uint32_t i = 0; ok && i < numNodes; ++i) {
    uint8_t b[kNodeBytes];
    ok = world_chunks::ReadBytes(stream, b, sizeof b);
    if (!ok) break;
    CollisionNodeHalf* halves[2] = {&tree->nodes[i].left, &tree->nodes[i].right};
    for (int h = 0; h < 2; ++h) {
      const uint8_t* at = b + 8 * h;
      halves[h]->type = at[0];
      halves[h]->count = at[1];
      halves[h]->index = static_cast<uint16_t>(at[2] | at[3] << 8);
      halves[h]->value = GetF32(at + 4);
    }
  }
  for (uint32_t i = 0; ok && map && i < numTriangles; ++i) {
    uint8_t b[2];
    ok = world_chunks::ReadBytes(stream, b, sizeof b);
    if (ok) tree->triangleMap[i] = static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  // What a later version adds after the map is stepped over.
  if (ok) ok = world_chunks::Skip(stream, length - kTreeStructBytes - rest);
  // Checked after the last node and map entry are in, before a caller can walk the tree.
  if (ok && !TreeValid(tree)) ok = BadTree();
  if (!ok) {
    CollisionTreeDestroy(tree);
    return nullptr;
  }
  return tree;
}

// The sector keeps ownership of the returned tree; null means no tree or no attached plug-in.
CollisionTree* WorldSectorGetCollisionTree(const WorldSector* sector) {
  return g_sectorOffset >= 0 ? TreeSlot(const_cast<WorldSector*>(sector), g_sectorOffset) : nullptr;
}

// Takes ownership of the tree whatever happens: if the plug-in is not attached, the tree is
// destroyed and null returned. A null tree empties the slot.
WorldSector* WorldSectorSetCollisionTree(WorldSector* sector, CollisionTree* tree) {
  if (g_sectorOffset < 0) {
    CollisionTreeDestroy(tree);
    return nullptr;
  }
  CollisionTree*& slot = TreeSlot(sector, g_sectorOffset);
  // Setting the tree the sector already holds must not free it, or the slot would keep a dead
  // pointer.
  if (slot != tree) CollisionTreeDestroy(slot);
  slot = tree;
  return sector;
}

CollisionTree* GeometryGetCollisionTree(const Geometry* geometry) {
  return g_geometryOffset >= 0 ? TreeSlot(const_cast<Geometry*>(geometry), g_geometryOffset) : nullptr;
}

// Follows the same ownership rule as the sector setter, so the caller must not free the tree after
// either result.
Geometry* GeometrySetCollisionTree(Geometry* geometry, CollisionTree* tree) {
  if (g_geometryOffset < 0) {
    CollisionTreeDestroy(tree);
    return nullptr;
  }
  CollisionTree*& slot = TreeSlot(geometry, g_geometryOffset);
  if (slot != tree) CollisionTreeDestroy(slot);
  slot = tree;
  return geometry;
}

// The start point fills values 0 to 2 and the end point 3 to 5.
CollisionPrimitive CollisionPrimitiveLine(const Vector3& start, const Vector3& end) {
  CollisionPrimitive p{};
  const float v[6] = {start.x, start.y, start.z, end.x, end.y, end.z};
  std::memcpy(p.shape.values, v, sizeof v);
  p.kind = kCollisionLine;
  return p;
}

// The values after the first three stay zero from the initialiser.
CollisionPrimitive CollisionPrimitivePoint(const Vector3& point) {
  CollisionPrimitive p{};
  p.shape.values[0] = point.x;
  p.shape.values[1] = point.y;
  p.shape.values[2] = point.z;
  p.kind = kCollisionPoint;
  return p;
}

CollisionPrimitive CollisionPrimitiveSphere(const Sphere& sphere) {
  CollisionPrimitive p{};
  const float v[4] = {sphere.center.x, sphere.center.y, sphere.center.z, sphere.radius};
  std::memcpy(p.shape.values, v, sizeof v);
  p.kind = kCollisionSphere;
  return p;
}

CollisionPrimitive CollisionPrimitiveBox(const BoundingBox& box) {
  CollisionPrimitive p{};
  // The maximum corner comes first here, the reverse of the order in the tree chunk.
  const float v[6] = {box.sup.x, box.sup.y, box.sup.z, box.inf.x, box.inf.y, box.inf.z};
  std::memcpy(p.shape.values, v, sizeof v);
  p.kind = kCollisionBox;
  return p;
}

// Keeps the pointer, not a copy, so the atomic must outlive the primitive's use.
CollisionPrimitive CollisionPrimitiveAtomic(Atomic* atomic) {
  CollisionPrimitive p{};
  p.shape.atomic = atomic;
  p.kind = kCollisionAtomic;
  return p;
}

// The writers of scene_writer.h.
#include "tools/scenetool/scene_writer.h"

#include <cstring>
#include <functional>

#include "engine/core/chunk_stream.h"
#include "engine/core/memory.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

namespace scene {

namespace {

// Builds the chunks of clumps, worlds and instances as bytes in memory, from the inside out: a
// writer gathers a body in its own buffer and then wraps it in a header, so the length is known
// before the header is written. Parts the engine can write itself, such as geometry, material
// lists and plugin extensions, are captured from a memory stream and appended. WriteClump and
// WriteWorld join the pieces in the order the chunk layout needs and replace pointers with indexes
// or nesting. A writer that fails appends nothing to its caller's buffer.
bool CaptureFn(Bytes* out, const std::function<bool(Stream*)>& write) {
  Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  if (stream == nullptr) return false;
  // Both are needed: the writer's own result, and the stream's flag for a failure the writer did
  // not report.
  const bool ok = write(stream) && !stream->failed;
  StreamMemoryDescriptor memory;
  StreamClose(stream, &memory);
  if (ok && memory.buffer != nullptr) out->insert(out->end(), memory.buffer, memory.buffer + memory.length);
  // Closing hands the buffer over to this function, which frees it whether or not the write
  // succeeded.
  if (memory.buffer != nullptr) EngineFree(memory.buffer);
  return ok;
}

// Appends what the object's registered plugins write. The writers call it after the object's own
// data, and a failure here fails the whole object.
bool Extensions(Bytes* out, PluginRegistry* registry, const void* object) {
  return CaptureFn(out, [&](Stream* s) { return PluginRegistryStreamWrite(registry, s, object) != nullptr; });
}

void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

// A chunk of `type` around `body`.
void Wrap(Bytes* out, uint32_t type, const Bytes& body, uint32_t version = 0x37002) {
  // The length covers the body without the 12-byte header: a 4-byte body takes 16 bytes, and its
  // header says 4. The body must therefore be complete by now.
  PutChunkHeader(out, type, static_cast<uint32_t>(body.size()), version);
  Append(out, body);
}

void Struct(Bytes* out, const Bytes& body, uint32_t version = 0x37002) { Wrap(out, kChunkStruct, body, version); }

void PutVector(Bytes* out, const Vector3& v) {
  PutFloat(out, v.x);
  PutFloat(out, v.y);
  PutFloat(out, v.z);
}

// Copies memory as it lies, in the host's byte order, unlike PutWord. The arrays written with it
// come out little-endian only on a little-endian host.
void PutRaw(Bytes* out, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + n);
}

}  // namespace

bool Capture(Bytes* out, bool (*write)(Stream* stream, const void* context), const void* context) {
  return CaptureFn(out, [&](Stream* s) { return write(s, context); });
}

// Lowest byte first, whatever the host's order: 0x37002 becomes 02 70 03 00.
void PutWord(Bytes* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutFloat(Bytes* out, float value) {
  uint32_t bits;
  // Copies the bit pattern instead of converting the value, so 1.0 goes out as the word
  // 0x3F800000.
  std::memcpy(&bits, &value, sizeof bits);
  PutWord(out, bits);
}

// Three words: type, length and a stamp made from the version and the build. The length is trusted
// as passed; Wrap takes it from the finished body.
void PutChunkHeader(Bytes* out, uint32_t type, uint32_t length, uint32_t version) {
  PutWord(out, type);
  PutWord(out, length);
  PutWord(out, LibraryStampMake(version, kChunkWriteBuild));
}

// Lists the hierarchy depth first, each parent before its children. A root with children A and B,
// where A has a child A1, gives root, A, A1, B. A frame's position in this list is the index the
// clump's other chunks refer to. A null root gives an empty list.
std::vector<Frame*> FramesInOrder(Frame* root) {
  std::vector<Frame*> frames;
  if (root == nullptr) return frames;
  std::vector<Frame*> stack{root};
  while (!stack.empty()) {
    Frame* frame = stack.back();
    stack.pop_back();
    frames.push_back(frame);
    std::vector<Frame*> children;
    for (Frame* child = frame->child; child != nullptr; child = child->next) children.push_back(child);
    // The children are pushed in reverse so that the first child is popped first and siblings keep
    // their order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return frames;
}

// Writes a count, then 56 bytes per frame: twelve floats, the parent's index and a zero word.
// Three frames make a struct of 4 + 168 = 172 bytes.
bool WriteFrameList(Bytes* out, const std::vector<Frame*>& frames) {
  Bytes body, records;
  PutWord(&records, static_cast<uint32_t>(frames.size()));
  for (Frame* frame : frames) {
    const Matrix& m = frame->modelling;
    PutVector(&records, m.right);
    PutVector(&records, m.up);
    PutVector(&records, m.at);
    PutVector(&records, m.pos);
    // Stays -1 when the parent is not in the list, as for the root or for a clump hung below a
    // foreign frame.
    int32_t parent = -1;
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i] == frame->parent) parent = static_cast<int32_t>(i);
    PutWord(&records, static_cast<uint32_t>(parent));
    PutWord(&records, 0);
  }
  Struct(&body, records);
  // One extension per frame, in the order of the records, since nothing else ties an extension to
  // its frame.
  for (Frame* frame : frames)
    if (!Extensions(&body, FrameGetRegistry(), frame)) return false;
  Wrap(out, kChunkFrameList, body);
  return true;
}

bool WriteLight(Bytes* out, const Light* light) {
  Bytes body, fields;
  PutFloat(&fields, light->radius);
  PutFloat(&fields, light->color.red);
  PutFloat(&fields, light->color.green);
  PutFloat(&fields, light->color.blue);
  PutFloat(&fields, light->coneValue);
  // Two values share a word, the subtype above bit 16: flags 1 and subtype 2 give 0x20001.
  PutWord(&fields, static_cast<uint32_t>(light->object.header.flags) |
                       static_cast<uint32_t>(light->object.header.subType) << 16);
  Struct(&body, fields);
  if (!Extensions(&body, LightGetRegistry(), light)) return false;
  Wrap(out, kChunkLight, body);
  return true;
}

// The camera's frame is not written here; WriteClump puts its index in a struct just before this
// chunk.
bool WriteCamera(Bytes* out, const Camera* camera) {
  Bytes body, fields;
  PutFloat(&fields, camera->viewWindow.x);
  PutFloat(&fields, camera->viewWindow.y);
  PutFloat(&fields, camera->viewOffset.x);
  PutFloat(&fields, camera->viewOffset.y);
  PutFloat(&fields, camera->nearPlane);
  PutFloat(&fields, camera->farPlane);
  PutFloat(&fields, camera->fogPlane);
  PutWord(&fields, static_cast<uint32_t>(camera->projection));
  Struct(&body, fields);
  if (!Extensions(&body, CameraGetRegistry(), camera)) return false;
  Wrap(out, kChunkCamera, body);
  return true;
}

bool WriteGeometry(Bytes* out, const Geometry* geometry) {
  return CaptureFn(out, [&](Stream* s) { return GeometryStreamWrite(geometry, s) != nullptr; });
}

// Writes the member counts, the frame list, the geometry list, then the atomics, lights and
// cameras that refer to those lists by index, and the clump's extension last. Any part that fails
// makes the whole clump fail.
bool WriteClump(Bytes* out, Clump* clump) {
  const std::vector<Frame*> frames = FramesInOrder(clump->frame);
  auto frameIndex = [&](const Frame* frame) -> int32_t {
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i] == frame) return static_cast<int32_t>(i);
    // Means the frame lies outside the clump's hierarchy; each caller decides what to write for
    // it.
    return -1;
  };
  // Members go out from the ring's tail, so that reading, which inserts at
  // the head, gives the same ring back.
  std::vector<Atomic*> atomics;
  for (RingLink* link = clump->atomics.prev; link != &clump->atomics; link = link->prev)
    atomics.push_back(RingOwner<Atomic>(link, offsetof(Atomic, inClumpLink)));
  std::vector<Light*> lights;
  std::vector<Camera*> cameras;
  ClumpForAllLights(clump, [](Light* l, void* d) { static_cast<std::vector<Light*>*>(d)->push_back(l); return l; },
                    &lights);
  ClumpForAllCameras(clump,
                     [](Camera* c, void* d) { static_cast<std::vector<Camera*>*>(d)->push_back(c); return c; },
                     &cameras);
  std::vector<Geometry*> geometries;
  // The stream has no form for an atomic without geometry.
  for (Atomic* atomic : atomics)
    if (atomic->geometry == nullptr) return false;
  for (Atomic* atomic : atomics) {
    bool known = false;
    // A geometry shared by several atomics is written once. Atomics using G1, G2, G1 give the list
    // G1, G2 and the indexes 0, 1, 0, so the sharing can be restored on reading.
    for (Geometry* g : geometries) known = known || g == atomic->geometry;
    if (!known && atomic->geometry != nullptr) geometries.push_back(atomic->geometry);
  }
  Bytes body, counts;
  PutWord(&counts, static_cast<uint32_t>(atomics.size()));
  PutWord(&counts, static_cast<uint32_t>(lights.size()));
  PutWord(&counts, static_cast<uint32_t>(cameras.size()));
  Struct(&body, counts);
  if (!WriteFrameList(&body, frames)) return false;
  Bytes list, count;
  PutWord(&count, static_cast<uint32_t>(geometries.size()));
  Struct(&list, count);
  for (Geometry* geometry : geometries)
    if (!WriteGeometry(&list, geometry)) return false;
  Wrap(&body, kChunkGeometryList, list);
  for (Atomic* atomic : atomics) {
    Bytes atomicBody, fields;
    int32_t geometry = 0;
    for (size_t i = 0; i < geometries.size(); ++i)
      if (geometries[i] == atomic->geometry) geometry = static_cast<int32_t>(i);
    // An atomic whose frame is not in the list is written with index 0, the root's place.
    PutWord(&fields, static_cast<uint32_t>(frameIndex(atomic->object.frame) < 0 ? 0 : frameIndex(atomic->object.frame)));
    PutWord(&fields, static_cast<uint32_t>(geometry));
    PutWord(&fields, atomic->object.header.flags);
    PutWord(&fields, 0);
    Struct(&atomicBody, fields);
    if (!Extensions(&atomicBody, AtomicGetRegistry(), atomic)) return false;
    Wrap(&body, kChunkAtomic, atomicBody);
  }
  // The lights were collected in walk order and go out backwards, the same turn the atomics get
  // from the prev links. The cameras below follow suit.
  for (auto it = lights.rbegin(); it != lights.rend(); ++it) {
    Bytes index;
    PutWord(&index, static_cast<uint32_t>(frameIndex((*it)->object.frame)));
    Struct(&body, index);
    if (!WriteLight(&body, *it)) return false;
  }
  for (auto it = cameras.rbegin(); it != cameras.rend(); ++it) {
    Bytes index;
    PutWord(&index, static_cast<uint32_t>(frameIndex((*it)->object.frame)));
    Struct(&body, index);
    if (!WriteCamera(&body, *it)) return false;
  }
  if (!Extensions(&body, ClumpGetRegistry(), clump)) return false;
  Wrap(out, kChunkClump, body);
  return true;
}

namespace {

// Writes one leaf of the tree. The struct opens with 44 bytes of fixed fields; for a native world
// it ends there, without vertices or triangles.
bool WriteSector(Bytes* out, World* world, WorldSector* sector, const WorldWriteOptions& options) {
  const bool native = (world->flags & kGeometryNative) != 0;
  const size_t v = sector->numVertices;
  Bytes fields;
  PutWord(&fields, sector->matListWindowBase);
  PutWord(&fields, sector->numTriangles);
  PutWord(&fields, sector->numVertices);
  PutVector(&fields, sector->tightBoundingBox.inf);
  PutVector(&fields, sector->tightBoundingBox.sup);
  PutWord(&fields, 0);
  PutWord(&fields, 0);
  if (!native) {
    // With no vertices the arrays are not touched at all.
    if (v > 0) {
      PutRaw(&fields, sector->vertices, 12 * v);
      // The optional arrays appear only when the world's flags announce them, so the flags
      // WriteWorld puts in its header must agree with what is written here. Per vertex that is 12
      // bytes of position, 4 of normal, 4 of colour and 8 for each texture coordinate set.
      if ((world->flags & kGeometryNormals) != 0) PutRaw(&fields, sector->normals, 4 * v);
      if ((world->flags & kGeometryPrelit) != 0) PutRaw(&fields, sector->preLitColors, 4 * v);
      for (int32_t s = 0; s < world->numTexCoordSets; ++s) PutRaw(&fields, sector->texCoords[s], 8 * v);
    }
    for (uint32_t t = 0; t < sector->numTriangles; ++t) {
      const GeometryTriangle& tri = sector->triangles[t];
      const uint16_t order[4] = {tri.vertIndex[0], tri.vertIndex[1], tri.vertIndex[2], tri.matIndex};
      const uint16_t old[4] = {tri.matIndex, tri.vertIndex[0], tri.vertIndex[1], tri.vertIndex[2]};
      // Versions below 0x36002 put the material index first. Vertices 4, 5, 6 with material 2 go
      // out as 2 4 5 6 there and as 4 5 6 2 otherwise. The same version is stamped on the struct
      // and the sector chunk, so layout and stamp agree.
      PutRaw(&fields, options.sectorVersion < 0x36002 ? old : order, 8);
    }
  }
  Bytes body;
  Struct(&body, fields, options.sectorVersion);
  if (!Extensions(&body, WorldSectorGetRegistry(), sector)) return false;
  Wrap(out, kChunkWorldSector, body, options.sectorVersion);
  return true;
}

// A negative type marks a leaf; otherwise the node is a plane whose two subtrees must both exist.
// The subtrees are written inside the plane's own chunk, so the nesting of chunks mirrors the
// tree.
bool WriteNode(Bytes* out, World* world, Sector* node, const WorldWriteOptions& options) {
  if (node->type < 0) return WriteSector(out, world, reinterpret_cast<WorldSector*>(node), options);
  auto* plane = reinterpret_cast<PlaneSector*>(node);
  Bytes fields, body;
  PutWord(&fields, static_cast<uint32_t>(plane->type));
  PutFloat(&fields, plane->value);
  // These two words say whether the left and right child is a sector or another plane; the
  // children must follow in that same order.
  PutWord(&fields, plane->leftSubTree->type < 0 ? 1 : 0);
  PutWord(&fields, plane->rightSubTree->type < 0 ? 1 : 0);
  PutFloat(&fields, plane->leftValue);
  PutFloat(&fields, plane->rightValue);
  Struct(&body, fields);
  if (!WriteNode(&body, world, plane->leftSubTree, options)) return false;
  if (!WriteNode(&body, world, plane->rightSubTree, options)) return false;
  Wrap(out, kChunkPlaneSection, body);
  return true;
}

}  // namespace

// Walks the tree once to count and again through WriteNode to write, because the totals stand in
// the header ahead of the tree. A root plane with two leaves counts 1 plane and 2 sectors.
bool WriteWorld(Bytes* out, World* world, const WorldWriteOptions& options) {
  int32_t triangles = 0, vertices = 0, planes = 0, sectors = 0;
  // An explicit stack visits every node once; the order does not matter for sums.
  std::vector<Sector*> stack{world->rootSector};
  while (!stack.empty()) {
    Sector* node = stack.back();
    stack.pop_back();
    if (node->type < 0) {
      auto* sector = reinterpret_cast<WorldSector*>(node);
      ++sectors;
      triangles += sector->numTriangles;
      vertices += sector->numVertices;
    } else {
      ++planes;
      stack.push_back(reinterpret_cast<PlaneSector*>(node)->leftSubTree);
      stack.push_back(reinterpret_cast<PlaneSector*>(node)->rightSubTree);
    }
  }
  Bytes fields, body;
  PutWord(&fields, world->rootSector->type < 0 ? 1 : 0);
  // The origin is stored negated, so a coordinate of 0 goes out as negative zero, which matters
  // when comparing bytes.
  PutVector(&fields, {-world->origin.x, -world->origin.y, -world->origin.z});
  PutWord(&fields, static_cast<uint32_t>(triangles));
  PutWord(&fields, static_cast<uint32_t>(vertices));
  PutWord(&fields, static_cast<uint32_t>(planes));
  PutWord(&fields, static_cast<uint32_t>(sectors));
  PutWord(&fields, 0);
  // The bits for the coordinate set count are cleared and refilled from numTexCoordSets, so 2 sets
  // put 0x20000 in the word whatever the flags held there.
  PutWord(&fields, (world->flags & ~kGeometryTexCoordSetsMask) | static_cast<uint32_t>(world->numTexCoordSets) << 16);
  // The upper corner goes first here, while WriteSector writes the lower corner first.
  PutVector(&fields, world->boundingBox.sup);
  PutVector(&fields, world->boundingBox.inf);
  Struct(&body, fields);
  if (!CaptureFn(&body, [&](Stream* s) { return MaterialListStreamWrite(&world->materials, s) != nullptr; }))
    return false;
  if (!WriteNode(&body, world, world->rootSector, options)) return false;
  if (!Extensions(&body, WorldGetRegistry(), world)) return false;
  Wrap(out, kChunkWorld, body);
  return true;
}

// Writes the record number, three zero words and the sixteen words of the matrix: 80 bytes after
// the header. The number is the one a reading walk gives, counting clumps and instances together
// from 0.
void WriteInstance(Bytes* out, uint32_t record, const Matrix& matrix) {
  Bytes body;
  PutWord(&body, record);
  for (int i = 0; i < 3; ++i) PutWord(&body, 0);
  // The matrix's three padding words are written as 0, never as whatever
  // the frame's memory held.
  Matrix written = matrix;
  written.pad1 = written.pad2 = written.pad3 = 0;
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&written);
  // The words go out in the matrix's memory order, so its flags word is kept, and PutWord settles
  // the byte order.
  for (int i = 0; i < 16; ++i) PutWord(&body, words[i]);
  Wrap(out, kChunkInstance, body);
}

}  // namespace scene

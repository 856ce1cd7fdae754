// The frame-hierarchy animation plug-in: its module (the hierarchy free
// list and keyframe scheme 1), the frame extension with its stream, copy
// and destruction, hierarchies and their matrix update, and scheme 1's
// quaternion and translation keys.
#include "engine/world/plugins/frame_anim/frame_anim.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace {

// Attaches a node id and an optional hierarchy to frames, and turns a hierarchy's interpolated
// keys into matrices for the frames its nodes name. A hierarchy comes from AnimHierarchyCreate,
// directly or through a stream read or frame copy; AnimHierarchyAttachFrames then matches node ids
// to frames, and AnimHierarchyUpdateMatrices computes the pose. The shared state is the extension
// offset, set by FrameAnimPluginAttach, and the free list, which ModuleOpen creates; both must be
// in place before hierarchies are used with frames. A sub-hierarchy borrows its parent's storage,
// so freeing, copying and writing treat it differently.
struct FrameAnimExtension {
  int32_t nodeId;
  AnimHierarchy* hierarchy;
};

// Holds -1 while the extension is not registered; the public frame accessors test for that before
// touching a frame.
int32_t g_offset = -1;
// Null while the module is closed, and AnimHierarchyCreate refuses to work then.
FreeList* g_hierarchies = nullptr;

enum : int32_t {
  kNodeRecordBytes = 12,
  kExtensionHeadBytes = 12,
  // The 12-byte head (version, node id, node count) plus the hierarchy's flags and key size, 4
  // bytes each.
  kExtensionHierarchyBytes = 20,
  kSmallestKeySize = 8,
  kLargestKeySize = 1024,
  kStackOnFrame = 32,
};

// Adds the offset untested, so callers either check it or run as callbacks of the registered
// extension.
FrameAnimExtension* Extension(const Frame* frame) {
  return reinterpret_cast<FrameAnimExtension*>(reinterpret_cast<uint8_t*>(const_cast<Frame*>(frame)) + g_offset);
}

// The node-record size in memory for one that files state as `fileSize`:
// its two key pointers are wider here than the files' four bytes.
int32_t NativeKeySize(int32_t fileSize) {
  // With 8-byte pointers a file size of 36 becomes 36 + 2 * 4 = 44, which the next line rounds up
  // to 48 to keep records 8-byte aligned.
  const int32_t size = fileSize + 2 * static_cast<int32_t>(sizeof(void*) - 4);
  return (size + 7) / 8 * 8;
}

// A sub-hierarchy with another parent does not own its matrices and nodes, so those blocks are
// left alone, while its interpolator and list entry are still released. The null tests let
// AnimHierarchyCreate call this on a half-built hierarchy.
void FreeHierarchy(AnimHierarchy* h) {
  if ((h->flags & kHierarchySubHierarchy) == 0 || h->parent == h) {
    if (h->matrixBlock != nullptr) EngineFree(h->matrixBlock);
    if (h->nodes != nullptr) EngineFree(h->nodes);
  }
  AnimInterpolatorDestroy(h->interpolator);
  EngineFreeListFree(g_hierarchies, h);
}

// The sub-hierarchy flag alone is not enough: a hierarchy that is its own parent owns its storage
// and counts as whole.
bool IsPart(const AnimHierarchy* h) { return (h->flags & kHierarchySubHierarchy) != 0 && h->parent != h; }

// Depth first below `top`, iteratively.
Frame* WalkNext(Frame* frame, const Frame* top) {
  // Children come first, then the next sibling of the nearest ancestor that has one. The siblings
  // of top are never visited, because the climb stops at top and returns null.
  if (frame->child != nullptr) return frame->child;
  while (frame != top && frame->next == nullptr) frame = frame->parent;
  return frame == top ? nullptr : frame->next;
}

// Expects a unit quaternion in x, y, z, w order, as nothing is normalised here and the result is
// flagged orthonormal. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives right = (0, 1, 0) and
// up = (-1, 0, 0).
Matrix QuaternionMatrix(const float* q, const float* t) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  Matrix m{};
  m.right = Vector3{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
  m.up = Vector3{2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)};
  m.at = Vector3{2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
  m.pos = Vector3{t[0], t[1], t[2]};
  m.flags = kMatrixOrthonormal;
  return m;
}

// Slerp of two quaternions, in single precision, along the shorter arc:
// a negative dot negates b where it is stored. Linear weights close to
// equal; never renormalised.
void Slerp(float* out, const float* a, float* b, float f) {
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // A quaternion and its negation are the same rotation, so the flip changes the path taken but
  // not the end pose.
  if (d < 0.0f) {
    d = -d;
    for (int k = 0; k < 4; ++k) b[k] = -b[k];
  }
  float wa = 1.0f - f, wb = f;
  // Near 1 the sine in the divisor approaches zero, and rounding could push d above 1, where acos
  // has no result. For d = 0.5 and f = 0.5, theta is 60 degrees and both weights are 0.5 / 0.866 =
  // 0.577.
  if (d < 0.999f) {
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    wa = std::sin((1.0f - f) * theta) / s;
    wb = std::sin(f * theta) / s;
  }
  for (int k = 0; k < 4; ++k) out[k] = wa * a[k] + wb * b[k];
}

// The world matrix of the frame's parent, or the identity.
Matrix ParentWorld(Frame* root) {
  // A hierarchy not hung on a frame, or hung on a topmost one, has nothing above it to inherit.
  if (root == nullptr || root->parent == nullptr) return MatrixIdentityValue();
  return *FrameGetWorldMatrix(root->parent);
}

InterpolatorScheme SchemeOne() {
  InterpolatorScheme s;
  s.id = kHierarchySchemeId;
  s.interpolatedKeySize = sizeof(HierarchyInterpFrame);
  s.keyFrameSize = sizeof(HierarchyKeyFrame);
  s.apply = HierarchyKeyApply;
  s.blend = HierarchyKeyBlend;
  s.interpolate = HierarchyKeyInterpolate;
  s.add = HierarchyKeyAdd;
  s.mulInverse = HierarchyKeyMulInverse;
  s.streamRead = HierarchyKeyStreamRead;
  s.streamWrite = HierarchyKeyStreamWrite;
  s.streamGetSize = HierarchyKeyStreamSize;
  // File sizes are given apart from the sizeof values above, because keys in memory hold native
  // pointers and can be wider than in files.
  s.fileInterpolatedKeySize = kHierarchyFileKeySize;
  s.fileKeyFrameSize = kHierarchyFileKeySize;
  return s;
}

// The list is made before the scheme is registered, and torn down again if that fails, so a failed
// open leaves no list behind.
void* ModuleOpen(void* instance, int32_t, int32_t) {
  g_hierarchies = FreeListCreateEx(sizeof(AnimHierarchy), 128, 0, 1, nullptr, kAnimHierarchyListHint);
  if (g_hierarchies == nullptr) return nullptr;
  const InterpolatorScheme scheme = SchemeOne();
  if (!InterpolatorSchemeRegister(&scheme)) {
    FreeListDestroy(g_hierarchies);
    g_hierarchies = nullptr;
    return nullptr;
  }
  return instance;
}

// Hierarchy entries live in this list, so no hierarchy may be used after the close.
void* ModuleClose(void* instance, int32_t, int32_t) {
  if (g_hierarchies != nullptr) FreeListDestroy(g_hierarchies);
  g_hierarchies = nullptr;
  return instance;
}

void* Construct(void* object, int32_t, int32_t) {
  auto* ext = Extension(static_cast<Frame*>(object));
  // -1 stands for no node id; Destruct skips its search of the ancestors for such frames.
  ext->nodeId = -1;
  ext->hierarchy = nullptr;
  return object;
}

// Goes through the whole array without stopping at a match, since attaching can give one frame to
// several nodes with the same id.
void ClearNodesNaming(AnimHierarchy* h, const Frame* frame) {
  for (int32_t i = 0; i < h->numNodes; ++i)
    if (h->nodes[i].frame == frame) h->nodes[i].frame = nullptr;
}

void* Destruct(void* object, int32_t, int32_t) {
  auto* frame = static_cast<Frame*>(object);
  FrameAnimExtension* ext = Extension(frame);
  // A node frame destroyed on its own must not stay named by the
  // hierarchy above it.
  if (ext->nodeId != -1)
    for (Frame* up = frame; up != nullptr; up = up->parent) {
      // The climb starts at the frame itself and follows parent links, so those must still be
      // intact when this runs.
      AnimHierarchy* h = Extension(up)->hierarchy;
      if (h != nullptr && h->nodes != nullptr) ClearNodesNaming(h, frame);
    }
  if (AnimHierarchy* h = ext->hierarchy) {
    // The nodes are unlinked even when the hierarchy survives, as it does when its root is a
    // different frame.
    if (h->nodes != nullptr)
      for (int32_t i = 0; i < h->numNodes; ++i) h->nodes[i].frame = nullptr;
    // Calls FreeHierarchy directly, because this extension is reset just below and needs no
    // separate unhooking.
    if (h->rootFrame == frame) FreeHierarchy(h);
  }
  ext->nodeId = -1;
  ext->hierarchy = nullptr;
  return object;
}

// Copies the node records, not the pose: matrices and interpolator are new, so a playing animation
// does not carry over.
AnimHierarchy* Duplicate(const AnimHierarchy* source, Frame* root) {
  int32_t* flags = nullptr;
  int32_t* ids = nullptr;
  const int32_t n = source->numNodes;
  AnimHierarchy* copy = AnimHierarchyCreate(n, flags, ids, source->flags, source->fileKeySize);
  if (copy == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    copy->nodes[i] = source->nodes[i];
    // The source's nodes name frames of the source's own tree. The copy stays unbound until
    // AnimHierarchyAttachFrames runs on it.
    copy->nodes[i].frame = nullptr;
  }
  copy->rootFrame = root;
  return copy;
}

// A sub-hierarchy is not duplicated, since its storage belongs to its parent; the new frame then
// gets the node id alone. If Duplicate fails, the frame copy still goes ahead without a hierarchy.
void* Copy(void* destination, const void* source, int32_t, int32_t) {
  auto* to = static_cast<Frame*>(destination);
  const FrameAnimExtension* from = Extension(static_cast<const Frame*>(source));
  FrameAnimExtension* ext = Extension(to);
  ext->nodeId = from->nodeId;
  ext->hierarchy = nullptr;
  if (from->hierarchy != nullptr && !IsPart(from->hierarchy)) ext->hierarchy = Duplicate(from->hierarchy, to);
  return destination;
}

// Anything less than the full n bytes raises the short-read error, so callers just return.
bool ReadWords(Stream* stream, uint8_t* out, size_t n) {
  if (StreamRead(stream, out, n) == n) return true;
  ErrorRaise(kPluginIdCore, kErrorShortRead);
  return false;
}

Stream* Fail() {
  ErrorRaise(kPluginIdCore, kErrorBadChunk);
  return nullptr;
}

Stream* ExtensionRead(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  auto* frame = static_cast<Frame*>(object);
  uint8_t head[kExtensionHeadBytes];
  // The comparison is signed, so a negative length is refused here as well.
  if (length < kExtensionHeadBytes || !ReadWords(stream, head, sizeof head)) return nullptr;
  if (GetU32(head) != kFrameAnimStreamVersion) return Fail();
  const int32_t nodeId = static_cast<int32_t>(GetU32(head + 4));
  const int32_t n = static_cast<int32_t>(GetU32(head + 8));
  if (n < 0) return Fail();
  FrameAnimExtension* ext = Extension(frame);
  // The id is stored before the hierarchy part is checked, so it remains set if a later step
  // fails.
  ext->nodeId = nodeId;
  // A frame that has just an id is finished after the 12-byte head.
  if (n == 0) return stream;
  // Three nodes need a length of exactly 20 + 3 * 12 = 56. The 64-bit product keeps a huge count
  // from wrapping into a match.
  if (int64_t(n) * kNodeRecordBytes != int64_t(length) - kExtensionHierarchyBytes) return Fail();
  uint8_t more[8];
  if (!ReadWords(stream, more, sizeof more)) return nullptr;
  const int32_t flags = static_cast<int32_t>(GetU32(more));
  const int32_t keySize = static_cast<int32_t>(GetU32(more + 4));
  // Testing the range here reports a bad chunk; left to AnimHierarchyCreate, it would be a
  // bad-argument error.
  if (keySize < kSmallestKeySize || keySize > kLargestKeySize) return Fail();
  AnimHierarchy* h = AnimHierarchyCreate(n, nullptr, nullptr, flags, keySize);
  if (h == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t record[kNodeRecordBytes];
    if (!ReadWords(stream, record, sizeof record)) {
      // The hierarchy is not yet linked to the frame, so nothing else would free it.
      AnimHierarchyDestroy(h);
      return nullptr;
    }
    h->nodes[i].nodeId = static_cast<int32_t>(GetU32(record));
    h->nodes[i].nodeIndex = static_cast<int32_t>(GetU32(record + 4));
    h->nodes[i].flags = static_cast<int32_t>(GetU32(record + 8));
  }
  // A second hierarchy chunk on one frame replaces the first.
  if (ext->hierarchy != nullptr && ext->hierarchy->rootFrame == frame) FreeHierarchy(ext->hierarchy);
  // Makes this frame the root. The nodes still name no frames, which takes a later
  // AnimHierarchyAttachFrames call.
  FrameSetAnimHierarchy(frame, h);
  return stream;
}

// The writer and the size callback both take their count from here, so the stated size and the
// written bytes agree. A sub-hierarchy counts as zero nodes.
int32_t WrittenNodes(const FrameAnimExtension* ext) {
  return ext->hierarchy != nullptr && !IsPart(ext->hierarchy) ? ext->hierarchy->numNodes : 0;
}

Stream* ExtensionWrite(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  const FrameAnimExtension* ext = Extension(static_cast<const Frame*>(object));
  const int32_t n = WrittenNodes(ext);
  uint8_t head[kExtensionHierarchyBytes];
  PutU32(head, kFrameAnimStreamVersion);
  PutU32(head + 4, static_cast<uint32_t>(ext->nodeId));
  PutU32(head + 8, static_cast<uint32_t>(n));
  if (n == 0) return StreamWrite(stream, head, kExtensionHeadBytes);
  const AnimHierarchy* h = ext->hierarchy;
  PutU32(head + 12, static_cast<uint32_t>(h->flags));
  // Stores the key size as files state it, not the widened one, so it reads back the same whatever
  // the pointer width.
  PutU32(head + 16, static_cast<uint32_t>(h->fileKeySize));
  if (StreamWrite(stream, head, sizeof head) == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t record[kNodeRecordBytes];
    PutU32(record, static_cast<uint32_t>(h->nodes[i].nodeId));
    PutU32(record + 4, static_cast<uint32_t>(h->nodes[i].nodeIndex));
    PutU32(record + 8, static_cast<uint32_t>(h->nodes[i].flags));
    if (StreamWrite(stream, record, sizeof record) == nullptr) return nullptr;
  }
  return stream;
}

int32_t ExtensionSize(const void* object, int32_t, int32_t) {
  const FrameAnimExtension* ext = Extension(static_cast<const Frame*>(object));
  const int32_t n = WrittenNodes(ext);
  if (n > 0) return kExtensionHierarchyBytes + n * kNodeRecordBytes;
  // A frame with neither id nor hierarchy needs no bytes. One with an id, an empty hierarchy or a
  // sub-hierarchy takes the 12-byte head.
  return ext->nodeId == -1 && ext->hierarchy == nullptr ? 0 : kExtensionHeadBytes;
}

}  // namespace

// The offsets belong to one engine cycle.
static void ForgetOffsets() {
  g_offset = -1;
  // ModuleOpen registers scheme 1 on each open, so the table is emptied between engine cycles.
  InterpolatorSchemeTableReset();
}

int32_t FrameAnimPluginAttach() {
  if (EngineRegisterTermCallback(ForgetOffsets) == 0) return 0;
  // The module asks for no bytes in the engine instance, because its state is held in file-level
  // variables.
  if (EngineRegisterPlugin(0, kPluginIdFrameAnim, ModuleOpen, ModuleClose) < 0) return 0;
  g_offset = FrameRegisterPlugin(sizeof(FrameAnimExtension), kPluginIdFrameAnim, Construct, Destruct, Copy);
  if (g_offset < 0) return 0;
  return FrameRegisterPluginStream(kPluginIdFrameAnim, ExtensionRead, ExtensionWrite, ExtensionSize) >= 0 ? 1 : 0;
}

// Builds a hierarchy that owns its storage. Either array may be null, which gives zeros, and a
// node count of 0 is allowed and allocates neither nodes nor matrices. Errors are raised before
// null is returned.
AnimHierarchy* AnimHierarchyCreate(int32_t numNodes, const int32_t* nodeFlags, const int32_t* nodeIds, int32_t flags,
                                   int32_t keySize) {
  if (numNodes < 0 || keySize < kSmallestKeySize || keySize > kLargestKeySize || g_hierarchies == nullptr) {
    ErrorRaise(kPluginIdFrameAnim, kErrorBadArgument);
    return nullptr;
  }
  void* entry = EngineFreeListAlloc(g_hierarchies, kAnimHierarchyMemoryHint);
  if (entry == nullptr) {
    ErrorRaise(kPluginIdFrameAnim, kErrorOutOfMemory);
    return nullptr;
  }
  auto* h = new (entry) AnimHierarchy();
  h->flags = flags;
  h->numNodes = numNodes;
  // Being its own parent with offset -1 marks a hierarchy that stands alone; IsPart, FreeHierarchy
  // and the matrix update all test the parent link.
  h->parent = h;
  h->offsetInParent = -1;
  h->fileKeySize = keySize;
  h->interpolator = AnimInterpolatorCreate(numNodes, NativeKeySize(keySize));
  bool ok = h->interpolator != nullptr;
  if (ok && (flags & kHierarchyNoMatrices) == 0 && numNodes > 0) {
    // The 15 extra bytes leave room to move the first matrix to a 16-byte boundary. The unaligned
    // pointer is kept because it is the one to free.
    h->matrixBlock = EngineMalloc(uint64_t(numNodes) * sizeof(Matrix) + 15, kAnimHierarchyMemoryHint);
    ok = h->matrixBlock != nullptr;
    if (ok)
      h->matrices =
          reinterpret_cast<Matrix*>((reinterpret_cast<uintptr_t>(h->matrixBlock) + 15) & ~uintptr_t(15));
  }
  if (ok && numNodes > 0) {
    // Zeroed memory makes each node start without a frame.
    h->nodes = static_cast<AnimHierarchyNode*>(
        EngineCalloc(static_cast<size_t>(numNodes), sizeof(AnimHierarchyNode), kAnimHierarchyMemoryHint));
    ok = h->nodes != nullptr;
  }
  if (!ok) {
    // One cleanup path serves whichever allocation failed.
    FreeHierarchy(h);
    ErrorRaise(kPluginIdFrameAnim, kErrorOutOfMemory);
    return nullptr;
  }
  for (int32_t i = 0; i < numNodes; ++i) {
    h->nodes[i].nodeId = nodeIds != nullptr ? nodeIds[i] : 0;
    h->nodes[i].flags = nodeFlags != nullptr ? nodeFlags[i] : 0;
    // The default index is the node's position; a stream read later replaces it with the stored
    // one.
    h->nodes[i].nodeIndex = i;
  }
  return h;
}

// Null is accepted and also returns 1. The node frames themselves are not touched.
int32_t AnimHierarchyDestroy(AnimHierarchy* hierarchy) {
  if (hierarchy == nullptr) return 1;
  if (Frame* root = g_offset >= 0 ? hierarchy->rootFrame : nullptr) {
    FrameAnimExtension* ext = Extension(root);
    // The root may have been given another hierarchy since, and that link must stay.
    if (ext->hierarchy == hierarchy) ext->hierarchy = nullptr;
  }
  FreeHierarchy(hierarchy);
  return 1;
}

// Does not free a hierarchy the frame already had; ExtensionRead does so itself before calling.
// Passing null clears just the frame's link.
Frame* FrameSetAnimHierarchy(Frame* frame, AnimHierarchy* hierarchy) {
  if (g_offset < 0) return nullptr;
  Extension(frame)->hierarchy = hierarchy;
  if (hierarchy != nullptr) hierarchy->rootFrame = frame;
  return frame;
}

AnimHierarchy* FrameGetAnimHierarchy(const Frame* frame) {
  return g_offset >= 0 ? Extension(frame)->hierarchy : nullptr;
}

Frame* FrameSetAnimNodeId(Frame* frame, int32_t nodeId) {
  if (g_offset < 0) return nullptr;
  Extension(frame)->nodeId = nodeId;
  return frame;
}

// -1 means either no id or no registered extension.
int32_t FrameGetAnimNodeId(const Frame* frame) { return g_offset >= 0 ? Extension(frame)->nodeId : -1; }

// Visits the root frame and everything below it, comparing each frame's id with each node. If
// several frames share an id, the last one in walk order wins; nodes without a match keep their
// earlier link. A null root visits nothing.
AnimHierarchy* AnimHierarchyAttachFrames(AnimHierarchy* hierarchy) {
  Frame* top = hierarchy->rootFrame;
  for (Frame* f = top; f != nullptr; f = WalkNext(f, top)) {
    const int32_t id = Extension(f)->nodeId;
    for (int32_t i = 0; i < hierarchy->numNodes; ++i)
      if (hierarchy->nodes[i].nodeId == id) hierarchy->nodes[i].frame = f;
    FrameMarkDirty(f);
  }
  return hierarchy;
}

// The frames keep their ids, so attaching again can restore the links.
AnimHierarchy* AnimHierarchyDetachFrames(AnimHierarchy* hierarchy) {
  for (int32_t i = 0; i < hierarchy->numNodes; ++i) hierarchy->nodes[i].frame = nullptr;
  return hierarchy;
}

// Goes through the nodes in array order, multiplying each local matrix by the current parent,
// which the push and pop flags steer through the tree. The interpolator's records must already
// hold the wanted pose. Returns false if a large parent stack cannot be allocated, before a matrix
// or frame has been changed.
bool AnimHierarchyUpdateMatrices(AnimHierarchy* h) {
  const int32_t flags = h->flags;
  const bool world = (flags & kHierarchyUpdateWorldMatrices) != 0;
  const bool local = (flags & kHierarchyLocalSpaceMatrices) != 0;
  Matrix parent, rootTransform = MatrixIdentityValue();
  if (flags & kHierarchyNoMatrices) {
    rootTransform = ParentWorld(h->rootFrame);
    parent = rootTransform;
  } else if ((flags & kHierarchySubHierarchy) && h->offsetInParent != -1 && h->parent != h) {
    // Reads the parent hierarchy's stored matrix, so the parent needs matrices and must be updated
    // first for both to show the same pose.
    parent = h->parent->matrices[h->offsetInParent];
    if (world && local) rootTransform = ParentWorld(h->parent->rootFrame);
  } else if (local) {
    parent = MatrixIdentityValue();
    // In local space the stored matrices leave out the frame above the root; rootTransform adds it
    // back when frame world matrices are written.
    if (world) rootTransform = ParentWorld(h->rootFrame);
  } else {
    rootTransform = ParentWorld(h->rootFrame);
    parent = rootTransform;
  }

  // The parent stack never holds more than one entry per node.
  Matrix onFrame[kStackOnFrame];
  Matrix* stack = onFrame;
  // Up to 31 nodes use the array on the stack; 32 or more need the heap.
  if (h->numNodes + 1 > kStackOnFrame) {
    stack = static_cast<Matrix*>(EngineMalloc(sizeof(Matrix) * (uint64_t(h->numNodes) + 1), kAnimHierarchyMemoryHint));
    if (stack == nullptr) {
      ErrorRaise(kPluginIdFrameAnim, kErrorOutOfMemory);
      return false;
    }
  }
  // Kept so that a pop with nothing pushed returns to the starting parent.
  const Matrix start = parent;
  int32_t depth = 0;
  Matrix working;
  AnimInterpolator* interpolator = h->interpolator;
  // Scheme 1's records are turned into matrices here; another scheme's
  // through its own apply; records too small for either read as identity.
  const Animation* playing = interpolator->currentAnimation;
  // The size test keeps the quaternion and translation from being read past the end of a smaller
  // record. With no animation playing, records are taken to be scheme 1's.
  const bool schemeOne =
      interpolator->currentInterpKeyFrameSize >= static_cast<int32_t>(sizeof(HierarchyInterpFrame)) &&
      (playing == nullptr || playing->scheme->id == kHierarchySchemeId);
  for (int32_t i = 0; i < h->numNodes; ++i) {
    void* node = AnimInterpolatorNode(interpolator, i);
    Matrix localMatrix = MatrixIdentityValue();
    if (schemeOne) {
      const auto* record = static_cast<const HierarchyInterpFrame*>(node);
      localMatrix = QuaternionMatrix(record->q, record->t);
    } else if (playing != nullptr && interpolator->apply != nullptr) {
      interpolator->apply(&localMatrix, node);
    }
    // Without a matrix array the product goes to a scratch matrix that the next node overwrites,
    // so it is copied into parent or the frame before then.
    Matrix* m = h->matrices != nullptr ? &h->matrices[i] : &working;
    MatrixMultiply(m, &localMatrix, &parent);
    if (Frame* frame = h->nodes[i].frame) {
      if (flags & kHierarchyUpdateModellingMatrices) {
        frame->modelling = localMatrix;
        // When world matrices are requested too, the frame's world matrix is set directly below,
        // so it is not marked dirty here.
        if (!world) FrameMarkDirty(frame);
      }
      if (world) {
        if (local && h->matrices != nullptr)
          MatrixMultiply(&frame->world, m, &rootTransform);
        else
          frame->world = *m;
        FrameMarkWorldMatrixSet(frame);
      }
    }
    // Say node 0 has flags 0, node 1 pushes, node 2 pops and node 3 follows. Node 1 saves node 0's
    // matrix and becomes the parent of node 2; the pop then restores node 0's matrix for node 3.
    // The remaining flag value leaves the parent as it is, so the next node is a sibling.
    switch (h->nodes[i].flags & 3) {
      case 0:
        parent = *m;
        break;
      case kHierarchyPopParentMatrix:
        parent = depth > 0 ? stack[--depth] : start;
        break;
      case kHierarchyPushParentMatrix:
        stack[depth++] = parent;
        parent = *m;
        break;
      default:
        break;
    }
  }
  if (stack != onFrame) EngineFree(stack);
  // Counts completed updates; the early failure return does not reach it.
  ++h->updateCount;
  return true;
}

// Lets code that knows just the scheme table get the same matrix the update builds directly.
void HierarchyKeyApply(void* matrix, void* record) {
  const auto* r = static_cast<const HierarchyInterpFrame*>(record);
  *static_cast<Matrix*>(matrix) = QuaternionMatrix(r->q, r->t);
}

// Translation is linear: from 2 to 6 at a factor of 0.25 gives 3. Slerp may negate the quaternion
// stored in keyB, which changes the key's numbers but not its rotation.
void HierarchyKeyInterpolate(void* out, void* keyA, void* keyB, float time, void*) {
  auto* o = static_cast<HierarchyInterpFrame*>(out);
  auto* a = static_cast<HierarchyKeyFrame*>(keyA);
  auto* b = static_cast<HierarchyKeyFrame*>(keyB);
  const float f = KeyFrameFactor(time, a->head.time, b->head.time);
  for (int k = 0; k < 3; ++k) o->t[k] = a->t[k] + (b->t[k] - a->t[k]) * f;
  Slerp(o->q, a->q, b->q, f);
}

// Results are gathered in temporaries, so out may be the same record as either input. The second
// record's quaternion may be negated in place by Slerp.
void HierarchyKeyBlend(void* out, void* a, void* b, float weight) {
  auto* o = static_cast<HierarchyInterpFrame*>(out);
  auto* ra = static_cast<HierarchyInterpFrame*>(a);
  auto* rb = static_cast<HierarchyInterpFrame*>(b);
  float t[3];
  for (int k = 0; k < 3; ++k) t[k] = ra->t[k] + (rb->t[k] - ra->t[k]) * weight;
  float q[4];
  Slerp(q, ra->q, rb->q, weight);
  std::memcpy(o->q, q, sizeof q);
  std::memcpy(o->t, t, sizeof t);
}

// Multiplies the quaternions, a on the left, and sums the translations. Two quarter turns about z,
// (0, 0, 0.7071, 0.7071) twice, give (0, 0, 1, 0), a half turn. Inputs are read before out is
// written, so it may be either of them.
void HierarchyKeyAdd(void* out, void* a, void* b) {
  auto* o = static_cast<HierarchyInterpFrame*>(out);
  const auto* ra = static_cast<const HierarchyInterpFrame*>(a);
  const auto* rb = static_cast<const HierarchyInterpFrame*>(b);
  const float ax = ra->q[0], ay = ra->q[1], az = ra->q[2], aw = ra->q[3];
  const float bx = rb->q[0], by = rb->q[1], bz = rb->q[2], bw = rb->q[3];
  float q[4];
  q[3] = aw * bw - (ax * bx + ay * by + az * bz);
  q[0] = (ay * bz - az * by) + aw * bx + bw * ax;
  q[1] = (az * bx - ax * bz) + aw * by + bw * ay;
  q[2] = (ax * by - ay * bx) + aw * bz + bw * az;
  float t[3];
  for (int k = 0; k < 3; ++k) t[k] = ra->t[k] + rb->t[k];
  std::memcpy(o->q, q, sizeof q);
  std::memcpy(o->t, t, sizeof t);
}

// Replaces a with a times the inverse of b, and a's translation with the difference. A zero
// quaternion in b has no inverse, and a is then left wholly unchanged.
void HierarchyKeyMulInverse(void* a, void* b) {
  auto* ra = static_cast<HierarchyInterpFrame*>(a);
  const auto* rb = static_cast<const HierarchyInterpFrame*>(b);
  const float length2 = rb->q[0] * rb->q[0] + rb->q[1] * rb->q[1] + rb->q[2] * rb->q[2] + rb->q[3] * rb->q[3];
  if (length2 > 0.0f) {
    HierarchyInterpFrame inverse = *rb;
    // Dividing by the squared length handles quaternions that are not unit length: (0, 0, 2, 0)
    // inverts to (0, 0, -0.5, 0), and their product is the identity.
    for (int k = 0; k < 3; ++k) inverse.q[k] = -rb->q[k] / length2;
    inverse.q[3] = rb->q[3] / length2;
    const float t[3] = {ra->t[0], ra->t[1], ra->t[2]};
    std::memset(inverse.t, 0, sizeof inverse.t);
    HierarchyKeyAdd(ra, ra, &inverse);
    for (int k = 0; k < 3; ++k) ra->t[k] = t[k] - rb->t[k];
  }
}

// The key count must be set and the key array allocated beforehand. A short read or bad link
// returns null, and the animation is left for the caller to free.
Animation* HierarchyKeyStreamRead(Stream* stream, Animation* animation) {
  const int32_t count = animation->numKeyFrames;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b[kHierarchyFileKeySize];
    if (StreamRead(stream, b, sizeof b) != sizeof b) return nullptr;
    const uint32_t offset = GetU32(b + 32);
    // The link to the previous key is a byte offset counted in file-sized keys, so with 36-byte
    // keys 72 names key 2. It must fall on a key boundary and inside the animation, or the pointer
    // made from it would miss the array.
    if (offset % kHierarchyFileKeySize != 0 || offset / kHierarchyFileKeySize >= static_cast<uint32_t>(count))
      return nullptr;
    auto* key = reinterpret_cast<HierarchyKeyFrame*>(AnimationKeyFrame(animation, i));
    key->head.time = GetF32(b);
    for (int k = 0; k < 4; ++k) key->q[k] = GetF32(b + 4 + 4 * k);
    for (int k = 0; k < 3; ++k) key->t[k] = GetF32(b + 20 + 4 * k);
    key->head.previous = AnimationKeyFrame(animation, static_cast<int32_t>(offset / kHierarchyFileKeySize));
  }
  return animation;
}

// Turns each previous pointer into a key index by dividing by the in-memory key size, then into a
// file offset by multiplying by the file key size. The previous keys must therefore lie in this
// animation's own array.
bool HierarchyKeyStreamWrite(const Animation* animation, Stream* stream) {
  const auto* first = reinterpret_cast<const uint8_t*>(animation->keyFrames);
  for (int32_t i = 0; i < animation->numKeyFrames; ++i) {
    const auto* key = reinterpret_cast<const HierarchyKeyFrame*>(AnimationKeyFrame(animation, i));
    // A key with no previous key (a start key) links to itself.
    const int64_t index = key->head.previous != nullptr
                              ? (reinterpret_cast<const uint8_t*>(key->head.previous) - first) /
                                    static_cast<int64_t>(sizeof(HierarchyKeyFrame))
                              : i;
    uint8_t b[kHierarchyFileKeySize];
    PutF32(b, key->head.time);
    for (int k = 0; k < 4; ++k) PutF32(b + 4 + 4 * k, key->q[k]);
    for (int k = 0; k < 3; ++k) PutF32(b + 20 + 4 * k, key->t[k]);
    PutU32(b + 32, static_cast<uint32_t>(index * kHierarchyFileKeySize));
    if (StreamWrite(stream, b, sizeof b) == nullptr) return false;
  }
  return true;
}

// One fixed-size record per key, matching what HierarchyKeyStreamWrite puts out.
int32_t HierarchyKeyStreamSize(const Animation* animation) {
  return animation->numKeyFrames * kHierarchyFileKeySize;
}

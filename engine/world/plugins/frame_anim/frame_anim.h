// Frame-hierarchy animation: every frame carries a node id, and the frame
// at the top of an animated model an AnimHierarchy: its animated nodes in
// depth-first order with push/pop flags, an optional array of node
// matrices, and an interpolator that plays keyframe scheme 1 (a rotation
// quaternion and a translation per key). Updating a hierarchy turns the
// nodes' interpolated keys into matrices and, by its flags, into the
// frames' modelling or world matrices.
#pragma once

#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/plugins/keyframe/keyframe.h"

enum : uint32_t {
  kPluginIdFrameAnim = 0x11E,
  kAnimHierarchyMemoryHint = 0x3011E,
  kAnimHierarchyListHint = 0x4011E,
  kHierarchySchemeId = 1,
  // A scheme-1 key and node record as files state them.
  kHierarchyFileKeySize = 36,
  kFrameAnimStreamVersion = 0x100,
};

enum AnimHierarchyFlag : int32_t {
  kHierarchySubHierarchy = 0x1,
  kHierarchyNoMatrices = 0x2,
  kHierarchyUpdateModellingMatrices = 0x1000,
  kHierarchyUpdateWorldMatrices = 0x2000,
  kHierarchyLocalSpaceMatrices = 0x4000,
};

enum AnimHierarchyNodeFlag : int32_t {
  kHierarchyPopParentMatrix = 0x1,
  kHierarchyPushParentMatrix = 0x2,
};

struct AnimHierarchyNode {
  int32_t nodeId;
  int32_t nodeIndex;
  int32_t flags;
  Frame* frame;
};

struct AnimHierarchy {
  int32_t flags;
  int32_t numNodes;
  Matrix* matrices;    // 16-byte aligned, null with kHierarchyNoMatrices
  void* matrixBlock;   // the allocation the matrices lie in
  AnimHierarchyNode* nodes;
  Frame* rootFrame;
  AnimHierarchy* parent;  // itself when it has none
  int32_t offsetInParent;  // index of its first node in the parent's matrices, -1 for none
  AnimInterpolator* interpolator;
  int32_t fileKeySize;  // the node-record size files state for it, written back as read
  uint32_t updateCount;  // matrix updates so far, so users of the matrices can tell they moved
};

// A scheme-1 key and node record in memory.
struct HierarchyKeyFrame {
  KeyFrameHeader head;
  float q[4];  // x, y, z, w
  float t[3];
};

struct HierarchyInterpFrame {
  InterpFrameHeader head;
  float q[4];
  float t[3];
};

int32_t FrameAnimPluginAttach();

// Node flags and ids may be null (then 0). `keySize` is the node-record
// size as files state it (36 for scheme 1).
AnimHierarchy* AnimHierarchyCreate(int32_t numNodes, const int32_t* nodeFlags, const int32_t* nodeIds, int32_t flags,
                                   int32_t keySize);
// Destroys a hierarchy that no frame owns (one owned by its root frame is
// destroyed with that frame).
int32_t AnimHierarchyDestroy(AnimHierarchy* hierarchy);
AnimHierarchy* AnimHierarchyAttachFrames(AnimHierarchy* hierarchy);
AnimHierarchy* AnimHierarchyDetachFrames(AnimHierarchy* hierarchy);
bool AnimHierarchyUpdateMatrices(AnimHierarchy* hierarchy);
// Makes `hierarchy` the frame's, with the frame as its root.
Frame* FrameSetAnimHierarchy(Frame* frame, AnimHierarchy* hierarchy);
AnimHierarchy* FrameGetAnimHierarchy(const Frame* frame);
Frame* FrameSetAnimNodeId(Frame* frame, int32_t nodeId);
int32_t FrameGetAnimNodeId(const Frame* frame);

// Scheme 1.
void HierarchyKeyApply(void* matrix, void* record);
void HierarchyKeyInterpolate(void* out, void* keyA, void* keyB, float time, void* customData);
void HierarchyKeyBlend(void* out, void* a, void* b, float weight);
void HierarchyKeyAdd(void* out, void* a, void* b);
void HierarchyKeyMulInverse(void* a, void* b);
Animation* HierarchyKeyStreamRead(Stream* stream, Animation* animation);
bool HierarchyKeyStreamWrite(const Animation* animation, Stream* stream);
int32_t HierarchyKeyStreamSize(const Animation* animation);

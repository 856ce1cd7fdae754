// Frames: the transform hierarchy every model, light and camera hangs on.
// A frame holds a modelling matrix relative to its parent and a cached
// world matrix. Moving a frame only puts its hierarchy's root on the
// engine's dirty-frame list; world matrices and the objects attached to
// frames are brought up to date in one pass over that list
// (FrameHierarchySyncDirty), or on demand by FrameGetWorldMatrix. Every walk
// over a hierarchy is iterative, so depth is bounded by memory only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/plugin_registry.h"

struct Stream;
struct Frame;

// The first four bytes of every engine object.
struct ObjectHeader {
  uint8_t type = 0;
  uint8_t subType = 0;
  uint8_t flags = 0;
  uint8_t privateFlags = 0;
};

struct FrameObjectLink {
  FrameObjectLink* next = nullptr;
  FrameObjectLink* prev = nullptr;
};

// Called by the synchronisation with the attached object.
typedef void* (*FrameObjectSyncCallback)(void* object);

// The common head of the objects that hang on a frame (cameras, lights,
// atomics): the frame, the link in the frame's ring of attached objects,
// and the callback that tells the object its frame moved.
struct FrameObject {
  ObjectHeader header;
  Frame* frame = nullptr;
  FrameObjectLink link;
  FrameObjectSyncCallback sync = nullptr;
};

// Private flags of a frame.
enum FrameDirtyBits : uint8_t {
  kFrameHierarchyMatrices = 1,  // (root) world matrices must be updated
  kFrameHierarchyObjects = 2,   // (root) attached objects must be synchronised
  kFrameModellingChanged = 4,   // this frame's world matrix must be recomputed
  kFrameObjectsChanged = 8,     // this frame's objects must be synchronised
};

struct FrameDirtyLink {
  FrameDirtyLink* next = nullptr;
  FrameDirtyLink* prev = nullptr;
};

struct Frame {
  ObjectHeader header;
  Frame* parent = nullptr;
  FrameDirtyLink dirty;  // only while a root is on the dirty list
  Matrix modelling;
  Matrix world;
  FrameObjectLink objects;  // ring head; points at itself when empty
  Frame* child = nullptr;
  Frame* next = nullptr;  // next sibling
  Frame* root = nullptr;
};

typedef Frame* (*FrameCallback)(Frame* frame, void* data);

Frame* FrameCreate();
// Children become roots of their own hierarchies and attached objects lose
// their frame.
int32_t FrameDestroy(Frame* frame);
// The frame and everything below it (the frame is first taken out of its
// parent).
int32_t FrameDestroyHierarchy(Frame* frame);
// Null, with 0x80000003 raised, when the child is the parent or one of its
// ancestors.
Frame* FrameAddChild(Frame* parent, Frame* child);
Frame* FrameAddChildNoUpdate(Frame* parent, Frame* child);
Frame* FrameRemoveChild(Frame* child);
// Stops at the first callback that answers null; the callback may destroy
// the child it is given.
Frame* FrameForAllChildren(Frame* frame, FrameCallback callback, void* data);
Frame* FrameGetRoot(const Frame* frame);
int32_t FrameIsDirty(const Frame* frame);
Frame* FrameMarkDirty(Frame* frame);
// For a caller that wrote the frame's world matrix itself: the matrix is
// up to date, and the frame's objects are synchronised with it at the next
// pass over the dirty list.
Frame* FrameMarkWorldMatrixSet(Frame* frame);
Frame* FrameUpdateRoot(Frame* frame);
Matrix* FrameGetWorldMatrix(Frame* frame);
Frame* FrameTranslate(Frame* frame, const Vector3* translation, int32_t combine);
Frame* FrameScale(Frame* frame, const Vector3* scale, int32_t combine);
Frame* FrameRotate(Frame* frame, const Vector3* axis, float angle, int32_t combine);
Frame* FrameSetIdentity(Frame* frame);
// While the copy is made each source frame's root field names its copy, so
// that objects attached to the hierarchy can find their new frames; the
// caller restores the source with FrameUpdateRoot on the source's top. A
// failure restores the source itself.
Frame* FrameCloneHierarchy(Frame* frame);
int32_t FrameHierarchySyncDirty();

int32_t FrameRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                            PluginDestructor destructor, PluginCopy copy);
int32_t FrameRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                  PluginStreamGetSize getSize);
PluginRegistry* FrameGetRegistry();

// The frame-list chunk (type 14).
struct FrameHierarchyArray {
  Frame** frames = nullptr;
  int32_t count = 0;
};
// With the stream at the frame-list chunk's body. On any failure every
// frame read so far is destroyed.
FrameHierarchyArray* FrameHierarchyArrayStreamRead(Stream* stream, FrameHierarchyArray* array);
// Frees the pointer array only.
FrameHierarchyArray* FrameHierarchyArrayDeinit(FrameHierarchyArray* array);

// The common frame head of attached objects: ObjectSetFrame takes the
// object out of its old frame's ring, puts it at the head of the new one's
// and marks the new frame dirty; ObjectUnlinkFrame only takes it out (the
// frame field stays).
void ObjectSetFrame(FrameObject* object, Frame* frame);
void ObjectUnlinkFrame(FrameObject* object);

// The frame module (0x403).
struct FrameModuleArea {
  struct FreeList* frames;
};
void* FrameModuleOpen(void* instance, int32_t offset, int32_t size);
void* FrameModuleClose(void* instance, int32_t offset, int32_t size);

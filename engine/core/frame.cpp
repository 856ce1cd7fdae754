// Frame hierarchies, the dirty-frame list and its synchronisation.
#include "engine/core/frame.h"

#include <new>

#include "engine/core/chunk_stream.h"
#include "engine/core/core_modules.h"
#include "engine/core/engine_instance.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"

namespace {

// Memory hints name frames by the frame-list chunk type.
constexpr uint32_t kFrameHint = kHintObjectData | kChunkFrameList;
// Both bits belong to the root of a hierarchy. As the code here sets and clears them, a root with
// either bit set has its link on a dirty list.
constexpr uint8_t kRootBits = kFrameHierarchyMatrices | kFrameHierarchyObjects;
constexpr uint8_t kAllBits = kRootBits | kFrameModellingChanged | kFrameObjectsChanged;

// The registry starts at the bare size of a Frame. FrameModuleOpen reads currentSize once to fix
// the entry size of the free list, so growth after that does not enlarge the entries.
PluginRegistry g_registry = PluginRegistryMake(sizeof(Frame));
int32_t g_offset = -1;

FreeList* FrameList() { return EngineModuleArea<FrameModuleArea>(g_offset)->frames; }

// The two pointers stored in the engine instance are used as a bare ring head. It is not embedded
// in a Frame, so loops must stop at it before calling FromDirtyLink.
FrameDirtyLink* DirtyHead() { return reinterpret_cast<FrameDirtyLink*>(&g_engineInstance->dirtyFrames); }

Frame* FromDirtyLink(FrameDirtyLink* link) {
  return reinterpret_cast<Frame*>(reinterpret_cast<char*>(link) - offsetof(Frame, dirty));
}

FrameObject* FromObjectLink(FrameObjectLink* link) {
  return reinterpret_cast<FrameObject*>(reinterpret_cast<char*>(link) - offsetof(FrameObject, link));
}

// Needs a ring whose head already points at itself or at a member, because head->next is
// dereferenced. The newest link comes first.
void LinkInsertAfter(FrameDirtyLink* head, FrameDirtyLink* link) {
  link->next = head->next;
  link->prev = head;
  head->next->prev = link;
  head->next = link;
}

void LinkRemove(FrameDirtyLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  // A null `next` is how TakeOffDirtyList recognises a frame that is not on the list.
  link->next = link->prev = nullptr;
}

// Works for listed and unlisted frames alike. The root bits go together with the link:
// FrameMarkDirty links a root only when both are clear, so a leftover bit would keep the frame off
// the list.
void TakeOffDirtyList(Frame* frame) {
  if (frame->dirty.next != nullptr) LinkRemove(&frame->dirty);
  frame->header.privateFlags &= static_cast<uint8_t>(~kRootBits);
}

// The next frame of a depth-first walk (children in list order) of the
// hierarchy below `top`, or null at its end. With `descend` false the
// current frame's children are skipped.
Frame* WalkNext(Frame* frame, const Frame* top, bool descend = true) {
  // With top holding A and B, and A holding A1, the walk runs top, A, A1, B, null. Parents come
  // before their children, which the matrix update and the clone rely on.
  if (descend && frame->child != nullptr) return frame->child;
  // Climbing stops at `top` before its own sibling is looked at, so the walk cannot leave the
  // hierarchy when `top` has a parent.
  while (frame != top) {
    if (frame->next != nullptr) return frame->next;
    frame = frame->parent;
  }
  return nullptr;
}

void SetRootBelow(Frame* top, Frame* root) {
  for (Frame* f = top; f != nullptr; f = WalkNext(f, top)) f->root = root;
}

void SyncObjects(Frame* frame) {
  FrameObjectLink* head = &frame->objects;
  for (FrameObjectLink* link = head->next; link != head;) {
    FrameObjectLink* next = link->next;  // the callback may unlink its object
    FrameObject* object = FromObjectLink(link);
    if (object->sync != nullptr) object->sync(object);
    link = next;
  }
}

void DetachObjects(Frame* frame) {
  FrameObjectLink* head = &frame->objects;
  while (head->next != head) {
    FrameObject* object = FromObjectLink(head->next);
    // Must come before the frame field is cleared: ObjectUnlinkFrame does nothing for an object
    // without a frame, and this loop would then never end.
    ObjectUnlinkFrame(object);
    object->frame = nullptr;
  }
}

// Step 1 of the synchronisation: the world matrices below a root whose
// matrices are stale, each frame's objects synced when `callbacks`.
void UpdateWorldMatrices(Frame* root, bool callbacks) {
  // A root has no parent, so its world matrix is its modelling matrix. The root's own flags are
  // left for the caller to clear.
  if (root->header.privateFlags & kFrameModellingChanged) root->world = root->modelling;
  if (callbacks) SyncObjects(root);
  const bool rootChanged = (root->header.privateFlags & kFrameModellingChanged) != 0;
  for (Frame* child = root->child; child != nullptr; child = child->next) {
    if (rootChanged) child->header.privateFlags |= kFrameModellingChanged;
  }
  for (Frame* f = root->child; f != nullptr; f = WalkNext(f, root)) {
    if (f->header.privateFlags & kFrameModellingChanged) {
      // The parent was visited earlier, so its world matrix is already current. With translations
      // only, a child at x = 5 under a parent whose world x is 10 ends up at 15.
      MatrixMultiply(&f->world, &f->modelling, &f->parent->world);
      // The change passes on to the children.
      for (Frame* child = f->child; child != nullptr; child = child->next)
        child->header.privateFlags |= kFrameModellingChanged;
    }
    // Without callbacks kFrameObjectsChanged stays set, since the objects have not been told yet.
    if (callbacks) {
      SyncObjects(f);
      f->header.privateFlags &= static_cast<uint8_t>(~(kFrameModellingChanged | kFrameObjectsChanged));
    } else {
      f->header.privateFlags &= static_cast<uint8_t>(~kFrameModellingChanged);
    }
  }
}

// Needs a child with a parent. Root fields and dirty flags are untouched, so a caller that keeps
// the child alive must repair them.
void Unlink(Frame* child) {
  Frame* parent = child->parent;
  if (parent->child == child) {
    parent->child = child->next;
  } else {
    Frame* before = parent->child;
    while (before->next != child) before = before->next;
    before->next = child->next;
  }
  child->parent = nullptr;
  child->next = nullptr;
}

// Frees one frame whose links the caller has dealt with.
void Release(Frame* frame) {
  // Extensions are destructed first, while the frame's fields and attached objects are still in
  // place.
  PluginRegistryDestructObject(&g_registry, frame);
  DetachObjects(frame);
  TakeOffDirtyList(frame);
  frame->~Frame();
  EngineFreeListFree(FrameList(), frame);
}

// Frees `top` and everything below it, children first, without looking at
// top's parent.
void ReleaseHierarchy(Frame* top) {
  Frame* f = top;
  for (;;) {
    while (f->child != nullptr) f = f->child;
    if (f == top) break;
    Frame* parent = f->parent;
    // The parent's list is advanced before the frame is freed, so it never points at freed
    // storage. Once the list is empty the parent is itself a leaf and goes next: for A (holding
    // A1) and B below top, the order is A1, A, B, top.
    parent->child = f->next;
    Release(f);
    f = parent;
  }
  Release(top);
}

Frame* AllocateFrame() {
  void* storage = EngineFreeListAlloc(FrameList(), kFrameHint);
  if (storage == nullptr) return nullptr;
  Frame* frame = new (storage) Frame();
  frame->modelling = MatrixIdentityValue();
  frame->world = MatrixIdentityValue();
  frame->objects.next = frame->objects.prev = &frame->objects;
  // A new frame is the root of its own hierarchy. Its flags are zero and both matrices are
  // identity, so it need not go on the dirty list.
  frame->root = frame;
  return frame;
}

Frame* AttachChild(Frame* parent, Frame* child, bool update) {
  // The search starts at the parent itself, so adding a frame to itself is refused too. It runs
  // before anything is changed, and a refusal leaves both hierarchies as they were.
  for (const Frame* f = parent; f != nullptr; f = f->parent) {
    if (f == child) {
      ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorBadArgument, "A frame cannot become its own descendant"));
      return nullptr;
    }
  }
  if (child->parent != nullptr) FrameRemoveChild(child);
  // New children go to the head of the list: adding A and then B gives the order B, A.
  child->next = parent->child;
  parent->child = child;
  child->parent = parent;
  // Must precede FrameMarkDirty, which finds the root to put on the list through the child's root
  // field.
  SetRootBelow(child, parent->root);
  // No longer a root: off the list either way.
  if (child->header.privateFlags & kRootBits) TakeOffDirtyList(child);
  // Without `update` the new root is not put on the dirty list, so the attachment alone schedules
  // no recomputation.
  if (update) FrameMarkDirty(child);
  return parent;
}

}  // namespace

Frame* FrameCreate() {
  Frame* frame = AllocateFrame();
  if (frame == nullptr) return nullptr;
  PluginRegistryConstructObject(&g_registry, frame);  // a failing extension does not fail the frame
  return frame;
}

int32_t FrameDestroy(Frame* frame) {
  PluginRegistryDestructObject(&g_registry, frame);
  if (frame->parent != nullptr) Unlink(frame);
  // Each child becomes the root of its own hierarchy.
  for (Frame* child = frame->child; child != nullptr;) {
    Frame* next = child->next;
    child->parent = nullptr;
    child->next = nullptr;
    // The root has to be set first, or the next call would mark the old root. The child's world
    // matrix does change: at x = 5 under a parent at 10 it moves from 15 to 5.
    SetRootBelow(child, child);
    FrameMarkDirty(child);
    child = next;
  }
  frame->child = nullptr;
  DetachObjects(frame);
  // A destroyed root left on the list would be reached by the next FrameHierarchySyncDirty after
  // its storage was returned.
  TakeOffDirtyList(frame);
  frame->~Frame();
  EngineFreeListFree(FrameList(), frame);
  return 1;
}

int32_t FrameDestroyHierarchy(Frame* frame) {
  if (frame->parent != nullptr) Unlink(frame);
  ReleaseHierarchy(frame);
  return 1;
}

Frame* FrameAddChild(Frame* parent, Frame* child) { return AttachChild(parent, child, true); }

Frame* FrameAddChildNoUpdate(Frame* parent, Frame* child) { return AttachChild(parent, child, false); }

Frame* FrameRemoveChild(Frame* child) {
  if (child->parent == nullptr) return child;
  Unlink(child);
  SetRootBelow(child, child);
  FrameMarkDirty(child);
  return child;
}

Frame* FrameForAllChildren(Frame* frame, FrameCallback callback, void* data) {
  for (Frame* child = frame->child; child != nullptr;) {
    Frame* next = child->next;
    if (callback(child, data) == nullptr) break;
    child = next;
  }
  return frame;
}

Frame* FrameGetRoot(const Frame* frame) { return frame->root; }

// Answers for the whole hierarchy, with the bits rather than 0 or 1: 3 after FrameMarkDirty, 2
// once FrameGetWorldMatrix has updated the matrices but the objects still wait.
int32_t FrameIsDirty(const Frame* frame) { return frame->root->header.privateFlags & kRootBits; }

Frame* FrameMarkDirty(Frame* frame) {
  Frame* root = frame->root;
  // The test comes before the bits are set, so a root is linked once however many of its frames
  // move.
  if ((root->header.privateFlags & kRootBits) == 0) LinkInsertAfter(DirtyHead(), &root->dirty);
  root->header.privateFlags |= kRootBits;
  // Only this frame is flagged. UpdateWorldMatrices hands the change down to its descendants.
  frame->header.privateFlags |= kFrameModellingChanged | kFrameObjectsChanged;
  return frame;
}

Frame* FrameMarkWorldMatrixSet(Frame* frame) {
  Frame* root = frame->root;
  if ((root->header.privateFlags & kRootBits) == 0) LinkInsertAfter(DirtyHead(), &root->dirty);
  root->header.privateFlags |= kFrameHierarchyObjects;
  // Clearing the modelling flag keeps the next update from overwriting the caller's matrix. If an
  // ancestor has changed as well, the update sets the flag again and recomputes the matrix from
  // the modelling matrix.
  frame->header.privateFlags = static_cast<uint8_t>((frame->header.privateFlags | kFrameObjectsChanged) &
                                                    ~kFrameModellingChanged);
  return frame;
}

Frame* FrameUpdateRoot(Frame* frame) {
  SetRootBelow(frame, frame->parent != nullptr ? frame->parent->root : frame);
  return frame;
}

Matrix* FrameGetWorldMatrix(Frame* frame) {
  Frame* root = frame->root;
  // Brings the whole hierarchy up to date, not just this frame, so further queries cost nothing
  // until something is marked again. The root stays on the dirty list with kFrameHierarchyObjects
  // set, and the next pass still runs the callbacks.
  if (root->header.privateFlags & kFrameHierarchyMatrices) {
    UpdateWorldMatrices(root, false);
    root->header.privateFlags &= static_cast<uint8_t>(~(kFrameHierarchyMatrices | kFrameModellingChanged));
  }
  return &frame->world;
}

Frame* FrameTranslate(Frame* frame, const Vector3* translation, int32_t combine) {
  // On failure the frame is not marked dirty.
  if (MatrixTranslate(&frame->modelling, translation, combine) == nullptr) return nullptr;
  return FrameMarkDirty(frame);
}

Frame* FrameScale(Frame* frame, const Vector3* scale, int32_t combine) {
  if (MatrixScale(&frame->modelling, scale, combine) == nullptr) return nullptr;
  return FrameMarkDirty(frame);
}

Frame* FrameRotate(Frame* frame, const Vector3* axis, float angle, int32_t combine) {
  if (MatrixRotate(&frame->modelling, axis, angle, combine) == nullptr) return nullptr;
  return FrameMarkDirty(frame);
}

Frame* FrameSetIdentity(Frame* frame) {
  MatrixSetIdentity(&frame->modelling);
  return FrameMarkDirty(frame);
}

Frame* FrameCloneHierarchy(Frame* top) {
  Frame* topCopy = nullptr;
  for (Frame* source = top; source != nullptr; source = WalkNext(source, top)) {
    Frame* copy = AllocateFrame();
    if (copy == nullptr) {
      // The partial copy was never put on the dirty list, and its links are complete after each
      // round, so it can be released as an ordinary hierarchy.
      if (topCopy != nullptr) ReleaseHierarchy(topCopy);
      FrameUpdateRoot(top);
      return nullptr;
    }
    PluginRegistryConstructObject(&g_registry, copy);
    // The private flags come along, including any root bits of a dirty source, although the copy
    // is not linked. They are cleared after the loop so that FrameMarkDirty really links the new
    // root.
    copy->header = source->header;
    copy->modelling = source->modelling;
    if (topCopy == nullptr) {
      topCopy = copy;
    } else {
      Frame* parentCopy = source->parent->root;  // the parent's copy, through the root field
      copy->parent = parentCopy;
      // Inserting at the head reverses siblings: a source order of A, B becomes B, A in the copy.
      copy->next = parentCopy->child;
      parentCopy->child = copy;
    }
    copy->root = topCopy;
    // Set before the extensions are copied, so they can already find the copy through the source.
    // WalkNext does not read root fields, so the walk is unaffected.
    source->root = copy;
    PluginRegistryCopyObject(&g_registry, copy, source);
  }
  topCopy->header.privateFlags &= static_cast<uint8_t>(~kRootBits);
  FrameMarkDirty(topCopy);
  return topCopy;
}

int32_t FrameHierarchySyncDirty() {
  // Roots marked while the pass runs wait for the next pass.
  FrameDirtyLink* head = DirtyHead();
  // The splice below needs at least one member: with an empty ring it would tie the local head to
  // the engine's head.
  if (head->next == head) return 1;
  FrameDirtyLink pending;
  pending.next = head->next;
  pending.prev = head->prev;
  pending.next->prev = &pending;
  pending.prev->next = &pending;
  head->next = head->prev = head;

  // The first link is fetched afresh each round, so a waiting root that a callback destroys or
  // attaches elsewhere simply drops out of the ring.
  while (pending.next != &pending) {
    Frame* root = FromDirtyLink(pending.next);
    LinkRemove(&root->dirty);
    if (root->header.privateFlags & kFrameHierarchyMatrices) {
      UpdateWorldMatrices(root, true);
    } else {
      // The matrices are already current here, through FrameGetWorldMatrix or
      // FrameMarkWorldMatrixSet, so only the callbacks run. They run for every frame of the
      // hierarchy, whether or not its own flag is set.
      SyncObjects(root);
      for (Frame* f = root->child; f != nullptr; f = WalkNext(f, root)) {
        SyncObjects(f);
        f->header.privateFlags &= static_cast<uint8_t>(~kFrameObjectsChanged);
      }
    }
    root->header.privateFlags &= static_cast<uint8_t>(~kAllBits);
  }
  return 1;
}

int32_t FrameRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                            PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_registry, size, pluginId, constructor, destructor, copy);
}

int32_t FrameRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                  PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_registry, pluginId, read, write, getSize);
}

PluginRegistry* FrameGetRegistry() { return &g_registry; }

void ObjectSetFrame(FrameObject* object, Frame* frame) {
  // Setting the same frame again moves the object to the head of the ring and marks the frame
  // dirty. A null frame only detaches the object.
  if (object->frame != nullptr) ObjectUnlinkFrame(object);
  object->frame = frame;
  if (frame == nullptr) return;
  FrameObjectLink* head = &frame->objects;
  object->link.next = head->next;
  object->link.prev = head;
  head->next->prev = &object->link;
  head->next = &object->link;
  FrameMarkDirty(frame);
}

void ObjectUnlinkFrame(FrameObject* object) {
  // The null link makes a second call harmless, which matters because the frame field outlives the
  // unlinking and ObjectSetFrame may unlink again.
  if (object->frame == nullptr || object->link.next == nullptr) return;
  object->link.prev->next = object->link.next;
  object->link.next->prev = object->link.prev;
  object->link.next = object->link.prev = nullptr;
}

void* FrameModuleOpen(void* instance, int32_t offset, int32_t) {
  g_offset = offset;
  auto* area = EngineModuleArea<FrameModuleArea>(offset);
  area->frames = FreeListCreate(g_registry.currentSize, 50, 0, kHintEngine | kChunkFrameList);
  if (area->frames == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  FrameDirtyLink* head = DirtyHead();
  // The empty ring must exist before any frame is marked dirty, since insertion dereferences
  // head->next.
  head->next = head->prev = head;
  return instance;
}

void* FrameModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<FrameModuleArea>(offset);
  // Gives back whole blocks without running frame or extension destructors, so frames still alive
  // become invalid here.
  if (area->frames != nullptr) FreeListDestroy(area->frames);
  area->frames = nullptr;
  return instance;
}

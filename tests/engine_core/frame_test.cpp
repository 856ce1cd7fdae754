// Frames: the dirty-frame list, synchronisation and lazy world matrices,
// clone, destroy, cycles, deep hierarchies and the frame-list chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::TakeError;
using testkit::Words;
using testkit::kStamp;

namespace {

// Returns the roots on the engine's dirty list, in list order. The list is a ring whose head lies
// in the engine instance, so the walk ends when it comes back to the head, and an empty list is a
// head that points to itself.
std::vector<Frame*> ListedRoots() {
  std::vector<Frame*> roots;
  auto* head = reinterpret_cast<FrameDirtyLink*>(&g_engineInstance->dirtyFrames);
  // The link is a member inside Frame, so subtracting its offset turns a link address into the
  // address of its frame.
  for (FrameDirtyLink* link = head->next; link != head; link = link->next)
    roots.push_back(reinterpret_cast<Frame*>(reinterpret_cast<char*>(link) - offsetof(Frame, dirty)));
  return roots;
}

// An attached object that records its sync calls.
struct Recorder {
  // Must stay the first member: the engine is handed the address of this head, and RecordSync
  // casts the object it gets back to a Recorder.
  FrameObject head;
  std::string name;
  // Shared by all recorders of a test, so that the order of calls across different frames can be
  // read from one list.
  std::vector<std::string>* log;
};

void* RecordSync(void* object) {
  auto* r = static_cast<Recorder*>(object);
  r->log->push_back(r->name);
  return object;
}

class Frames : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BringUp();
  }
  Frame* Make() {
    Frame* f = FrameCreate();
    EXPECT_NE(f, nullptr);
    return f;
  }
  // The sync callback is set before the object joins the frame, so no sync can meet it without
  // one. The fixture keeps ownership; the returned pointer is for looking at.
  Recorder* Attach(Frame* frame, const std::string& name) {
    recorders_.push_back(new Recorder{FrameObject{}, name, &log_});
    recorders_.back()->head.sync = RecordSync;
    ObjectSetFrame(&recorders_.back()->head, frame);
    return recorders_.back();
  }
  void TearDown() override {
    // Recorders live until here, because frames link to them. A test therefore destroys its frames
    // before it ends.
    for (Recorder* r : recorders_) delete r;
    EngineTest::TearDown();
  }
  std::vector<std::string> log_;
  std::vector<Recorder*> recorders_;
};

TEST_F(Frames, DirtyListScenarios) {
  const Vector3 t{1, 0, 0};
  // Two frames of one hierarchy: the root is listed once.
  Frame* root = Make();
  Frame* child = Make();
  FrameAddChild(root, child);
  // Syncing first empties the list, so the entries checked below come only from the two
  // translations.
  FrameHierarchySyncDirty();
  ASSERT_TRUE(ListedRoots().empty());
  FrameTranslate(child, &t, 0);
  FrameTranslate(root, &t, 1);
  EXPECT_EQ(ListedRoots(), std::vector<Frame*>{root});
  // The root is what stands on the list, yet asking the child reports the hierarchy as dirty too,
  // while the child's own flags say only what changed in that frame.
  EXPECT_EQ(FrameIsDirty(child), 3);
  EXPECT_EQ(child->header.privateFlags, kFrameModellingChanged | kFrameObjectsChanged);

  // A dirty root added to another hierarchy: only that hierarchy's root.
  Frame* other = Make();
  FrameTranslate(other, &t, 0);
  FrameHierarchySyncDirty();
  // Puts this frame on the list as a root of its own again, so that the add below has an entry to
  // remove.
  FrameTranslate(other, &t, 2);
  FrameAddChild(child, other);
  EXPECT_EQ(ListedRoots(), std::vector<Frame*>{root});
  EXPECT_EQ(other->root, root);
  // The two lowest flag bits are kept for roots, so they must be clear once the frame hangs below
  // another one.
  EXPECT_EQ(other->header.privateFlags & 3, 0);

  // Removing a child from a moved hierarchy lists both roots.
  FrameHierarchySyncDirty();
  FrameTranslate(root, &t, 2);
  // The root was already listed by its move, and the cut-off child becomes a listed root of its
  // own. Both hierarchies need a sync, and the whole subtree gets its new root, as the check on
  // the frame below the child shows.
  FrameRemoveChild(child);
  const std::vector<Frame*> both = ListedRoots();
  EXPECT_EQ(both.size(), 2u);
  EXPECT_EQ(child->root, child);
  EXPECT_EQ(other->root, child);

  // Set identity restores the identity flags.
  FrameSetIdentity(other);
  // Only the identity bits are compared, so other bits in the flags may differ.
  EXPECT_EQ(other->modelling.flags & kMatrixNew, kMatrixNew);
  FrameHierarchySyncDirty();
  EXPECT_TRUE(ListedRoots().empty());
  EXPECT_EQ(root->header.privateFlags, 0);
  FrameDestroyHierarchy(root);
  FrameDestroyHierarchy(child);
}

TEST_F(Frames, SyncComputesWorldMatricesAndCallsObjectsInOrder) {
  Frame* root = Make();
  Frame* child = Make();
  Frame* grandchild = Make();
  Frame* second = Make();
  FrameAddChild(root, child);
  FrameAddChild(child, grandchild);
  FrameAddChild(root, second);  // children at the head: second comes first
  const Vector3 t{1, 2, 3}, y{0, 1, 0}, two{2, 2, 2};
  FrameTranslate(root, &t, 0);
  FrameRotate(child, &y, 90.0f, 0);
  FrameScale(grandchild, &two, 0);
  Attach(root, "root");
  Attach(child, "child");
  Attach(grandchild, "grandchild");
  Attach(second, "second");
  Attach(root, "root2");  // at the head of root's ring
  FrameHierarchySyncDirty();
  // Parents come before their children, and siblings in the order of the child list. Within a
  // frame, the object attached last is called first.
  EXPECT_EQ(log_, (std::vector<std::string>{"root2", "root", "second", "child", "grandchild"}));
  // (1, 0, 0): scaled to (2, 0, 0), turned to (0, 0, -2), moved to (1, 2, 1).
  Vector3 p{1, 0, 0};
  VectorTransformPoint(&p, &p, &grandchild->world);
  EXPECT_NEAR(p.x, 1.0f, 1e-6f);
  EXPECT_NEAR(p.y, 2.0f, 1e-6f);
  EXPECT_NEAR(p.z, 1.0f, 1e-6f);
  // This frame has no transform of its own, so its world position is the root's.
  EXPECT_EQ(second->world.pos.x, 1.0f);
  for (Frame* f : {root, child, grandchild, second}) EXPECT_EQ(f->header.privateFlags, 0);
  EXPECT_TRUE(ListedRoots().empty());

  // Only objects: a frame that attaches an object syncs just the objects.
  log_.clear();
  Attach(grandchild, "late");
  // The flags are set by hand to leave just the object work: the root stays on the list from the
  // attach, but no matrix is marked as changed. All six recorders must still be called, not only
  // the new one.
  grandchild->header.privateFlags = 0;
  root->header.privateFlags = kFrameHierarchyObjects;
  FrameHierarchySyncDirty();
  EXPECT_EQ(log_.size(), 6u);

  // Lazy world matrix: no callbacks, the root stays listed for the objects.
  log_.clear();
  const Vector3 up{0, 10, 0};
  // This translation is added to the existing one, so the root's y goes from 2 to 12. Neither
  // child nor grandchild is moved itself, so the grandchild's world y is 12 too.
  FrameTranslate(root, &up, 2);
  const Matrix* world = FrameGetWorldMatrix(grandchild);
  EXPECT_NEAR(world->pos.y, 12.0f, 1e-5f);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(ListedRoots(), std::vector<Frame*>{root});
  EXPECT_EQ(FrameIsDirty(root), kFrameHierarchyObjects);
  // The later sync still owes the six objects their calls, but must not apply the move again: y
  // stays 12 and does not become 22.
  FrameHierarchySyncDirty();
  EXPECT_EQ(log_.size(), 6u);
  EXPECT_NEAR(grandchild->world.pos.y, 12.0f, 1e-5f);
  FrameDestroyHierarchy(root);
}

int g_copies = 0;
// Counts the frames copied while cloning and leaves the plugin's bytes alone; returning the
// destination reports success.
void* CountCopy(void* destination, const void*, int32_t, int32_t) {
  ++g_copies;
  return destination;
}

class FrameExtensions : public Frames {
 protected:
  // Goes past Frames::SetUp, since the plugin has to be registered after EngineInit and before
  // EngineOpen. Free lists are off, so each frame is an allocation of its own that CountingMemory
  // can make fail.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(EngineInit(CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    ASSERT_GE(FrameRegisterPlugin(4, 0x7F0, nullptr, nullptr, CountCopy), 0);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    g_copies = 0;
  }
};

TEST_F(FrameExtensions, CloneReversesChildrenAndSurvivesEveryAllocationFailure) {
  Frame* root = Make();
  Frame* a = Make();
  Frame* b = Make();
  Frame* c = Make();
  FrameAddChild(root, a);
  FrameAddChild(root, b);  // root's children: b, a
  FrameAddChild(a, c);
  const Vector3 t{5, 0, 0};
  FrameTranslate(a, &t, 0);
  FrameHierarchySyncDirty();

  Frame* copy = FrameCloneHierarchy(root);
  ASSERT_NE(copy, nullptr);
  // The plugin's copy callback runs once per cloned frame: root, a, b and c.
  EXPECT_EQ(g_copies, 4);
  // Reversed: the copy of a comes first.
  ASSERT_NE(copy->child, nullptr);
  // The x of 5 identifies the copy of a. The source lists b first, so the copy has the opposite
  // order.
  EXPECT_EQ(copy->child->modelling.pos.x, 5.0f);
  EXPECT_EQ(copy->child->next->next, nullptr);
  EXPECT_NE(copy->child->child, nullptr);
  // The sources name their copies until their root is restored.
  EXPECT_EQ(root->root, copy);
  EXPECT_EQ(a->root, copy->child);
  FrameUpdateRoot(root);
  EXPECT_EQ(a->root, root);
  EXPECT_EQ(c->root, root);
  EXPECT_EQ(copy->child->child->root, copy);
  // The source was clean before the clone, but the copy is listed, because its world matrices have
  // yet to be computed.
  EXPECT_EQ(ListedRoots(), std::vector<Frame*>{copy});
  FrameHierarchySyncDirty();
  EXPECT_EQ(copy->child->child->world.pos.x, 5.0f);
  FrameDestroyHierarchy(copy);

  // Lets the nth allocation fail, with n growing until a clone succeeds. Four frames need at least
  // four allocations, so success can come at n = 5 at the earliest.
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    const size_t live = CountingMemory::LiveBlocks();
    CountingMemory::FailAt(n);
    Frame* attempt = FrameCloneHierarchy(root);
    // Switches the failure off again before anything else allocates.
    CountingMemory::FailAt(0);
    if (attempt != nullptr) {
      FrameDestroyHierarchy(attempt);
      EXPECT_GT(n, 4u);
      break;
    }
    // A failed clone must free every block it took and also restore the root fields it used as its
    // map; here no FrameUpdateRoot is called for it.
    EXPECT_EQ(CountingMemory::LiveBlocks(), live);
    for (Frame* f : {root, a, b, c}) EXPECT_EQ(f->root, root);
  }
  FrameDestroyHierarchy(root);
}

TEST_F(Frames, DestroyLeavesOrphansAsRootsAndObjectsWithoutAFrame) {
  Frame* root = Make();
  Frame* middle = Make();
  Frame* left = Make();
  Frame* right = Make();
  Frame* below = Make();
  FrameAddChild(root, middle);
  FrameAddChild(middle, left);
  FrameAddChild(middle, right);
  FrameAddChild(left, below);
  Recorder* object = Attach(middle, "middle");
  Attach(left, "left");
  FrameHierarchySyncDirty();
  // Destroys this one frame, not its subtree: both children become separate roots, and the
  // attached object loses its frame but stays alive, since the fixture owns it.
  FrameDestroy(middle);
  EXPECT_EQ(object->head.frame, nullptr);
  EXPECT_EQ(root->child, nullptr);
  for (Frame* orphan : {left, right}) {
    EXPECT_EQ(orphan->parent, nullptr);
    EXPECT_EQ(orphan->next, nullptr);
    EXPECT_EQ(orphan->root, orphan);
  }
  // The new root has to reach the whole orphaned subtree, not just the direct children; a stale
  // field here would point at the destroyed hierarchy.
  EXPECT_EQ(below->root, left);
  // Marking an orphan dirty touches nothing freed.
  const Vector3 t{1, 1, 1};
  FrameTranslate(below, &t, 0);
  log_.clear();
  FrameHierarchySyncDirty();
  // Only the left recorder is heard: the one on the destroyed frame is detached, and the moved
  // frame itself carries no object.
  EXPECT_EQ(log_, std::vector<std::string>{"left"});
  EXPECT_TRUE(ListedRoots().empty());
  // For-all walks survive a callback that destroys its child, and stop at
  // the first null answer.
  Frame* extra[3] = {Make(), Make(), Make()};
  for (Frame* f : extra) FrameAddChild(right, f);
  int visited = 0;
  // The callback frees the child it is given, so the walk must have taken the next sibling before
  // the call. Three visits prove that none was skipped.
  FrameForAllChildren(right, [](Frame* child, void* count) -> Frame* {
    ++*static_cast<int*>(count);
    FrameDestroy(child);
    return child;
  }, &visited);
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(right->child, nullptr);
  for (int i = 0; i < 3; ++i) FrameAddChild(right, Make());
  visited = 0;
  // A null answer ends the walk, so only the first of the three children is seen.
  FrameForAllChildren(right, [](Frame*, void* count) -> Frame* {
    ++*static_cast<int*>(count);
    return nullptr;
  }, &visited);
  EXPECT_EQ(visited, 1);
  // Destroying a hierarchy that is still a child takes it out first.
  FrameAddChild(root, left);
  FrameDestroyHierarchy(left);
  EXPECT_EQ(root->child, nullptr);
  // The two frames left over are separate roots by now, so each needs its own call; the three
  // children still below right go with it.
  for (Frame* f : {root, right}) FrameDestroyHierarchy(f);
}

TEST_F(Frames, AddChildRefusesCycles) {
  Frame* root = Make();
  Frame* child = Make();
  Frame* grandchild = Make();
  FrameAddChild(root, child);
  FrameAddChild(child, grandchild);
  // Each pair is a parent and the child to add: a distant ancestor, the frame itself and its
  // direct parent. Each would close a loop in which walks toward the root or down the children
  // never end.
  for (auto pair : {std::make_pair(grandchild, root), std::make_pair(child, child), std::make_pair(grandchild, child)}) {
    EXPECT_EQ(FrameAddChild(pair.first, pair.second), nullptr);
    EXPECT_EQ(TakeError().code, kErrorBadArgument);
  }
  EXPECT_EQ(FrameAddChildNoUpdate(grandchild, root), nullptr);
  EXPECT_EQ(TakeError().code, kErrorBadArgument);
  // The refusals must come before any link is changed, so the hierarchy is as it was.
  EXPECT_EQ(child->parent, root);
  EXPECT_EQ(grandchild->parent, child);
  // Without update: the child leaves the list but nothing is marked.
  Frame* loose = Make();
  const Vector3 t{1, 0, 0};
  FrameTranslate(loose, &t, 0);
  FrameHierarchySyncDirty();
  // Moved again after the sync, so the frame is on the list when it is added. The add without
  // update must take it off, since it is no longer a root, but does not list the new root in its
  // place.
  FrameTranslate(loose, &t, 0);
  EXPECT_EQ(FrameAddChildNoUpdate(grandchild, loose), grandchild);
  EXPECT_TRUE(ListedRoots().empty());
  EXPECT_EQ(loose->root, root);
  FrameDestroyHierarchy(root);
}

TEST_F(Frames, TenThousandDeepChainIsWalkedWithoutRecursion) {
  constexpr int kDepth = 10000;
  Frame* root = Make();
  Frame* last = root;
  const Vector3 step{0, 0, 1};
  // The count starts at 1 because the root is the first of the 10000 frames, so 9999 frames each
  // add one step in z. A float holds every whole number on the way exactly, which allows the exact
  // comparison below.
  for (int i = 1; i < kDepth; ++i) {
    Frame* f = Make();
    FrameTranslate(f, &step, 0);
    FrameAddChild(last, f);
    last = f;
  }
  const Vector3 x{1, 0, 0};
  FrameTranslate(root, &x, 0);
  // This walks the chain through the lazy matrix; the sync, the clone, the root update and the
  // destroys below then cover the other walks at the same depth.
  EXPECT_EQ(FrameGetWorldMatrix(last)->pos.z, static_cast<float>(kDepth - 1));
  FrameHierarchySyncDirty();
  EXPECT_EQ(last->world.pos.x, 1.0f);
  Frame* copy = FrameCloneHierarchy(root);
  ASSERT_NE(copy, nullptr);
  FrameUpdateRoot(root);
  EXPECT_EQ(last->root, root);
  FrameHierarchySyncDirty();
  FrameDestroyHierarchy(copy);
  FrameDestroyHierarchy(root);
}

// Frame-list chunk bodies: the struct chunk, then an empty extension chunk
// per frame.
struct FrameRecord {
  float rows[12];
  int32_t parent;
};

// Builds the bytes of a frame list. The later arguments let a test write a count, a struct length
// or a number of extensions that disagrees with the records; their defaults stand for the true
// values. They are wider than 32 bits, so -1 cannot be mistaken for a real count.
std::vector<uint8_t> FrameList(const std::vector<FrameRecord>& records, uint32_t version = 0x37002,
                               int64_t count = -1, int64_t structLength = -1, size_t extensions = SIZE_MAX) {
  std::vector<uint8_t> body(4 + records.size() * 56);
  PutU32(body.data(), count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* r = body.data() + 4 + i * 56;
    for (int k = 0; k < 12; ++k) PutF32(r + 4 * k, records[i].rows[k]);
    PutU32(r + 48, static_cast<uint32_t>(records[i].parent));
    // Every record carries the same flags word, yet the reader test expects 3 for some matrices
    // and 0 for others, so the reader must work the flags out from the rows.
    PutU32(r + 52, 3);
  }
  std::vector<uint8_t> bytes(12);
  PutU32(bytes.data(), kChunkStruct);
  PutU32(bytes.data() + 4, structLength >= 0 ? static_cast<uint32_t>(structLength) : static_cast<uint32_t>(body.size()));
  PutU32(bytes.data() + 8, LibraryStampMake(version, 0x65));
  bytes.insert(bytes.end(), body.begin(), body.end());
  const size_t n = extensions == SIZE_MAX ? records.size() : extensions;
  for (size_t i = 0; i < n; ++i) bytes = bytes + Words({kChunkExtension, 0, kStamp});
  return bytes;
}

constexpr FrameRecord kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, -1};
FrameRecord WithParent(FrameRecord r, int32_t parent) {
  r.parent = parent;
  return r;
}

// A parent must come earlier in the list, so record 1 naming 1 or 5 is refused, as is -2. A count
// of 1000 would need 56004 bytes in a struct of 60.
TEST_F(Frames, FrameListReader) {
  const FrameRecord rotation{{0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 5, 6}, -1};
  const FrameRecord reflection{{-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, -1};
  const FrameRecord scaled{{2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}, -1};
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t error;
  } rows[] = {
      {"one root, two children", FrameList({kIdentity, WithParent(kIdentity, 0), WithParent(kIdentity, 0)}), true, 0},
      {"chain", FrameList({kIdentity, WithParent(kIdentity, 0), WithParent(kIdentity, 1)}), true, 0},
      {"flags", FrameList({rotation, reflection, scaled, kIdentity}), true, 0},
      {"empty", FrameList({}), true, 0},
      {"parent beyond", FrameList({kIdentity, kIdentity, WithParent(kIdentity, 5)}), false, kErrorBadChunk},
      {"parent itself", FrameList({kIdentity, WithParent(kIdentity, 1)}), false, kErrorBadChunk},
      {"parent -2", FrameList({kIdentity, WithParent(kIdentity, -2)}), false, kErrorBadChunk},
      {"count beyond the chunk", FrameList({kIdentity}, 0x37002, 1000), false, kErrorBadChunk},
      {"struct shorter than a count", FrameList({}, 0x37002, -1, 2), false, kErrorBadChunk},
      {"short record", [] {
         auto b = FrameList({kIdentity, kIdentity}, 0x37002, -1, -1, 0);
         b.resize(b.size() - 10);
         return b;
       }(), false, kErrorShortRead},  // refused before the records are read
      {"old version", FrameList({kIdentity}, 0x34000), false, kErrorBadChunk},
      {"missing extension", FrameList({kIdentity, WithParent(kIdentity, 0)}, 0x37002, -1, -1, 1), false, 0},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t live = CountingMemory::LiveBlocks();
    StreamMemoryDescriptor in{row.bytes.data(), row.bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
    FrameHierarchyArray array;
    FrameHierarchyArray* result = FrameHierarchyArrayStreamRead(stream, &array);
    // Closed before the checks, so that the stream's own memory does not show in the block counts
    // compared below.
    StreamClose(stream, nullptr);
    const ErrorRecord error = TakeError();
    ASSERT_EQ(result != nullptr, row.ok) << std::hex << error.code;
    if (!row.ok) {
      // A row with error 0 that fails only has to fail; its error code is left open.
      if (row.error != 0) {
        EXPECT_EQ(error.code, row.error);
      }
      EXPECT_EQ(CountingMemory::LiveBlocks(), live);
      EXPECT_TRUE(ListedRoots().empty());
      continue;
    }
    if (std::string(row.name) == "one root, two children") {
      ASSERT_EQ(array.count, 3);
      // Children are added at the head of the list, so frame 2 comes before frame 1.
      EXPECT_EQ(array.frames[0]->child, array.frames[2]);
      EXPECT_EQ(array.frames[2]->next, array.frames[1]);
      EXPECT_EQ(ListedRoots(), std::vector<Frame*>{array.frames[0]});
    } else if (std::string(row.name) == "chain") {
      EXPECT_EQ(array.frames[2]->root, array.frames[0]);
    } else if (std::string(row.name) == "flags") {
      // The rotation has unit rows at right angles and determinant 1, which earns the flags 3. The
      // reflection has determinant -1 and the scaled matrix has rows of length 2, so both get 0.
      EXPECT_EQ(array.frames[0]->modelling.flags, 3u);
      EXPECT_EQ(array.frames[0]->modelling.pos.y, 5.0f);
      EXPECT_EQ(array.frames[1]->modelling.flags, 0u);
      EXPECT_EQ(array.frames[2]->modelling.flags, 0u);
      EXPECT_EQ(array.frames[3]->modelling.flags, 3u);  // never identity
    }
    // Roots are gathered first, because destroying one while scanning would leave later entries of
    // the array pointing at freed frames.
    std::vector<Frame*> roots;
    for (int32_t i = 0; i < array.count; ++i)
      if (array.frames[i]->parent == nullptr) roots.push_back(array.frames[i]);
    for (Frame* root : roots) FrameDestroyHierarchy(root);
    // Releases the array only; the frames had to be destroyed through their roots above.
    FrameHierarchyArrayDeinit(&array);
    FrameHierarchySyncDirty();
    EXPECT_EQ(CountingMemory::LiveBlocks(), live);
  }
}

struct CallbackBytes {
  std::vector<uint8_t> bytes;
  // Offset of the next byte to deliver; the read callback moves it forward.
  size_t at = 0;
};

TEST_F(Frames, FrameListCountsAreBoundedByTheBytesThere) {
  // A struct chunk may claim as many frames as its length holds; the count
  // is also held to what the stream can deliver before the frame pointers
  // are allocated. 76695844 records of 56 bytes fill a 4294967268-byte
  // struct chunk (600 MB of pointers); 1000000 records fill 56000004.
  struct Row {
    const char* name;
    uint32_t count;
    bool callback;  // a stream that cannot tell its bytes left
  } rows[] = {
      {"76 million frames in 16 bytes", 76695844, false},
      {"a million frames in 16 bytes", 1000000, false},
      {"76 million frames through callbacks", 76695844, true},
      {"a million frames through callbacks (over 16 MiB)", 1000000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CallbackBytes source;
    // The stream holds just the 12-byte chunk header and the count. 76695844 is the largest count
    // whose length still fits 32 bits: one more record would make 56 times the count 4294967320,
    // beyond 4294967296.
    source.bytes = testkit::Words({kChunkStruct, 4 + 56 * row.count, testkit::kStamp, row.count});
    StreamMemoryDescriptor in{source.bytes.data(), source.bytes.size()};
    StreamCustomDescriptor custom;
    custom.data = &source;
    custom.read = [](void* d, void* buffer, size_t n) {
      auto* from = static_cast<CallbackBytes*>(d);
      // Once the bytes run out this returns fewer than asked, down to 0, which is how the reader
      // learns that the stream has ended.
      const size_t got = std::min(n, from->bytes.size() - from->at);
      std::memcpy(buffer, from->bytes.data() + from->at, got);
      from->at += got;
      return got;
    };
    Stream* stream = row.callback ? StreamOpen(kStreamCustom, kStreamRead, &custom)
                                  : StreamOpen(kStreamMemory, kStreamRead, &in);
    // Reset after the stream is open, so the count of allocations covers the reader alone.
    CountingMemory::Reset();
    FrameHierarchyArray array;
    EXPECT_EQ(FrameHierarchyArrayStreamRead(stream, &array), nullptr);
    EXPECT_EQ(TakeError().code, kErrorShortRead);
    EXPECT_EQ(CountingMemory::Allocations(), 0u) << "nothing allocated by the count";
    StreamClose(stream, nullptr);
  }
}

}  // namespace

namespace {

// The same objects from the free lists (engine flag 0).
TEST(MathsObjectsFromFreeLists, CreateCloneAndDestroy) {
  // There is no fixture here, so the test shuts down whatever engine is up and brings up its own
  // with the free lists on.
  testkit::ShutDownEngine();
  testkit::FakeDevice::Reset();
  testkit::FakeDevice::Install();
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), 0, 1048576), 0);
  int window = 1;
  ASSERT_EQ(EngineOpen(&window), 1);
  ASSERT_EQ(EngineStart(), 1);
  std::vector<Frame*> roots;
  for (int i = 0; i < 120; ++i) {
    Frame* f = FrameCreate();
    ASSERT_NE(f, nullptr);
    // Every third frame starts a new root and the two after it become its children, which gives 40
    // hierarchies of three frames.
    if (!roots.empty() && i % 3 != 0) {
      FrameAddChild(roots.back(), f);
    } else {
      roots.push_back(f);
    }
  }
  Frame* copy = FrameCloneHierarchy(roots[0]);
  ASSERT_NE(copy, nullptr);
  // The clone left the source's root fields pointing into the copy; they are put back before the
  // copy is destroyed.
  FrameUpdateRoot(roots[0]);
  Matrix* m = MatrixCreate();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->flags, kMatrixNew);
  FrameHierarchySyncDirty();
  MatrixDestroy(m);
  FrameDestroyHierarchy(copy);
  for (Frame* root : roots) FrameDestroyHierarchy(root);
  testkit::ShutDownEngine();
  // Counted only after the shutdown, since free lists can hold on to memory for as long as the
  // engine runs.
  EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), 0u);
}

}  // namespace

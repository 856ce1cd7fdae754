// Atomics and clumps: ring order through a file, clones, bounding spheres,
// walks that destroy as they go, lifetimes, and what the clump reader
// refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/pipeline.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "world_kit.h"

namespace {

using testkit::Bytes;
using testkit::TakeError;
using worldkit::ChunkBodies;
using worldkit::ReadBody;
using worldkit::SetWord;

// A, B and C told apart by their flags.
constexpr uint8_t kFlags[3] = {5, 4, 1};

// Goes round the ring from the head's next link until it is back at the head, which is a bare link
// in the clump and belongs to no atomic. RingOwner gets from the link inside an atomic to the
// atomic by the member's offset. The result is in ring order, last added first.
std::vector<int> AtomicFlags(Clump* clump) {
  std::vector<int> order;
  for (RingLink* l = clump->atomics.next; l != &clump->atomics; l = l->next)
    order.push_back(RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink))->object.header.flags);
  return order;
}

// The tests build a known clump with MakeClump, turn it into bytes with Write, and then read the
// bytes back, pick them apart or damage them. Atomics are recognised by flags or by frame, and
// lights by radius.
class ClumpTest : public worldkit::WorldTest {
 protected:
  // A root frame with two children; atomics A, B, C on frames 0, 1, 2
  // added in that order; two lights on frames 1 and 2; a camera on the root.
  Clump* MakeClump(bool withCamera = true) {
    Clump* clump = ClumpCreate();
    Frame* root = FrameCreate();
    // Index 0 is the root and 1 and 2 its children, so atomic i sits on frames_[i] and the tests
    // can state expected orders as plain indexes.
    frames_ = {root, FrameCreate(), FrameCreate()};
    FrameAddChild(root, frames_[1]);
    FrameAddChild(root, frames_[2]);
    ClumpSetFrame(clump, root);
    Geometry* geometry = GeometryCreate(3, 1, 0);
    geometry->triangles[0] = GeometryTriangle{{0, 1, 2}, 0};
    Material* material = MaterialCreate();
    GeometryTriangleSetMaterial(geometry, &geometry->triangles[0], material);
    // The triangle goes on using the material; this gives up only the hold that came from creating
    // it.
    MaterialDestroy(material);
    geometry->morphTargets[0].boundingSphere = Sphere{{0, 0, 0}, 1};
    GeometryBuildMeshes(geometry);
    for (int i = 0; i < 3; ++i) {
      Atomic* atomic = AtomicCreate();
      AtomicSetGeometry(atomic, geometry, 0);
      AtomicSetFrame(atomic, frames_[i]);
      atomic->object.header.flags = kFlags[i];
      // Every add goes in at the head of the ring, so after the loop it runs C, B, A.
      ClumpAddAtomic(clump, atomic);
    }
    // Leaves the three atomics as the only holders of the geometry, which is why the clone test
    // finds a refCount of 3.
    GeometryDestroy(geometry);
    for (int i = 1; i < 3; ++i) {
      Light* light = LightCreate(kLightPoint);
      // Radius 1 for the light on frame 1 and 2 for the one on frame 2, so that their order can be
      // read back.
      light->radius = static_cast<float>(i);
      LightSetFrame(light, frames_[i]);
      ClumpAddLight(clump, light);
    }
    if (withCamera) {
      Camera* camera = CameraCreate();
      ObjectSetFrame(&camera->object, root);
      ClumpAddCamera(clump, camera);
    }
    return clump;
  }

  // Gives each atomic's frame as its index in the given list, in ring order. A frame that is not
  // in the list adds nothing, so the result comes out too short and the caller's comparison fails.
  std::vector<int> AtomicFrames(Clump* clump, const std::vector<Frame*>& frames) {
    std::vector<int> order;
    for (RingLink* l = clump->atomics.next; l != &clump->atomics; l = l->next) {
      Frame* frame = RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink))->object.frame;
      for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] == frame) order.push_back(static_cast<int>(i));
    }
    return order;
  }

  Bytes Write(Clump* clump) {
    Bytes out;
    EXPECT_TRUE(scene::WriteClump(&out, clump));
    return out;
  }

  // Set anew by each MakeClump call. The tests use these pointers only before they destroy the
  // clump they came from.
  std::vector<Frame*> frames_;
};

// Order survives a round trip because it is reversed twice: the writer starts at the ring's tail
// and emits A, B, C, and the reader inserts each at the head, giving C, B, A again.
TEST_F(ClumpTest, RingsInsertAtTheHeadSoAFileReadsInReverse) {
  Clump* clump = MakeClump();
  EXPECT_EQ(AtomicFrames(clump, frames_), (std::vector<int>{2, 1, 0}));
  // Where A's, B's and C's frames stand in the file's frame list.
  const std::vector<Frame*> written = scene::FramesInOrder(clump->frame);
  std::vector<int> place;
  // The file refers to a frame by its position in the written frame list, which need not match the
  // order in frames_, so the positions are looked up while the clump still exists.
  for (Frame* frame : frames_) place.push_back(static_cast<int>(std::find(written.begin(), written.end(), frame) - written.begin()));
  const Bytes bytes = Write(clump);
  // The file holds A, B, C: the ring's tail first.
  const std::vector<size_t> atomics = ChunkBodies(bytes, kChunkAtomic);
  ASSERT_EQ(atomics.size(), 3u);
  // An atomic's body opens with a struct chunk. Skipping that chunk's 12-byte header leads to its
  // first word, the frame index.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(worldkit::Word(bytes, atomics[i] + 12), static_cast<uint32_t>(place[i]));
  ClumpDestroy(clump);
  Clump* read = ReadBody(bytes, ClumpStreamRead);
  ASSERT_NE(read, nullptr);
  // Flags 1, 4, 5 are C, B, A, the same ring order as before writing.
  EXPECT_EQ(AtomicFlags(read), (std::vector<int>{1, 4, 5}));
  std::vector<float> radii;
  ClumpForAllLights(
      read, [](Light* l, void* d) { static_cast<std::vector<float>*>(d)->push_back(l->radius); return l; }, &radii);
  // Lights follow the same rule: the one with radius 2 was added last and is at the head before
  // and after the trip.
  EXPECT_EQ(radii, (std::vector<float>{2, 1}));
  EXPECT_EQ(ClumpCountCameras(read), 1);
  EXPECT_EQ(ClumpCountAtomics(read), 3);
  ClumpDestroy(read);
}

// An atomic drawn through a plug-in's pipeline carries the pipeline's id
// and data word into the file (in its extension's chunk 31); a pipeline of
// id 0 writes nothing. A file naming a plug-in this engine lacks still
// reads, the atomic keeping the default pipeline.
TEST_F(ClumpTest, PipelineOwnerChunkCarriesThePipelinesPluginId) {
  struct Row {
    const char* name;
    uint32_t pluginId;
    uint32_t data;
    // How many chunks 31 are expected in atomic B's extension.
    size_t chunks;
  };
  // The id alone decides whether the chunk is written: data 0 with a real id still gives one, and
  // data 5 with id 0 gives none.
  const Row rows[] = {
      {"foreign plug-in", 0x4321, 9, 1},
      {"foreign plug-in, no data", 0x777, 0, 1},
      {"no plug-in", 0, 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clump* clump = MakeClump(false);
    Pipeline* pipeline = PipelineCreate();
    ASSERT_NE(pipeline, nullptr);
    pipeline->pluginId = row.pluginId;
    pipeline->pluginData = row.data;
    // Atomic B (flags 4) is drawn through the pipeline.
    Atomic* b = RingOwner<Atomic>(clump->atomics.next->next, offsetof(Atomic, inClumpLink));
    // The ring runs C, B, A, so the second link is B. The assertion guards that pick, since the
    // checks below expect the chunk at file position 1.
    ASSERT_EQ(b->object.header.flags, 4);
    b->pipeline = pipeline;
    const Bytes bytes = Write(clump);
    // The clump goes first because atomic B still points at the pipeline, which the test destroys
    // itself.
    ClumpDestroy(clump);
    PipelineDestroy(pipeline);
    // Per atomic in file order (A, B, C), the chunks 31 of its extension.
    const std::vector<size_t> atomics = ChunkBodies(bytes, kChunkAtomic);
    ASSERT_EQ(atomics.size(), 3u);
    std::vector<std::vector<size_t>> owners(3);
    for (size_t i = 0; i < 3; ++i) {
      // A chunk header is 12 bytes with the length in its second word, so from the start of the
      // body the length lies 8 bytes back.
      const size_t end = atomics[i] + worldkit::Word(bytes, atomics[i] - 8);
      // The search is limited to this atomic's bytes, so extensions of other chunks in the clump
      // are not counted for it.
      for (size_t extension : ChunkBodies(bytes, kChunkExtension, atomics[i], end)) {
        const size_t extensionEnd = extension + worldkit::Word(bytes, extension - 8);
        // Here `at` stands on a header: type at 0, length at 4, next header after 12 plus the
        // length. A chunk with an 8-byte body therefore moves it on by 20. The condition stops the
        // loop when no whole header is left.
        for (size_t at = extension; at + 12 <= extensionEnd; at += 12 + worldkit::Word(bytes, at + 4))
          if (worldkit::Word(bytes, at) == 31) owners[i].push_back(at + 12);
      }
    }
    EXPECT_TRUE(owners[0].empty());
    EXPECT_TRUE(owners[2].empty());
    ASSERT_EQ(owners[1].size(), row.chunks);
    if (row.chunks == 1) {
      EXPECT_EQ(worldkit::Word(bytes, owners[1][0] - 8), 8u);  // the chunk's length
      EXPECT_EQ(worldkit::Word(bytes, owners[1][0]), row.pluginId);
      EXPECT_EQ(worldkit::Word(bytes, owners[1][0] + 4), row.data);
    }
    TakeError();
    Clump* read = ReadBody(bytes, ClumpStreamRead);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(ClumpCountAtomics(read), 3);
    // The reader has no plug-in for these ids, so B too must come back with a null pipeline, just
    // like A and C.
    for (RingLink* l = read->atomics.next; l != &read->atomics; l = l->next)
      EXPECT_EQ(RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink))->pipeline, nullptr);
    ClumpDestroy(read);
  }
}

// The source has two lights, yet the clone must count none.
TEST_F(ClumpTest, CloneCopiesAtomicsAndFramesButNoLights) {
  Clump* clump = MakeClump(false);
  Geometry* geometry = RingOwner<Atomic>(clump->atomics.next, offsetof(Atomic, inClumpLink))->geometry;
  EXPECT_EQ(geometry->refCount, 3);
  Clump* clone = ClumpClone(clump);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(ClumpCountAtomics(clone), 3);
  EXPECT_EQ(ClumpCountLights(clone), 0);
  // The clone's three atomics share the source's geometry and each adds a reference: 3 + 3 = 6.
  // Destroying the clone takes it back to 3.
  EXPECT_EQ(geometry->refCount, 6);
  ASSERT_NE(clone->frame, clump->frame);
  const std::vector<Frame*> cloneFrames = scene::FramesInOrder(clone->frame);
  ASSERT_EQ(cloneFrames.size(), 3u);
  // Each copy hangs on the copy of its frame; the clone's ring is the
  // source's walked and inserted at the head again.
  EXPECT_EQ(AtomicFrames(clone, cloneFrames), (std::vector<int>{0, 1, 2}));
  // Cloning must leave the source hierarchy as it was, with each frame still naming the source's
  // root.
  for (Frame* frame : frames_) EXPECT_EQ(frame->root, frames_[0]);
  ClumpDestroy(clone);
  EXPECT_EQ(geometry->refCount, 3);
  ClumpDestroy(clump);
}

// The loose atomic is added last and so stands at the head of the ring. The clone must return null
// with an error set, and the source must stay whole enough to be destroyed normally.
TEST_F(ClumpTest, CloningAnAtomicWithoutAFrameFailsCleanly) {
  Clump* clump = MakeClump(false);
  Atomic* loose = AtomicCreate();
  ClumpAddAtomic(clump, loose);
  EXPECT_EQ(ClumpClone(clump), nullptr);
  const ErrorRecord error = TakeError();
  EXPECT_EQ(error.pluginId, 2);
  EXPECT_EQ(error.code, 5u);
  // The frames' root pointers must also be intact after a clone that gave up.
  for (Frame* frame : frames_) EXPECT_EQ(frame->root, frames_[0]);
  ClumpDestroy(clump);
}

TEST_F(ClumpTest, MorphSphereInterpolatesOrFallsBackToTargetZero) {
  Geometry* geometry = GeometryCreate(1, 0, 0);
  // Adds one target to the one the geometry starts with, so the valid indexes are 0 and 1.
  GeometryAddMorphTargets(geometry, 1);
  geometry->morphTargets[0].boundingSphere = Sphere{{0, 0, 0}, 2};
  geometry->morphTargets[1].boundingSphere = Sphere{{4, 0, 0}, 6};
  // Half way between targets 0 and 1 the centre is (0 + 4) / 2 = 2 and the radius (2 + 6) / 2 = 4.
  // Start and end both 1 give target 1 as it is. An index of 5, -1 or -2 on either side gives
  // target 0's sphere, centre 0 and radius 2, even when the other index is valid.
  struct Row {
    int16_t start, end;
    float position, centreX, radius;
  } rows[] = {{0, 1, 0.5f, 2, 4}, {1, 1, 0.5f, 4, 6}, {0, 5, 0.5f, 0, 2}, {-1, 0, 0.5f, 0, 2}, {1, -2, 0.5f, 0, 2}};
  Atomic* atomic = AtomicCreate();
  AtomicSetGeometry(atomic, geometry, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    atomic->interpolator.startMorphTarget = row.start;
    atomic->interpolator.endMorphTarget = row.end;
    atomic->interpolator.position = row.position;
    // The fields above are written directly, so the sphere has to be marked stale by hand;
    // otherwise the one worked out for the previous row could be returned. The atomic has no
    // frame, so the world sphere equals the local one.
    atomic->interpolator.flags |= kInterpolatorSphereStale;
    const Sphere* sphere = AtomicGetWorldBoundingSphere(atomic);
    EXPECT_EQ(sphere->center.x, row.centreX);
    EXPECT_EQ(sphere->radius, row.radius);
  }
  AtomicDestroy(atomic);
  GeometryDestroy(geometry);
}

TEST_F(ClumpTest, WorldSphereScalesWithTheFrameAndIsCachedUntilItMoves) {
  Geometry* geometry = GeometryCreate(1, 0, 0);
  geometry->morphTargets[0].boundingSphere = Sphere{{1, 0, 0}, 1};
  Atomic* atomic = AtomicCreate();
  AtomicSetGeometry(atomic, geometry, 0);
  // The atomic keeps the geometry alive from here on, and both sphere queries below depend on it.
  GeometryDestroy(geometry);
  Frame* frame = FrameCreate();
  AtomicSetFrame(atomic, frame);
  const Vector3 scale{2, 1, 1};
  // A scale of 2 along x moves the centre from 1 to 2 and doubles the radius, although y and z are
  // not scaled.
  FrameScale(frame, &scale, kCombineReplace);
  const Sphere* sphere = AtomicGetWorldBoundingSphere(atomic);
  EXPECT_EQ(sphere->radius, 2.0f);
  EXPECT_EQ(sphere->center.x, 2.0f);
  const Vector3 axis{0, 1, 0};
  // Replace discards the scale, so the radius returns to 1. A turn of 90 degrees about y takes the
  // centre (1, 0, 0) to (0, 0, -1). If the cached sphere were not renewed after the frame changed,
  // the old values would show up here.
  FrameRotate(frame, &axis, 90.0f, kCombineReplace);
  sphere = AtomicGetWorldBoundingSphere(atomic);
  EXPECT_NEAR(sphere->radius, 1.0f, 1e-5);
  EXPECT_NEAR(sphere->center.z, -1.0f, 1e-5);
  AtomicDestroy(atomic);
  FrameDestroy(frame);
}

TEST_F(ClumpTest, WalkContinuesPastTheAtomicItDestroys) {
  Clump* clump = MakeClump(false);
  int visited = 0;
  // The callback destroys the atomic it is given, so the walk must have fetched the next link
  // before the call. It returns the counter's address merely as a non-null value, because the
  // atomic no longer exists.
  ClumpForAllAtomics(
      clump,
      [](Atomic* a, void* n) {
        ++*static_cast<int*>(n);
        AtomicDestroy(a);
        return static_cast<Atomic*>(n);
      },
      &visited);
  EXPECT_EQ(visited, 3);
  // Destroying an atomic must also take it out of its clump's ring, or the count would not be 0.
  EXPECT_EQ(ClumpCountAtomics(clump), 0);
  ClumpDestroy(clump);
}

// An empty clump without a frame is valid: it can be written, read back with a null frame, and
// cloned. Only an atomic without a frame makes a clone fail.
TEST_F(ClumpTest, ClumpWithoutFramesReadsWithoutAFrame) {
  Clump* clump = ClumpCreate();
  const Bytes bytes = Write(clump);
  ClumpDestroy(clump);
  Clump* read = ReadBody(bytes, ClumpStreamRead);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->frame, nullptr);
  Clump* clone = ClumpClone(read);
  ASSERT_NE(clone, nullptr);
  ClumpDestroy(clone);
  ClumpDestroy(read);
}

TEST_F(ClumpTest, ReaderRefusesIndexesOutsideWhatWasRead) {
  Clump* clump = MakeClump();
  const Bytes good = Write(clump);
  ClumpDestroy(clump);
  // The first struct in the bytes is the clump's own, and its first word is the atomic count.
  const std::vector<size_t> structs = ChunkBodies(good, kChunkStruct);
  // The struct inside the first atomic: the frame index is its first word and the geometry index
  // the next, 4 bytes on.
  const size_t atomic = ChunkBodies(good, kChunkAtomic)[0] + 12;
  const size_t list = ChunkBodies(good, kChunkGeometryList)[0] + 12;
  // The light's frame index: the struct right before the first light chunk.
  const size_t light = ChunkBodies(good, kChunkLight)[0] - 12 - 4;
  // As with the light: 12 back from the body is the camera chunk's header, and 4 more is the last
  // word of the struct before it.
  const size_t camera = ChunkBodies(good, kChunkCamera)[0] - 12 - 4;
  // With three frames the valid indexes are 0 to 2, so 3 is the first bad one; with one shared
  // geometry, 1 is. 0xFFFFFFFF is -1 when read as a signed number.
  struct Row {
    const char* name;
    size_t at;
    uint32_t value;
  } rows[] = {
      {"frame index equal to the count", atomic, 3},
      {"geometry index equal to the count", atomic + 4, 1},
      {"2^30 geometries", list, 0x40000000},
      {"light frame index equal to the count", light, 3},
      {"camera frame index negative", camera, 0xFFFFFFFF},
      {"negative atomic count", structs[0], 0xFFFFFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh copy, so exactly one word is wrong at a time.
    Bytes bad = good;
    SetWord(bad, row.at, row.value);
    // Drops any earlier error, so the code checked below comes from this read.
    TakeError();
    EXPECT_EQ(ReadBody(bad, ClumpStreamRead), nullptr);
    EXPECT_NE(TakeError().code, kErrorNone);
  }
}

// Either outcome is accepted, a clump or null. What matters is that the reader returns for every
// damaged input and that any clump it does return can be destroyed.
TEST_F(ClumpTest, EveryPrefixAndByteFlipReadsOrFailsCleanly) {
  Clump* clump = MakeClump();
  const Bytes good = Write(clump);
  ClumpDestroy(clump);
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    if (Clump* read = ReadBody(prefix, ClumpStreamRead)) ClumpDestroy(read);
  }
  for (size_t at = 0; at < good.size(); ++at) {
    // The lowest bit, the highest bit and all bits: a byte of 0x03 becomes 0x02, 0x83 and 0xFC,
    // which gives near misses as well as very large or negative values.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[at] ^= flip;
      if (Clump* read = ReadBody(bad, ClumpStreamRead)) ClumpDestroy(read);
    }
  }
  // Clears the error left by the failed reads.
  TakeError();
}

}  // namespace

// Worlds: the reader and what it refuses, sector boxes, ties of atomics
// and lights to sectors, visible sectors and their order, drawing each
// atomic once per frame, the walks, and lifetimes.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/world/mesh.h"
#include "engine/world/world.h"
#include "world_kit.h"

namespace {

using scene::PutChunkHeader;
using scene::PutFloat;
using scene::PutWord;
using testkit::Bytes;
using testkit::TakeError;
using worldkit::ReadBody;
using worldkit::SetWord;
using worldkit::Word;

constexpr uint32_t kStamp = testkit::kStamp;

// The header records the body's length, so a body must be complete before it is wrapped. The
// builders below therefore work from the inside out and wrap the outermost chunk last.
void Chunk(Bytes* out, uint32_t type, const Bytes& body, uint32_t version = 0x37002) {
  PutChunkHeader(out, type, static_cast<uint32_t>(body.size()), version);
  out->insert(out->end(), body.begin(), body.end());
}

// A chunk that is only its 12-byte header: type 3, length 0 and the stamp. The sector, the
// material and the world each end with one.
Bytes EmptyExtension() { return testkit::Words({3, 0, kStamp}); }

// A sector of one triangle (0, 1, 2) of material `material` over three
// vertices at x = `x`.
Bytes Sector(float x, uint16_t material, uint32_t version = 0x37002, uint32_t base = 0) {
  // The fields come to 44 bytes: three counts (12), the box (24) and two zero words (8). With 36
  // bytes of positions and 8 of triangle the struct is 88 bytes long, and tests that compute
  // offsets into a sector depend on this layout.
  Bytes fields;
  PutWord(&fields, base);
  PutWord(&fields, 1);
  PutWord(&fields, 3);
  // This stored box spans only x to x + 1. The reader test expects bounds that come from the world
  // box and the plane instead, so these values must not show up in a sector that was read.
  for (float v : {x, 0.0f, 0.0f, x + 1, 1.0f, 1.0f}) PutFloat(&fields, v);
  PutWord(&fields, 0);
  PutWord(&fields, 0);
  for (int i = 0; i < 3; ++i) {
    // The corners are (x, 0, 0), (x + 1, 0, 0) and (x, 0, 1). For the right sector, x = 15 puts
    // vertex 1 at 16, the value the reader test looks for.
    PutFloat(&fields, x + (i == 1 ? 1.0f : 0.0f));
    PutFloat(&fields, 0.0f);
    PutFloat(&fields, i == 2 ? 1.0f : 0.0f);
  }
  // Both layouts hold four 16-bit values. Versions below 0x36002 put the material before the three
  // vertex indices, later ones put it after them.
  const uint16_t order[4] = {0, 1, 2, material};
  const uint16_t old[4] = {material, 0, 1, 2};
  const uint16_t* tri = version < 0x36002 ? old : order;
  for (int i = 0; i < 4; ++i) {
    // Low byte first, as the reading helpers in the kit expect.
    fields.push_back(static_cast<uint8_t>(tri[i]));
    fields.push_back(static_cast<uint8_t>(tri[i] >> 8));
  }
  Bytes body;
  Chunk(&body, kChunkStruct, fields, version);
  const Bytes ext = EmptyExtension();
  body.insert(body.end(), ext.begin(), ext.end());
  Bytes out;
  Chunk(&out, kChunkWorldSector, body, version);
  return out;
}

// The list's struct holds the count and then one word per material; the material chunks follow the
// struct as siblings, not inside it.
Bytes MaterialList(uint32_t count) {
  Bytes body, fields;
  PutWord(&fields, count);
  for (uint32_t i = 0; i < count; ++i) PutWord(&fields, 0xFFFFFFFF);
  Chunk(&body, kChunkStruct, fields);
  for (uint32_t i = 0; i < count; ++i) {
    // The length 52 covers what follows the first header: a 12-byte struct header, 28 bytes (seven
    // words) of fields and a 12-byte empty extension. 0x3F800000 is 1.0f as raw bits. Adding a
    // field means changing both the 28 and the 52.
    const Bytes material = testkit::Words({7, 52, kStamp, 1, 28, kStamp, 0, 0xFFFFFFFF, 0, 0, 0x3F800000,
                                           0x3F800000, 0x3F800000, 3, 0, kStamp});
    body.insert(body.end(), material.begin(), material.end());
  }
  Bytes out;
  Chunk(&out, kChunkMaterialList, body);
  return out;
}

// What the tests vary in the two-sector world. The defaults give a world that the reader accepts,
// so a test sets only the field it is about.
struct WorldShape {
  uint32_t sectorVersion = 0x37002;
  uint32_t materials = 1;
  uint32_t format = kWorldPlaneValues;
};

// Two sectors split at x = 10: the left holds x up to 11, the right from 9.
Bytes TwoSectorWorld(const WorldShape& shape = WorldShape()) {
  Bytes plane, fields;
  PutWord(&fields, kPlaneX);
  PutFloat(&fields, 10);
  // The two flags say what each child is: 1 for a sector, 0 for another plane section, as the deep
  // chain further down uses them.
  PutWord(&fields, 1);
  PutWord(&fields, 1);
  // The left side's limit is 11 and the right side's is 9, so the sectors share the strip from 9
  // to 11. An object near x = 10 can touch both.
  PutFloat(&fields, 11);
  PutFloat(&fields, 9);
  Chunk(&plane, kChunkStruct, fields);
  // The child written first becomes the left one. Its triangle starts at x = 0 and the other's at
  // x = 15, each on its own side of the plane.
  for (const Bytes& s : {Sector(0, 0, shape.sectorVersion), Sector(15, 0, shape.sectorVersion)})
    plane.insert(plane.end(), s.begin(), s.end());
  Bytes head;
  // Offsets in this struct: a word at 0, three floats from 4, triangles at 16, vertices at 20,
  // planes at 24, sectors at 28, a zero word at 32, the format at 36 and the box from 40. The
  // refusal test overwrites words by these offsets, so the order here and its table must change
  // together.
  PutWord(&head, 0);
  for (int i = 0; i < 3; ++i) PutFloat(&head, 0);
  PutWord(&head, 2);  // triangles
  PutWord(&head, 6);  // vertices
  PutWord(&head, 1);  // planes
  PutWord(&head, 2);  // sectors
  PutWord(&head, 0);
  PutWord(&head, shape.format);
  // The upper corner comes first, then the lower, the same order as in BoundingBox.
  for (float v : {100.0f, 100.0f, 100.0f, -100.0f, -100.0f, -100.0f}) PutFloat(&head, v);
  Bytes body;
  Chunk(&body, kChunkStruct, head);
  const Bytes list = MaterialList(shape.materials);
  body.insert(body.end(), list.begin(), list.end());
  Chunk(&body, kChunkPlaneSection, plane);
  const Bytes ext = EmptyExtension();
  body.insert(body.end(), ext.begin(), ext.end());
  Bytes out;
  Chunk(&out, kChunkWorld, body);
  return out;
}

// The root is cast to a plane without a check, so this fits only worlds whose root is a plane,
// such as those from TwoSectorWorld. The root of a world from WorldCreate is itself a sector.
WorldSector* SectorAt(World* world, int index) {
  auto* plane = reinterpret_cast<PlaneSector*>(world->rootSector);
  return reinterpret_cast<WorldSector*>(index == 0 ? plane->leftSubTree : plane->rightSubTree);
}

// The head is a sentinel and is not counted. An empty ring's head points at itself, which gives 0.
int CountRing(const RingLink* head) {
  int n = 0;
  for (const RingLink* l = head->next; l != head; l = l->next) ++n;
  return n;
}

// Render callbacks get no context argument, so what they see is collected in globals. Pointers are
// stored in drawing order, and an atomic drawn twice appears twice.
std::vector<Atomic*> g_drawn;
Atomic* RecordDraw(Atomic* atomic) {
  g_drawn.push_back(atomic);
  return atomic;
}
std::vector<WorldSector*> g_sectors;
// Installed as a world's sector callback, it stands in for real sector drawing, which fails in
// these tests because no pipeline is set up.
WorldSector* RecordSector(WorldSector* sector) {
  g_sectors.push_back(sector);
  return sector;
}

class WorldTest : public worldkit::WorldTest {
 protected:
  void SetUp() override {
    worldkit::WorldTest::SetUp();
    // The globals outlive a single test, so entries from an earlier one would upset the counts and
    // order checks of the next.
    g_drawn.clear();
    g_sectors.clear();
  }

  // A clump of one atomic of sphere radius `radius` on a frame at `at`.
  Clump* Ball(const Vector3& at, float radius) {
    // The atomic and the clump share one frame, so moving clump->frame moves the sphere that ties
    // the atomic to sectors. The caller owns the clump.
    Clump* clump = ClumpCreate();
    Frame* frame = FrameCreate();
    FrameTranslate(frame, &at, kCombineReplace);
    ClumpSetFrame(clump, frame);
    Geometry* geometry = GeometryCreate(1, 0, 0);
    // The sphere is written directly, not computed from vertices, so a test can choose exactly
    // which sectors the atomic reaches.
    geometry->morphTargets[0].boundingSphere = Sphere{{0, 0, 0}, radius};
    Atomic* atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    // Destroyed only after the atomic has been given the geometry. The atomic then keeps it, and a
    // test has just the clump to destroy.
    GeometryDestroy(geometry);
    AtomicSetFrame(atomic, frame);
    // The default render needs a pipeline and would fail here; recording the call is enough to
    // count draws.
    atomic->renderCallback = RecordDraw;
    ClumpAddAtomic(clump, atomic);
    return clump;
  }

  // Steps back from the link inside the atomic to the atomic itself. The clump must hold at least
  // one atomic, because in an empty ring the next link is the head, which belongs to no atomic.
  Atomic* FirstAtomic(Clump* clump) { return RingOwner<Atomic>(clump->atomics.next, offsetof(Atomic, inClumpLink)); }

  // A camera at `at` looking along +z with a wide view.
  Camera* Eye(const Vector3& at) {
    // The camera gets a frame of its own, which the caller must release along with it through
    // DestroyEye.
    Camera* camera = CameraCreate();
    Frame* frame = FrameCreate();
    FrameTranslate(frame, &at, kCombineReplace);
    ObjectSetFrame(&camera->object, frame);
    const Vector2 window{2, 2};
    CameraSetViewWindow(camera, &window);
    CameraSetNearClip(camera, 0.1f);
    CameraSetFarClip(camera, 1000);
    return camera;
  }

  void DestroyEye(Camera* camera) {
    // The frame pointer lives in the camera, so it has to be read before the camera is destroyed.
    Frame* frame = camera->object.frame;
    CameraDestroy(camera);
    FrameDestroy(frame);
  }

  void DrawFrame(World* world, Camera* camera) {
    // A failed ASSERT leaves only this helper, not the test that called it. The world becomes
    // current through the update, so the visible sectors are rendered between begin and end.
    ASSERT_NE(CameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(WorldGetCurrent(), world);
    WorldRenderVisibleSectors();
    CameraEndUpdate(camera);
  }
};

TEST_F(WorldTest, CreatedWorldHasOneEmptySectorAndDrawsOnlyItsAtomics) {
  BoundingBox box{{100, 100, 100}, {-100, -100, -100}};
  World* world = WorldCreate(&box);
  ASSERT_NE(world, nullptr);
  // A negative type marks a sector rather than a plane. The check has to pass before the cast
  // below makes sense.
  ASSERT_LT(world->rootSector->type, 0);
  auto* sector = reinterpret_cast<WorldSector*>(world->rootSector);
  EXPECT_EQ(sector->meshHeader, MeshHeaderGetEmpty());
  EXPECT_EQ(WorldSectorGetWorld(sector), world);
  Clump* clump = Ball({0, 0, 20}, 1);
  WorldAddClump(world, clump);
  Camera* camera = Eye({0, 0, 0});
  WorldAddCamera(world, camera);
  DrawFrame(world, camera);
  EXPECT_EQ(CameraCountVisibleSectors(camera), 1);
  EXPECT_EQ(g_drawn, (std::vector<Atomic*>{FirstAtomic(clump)}));
  // Destroying the world detaches the camera and the clump but does not destroy them, which is why
  // both are still queried and then released here.
  WorldDestroy(world);
  EXPECT_EQ(CameraGetWorld(camera), nullptr);
  EXPECT_EQ(ClumpGetWorld(clump), nullptr);
  DestroyEye(camera);
  ClumpDestroy(clump);
}

TEST_F(WorldTest, ReadWorldHasItsTreeBoxesAndMeshes) {
  World* world = ReadBody(TwoSectorWorld(), WorldStreamRead);
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->renderOrder, 2u);
  EXPECT_EQ(world->materials.count, 1);
  WorldSector* left = SectorAt(world, 0);
  WorldSector* right = SectorAt(world, 1);
  // Each box is the world's box cut by the plane: the left one ends at the left value 11, the
  // right one starts at the right value 9, and the other sides in x stay at -100 and 100.
  EXPECT_EQ(left->boundingBox.sup.x, 11.0f);
  EXPECT_EQ(left->boundingBox.inf.x, -100.0f);
  EXPECT_EQ(right->boundingBox.inf.x, 9.0f);
  EXPECT_EQ(right->boundingBox.sup.x, 100.0f);
  EXPECT_EQ(right->vertices[1].x, 16.0f);
  ASSERT_NE(left->meshHeader, nullptr);
  EXPECT_EQ(left->meshHeader->numMeshes, 1);
  EXPECT_EQ(WorldSectorGetWorld(right), world);
  WorldDestroy(world);
}

TEST_F(WorldTest, PlaneWithoutSeparateValuesUsesItsValueOnBothSides) {
  WorldShape shape;
  // The stream still carries 11 and 9, but without kWorldPlaneValues in the format the reader must
  // ignore them and use the plane's value 10 for both sides.
  shape.format = 0;
  World* world = ReadBody(TwoSectorWorld(shape), WorldStreamRead);
  ASSERT_NE(world, nullptr);
  auto* plane = reinterpret_cast<PlaneSector*>(world->rootSector);
  EXPECT_EQ(plane->leftValue, 10.0f);
  EXPECT_EQ(plane->rightValue, 10.0f);
  WorldDestroy(world);
}

TEST_F(WorldTest, OldSectorsStoreTheMaterialFirst) {
  // 0x36001 and 0x36002 stand on either side of the change in triangle layout; the outer two
  // versions check that it holds further away.
  for (uint32_t version : {0x35000u, 0x36001u, 0x36002u, 0x37002u}) {
    SCOPED_TRACE(version);
    WorldShape shape;
    shape.sectorVersion = version;
    // Five materials keep a wrongly ordered triangle in range. The old layout 0, 0, 1, 2 read as
    // the new one would give vertices 0, 0, 1 and material 2, which a list of one would refuse.
    // With five the read succeeds and the index checks below show the mistake.
    shape.materials = 5;
    Bytes bytes = TwoSectorWorld(shape);
    World* world = ReadBody(bytes, WorldStreamRead);
    ASSERT_NE(world, nullptr);
    const GeometryTriangle& tri = SectorAt(world, 0)->triangles[0];
    EXPECT_EQ(tri.vertIndex[0], 0);
    EXPECT_EQ(tri.vertIndex[1], 1);
    EXPECT_EQ(tri.vertIndex[2], 2);
    EXPECT_EQ(tri.matIndex, 0);
    WorldDestroy(world);
  }
}

TEST_F(WorldTest, StraddlingAtomicIsTiedToBothSectorsAndDrawnOncePerFrame) {
  World* world = ReadBody(TwoSectorWorld(), WorldStreamRead);
  ASSERT_NE(world, nullptr);
  // A radius of 2 around x = 10 reaches from 8 to 12, past the right sector's start at 9 and the
  // left one's end at 11.
  Clump* clump = Ball({10, 0, 20}, 2);
  Atomic* atomic = FirstAtomic(clump);
  WorldAddClump(world, clump);
  WorldSetSectorRenderCallback(world, RecordSector);
  Camera* camera = Eye({0, 0, -50});
  WorldAddCamera(world, camera);
  // The list of draws is not cleared between frames, so its size must equal the frame number: one
  // draw per frame although two sectors hold the atomic. The second frame also shows that ties do
  // not pile up.
  for (int frame = 1; frame <= 2; ++frame) {
    SCOPED_TRACE(frame);
    DrawFrame(world, camera);
    EXPECT_EQ(CountRing(&atomic->sectorLinks), 2);
    EXPECT_EQ(CountRing(&SectorAt(world, 0)->atomicTies), 1);
    EXPECT_EQ(CountRing(&SectorAt(world, 1)->atomicTies), 1);
    EXPECT_EQ(g_drawn.size(), static_cast<size_t>(frame));
  }
  // This moves the centre from x = 10 to x = -50, well inside the left sector only. The next frame
  // must drop the right tie and keep a single left one.
  const Vector3 away{-60, 0, 0};
  FrameTranslate(clump->frame, &away, kCombinePostConcat);
  DrawFrame(world, camera);
  EXPECT_EQ(CountRing(&atomic->sectorLinks), 1);
  EXPECT_EQ(CountRing(&SectorAt(world, 0)->atomicTies), 1);
  EXPECT_EQ(CountRing(&SectorAt(world, 1)->atomicTies), 0);
  WorldRemoveClump(world, clump);
  EXPECT_EQ(CountRing(&atomic->sectorLinks), 0);
  ClumpDestroy(clump);
  WorldRemoveCamera(world, camera);
  DestroyEye(camera);
  WorldDestroy(world);
}

// A host's memory table sorts what it is given by hint: the atomic ties and
// the cameras' sector arrays come under the world list's number (0x507),
// the light ties under the world module's (0x509).
TEST_F(WorldTest, TiesAndSectorArraysCarryTheirMemoryHints) {
  World* world = ReadBody(TwoSectorWorld(), WorldStreamRead);
  ASSERT_NE(world, nullptr);
  Clump* clump = Ball({10, 0, 20}, 2);
  Camera* camera = Eye({0, 0, -50});
  WorldAddCamera(world, camera);
  Frame* lamp = FrameCreate();
  const Vector3 at{10, 0, 0};
  FrameTranslate(lamp, &at, kCombineReplace);
  Light* light = LightCreate(kLightPoint);
  // The light reaches from x = 5 to x = 15, so like the ball it touches both sectors and should
  // get two ties.
  light->radius = 5;
  LightSetFrame(light, lamp);
  // Forgets the allocations made by setting up the world, the camera and the light. What is
  // counted afterwards comes from joining the world and drawing.
  testkit::CountingMemory::Reset();
  WorldAddClump(world, clump);
  WorldAddLight(world, light);
  DrawFrame(world, camera);
  // The fixture starts the engine without free lists, so each tie is an allocation of its own and
  // the counts equal the number of ties.
  const std::vector<uint32_t> hints = testkit::CountingMemory::Hints();
  const auto count = [&](uint32_t hint) { return std::count(hints.begin(), hints.end(), hint); };
  EXPECT_EQ(count(0x30507u), 2) << "the atomic's tie to each of the two sectors";
  EXPECT_EQ(count(0x30509u), 2) << "the light's tie to each of the two sectors";
  EXPECT_EQ(count(0x1030507u), 1) << "the camera's visible sectors";
  WorldDestroy(world);
  LightDestroy(light);
  FrameDestroy(lamp);
  ClumpDestroy(clump);
  DestroyEye(camera);
}

// With free lists, the lists' first blocks: the atomic ties' under 0x507,
// the light ties' under the world module's 0x509, the world list's under
// 0x00b.
class WorldListHintTest : public testkit::EngineTest {};

TEST_F(WorldListHintTest, TheWorldsFreeListsCarryTheirMemoryHints) {
  // Flag 0 leaves free lists on. That is why this test starts from EngineTest and brings the
  // engine up itself: the world fixture would already have started it without them.
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), 0, 1048576), 0);
  ASSERT_EQ(EngineAttachPlugins(), 1);
  // Cleared after attaching, so that only what opening and starting the engine allocate is
  // examined.
  testkit::CountingMemory::Reset();
  ASSERT_EQ(EngineOpen(&window_), 1);
  ASSERT_EQ(EngineStart(), 1);
  const std::vector<uint32_t> hints = testkit::CountingMemory::Hints();
  const auto count = [&](uint32_t hint) { return std::count(hints.begin(), hints.end(), hint); };
  EXPECT_EQ(count(0x40507u), 1) << "the atomic ties' list";
  EXPECT_EQ(count(0x40509u), 1) << "the light ties' list";
  EXPECT_EQ(count(0x4000Bu), 1) << "the world list";
}

TEST_F(WorldTest, CurrentWorldRenderSectorGoesThroughTheCurrentWorldsCallbackOnlyDuringAnUpdate) {
  World* world = ReadBody(TwoSectorWorld(), WorldStreamRead);
  ASSERT_NE(world, nullptr);
  WorldSetSectorRenderCallback(world, RecordSector);
  Camera* camera = Eye({0, 0, -50});
  WorldAddCamera(world, camera);
  WorldSector* sector = SectorAt(world, 1);
  // No camera update open: no world is current, nothing is drawn.
  EXPECT_EQ(CurrentWorldRenderSector(sector), nullptr);
  EXPECT_TRUE(g_sectors.empty());
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  // The callback's record holds one entry at the end: the null sector is answered with null and
  // never reaches it.
  EXPECT_EQ(CurrentWorldRenderSector(sector), sector);
  EXPECT_EQ(CurrentWorldRenderSector(nullptr), nullptr);
  CameraEndUpdate(camera);
  ASSERT_EQ(g_sectors.size(), 1u);
  EXPECT_EQ(g_sectors[0], sector);
  WorldRemoveCamera(world, camera);
  DestroyEye(camera);
  WorldDestroy(world);
}

TEST_F(WorldTest, VisibleSectorsComeFarFirstUnderRenderOrderTwo) {
  World* world = ReadBody(TwoSectorWorld(), WorldStreamRead);
  ASSERT_NE(world, nullptr);
  WorldSetSectorRenderCallback(world, RecordSector);
  Camera* camera = Eye({0, 0, -50});
  WorldAddCamera(world, camera);
  // The camera is at x = 0, left of the plane at x = 10, so the right sector (1) is the farther.
  // Order 2 must give 1, 0 and order 1 the reverse.
  struct Row {
    uint32_t order;
    int first, second;
  } rows[] = {{2, 1, 0}, {1, 0, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.order);
    world->renderOrder = row.order;
    // Writing renderOrder does not touch the camera. Marking its frame dirty makes the next update
    // treat the camera as moved and gather its sectors again under the new order.
    FrameMarkDirty(camera->object.frame);
    g_sectors.clear();
    DrawFrame(world, camera);
    EXPECT_EQ(g_sectors, (std::vector<WorldSector*>{SectorAt(world, row.first), SectorAt(world, row.second)}));
  }
  // Looking away from the right sector leaves only the left one.
  const Vector3 axis{0, 1, 0};
  // The rotation is combined first and so turns the camera in place, towards -x. The translation
  // then moves it along the world's axis to x = -50, so the right sector, starting at 9, lies
  // wholly behind it.
  FrameRotate(camera->object.frame, &axis, -90, kCombinePreConcat);
  const Vector3 left{-50, 0, 0};
  FrameTranslate(camera->object.frame, &left, kCombinePostConcat);
  g_sectors.clear();
  DrawFrame(world, camera);
  EXPECT_EQ(g_sectors, (std::vector<WorldSector*>{SectorAt(world, 0)}));
  WorldRemoveCamera(world, camera);
  DestroyEye(camera);
  WorldDestroy(world);
}

TEST_F(WorldTest, LocalLightsAreTiedAndGlobalOnesAreNot) {
  World* world = ReadBody(TwoSectorWorld(), WorldStreamRead);
  // Both lights share this frame, so it is destroyed once, after both of them.
  Frame* frame = FrameCreate();
  const Vector3 at{10, 0, 0};
  FrameTranslate(frame, &at, kCombineReplace);
  Light* point = LightCreate(kLightPoint);
  point->radius = 5;
  LightSetFrame(point, frame);
  Light* ambient = LightCreate(kLightAmbient);
  LightSetFrame(ambient, frame);
  WorldAddLight(world, point);
  WorldAddLight(world, ambient);
  // No camera update runs in this test, so the frames are synchronised by hand; the ties are
  // checked after that.
  FrameHierarchySyncDirty();
  EXPECT_EQ(CountRing(&point->sectorLinks), 2);
  EXPECT_EQ(CountRing(&ambient->sectorLinks), 0);
  EXPECT_EQ(CountRing(&world->localLights), 1);
  EXPECT_EQ(CountRing(&world->globalLights), 1);
  std::vector<Light*> walked;
  // The walk visits global lights before local ones: the ambient light comes first although the
  // point light was added first.
  WorldForAllLights(
      world, [](Light* l, void* d) { static_cast<std::vector<Light*>*>(d)->push_back(l); return l; }, &walked);
  EXPECT_EQ(walked, (std::vector<Light*>{ambient, point}));
  // The lights outlive the world. Its destruction must cut their ties, or the links would point
  // into freed sectors.
  WorldDestroy(world);
  EXPECT_EQ(CountRing(&point->sectorLinks), 0);
  LightDestroy(point);
  LightDestroy(ambient);
  FrameDestroy(frame);
}

TEST_F(WorldTest, ClumpWalkSurvivesRemovingTheCurrentOrTheNextClump) {
  BoundingBox box{{100, 100, 100}, {-100, -100, -100}};
  World* world = WorldCreate(&box);
  Clump* clumps[3];
  // Taken by reference to the pointer, so that the loop fills the array. Each clump added goes to
  // the front, and walks see them as 2, 1, 0.
  for (Clump*& c : clumps) {
    c = ClumpCreate();
    WorldAddClump(world, c);
  }
  struct Context {
    World* world;
    std::vector<Clump*> seen;
    bool removeNext;
  };
  // The two cases pull in opposite directions. A walk that reads the next link after the callback
  // breaks when the current clump is removed, and one that saves it beforehand breaks when the
  // next clump is.
  for (bool removeNext : {false, true}) {
    SCOPED_TRACE(removeNext);
    Context context{world, {}, removeNext};
    WorldForAllClumps(
        world,
        [](Clump* clump, void* d) {
          auto* c = static_cast<Context*>(d);
          c->seen.push_back(clump);
          if (!c->removeNext) {
            WorldRemoveClump(c->world, clump);
          } else if (c->seen.size() == 1) {
            // When clumps[2] is visited, the next link leads to clumps[1]. Removing that one must
            // make the walk go on to clumps[0]. Only the first visit removes anything, so the link
            // is never read at the end of the ring.
            Clump* next = RingOwner<Clump>(clump->inWorldLink.next, offsetof(Clump, inWorldLink));
            WorldRemoveClump(c->world, next);
          }
          return clump;
        },
        &context);
    if (!removeNext) {
      EXPECT_EQ(context.seen, (std::vector<Clump*>{clumps[2], clumps[1], clumps[0]}));
      EXPECT_EQ(world->numClumps, 0);
      // The first pass emptied the world. Adding the clumps in the same order gives the second
      // pass the same starting ring.
      for (Clump* c : clumps) WorldAddClump(world, c);
    } else {
      EXPECT_EQ(context.seen, (std::vector<Clump*>{clumps[2], clumps[0]}));
      EXPECT_EQ(world->numClumps, 2);
    }
  }
  // Drops any earlier record, so the one taken below belongs to the refused removal. clumps[1]
  // already left the world in the second pass.
  TakeError();
  EXPECT_EQ(WorldRemoveClump(world, clumps[1]), nullptr);
  const ErrorRecord error = TakeError();
  EXPECT_EQ(error.pluginId, 2);
  EXPECT_EQ(error.code, 4u);
  // Destroying a clump that is in a world takes it out first.
  ClumpDestroy(clumps[2]);
  EXPECT_EQ(world->numClumps, 1);
  WorldDestroy(world);
  EXPECT_EQ(ClumpGetWorld(clumps[0]), nullptr);
  ClumpDestroy(clumps[0]);
  ClumpDestroy(clumps[1]);
}

TEST_F(WorldTest, DrawingWithoutAPipelineFailsWithARecord) {
  World* world = ReadBody(TwoSectorWorld(), WorldStreamRead);
  // Any record left from reading is discarded, so that the next one must come from the failed
  // draw.
  TakeError();
  EXPECT_EQ(WorldSectorRender(SectorAt(world, 0)), nullptr);
  EXPECT_EQ(TakeError().pluginId, 2);
  Atomic* atomic = AtomicCreate();
  EXPECT_EQ(AtomicDefaultRender(atomic), nullptr);
  EXPECT_EQ(TakeError().pluginId, 2);
  AtomicDestroy(atomic);
  WorldDestroy(world);
}

TEST_F(WorldTest, ReaderRefusesWhatTheHeaderDoesNotAllow) {
  const Bytes good = TwoSectorWorld();
  // The world struct at 24; the plane chunk's struct after the material
  // list; the sectors' structs after that.
  const std::vector<size_t> structs = worldkit::ChunkBodies(good, kChunkStruct);
  const std::vector<size_t> sectors = worldkit::ChunkBodies(good, kChunkWorldSector);
  // The section's body opens with its struct, so 12 more bytes skip that header and reach the
  // plane type.
  const size_t plane = worldkit::ChunkBodies(good, kChunkPlaneSection)[0] + 12;
  const size_t sector = sectors[1] + 12;
  // Sector layout: base, T, V, box (24), 2 unused, 36 bytes of positions,
  // then the triangle (v0, v1, v2, material as u16).
  const size_t triangle = sector + 44 + 36;
  // Each row replaces one word of a good file. For the triangle, 0x00010003 sets v0 to 3 and v1 to
  // 1, and with three vertices the highest valid index is 2. In the last row, 0x00010002 keeps v2
  // at 2 and sets the material to 1, one past a list of a single entry.
  struct Row {
    const char* name;
    size_t at;
    uint32_t value;
    uint32_t code;
  } rows[] = {
      {"offset 32 set", structs[0] + 32, 1, kErrorBadChunk},
      {"fewer triangles than the sectors hold", structs[0] + 16, 1, kErrorBadChunk},
      {"fewer vertices than the sectors hold", structs[0] + 20, 5, kErrorBadChunk},
      {"one sector fewer than read", structs[0] + 28, 1, kErrorBadChunk},
      {"negative plane count", structs[0] + 24, 0xFFFFFFFF, kErrorBadChunk},
      {"nine texture coordinate sets", structs[0] + 36, kWorldPlaneValues | 0x90000, kErrorBadChunk},
      {"plane type 12", plane, 12, kErrorBadChunk},
      {"sector with 70000 vertices", sector + 8, 70000, kErrorBadChunk},
      {"window base past the list", sector, 1, kErrorBadChunk},
      {"window base above 65535", sector, 0x10000, kErrorBadChunk},
      {"vertex index equal to the count", triangle, 0x00010003, kErrorBadChunk},
      {"material equal to the list's count", triangle + 4, 0x00010002, kErrorBadChunk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bad = good;
    // The word is overwritten in place, so chunk lengths and the offsets of the other rows still
    // hold and only the one value can be the reason for refusal.
    SetWord(bad, row.at, row.value);
    TakeError();
    EXPECT_EQ(ReadBody(bad, WorldStreamRead), nullptr);
    EXPECT_EQ(TakeError().code, row.code);
  }
}

TEST_F(WorldTest, DeepPlaneChainReadsWithoutExhaustingTheStack) {
  // 10000 planes, each with an empty sector on the left and the rest of
  // the chain on the right; the innermost plane's right is a sector too.
  const int planes = 10000;
  Bytes emptySector;
  {
    // 44 zero bytes are the fixed fields alone, with zero triangles and vertices and therefore no
    // arrays. Wrapped up, the sector takes 12 + 12 + 44 + 12 = 80 bytes.
    Bytes fields(44, 0), body;
    Chunk(&body, kChunkStruct, fields);
    const Bytes ext = EmptyExtension();
    body.insert(body.end(), ext.begin(), ext.end());
    Chunk(&emptySector, kChunkWorldSector, body);
  }
  const uint32_t sectorBytes = static_cast<uint32_t>(emptySector.size());
  std::vector<uint32_t> bodyLength(planes);
  // The 36 bytes are the plane struct with its header (12 + 24). The innermost body is 36 + 2 * 80
  // = 196 bytes, the next 36 + 80 + 12 + 196 = 324. Lengths are worked out first because each
  // outer header is written before what it contains.
  bodyLength[0] = 36 + 2 * sectorBytes;
  for (int i = 1; i < planes; ++i) bodyLength[i] = 36 + sectorBytes + 12 + bodyLength[i - 1];
  Bytes chain;
  // Written from the outermost plane inwards. The next plane's header lands exactly where the
  // current plane's right child belongs, so nesting needs no repeated copying of bodies.
  for (int i = planes - 1; i >= 0; --i) {
    PutChunkHeader(&chain, kChunkPlaneSection, bodyLength[i]);
    Bytes fields;
    PutWord(&fields, kPlaneY);
    PutFloat(&fields, static_cast<float>(i));
    PutWord(&fields, 1);
    PutWord(&fields, i == 0 ? 1 : 0);
    PutFloat(&fields, static_cast<float>(i));
    PutFloat(&fields, static_cast<float>(i));
    Chunk(&chain, kChunkStruct, fields);
    chain.insert(chain.end(), emptySector.begin(), emptySector.end());
  }
  // The innermost plane's right child; it closes all the sections at once, since their lengths end
  // at the same byte.
  chain.insert(chain.end(), emptySector.begin(), emptySector.end());
  Bytes head;
  // The same fields as in TwoSectorWorld: no triangles or vertices, then the plane count at offset
  // 24 and the sector count at 28. A binary tree has one leaf more than it has planes.
  const uint32_t words[] = {0, 0, 0, 0, 0, 0, static_cast<uint32_t>(planes), static_cast<uint32_t>(planes + 1), 0,
                            kWorldPlaneValues};
  for (uint32_t w : words) PutWord(&head, w);
  for (float v : {1e6f, 1e6f, 1e6f, -1e6f, -1e6f, -1e6f}) PutFloat(&head, v);
  Bytes body;
  Chunk(&body, kChunkStruct, head);
  const Bytes list = MaterialList(0);
  body.insert(body.end(), list.begin(), list.end());
  body.insert(body.end(), chain.begin(), chain.end());
  const Bytes ext = EmptyExtension();
  body.insert(body.end(), ext.begin(), ext.end());
  Bytes bytes;
  Chunk(&bytes, kChunkWorld, body);
  World* world = ReadBody(bytes, WorldStreamRead);
  ASSERT_NE(world, nullptr);
  int sectorCount = 0;
  // The walk and the destruction below must cope with the same depth as the reader.
  WorldForAllWorldSectors(
      world, [](WorldSector* s, void* n) { ++*static_cast<int*>(n); return s; }, &sectorCount);
  EXPECT_EQ(sectorCount, planes + 1);
  WorldDestroy(world);
}

TEST_F(WorldTest, EveryPrefixAndByteFlipReadsOrFailsCleanly) {
  const Bytes good = TwoSectorWorld();
  // Starts with an empty buffer, which ReadBody answers with null before the reader runs. Either
  // outcome is accepted; a world that does come back is destroyed, so that its structure is
  // exercised too.
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    if (World* world = ReadBody(prefix, WorldStreamRead)) WorldDestroy(world);
  }
  for (size_t at = 0; at < good.size(); ++at) {
    // The lowest bit, the highest bit and the whole byte: small changes, sign or size changes, and
    // an inverted value at each position.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[at] ^= flip;
      if (World* world = ReadBody(bad, WorldStreamRead)) WorldDestroy(world);
    }
  }
  // Clears the record that the refused reads left behind.
  TakeError();
}

TEST_F(WorldTest, EveryFailedAllocationDuringAReadLeavesNothingBehind) {
  const Bytes bytes = TwoSectorWorld();
  // 0 disarms the failure, so the baseline is taken with allocation working normally.
  testkit::CountingMemory::FailAt(0);
  const size_t before = testkit::CountingMemory::LiveBlocks();
  // Each round makes a later allocation fail. Once n exceeds what a whole read needs, nothing
  // fails, the read must succeed, and the loop ends.
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    testkit::CountingMemory::FailAt(n);
    World* world = ReadBody(bytes, WorldStreamRead);
    // Asked before the next call changes the setting. The failure is then disarmed, so that
    // destroying the world cannot trip over it.
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    if (world != nullptr) WorldDestroy(world);
    // Holds in both cases: a failed read must give back what it had taken, and a successful one
    // must be fully released by WorldDestroy.
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
    if (!failed) {
      EXPECT_NE(world, nullptr);
      break;
    }
    EXPECT_EQ(world, nullptr);
    TakeError();
  }
}

}  // namespace

namespace {

class WorldWalkTest : public WorldTest {};

// Every clump in play, filled by the test before drawing. The first draw destroys all except the
// one whose atomic is being drawn.
std::vector<Clump*> g_victims;
Atomic* DestroyOthers(Atomic* atomic) {
  g_drawn.push_back(atomic);
  // The first atomic drawn destroys every other clump, in the middle of the
  // sector's walk.
  for (Clump* clump : g_victims)
    if (RingOwner<Atomic>(clump->atomics.next, offsetof(Atomic, inClumpLink)) != atomic) ClumpDestroy(clump);
  // The list now holds pointers to destroyed clumps; emptying it keeps any later call from
  // destroying them again.
  g_victims.clear();
  return atomic;
}

TEST_F(WorldWalkTest, CallbackDestroyingOtherAtomicsMidWalkIsSafe) {
  World* world = ReadBody(TwoSectorWorld(), WorldStreamRead);
  WorldSetSectorRenderCallback(world, RecordSector);
  Clump* keep = nullptr;
  // The spheres reach no further right than x = 5, short of the right sector's 9, so all five
  // atomics sit in the left sector's one ring of ties.
  for (int i = 0; i < 5; ++i) {
    Clump* clump = Ball({static_cast<float>(i), 0, 20}, 1);
    FirstAtomic(clump)->renderCallback = DestroyOthers;
    WorldAddClump(world, clump);
    g_victims.push_back(clump);
  }
  Camera* camera = Eye({0, 0, -50});
  WorldAddCamera(world, camera);
  DrawFrame(world, camera);
  // One draw means that the other four were gone before their turn and that the walk did not
  // follow a tie that had been freed.
  ASSERT_EQ(g_drawn.size(), 1u);
  // Only the clump that was drawn is still in the world, so this finds the survivor without
  // knowing which one the walk reached first.
  for (Clump* c = nullptr; !RingEmpty(&world->clumps);) {
    c = RingOwner<Clump>(world->clumps.next, offsetof(Clump, inWorldLink));
    keep = c;
    WorldRemoveClump(world, c);
  }
  ClumpDestroy(keep);
  WorldRemoveCamera(world, camera);
  DestroyEye(camera);
  WorldDestroy(world);
}

TEST_F(WorldWalkTest, SectorStructHoldsItsArraysAndMeshesNameTheWorldsList) {
  WorldShape shape;
  shape.materials = 3;
  World* world = ReadBody(TwoSectorWorld(shape), WorldStreamRead);
  ASSERT_NE(world, nullptr);
  Bytes written;
  ASSERT_TRUE(scene::WriteWorld(&written, world));
  // 44 bytes of fields, 3 positions, one triangle.
  const size_t sector = worldkit::ChunkBodies(written, kChunkWorldSector)[0];
  EXPECT_EQ(Word(written, sector), static_cast<uint32_t>(kChunkStruct));
  EXPECT_EQ(Word(written, sector + 4), 44u + 36 + 8);
  // Destroyed before reading back, so the second world can take nothing but bytes from the first.
  WorldDestroy(world);
  // The meshes written with the world come back through its list.
  World* again = ReadBody(written, WorldStreamRead);
  ASSERT_NE(again, nullptr);
  const MeshHeader* header = SectorAt(again, 1)->meshHeader;
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->numMeshes, 1);
  // Compares pointers, not contents: the mesh must refer to the entry in the new world's own list.
  EXPECT_EQ(MeshHeaderGetMeshes(header)[0].material, again->materials.materials[0]);
  WorldDestroy(again);
}

}  // namespace

namespace {

class WorldCopyTest : public WorldTest {};

TEST_F(WorldCopyTest, CloneOfAClumpInAWorldJoinsIt) {
  BoundingBox box{{100, 100, 100}, {-100, -100, -100}};
  World* world = WorldCreate(&box);
  Clump* clump = Ball({0, 0, 0}, 1);
  WorldAddClump(world, clump);
  Clump* clone = ClumpClone(clump);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(ClumpGetWorld(clone), world);
  EXPECT_EQ(world->numClumps, 2);
  // Brings the clone's ties up to date without a camera. The world has one sector, so one tie is
  // expected.
  FrameHierarchySyncDirty();
  EXPECT_EQ(CountRing(&FirstAtomic(clone)->sectorLinks), 1);
  // Destroying the clone also takes it out of the world, which the count below confirms.
  ClumpDestroy(clone);
  EXPECT_EQ(world->numClumps, 1);
  WorldDestroy(world);
  ClumpDestroy(clump);
}

}  // namespace

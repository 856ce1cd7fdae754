// The world layer against its anchors: a generated scene (64 sectors of
// 60k world triangles, 300 clumps of 500-triangle geometry with texture
// coordinates and named textures, 1200 instances) read and destroyed from
// memory beside a memcpy of the same bytes, with the engine's peak memory
// during the read; a camera's visible sectors found again and drawn with a
// counting callback beside testing every atomic's sphere from a vector;
// and 2000 atomics moved and re-tied by one synchronisation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/headless_driver.h"
#include "engine/core/memory.h"
#include "engine/core/texture.h"
#include "engine/world/world.h"
#include "tools/scenetool/scene_writer.h"
#include "tools/scenetool/world_compiler.h"

namespace {

// The engine's memory, counted: live bytes and their peak.
struct Counted {
  // Sizes are those the engine asked for, without the 16-byte header. The peak only rises here, so
  // BM_SceneLoad_Engine lowers it to the live count before each read.
  static inline size_t live = 0, peak = 0;
  static void* Allocate(size_t size, uint32_t) {
    // The size is kept in front of the block because Free and Reallocate are not told it. A header
    // of 16 bytes, rather than just the size, keeps the returned pointer at malloc's usual 16-byte
    // alignment on a 64-bit build, where p + 2 steps over exactly those bytes.
    auto* p = static_cast<size_t*>(std::malloc(size + 16));
    if (p == nullptr) return nullptr;
    *p = size;
    live += size;
    if (live > peak) peak = live;
    return p + 2;
  }
  static void Free(void* block) {
    if (block == nullptr) return;
    size_t* p = static_cast<size_t*>(block) - 2;
    live -= *p;
    std::free(p);
  }
  static void* Reallocate(void* block, size_t size, uint32_t hint) {
    if (block == nullptr) return Allocate(size, hint);
    size_t* p = static_cast<size_t*>(block) - 2;
    // The old size has to be read before realloc, which may release the block it sits in. If
    // realloc fails, the old block and the counts stay as they were.
    const size_t old = *p;
    auto* grown = static_cast<size_t*>(std::realloc(p, size + 16));
    if (grown == nullptr) return nullptr;
    *grown = size;
    // Growing a 100-byte block to 300 with 1000 bytes live gives 1000 - 100 + 300 = 1200. A moment
    // when realloc holds both copies does not show in the peak.
    live = live - old + size;
    if (live > peak) peak = live;
    return grown + 2;
  }
  static void* AllocateZeroed(size_t count, size_t size, uint32_t hint) {
    void* block = Allocate(count * size, hint);
    if (block != nullptr) std::memset(block, 0, count * size);
    return block;
  }
};
MemoryFunctionTable g_memory = {Counted::Allocate, Counted::Free, Counted::Reallocate, Counted::AllocateZeroed};

// The scene has no dictionary and no image files: every named texture is
// found nowhere, and its material reads untextured.
Texture* FoundNowhere(const char*, const char*) { return nullptr; }

// Brings the engine up once, on the first call. The && chain stops at the first step that fails,
// and the result is kept, so a failed start aborts instead of being tried again.
void Started() {
  static const bool up = [] {
    EngineUseHeadlessDriver();
    // Static because its address is handed to the engine and has to stay valid after this lambda
    // returns.
    static int window = 1;
    const bool ok = EngineInit(&g_memory, 0, 1u << 20) == 1 && WorldAttachModules() == 1 && EngineOpen(&window) == 1 &&
                    EngineStart() == 1;
    TextureSetReadCallback(FoundNowhere);
    return ok;
  }();
  if (!up) std::abort();
}

// A square grid of quads in the xz plane, wound upward, with uvs.
void Grid(int quads, float size, std::vector<scene::ObjVertex>* vertices, std::vector<scene::CompilerTriangle>* triangles,
          uint16_t material) {
  // Indices start after the vertices already in the vector, so a grid can be appended to others.
  const uint32_t base = static_cast<uint32_t>(vertices->size());
  for (int z = 0; z <= quads; ++z)
    for (int x = 0; x <= quads; ++x) {
      scene::ObjVertex v;
      v.position = {size * x / quads, 0, size * z / quads};
      v.u = static_cast<float>(x) / quads;
      v.v = static_cast<float>(z) / quads;
      vertices->push_back(v);
    }
  for (int z = 0; z < quads; ++z)
    for (int x = 0; x < quads; ++x) {
      // With 173 quads a row has 174 vertices, so the first quad has a = 0, b = 1, c = 174, d =
      // 175. Its triangles 0, 174, 175 and 0, 175, 1 both have normals along +y.
      const uint32_t a = base + z * (quads + 1) + x, b = a + 1, c = a + quads + 1, d = c + 1;
      triangles->push_back({{a, c, d}, material});
      triangles->push_back({{a, d, b}, material});
    }
}

// Builds the file image once and keeps it for every benchmark. The order is world, clumps,
// instances, because an instance names an earlier record by its index. Fixed seeds make the scene
// the same on each run.
const std::vector<uint8_t>& SceneBytes() {
  static const std::vector<uint8_t> bytes = [] {
    Started();
    std::vector<uint8_t> out;
    // The world: 173 x 173 quads (59858 triangles) over 1000 x 1000, at
    // most 1024 triangles a sector.
    MaterialList list;
    MaterialListInit(&list);
    Material* ground = MaterialCreate();
    MaterialListAppend(&list, ground);
    // Gives up the local reference only; the list still holds the material and is used below.
    MaterialDestroy(ground);
    scene::CompilerInput input;
    Grid(173, 1000, &input.vertices, &input.triangles, 0);
    input.format = 0x4;
    input.materials = &list;
    std::string error;
    std::vector<uint8_t> compiled;
    if (!scene::CompileWorld(input, &compiled, &error)) std::abort();
    MaterialListDeinit(&list);
    // Read once and written again, as scenetool does, so that the sectors'
    // meshes travel with the file.
    StreamMemoryDescriptor memory{compiled.data(), compiled.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    World* world = StreamFindChunk(stream, kChunkWorld, nullptr, nullptr) ? WorldStreamRead(stream) : nullptr;
    // Closed before the result is checked, so the stream is released whether or not the read
    // worked.
    StreamClose(stream, nullptr);
    if (world == nullptr || !scene::WriteWorld(&out, world)) std::abort();
    WorldDestroy(world);
    std::mt19937 random(7);
    for (int c = 0; c < 300; ++c) {
      // 500 triangles: a strip of 250 quads.
      Geometry* geometry = GeometryCreate(502, 500, 0x4);
      // Vertex 2i + k lies at (i / 10, k), so the two edges of the strip alternate and the last
      // vertex, 501, is at (25, 1).
      for (int i = 0; i < 251; ++i)
        for (int k = 0; k < 2; ++k) {
          geometry->morphTargets[0].vertices[2 * i + k] = {static_cast<float>(i) * 0.1f, static_cast<float>(k), 0};
          geometry->texCoords[0][2 * i + k] = {i / 250.0f, static_cast<float>(k)};
        }
      // Set by hand to cover the 25 by 1 strip: the farthest corner is about 12.51 from the
      // centre, within the radius of 13.
      geometry->morphTargets[0].boundingSphere = {{12.5f, 0.5f, 0}, 13};
      Material* material = MaterialCreate();
      Texture* texture = TextureCreate(nullptr);
      char name[32];
      std::snprintf(name, sizeof name, "tex%03d", c);
      TextureSetName(texture, name);
      MaterialSetTexture(material, texture);
      TextureDestroy(texture);
      for (int i = 0; i < 250; ++i) {
        // Quad i uses vertices 2i to 2i + 3. The last, i = 249, reaches 498 to 501, just inside
        // the 502 created. The casts are needed because a + 1 is an int, which braces will not
        // narrow.
        const uint16_t a = static_cast<uint16_t>(2 * i);
        geometry->triangles[2 * i] = {{a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 3)}, 0};
        geometry->triangles[2 * i + 1] = {{a, static_cast<uint16_t>(a + 3), static_cast<uint16_t>(a + 2)}, 0};
        GeometryTriangleSetMaterial(geometry, &geometry->triangles[2 * i], material);
        GeometryTriangleSetMaterial(geometry, &geometry->triangles[2 * i + 1], material);
      }
      MaterialDestroy(material);
      GeometryBuildMeshes(geometry);
      Clump* clump = ClumpCreate();
      Frame* frame = FrameCreate();
      // Braces evaluate left to right, so x takes the first random number and z the second.
      // Function arguments would not promise that order.
      const Vector3 at{static_cast<float>(random() % 1000), 0, static_cast<float>(random() % 1000)};
      FrameTranslate(frame, &at, kCombineReplace);
      ClumpSetFrame(clump, frame);
      Atomic* atomic = AtomicCreate();
      AtomicSetGeometry(atomic, geometry, 0);
      GeometryDestroy(geometry);
      AtomicSetFrame(atomic, frame);
      ClumpAddAtomic(clump, atomic);
      if (!scene::WriteClump(&out, clump)) std::abort();
      // Only the bytes in out are kept; each clump is gone before the next is built.
      ClumpDestroy(clump);
    }
    for (int i = 0; i < 1200; ++i) {
      Matrix m = MatrixIdentityValue();
      m.pos = {static_cast<float>(random() % 1000), 0, static_cast<float>(random() % 1000)};
      MatrixUpdateFlags(&m, nullptr);
      // Instance i may copy one of the 300 clumps or an earlier instance: the first picks from 0
      // to 299, the last from 0 to 1498. LoadAndDestroy appends each copy to its records, so the
      // index exists by the time it is read.
      scene::WriteInstance(&out, static_cast<uint32_t>(random() % (300 + i)), m);
    }
    return out;
  }();
  return bytes;
}

// Reads the scene as the town's loader does and destroys it again.
bool LoadAndDestroy(const std::vector<uint8_t>& bytes) {
  StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  // Clumps and instance copies in file order; an instance's index counts through both.
  std::vector<Clump*> records;
  World* world = nullptr;
  bool ok = true;
  ChunkHeaderInfo info;
  // Fewer bytes left than a chunk header end the loop quietly. A failed record clears ok and ends
  // it too, so a null clump pushed below is not cloned later.
  while (ok && StreamRemaining(stream) >= kChunkHeaderSize && StreamReadChunkHeaderInfo(stream, &info) != nullptr) {
    if (info.type == kChunkWorld) {
      world = WorldStreamRead(stream);
      ok = world != nullptr;
    } else if (info.type == kChunkClump) {
      Clump* clump = ClumpStreamRead(stream);
      ok = clump != nullptr;
      records.push_back(clump);
    } else if (info.type == scene::kChunkInstance) {
      // The record index is in the first four bytes and the matrix starts at byte 16.
      uint8_t body[80];
      ok = StreamRead(stream, body, sizeof body) == sizeof body;
      const uint32_t record = GetU32(body);
      Clump* copy = ok && record < records.size() ? ClumpClone(records[record]) : nullptr;
      ok = copy != nullptr;
      if (ok) {
        std::memcpy(&copy->frame->modelling, body + 16, sizeof(Matrix));
        // The matrix was written straight into the frame, past the frame functions, so the frame
        // has to be marked for the next synchronisation by hand.
        FrameMarkDirty(copy->frame);
        records.push_back(copy);
      }
    } else {
      ok = StreamSkip(stream, info.length) != nullptr;
    }
  }
  StreamClose(stream, nullptr);
  for (Clump* clump : records)
    if (clump != nullptr) ClumpDestroy(clump);
  if (world != nullptr) WorldDestroy(world);
  return ok;
}

void BM_SceneLoad_Engine(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = SceneBytes();
  size_t peak = 0;
  for (auto _ : state) {
    // Memory the engine already held is taken off, so the counter shows what the read added. With
    // 1 MB live before and a peak of 5 MB it reports 4 MB, from the last iteration.
    const size_t before = Counted::live;
    Counted::peak = before;
    if (!LoadAndDestroy(bytes)) state.SkipWithError("the scene did not load");
    peak = Counted::peak - before;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SceneLoad_Engine)->Unit(benchmark::kMillisecond);

void BM_SceneLoad_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = SceneBytes();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    // Without this and the clobber the compiler could drop a copy that nothing reads.
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SceneLoad_Memcpy)->Unit(benchmark::kMillisecond);

// The walk's world: the scene's world with 2000 atomics spread over it and
// a camera that sees about a third of them.
struct WalkScene {
  World* world = nullptr;
  std::vector<Clump*> clumps;
  Camera* camera = nullptr;
  Frame* eye = nullptr;

  WalkScene() {
    const std::vector<uint8_t>& bytes = SceneBytes();
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    if (StreamFindChunk(stream, kChunkWorld, nullptr, nullptr)) world = WorldStreamRead(stream);
    StreamClose(stream, nullptr);
    if (world == nullptr) std::abort();
    // Sectors draw nothing, which leaves the walk itself and the atomics' callback to be timed.
    WorldSetSectorRenderCallback(world, [](WorldSector* s) { return s; });
    std::mt19937 random(11);
    // One geometry serves all 2000 atomics. It has no triangles, since only its bounding sphere
    // matters here.
    Geometry* geometry = GeometryCreate(1, 0, 0);
    geometry->morphTargets[0].boundingSphere = {{0, 0, 0}, 2};
    for (int i = 0; i < 2000; ++i) {
      Clump* clump = ClumpCreate();
      Frame* frame = FrameCreate();
      const Vector3 at{static_cast<float>(random() % 1000), 1, static_cast<float>(random() % 1000)};
      FrameTranslate(frame, &at, kCombineReplace);
      ClumpSetFrame(clump, frame);
      Atomic* atomic = AtomicCreate();
      AtomicSetGeometry(atomic, geometry, 0);
      AtomicSetFrame(atomic, frame);
      atomic->renderCallback = Count;
      ClumpAddAtomic(clump, atomic);
      WorldAddClump(world, clump);
      clumps.push_back(clump);
    }
    GeometryDestroy(geometry);
    camera = CameraCreate();
    eye = FrameCreate();
    // At one corner, looking across the square along its diagonal.
    const Vector3 up{0, 1, 0};
    FrameRotate(eye, &up, 45, kCombineReplace);
    const Vector3 at{-50, 30, -50};
    // Added after the rotation, so the eye ends at exactly (-50, 30, -50). Replacing instead would
    // lose the 45 degree turn.
    FrameTranslate(eye, &at, kCombinePostConcat);
    ObjectSetFrame(&camera->object, eye);
    const Vector2 window{0.2f, 0.2f};
    CameraSetViewWindow(camera, &window);
    CameraSetNearClip(camera, 1);
    CameraSetFarClip(camera, 2000);
    WorldAddCamera(world, camera);
    FrameHierarchySyncDirty();
  }

  // Static because the render callback receives only the atomic and has nowhere else to count.
  static inline int64_t drawn = 0;
  static Atomic* Count(Atomic* atomic) {
    ++drawn;
    return atomic;
  }
};

// One scene shared by the three benchmarks below and not destroyed, so whatever one of them
// changes is seen by the next.
WalkScene& Walk() {
  static WalkScene* scene = new WalkScene();
  return *scene;
}

// Even turns step forward by 0.5 and odd turns step back, so the eye changes every frame yet stays
// within half a unit of its start.
void MoveEye(WalkScene& w, int turn) {
  const Vector3 step{turn % 2 == 0 ? 0.5f : -0.5f, 0, 0};
  FrameTranslate(w.eye, &step, kCombinePostConcat);
}

void BM_WorldWalk_Engine(benchmark::State& state) {
  WalkScene& w = Walk();
  int turn = 0;
  for (auto _ : state) {
    MoveEye(w, turn++);
    WalkScene::drawn = 0;
    CameraBeginUpdate(w.camera);
    // Takes no camera, so it has to run between the begin and end calls that name one.
    WorldRenderVisibleSectors();
    CameraEndUpdate(w.camera);
    benchmark::DoNotOptimize(WalkScene::drawn);
  }
  state.counters["drawn"] = static_cast<double>(WalkScene::drawn);
  state.counters["sectors"] = static_cast<double>(CameraCountVisibleSectors(w.camera));
  int64_t ties = 0;
  CameraForAllWorldSectors(
      w.camera,
      [](WorldSector* s, void* n) {
        // The ring ends where it meets its own head. This counts links, not atomics, so an atomic
        // tied to two visible sectors adds two.
        for (RingLink* l = s->atomicTies.next; l != &s->atomicTies; l = l->next) ++*static_cast<int64_t*>(n);
        return s;
      },
      &ties);
  state.counters["ties"] = static_cast<double>(ties);
}
BENCHMARK(BM_WorldWalk_Engine)->Unit(benchmark::kMicrosecond);

void BM_WorldWalk_Vector(benchmark::State& state) {
  WalkScene& w = Walk();
  std::vector<Sphere> spheres;
  for (Clump* clump : w.clumps) {
    // Each clump of the scene holds one atomic, so the first link is enough. The link sits inside
    // the atomic, and its offset leads back to the owner.
    Atomic* atomic = RingOwner<Atomic>(clump->atomics.next, offsetof(Atomic, inClumpLink));
    spheres.push_back(*AtomicGetWorldBoundingSphere(atomic));
  }
  // The camera still moves and its view is still computed; only the
  // world's sectors are left out.
  World* world = CameraGetWorld(w.camera);
  WorldRemoveCamera(world, w.camera);
  int turn = 0;
  int64_t drawn = 0;
  for (auto _ : state) {
    MoveEye(w, turn++);
    // No camera update begins in this loop, so the moved eye has to be synchronised here, or the
    // spheres would be tested against the old view.
    FrameHierarchySyncDirty();
    drawn = 0;
    for (const Sphere& s : spheres) drawn += CameraFrustumTestSphere(w.camera, &s) != 0 ? 1 : 0;
    benchmark::DoNotOptimize(drawn);
  }
  // Put back so that later users of the shared scene find the camera in its world.
  WorldAddCamera(world, w.camera);
  state.counters["drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_WorldWalk_Vector)->Unit(benchmark::kMicrosecond);

void BM_AtomicsMove(benchmark::State& state) {
  WalkScene& w = Walk();
  int turn = 0;
  for (auto _ : state) {
    const Vector3 step{turn % 2 == 0 ? 0.25f : -0.25f, 0, 0};
    ++turn;
    // Moves are only recorded here; the single synchronisation after the loop settles all 2000
    // together. Alternating steps of 0.25 keep the atomics from drifting across the world.
    for (Clump* clump : w.clumps) FrameTranslate(clump->frame, &step, kCombinePostConcat);
    FrameHierarchySyncDirty();
  }
}
BENCHMARK(BM_AtomicsMove)->Unit(benchmark::kMicrosecond);

}  // namespace

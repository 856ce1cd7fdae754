// Reading engine streams, from memory and from a file, against memcpy of
// the same bytes. Two 8 MiB streams of objects, each a clump holding a
// struct, a name, a geometry (its struct and an extension of one known and
// one unknown plug-in chunk) and an extension:
// - the scene: geometry structs as models carry them (positions, normals,
//   texture coordinates, triangles and, for some, pre-lit colours) for 32
//   to 4096 vertices, read in bulk as the geometry reader does, so the
//   parse is dominated by bodies, as a scene file's is;
// - small chunks: the same objects with a 48-byte geometry struct, so the
//   cost per chunk (about 9 chunks per 200 bytes) stays visible.
// And the search for a chunk the stream does not hold, over each stream.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/plugin_registry.h"

#include "bench_engine.h"

namespace {

constexpr size_t kStreamBytes = 8u << 20;
constexpr uint32_t kKnownPlugin = 0x105;
constexpr uint32_t kUnknownPlugin = 0x999;

// Geometry formats: one texture coordinate set (bit 2, and the set count
// in bits 16 to 23), normals (bit 4), and for some models pre-lit colours
// (bit 3).
constexpr uint32_t kFormatPrelit = 8;
constexpr uint32_t kFormatLit = 4 | 16 | (1u << 16);
constexpr uint32_t kMaxVertices = 4096;
constexpr uint32_t kMaxTriangles = 2 * kMaxVertices;
constexpr size_t kSmallGeometryStruct = 48;

void Put(std::vector<uint8_t>& out, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    uint8_t bytes[4];
    PutU32(bytes, w);
    out.insert(out.end(), bytes, bytes + 4);
  }
}

void Header(std::vector<uint8_t>& out, uint32_t type, size_t length) {
  Put(out, {type, static_cast<uint32_t>(length), LibraryStampMake(kChunkWriteVersion, kChunkWriteBuild)});
}

// A geometry struct body: the 16-byte head {format, triangles, vertices,
// morph targets}, pre-lit colours, texture coordinates, triangles, then
// the one morph target's 24-byte head, positions and normals.
size_t GeometryStructSize(uint32_t format, size_t vertices, size_t triangles) {
  return 16 + ((format & kFormatPrelit) != 0 ? 4 * vertices : 0) + 8 * vertices + 8 * triangles + 24 +
         24 * vertices;
}

void GeometryStruct(std::vector<uint8_t>& out, uint32_t format, uint32_t vertices, uint32_t triangles) {
  Put(out, {format, triangles, vertices, 1});
  if ((format & kFormatPrelit) != 0)
    for (uint32_t v = 0; v < vertices; ++v) Put(out, {0xFF808080u});
  for (uint32_t v = 0; v < vertices; ++v) Put(out, {0x3F000000u, 0x3E800000u});
  for (uint32_t t = 0; t < triangles; ++t) {
    const uint32_t i = t % vertices;
    Put(out, {i << 16 | (i + 1) % vertices, ((i + 2) % vertices) << 16 | t % 3});
  }
  Put(out, {0, 0, 0, 0x40000000u, 1, 1});
  for (uint32_t v = 0; v < vertices; ++v) Put(out, {v, v + 1, v + 2});
  for (uint32_t v = 0; v < vertices; ++v) Put(out, {0, 0x3F800000u, 0});
}

// Objects until the stream holds 8 MiB: clump {struct, name, geometry
// {struct, extension {known, unknown}}, extension {}}. Scene models have
// 32 to 4096 vertices (spread evenly over the doublings: many small
// models, a few large ones) and 1/2 to 2 triangles a vertex.
std::vector<uint8_t> MakeStream(bool scene) {
  std::vector<uint8_t> out;
  uint32_t random = 12345;
  auto next = [&random] { return random = random * 1664525u + 1013904223u; };
  for (uint32_t n = 0; out.size() < kStreamBytes; ++n) {
    const size_t structBytes = 16 + (n % 13) * 4;
    const std::string name = "object_" + std::to_string(n);
    const size_t nameBytes = (name.size() + 4) & ~size_t{3};
    uint32_t format = 0, vertices = 0, triangles = 0;
    size_t geometryStruct = kSmallGeometryStruct;
    if (scene) {
      format = kFormatLit | (n % 3 == 0 ? kFormatPrelit : 0);
      vertices = static_cast<uint32_t>(32 << (next() >> 8) % 7);
      vertices += (next() >> 8) % vertices;
      triangles = vertices / 2 + (next() >> 8) % (vertices * 3 / 2);
      geometryStruct = GeometryStructSize(format, vertices, triangles);
    }
    const size_t extension = 12 + 8 + 12 + 12;
    const size_t geometry = 12 + geometryStruct + 12 + extension;
    const size_t clump = 12 + structBytes + 12 + nameBytes + 12 + geometry + 12;
    Header(out, kChunkClump, clump);
    Header(out, kChunkStruct, structBytes);
    out.insert(out.end(), structBytes, static_cast<uint8_t>(n));
    Header(out, kChunkString, nameBytes);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), nameBytes - name.size(), 0);
    Header(out, kChunkGeometry, geometry);
    Header(out, kChunkStruct, geometryStruct);
    if (scene)
      GeometryStruct(out, format, vertices, triangles);
    else
      out.insert(out.end(), kSmallGeometryStruct, 0x47);
    Header(out, kChunkExtension, extension);
    Header(out, kKnownPlugin, 8);
    Put(out, {n, n});
    Header(out, kUnknownPlugin, 12);
    Put(out, {1, 2, 3});
    Header(out, kChunkExtension, 0);
  }
  return out;
}

const std::vector<uint8_t>& Scene() {
  static const std::vector<uint8_t> bytes = MakeStream(true);
  return bytes;
}

const std::vector<uint8_t>& SmallChunks() {
  static const std::vector<uint8_t> bytes = MakeStream(false);
  return bytes;
}

Stream* ReadKnown(Stream* stream, int32_t length, void* object, int32_t offset, int32_t) {
  return StreamRead(stream, static_cast<uint8_t*>(object) + offset, static_cast<size_t>(length)) ==
                 static_cast<size_t>(length)
             ? stream
             : nullptr;
}

PluginRegistry g_geometryRegistry = PluginRegistryMake(64);
PluginRegistry g_clumpRegistry = PluginRegistryMake(64);

void EnsureEngine() {
  static const bool up = [] {
    BenchEngineInitialised();
    PluginRegistryRegister(&g_geometryRegistry, 8, kKnownPlugin, nullptr, nullptr, nullptr);
    PluginRegistryAttachStream(&g_geometryRegistry, kKnownPlugin, ReadKnown, nullptr, nullptr);
    return true;
  }();
  (void)up;
}

// Where a geometry's arrays are read to: allocated once for the largest
// model, so that what is timed is the stream, not the C heap.
struct GeometryArrays {
  std::vector<uint8_t> prelit = std::vector<uint8_t>(4 * kMaxVertices * 2);
  std::vector<uint8_t> texCoords = std::vector<uint8_t>(8 * kMaxVertices * 2);
  std::vector<uint16_t> triangles = std::vector<uint16_t>(4 * kMaxTriangles * 2);
  std::vector<uint8_t> positionsAndNormals = std::vector<uint8_t>(24 * kMaxVertices * 2);
  uint8_t object[256] = {};
};

bool ReadBody(Stream* stream, void* to, size_t n) { return StreamRead(stream, to, n) == n; }

// The geometry struct as the geometry reader takes it: the head, then each
// array in one read, the triangles' u16 fields put back in memory order
// (the file holds index 1, index 0, material, index 2), and positions and
// normals, adjacent in memory, in one read.
bool ReadGeometryStruct(Stream* stream, uint32_t length, GeometryArrays& to) {
  uint8_t head[16];
  if (length < sizeof head || !ReadBody(stream, head, sizeof head)) return false;
  const uint32_t format = GetU32(head);
  const uint32_t triangles = GetU32(head + 4);
  const uint32_t vertices = GetU32(head + 8);
  if (vertices == 0 || vertices > 2 * kMaxVertices || triangles > 2 * kMaxTriangles || GetU32(head + 12) != 1 ||
      GeometryStructSize(format, vertices, triangles) != length)
    return false;
  if ((format & kFormatPrelit) != 0 && !ReadBody(stream, to.prelit.data(), 4 * size_t{vertices})) return false;
  if (!ReadBody(stream, to.texCoords.data(), 8 * size_t{vertices}) ||
      !ReadBody(stream, to.triangles.data(), 8 * size_t{triangles}))
    return false;
  uint16_t* t = to.triangles.data();
  for (uint32_t i = 0; i < triangles; ++i, t += 4) {
    const uint16_t index1 = t[0], index0 = t[1], material = t[2], index2 = t[3];
    t[0] = index0;
    t[1] = index1;
    t[2] = index2;
    t[3] = material;
  }
  uint8_t morph[24];
  return ReadBody(stream, morph, sizeof morph) &&
         ReadBody(stream, to.positionsAndNormals.data(), 24 * size_t{vertices});
}

// One object, read as its reader would: each chunk found, bodies read whole.
bool ReadObject(Stream* stream, bool scene, GeometryArrays& to) {
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkClump, nullptr, nullptr)) return false;
  if (!StreamFindChunk(stream, kChunkStruct, &length, nullptr) || length > 64 ||
      !ReadBody(stream, to.object, length))
    return false;
  char name[32];
  if (StringStreamRead(name, sizeof name, stream) == nullptr) return false;
  if (!StreamFindChunk(stream, kChunkGeometry, nullptr, nullptr) ||
      !StreamFindChunk(stream, kChunkStruct, &length, nullptr))
    return false;
  if (scene) {
    if (!ReadGeometryStruct(stream, length, to)) return false;
  } else if (length > 64 || !ReadBody(stream, to.object, length)) {
    return false;
  }
  if (PluginRegistryStreamRead(&g_geometryRegistry, stream, to.object + 64) == nullptr) return false;
  return PluginRegistryStreamRead(&g_clumpRegistry, stream, to.object + 64) != nullptr;
}

void Parse(benchmark::State& state, Stream* stream, bool scene, GeometryArrays& to) {
  size_t objects = 0;
  while (StreamRemaining(stream) > 0 && ReadObject(stream, scene, to)) ++objects;
  if (StreamRemaining(stream) != 0) state.SkipWithError("the stream did not parse");
  benchmark::DoNotOptimize(objects);
}

void ParseMemory(benchmark::State& state, bool scene) {
  EnsureEngine();
  const std::vector<uint8_t>& bytes = scene ? Scene() : SmallChunks();
  GeometryArrays to;
  for (auto _ : state) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    Parse(state, stream, scene, to);
    StreamClose(stream, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Both streams written once into a temporary folder behind a file system.
struct StreamFiles {
  TempDirectory folder;
  std::string dir = folder.Path();
  FileSystem* fs = nullptr;
  StreamFiles() {
    if (dir.empty()) return;
    Write("scene.dat", Scene());
    Write("small.dat", SmallChunks());
    fs = BenchFileSystem(dir + "/", "bench");
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) const {
    FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
};

void ParseFile(benchmark::State& state, bool scene) {
  EnsureEngine();
  static StreamFiles files;
  FileSystemsSetDefault(files.fs);
  GeometryArrays to;
  for (auto _ : state) {
    Stream* stream = StreamOpen(kStreamFileName, kStreamRead, scene ? "scene.dat" : "small.dat");
    if (stream == nullptr) {
      state.SkipWithError("the stream file cannot be opened");
      break;
    }
    Parse(state, stream, scene, to);
    StreamClose(stream, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (scene ? Scene() : SmallChunks()).size()));
}

void BM_ChunkParse_Memory(benchmark::State& state) { ParseMemory(state, true); }
void BM_ChunkParse_File(benchmark::State& state) { ParseFile(state, true); }
void BM_ChunkParse_SmallChunks_Memory(benchmark::State& state) { ParseMemory(state, false); }
void BM_ChunkParse_SmallChunks_File(benchmark::State& state) { ParseFile(state, false); }

// A search for a type the stream does not hold: every top-level header is
// read and every body skipped.
void FindChunk(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  EnsureEngine();
  for (auto _ : state) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    benchmark::DoNotOptimize(StreamFindChunk(stream, 0x99, nullptr, nullptr));
    StreamClose(stream, nullptr);
    ErrorRecord error;
    ErrorGetAndClear(&error);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_FindChunk(benchmark::State& state) { FindChunk(state, Scene()); }
void BM_FindChunk_SmallChunks(benchmark::State& state) { FindChunk(state, SmallChunks()); }

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& scene = Scene();
  std::vector<uint8_t> copy(scene.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), scene.data(), scene.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene.size()));
}

BENCHMARK(BM_ChunkParse_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkParse_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkParse_SmallChunks_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkParse_SmallChunks_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindChunk_SmallChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

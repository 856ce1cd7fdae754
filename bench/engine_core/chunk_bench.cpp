// Reading engine streams: an 8 MiB scene-like stream of objects (a struct
// of 16 to 64 bytes, a name, a child object with its struct, and extension
// chunks holding one known and one unknown plug-in chunk) parsed the way
// the object readers do, from memory and from a file, against memcpy of
// the same bytes; and the chunk search over the whole stream.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/plugin_registry.h"

namespace {

constexpr size_t kSceneBytes = 8u << 20;
constexpr uint32_t kKnownPlugin = 0x105;
constexpr uint32_t kUnknownPlugin = 0x999;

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

// Objects until the stream holds 8 MiB: clump {struct, name, geometry
// {struct, extension {known, unknown}}, extension {}}.
const std::vector<uint8_t>& Scene() {
  static const std::vector<uint8_t> scene = [] {
    std::vector<uint8_t> out;
    uint32_t n = 0;
    while (out.size() < kSceneBytes) {
      const size_t structBytes = 16 + (n % 13) * 4;
      const std::string name = "object_" + std::to_string(n);
      const size_t nameBytes = (name.size() + 4) & ~size_t{3};
      const size_t extension = 12 + 8 + 12 + 12;
      const size_t geometry = 12 + 48 + 12 + extension;
      const size_t clump = 12 + structBytes + 12 + nameBytes + 12 + geometry + 12;
      Header(out, kChunkClump, clump);
      Header(out, kChunkStruct, structBytes);
      out.insert(out.end(), structBytes, static_cast<uint8_t>(n));
      Header(out, kChunkString, nameBytes);
      out.insert(out.end(), name.begin(), name.end());
      out.insert(out.end(), nameBytes - name.size(), 0);
      Header(out, kChunkGeometry, geometry);
      Header(out, kChunkStruct, 48);
      out.insert(out.end(), 48, 0x47);
      Header(out, kChunkExtension, extension);
      Header(out, kKnownPlugin, 8);
      Put(out, {n, n});
      Header(out, kUnknownPlugin, 12);
      Put(out, {1, 2, 3});
      Header(out, kChunkExtension, 0);
      ++n;
    }
    return out;
  }();
  return scene;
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
    EngineInit(nullptr, kEngineFlagNoFreeLists, 0);
    PluginRegistryRegister(&g_geometryRegistry, 8, kKnownPlugin, nullptr, nullptr, nullptr);
    PluginRegistryAttachStream(&g_geometryRegistry, kKnownPlugin, ReadKnown, nullptr, nullptr);
    return true;
  }();
  (void)up;
}

// One object, read as its reader would: each chunk found, bodies read whole.
bool ReadObject(Stream* stream, uint8_t* scratch) {
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkClump, nullptr, nullptr)) return false;
  if (!StreamFindChunk(stream, kChunkStruct, &length, nullptr) || length > 64 ||
      StreamRead(stream, scratch, length) != length)
    return false;
  char name[32];
  if (StringStreamRead(name, sizeof name, stream) == nullptr) return false;
  if (!StreamFindChunk(stream, kChunkGeometry, nullptr, nullptr) ||
      !StreamFindChunk(stream, kChunkStruct, &length, nullptr) || length > 64 ||
      StreamRead(stream, scratch, length) != length)
    return false;
  if (PluginRegistryStreamRead(&g_geometryRegistry, stream, scratch + 64) == nullptr) return false;
  return PluginRegistryStreamRead(&g_clumpRegistry, stream, scratch + 64) != nullptr;
}

void Parse(benchmark::State& state, Stream* stream) {
  uint8_t scratch[256];
  size_t objects = 0;
  while (StreamRemaining(stream) > 0 && ReadObject(stream, scratch)) ++objects;
  if (StreamRemaining(stream) != 0) state.SkipWithError("the scene did not parse");
  benchmark::DoNotOptimize(objects);
}

void BM_ChunkParse_Memory(benchmark::State& state) {
  EnsureEngine();
  const std::vector<uint8_t>& scene = Scene();
  for (auto _ : state) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(scene.data()), scene.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    Parse(state, stream);
    StreamClose(stream, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene.size()));
}

// The scene written once into a temporary folder behind a file system.
struct SceneFile {
  std::string dir;
  SceneFile() {
    char pattern[] = "/tmp/pillwick-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    FILE* file = std::fopen((dir + "/scene.dat").c_str(), "wb");
    std::fwrite(Scene().data(), 1, Scene().size(), file);
    std::fclose(file);
    FileSystemsOpen(0);
    FileSystem* fs = Win32FileSystemCreate(4, (dir + "/").c_str(), "bench");
    FileSystemsRegister(fs);
    FileSystemsSetDefault(fs);
  }
  ~SceneFile() {
    std::remove((dir + "/scene.dat").c_str());
    rmdir(dir.c_str());
  }
};

void BM_ChunkParse_File(benchmark::State& state) {
  EnsureEngine();
  static SceneFile file;
  for (auto _ : state) {
    Stream* stream = StreamOpen(kStreamFileName, kStreamRead, "scene.dat");
    if (stream == nullptr) {
      state.SkipWithError("the scene file cannot be opened");
      break;
    }
    Parse(state, stream);
    StreamClose(stream, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Scene().size()));
}

// A search for a type the stream does not hold: every top-level header is
// read and every body skipped.
void BM_FindChunk(benchmark::State& state) {
  EnsureEngine();
  const std::vector<uint8_t>& scene = Scene();
  for (auto _ : state) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(scene.data()), scene.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    benchmark::DoNotOptimize(StreamFindChunk(stream, 0x99, nullptr, nullptr));
    StreamClose(stream, nullptr);
    ErrorRecord error;
    ErrorGetAndClear(&error);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene.size()));
}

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
BENCHMARK(BM_FindChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

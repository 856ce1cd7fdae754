// Emitters in a model file: what `info` prints of an atomic carrying them,
// the chunk dump's name for their sub-chunk, and a model whose emitters do
// not read failing whole.
#include <algorithm>
#include <string>

#include "engine/core/plugin_registry.h"
#include "engine/world/geometry.h"
#include "engine/world/plugins/particles/particles.h"
#include "tests/engine_plugins/particle_bytes.h"
#include "tests/engine_plugins/tool_run.h"
#include "tools/scenetool/scene_writer.h"

namespace {

using namespace particlebytes;

class ParticleTools : public pluginkit::ToolTest {};

// A clump of one atomic with the emitter sub-chunk `body`, written.
Bytes ClumpWithEmitters(const Bytes& body) {
  Clump* clump = ClumpCreate();
  Frame* frame = FrameCreate();
  ClumpSetFrame(clump, frame);
  Atomic* atomic = AtomicCreate();
  Geometry* g = GeometryCreate(3, 0, kGeometryPositions);
  GeometryBuildMeshes(g);
  AtomicSetGeometry(atomic, g, 0);
  GeometryDestroy(g);
  AtomicSetFrame(atomic, frame);
  ClumpAddAtomic(clump, atomic);
  EXPECT_NE(pluginkit::ReadBytes(Chunk(3, Chunk(0x130, body)),
                                 [&](Stream* s) { return PluginRegistryStreamRead(AtomicGetRegistry(), s, atomic); }),
            nullptr);
  Bytes file;
  EXPECT_TRUE(scene::WriteClump(&file, clump));
  ClumpDestroy(clump);
  return file;
}

TEST_F(ParticleTools, InfoListsEachEmitterOfAnAtomic) {
  // Two emitters: the second of at most 7 particles.
  const Bytes body = SubChunk(3, FullRecord() + Record(StandardPart() + Rotation() + OtherParts(), 7), 2);
  const std::string path = Write("fire.dff", ClumpWithEmitters(body));
  const pluginkit::ToolRun info = Tool("info '" + path + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("atomic 0.0 triangles=0 vertices=3 morphs=1 materials=0 meshes=0\n"
                          "emitter atomic=0.0 class=119 particleclass=102 max=100\n"
                          "emitter atomic=0.0 class=119 particleclass=102 max=7\n"),
            std::string::npos)
      << info.out;
  const pluginkit::ToolRun dump = Run(CHUNKDUMP_PROGRAM, "'" + path + "'");
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("plug-in 0x130 ParticleEmitter  length"), std::string::npos) << dump.out;
}

TEST_F(ParticleTools, AModelWhoseEmittersDoNotReadFailsWhole) {
  const Bytes file = ClumpWithEmitters(SubChunk(3, FullRecord(), 1));
  // The sub-chunk's header word, 3 << 24 | 1, is the only one of its kind.
  const Bytes header = Words({3u << 24 | 1});
  const auto at = std::search(file.begin(), file.end(), header.begin(), header.end());
  ASSERT_NE(at, file.end());
  const size_t offset = size_t(at - file.begin());
  const size_t before = testkit::CountingMemory::LiveBlocks();
  struct Case {
    const char* what;
    uint32_t word;
    bool reads;
  };
  const Case cases[] = {{"as written", 3u << 24 | 1, true}, {"version 4", 4u << 24 | 1, false},
                        {"two emitters where there is one", 3u << 24 | 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = file;
    PutU32(changed.data() + offset, c.word);
    Clump* clump = pluginkit::ReadBytes(Bytes(changed.begin() + 12, changed.end()), ClumpStreamRead);
    EXPECT_EQ(clump != nullptr, c.reads);
    if (clump != nullptr) ClumpDestroy(clump);
    testkit::TakeError();
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
  }
}

}  // namespace

// Emitters in the tools: what `info` prints of an atomic carrying them and
// the chunk dump's name for their sub-chunk.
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

TEST_F(ParticleTools, InfoListsEachEmitterOfAnAtomic) {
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
  // Two emitters: the second of at most 7 particles.
  const Bytes body = SubChunk(3, FullRecord() + Record(StandardPart() + Rotation() + OtherParts(), 7), 2);
  ASSERT_NE(pluginkit::ReadBytes(Chunk(3, Chunk(0x130, body)),
                                 [&](Stream* s) { return PluginRegistryStreamRead(AtomicGetRegistry(), s, atomic); }),
            nullptr);
  Bytes file;
  ASSERT_TRUE(scene::WriteClump(&file, clump));
  ClumpDestroy(clump);
  const std::string path = Write("fire.dff", file);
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

}  // namespace

// Levels of detail in the tools: what `info` prints of an atomic carrying
// them and the chunk dump's name for their sub-chunk.
#include <string>

#include "engine/core/plugin_registry.h"
#include "engine/world/geometry.h"
#include "engine/world/plugins/lod/lod.h"
#include "tests/engine_plugins/tool_run.h"
#include "tools/scenetool/scene_writer.h"

namespace {

using pluginkit::Bytes;
using pluginkit::Chunk;
using testkit::Words;

class LodTools : public pluginkit::ToolTest {};

Geometry* Points(int32_t n) {
  Geometry* g = GeometryCreate(n, 0, kGeometryPositions);
  GeometryBuildMeshes(g);
  return g;
}

Bytes GeometryBytes(int32_t n) {
  Geometry* g = Points(n);
  const Bytes bytes = pluginkit::WriteBytes([&](Stream* out) { return GeometryStreamWrite(g, out); });
  GeometryDestroy(g);
  return bytes;
}

TEST_F(LodTools, InfoListsTheLevelsWithAGeometry) {
  // One atomic with levels 0, 1 (its own, current) and 4.
  Clump* clump = ClumpCreate();
  Frame* frame = FrameCreate();
  ClumpSetFrame(clump, frame);
  Atomic* atomic = AtomicCreate();
  Geometry* own = Points(3);
  AtomicSetGeometry(atomic, own, 0);
  // The atomic keeps its own reference, so the one from creation is dropped here.
  GeometryDestroy(own);
  AtomicSetFrame(atomic, frame);
  ClumpAddAtomic(clump, atomic);
  // Sixteen words, 64 bytes: the two hexadecimal ones are the floats -1 and 0.2, then comes the
  // current level 1, then ten presence words with levels 0, 1 and 4 set.
  const Bytes record = Words({1, 0, 0, 0xBF800000u, 0x3E4CCCCDu, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0});
  // Level 1 is current and uses the atomic's own 3 points, so the two chunks go to levels 0 and 4.
  const Bytes extension = Chunk(3, Chunk(0x112, Chunk(1, record) + GeometryBytes(4) + GeometryBytes(5)));
  ASSERT_NE(pluginkit::ReadBytes(extension,
                                 [&](Stream* s) { return PluginRegistryStreamRead(AtomicGetRegistry(), s, atomic); }),
            nullptr);
  Bytes file;
  ASSERT_TRUE(scene::WriteClump(&file, clump));
  // The file's bytes are already in hand, so the objects can go before the tools run.
  ClumpDestroy(clump);
  const std::string path = Write("car.dff", file);
  const pluginkit::ToolRun info = Tool("info '" + path + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  // The atomic's line counts the 3 vertices of its current geometry, not those of the other
  // levels. The LOD line names just the levels that hold a geometry.
  EXPECT_NE(info.out.find("atomic 0.0 triangles=0 vertices=3 morphs=1 materials=0 meshes=0\n"
                          "lod atomic=0.0 current=1 levels=0,1,4\n"),
            std::string::npos)
      << info.out;
  const pluginkit::ToolRun dump = Run(CHUNKDUMP_PROGRAM, "'" + path + "'");
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("plug-in 0x112 Lod  length"), std::string::npos) << dump.out;
}

}  // namespace

// Shared by the scene tests: the engine brought up with the world layer's
// plug-ins on counting memory, and scenes and models built from scene
// descriptions in a folder of their own.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_core/test_kit.h"
#include "tools/scenetool/scene_build.h"

namespace scenekit {

using testkit::Bytes;

// A square of ground from (x0, z0) to (x1, z1) at height y, wound to face
// up, or down when `down`.
inline std::string GroundObj(float x0, float z0, float x1, float z1, float y, bool down = false) {
  char text[512];
  std::snprintf(text, sizeof text, "v %g %g %g\nv %g %g %g\nv %g %g %g\nv %g %g %g\n%s\n", x0, y, z0, x0, y, z1, x1,
                y, z1, x1, y, z0, down ? "f 4 3 2 1" : "f 1 2 3 4");
  return text;
}

// A box of 4 x 2 x 4 units standing on y = 0, centred on x = z = 0.
inline const char* BoxObj() {
  return "v -2 0 -2\nv 2 0 -2\nv 2 0 2\nv -2 0 2\nv -2 2 -2\nv 2 2 -2\nv 2 2 2\nv -2 2 2\n"
         "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";
}

class SceneTest : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    ASSERT_EQ(EngineAttachPlugins(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("town_scene_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::create_directories(folder_);
    // Engine paths ("models\\box.MDL") resolve inside the folder.
    FileSystemsOpen(0);
    fs_ = Win32FileSystemCreate(4, (folder_.string() + "/").c_str(), "unc");
    ASSERT_NE(fs_, nullptr);
    ASSERT_EQ(FileSystemsRegister(fs_), 1);
    FileSystemsSetDefault(fs_);
  }
  void TearDown() override {
    if (fs_ != nullptr) {
      EXPECT_EQ(FileSystemsUnregister(fs_), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    EngineTest::TearDown();
  }

  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  Bytes Build(const std::string& description) {
    Bytes out;
    scene::ParseError error;
    const bool built = scene::BuildFromText(description, (folder_ / "scene.txt").string(), &out, &error);
    EXPECT_TRUE(built) << error.path << ":" << error.line << ": " << error.text;
    return out;
  }

  std::filesystem::path folder_;
  FileSystem* fs_ = nullptr;
};

inline Bytes Chunk(uint32_t type, const Bytes& body) {
  return testkit::Words({type, static_cast<uint32_t>(body.size()), testkit::kStamp}) + body;
}

}  // namespace scenekit

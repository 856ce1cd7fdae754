// The spline item: a spline chunk file read by name from the front end's
// splines folder, and none for a missing or damaged file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/world/plugins/spline/spline.h"
#include "frontend/menu_spline.h"
#include "tests/frontend/file_engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A spline chunk (0x0C, library stamp 0x1C020065): a 32-byte name, the
// point count, the kind, then x, y, z of each point.
Bytes SplineChunk(const char* name, const std::vector<float>& xyz) {
  Bytes body(32, 0);
  std::memcpy(body.data(), name, std::strlen(name));
  U32(body, uint32_t(xyz.size() / 3));
  U32(body, 1);  // open
  for (float f : xyz) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(body, bits);
  }
  Bytes chunk;
  U32(chunk, 0x0C);
  U32(chunk, uint32_t(body.size()));
  U32(chunk, 0x1C020065);
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

class SplineItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
    ASSERT_NO_FATAL_FAILURE(frontendtest::StartFileEngine(dir_, SplinePluginAttach));
    std::filesystem::create_directories(dir_ + "/Frontend/Splines");
  }
  void TearDown() override {
    frontendtest::StopFileEngine();
  }
  void Write(const char* path, const Bytes& bytes) {
    FILE* f = std::fopen((dir_ + "/" + path).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  TempDirectory temp_;
  std::string dir_;
};

TEST_F(SplineItemTest, ReadsTheSplineOfItsNameFromTheSplinesFolder) {
  Write("Frontend/Splines/intro.spl", SplineChunk("intro", {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 1, 1}));
  Write("Frontend/Splines/broken.spl", Bytes{1, 2, 3});
  {
    CMenuSpline item("INTRO.SPL");
    ASSERT_NE(item.GetSpline(), nullptr);
    EXPECT_STREQ(item.GetSpline()->name, "intro");
    EXPECT_EQ(SplineGetNumControlPoints(item.GetSpline()), 4);
    Vector3 last;
    SplineGetControlPoint(item.GetSpline(), 3, &last);
    EXPECT_EQ(last.x, 3.0f);
    EXPECT_EQ(last.z, 1.0f);
  }  // destroyed with the item
  CMenuSpline missing("none.spl");
  EXPECT_EQ(missing.GetSpline(), nullptr);
  CMenuSpline broken("broken.spl");
  EXPECT_EQ(broken.GetSpline(), nullptr);
  CMenuSpline unnamed(nullptr);
  EXPECT_EQ(unnamed.GetSpline(), nullptr);
}

}  // namespace

// tools/flictool: procedural movies written and read back frame by frame
// with the game's decoder, and the exit status of every refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "frontend/flic_writer.h"
#include "base/crc32.h"
#include "tests/engine_core/program_run.h"

namespace {

class FlicTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  
  // Runs the tool; its exit status and its standard output.
  static int Run(const std::string& arguments, std::string* out) {
    return testkit::RunCommand(std::string(FLICTOOL) + " " + arguments + " 2>/dev/null", out);
  }

  void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  TempDirectory temp_;
  std::string dir_;
};

// What info prints for frame k of the procedural movie: the CRC-32 of its
// pixels, then of the palette's red, green and blue bytes.
std::string ExpectedLine(int w, int h, uint32_t seed, uint32_t k) {
  std::vector<uint8_t> bytes(size_t(w) * h);
  FlicProceduralFrame(w, h, seed, k, bytes.data());
  uint8_t palette[768];
  FlicProceduralPalette(seed, palette);
  bytes.insert(bytes.end(), palette, palette + 768);
  char line[64];
  std::snprintf(line, sizeof line, "frame=%u crc=%08x\n", k + 1, Crc32(bytes.data(), bytes.size()));
  return line;
}

TEST_F(FlicTool, MakeThenInfoPrintsEveryFrame) {
  struct Row {
    int w, h, frames;
    uint32_t seed;
    const char* seedArgument;
  } rows[] = {{64, 48, 5, 1, ""}, {3, 7, 3, 42, " --seed 42"}, {1905, 2, 2, 0, " --seed 0"}, {1, 1, 1, 9, " --seed 9"}};
  for (const Row& r : rows) {
    const std::string file = dir_ + "/m.flc";
    const std::string size = std::to_string(r.w) + "x" + std::to_string(r.h);
    SCOPED_TRACE(size);
    std::string out;
    ASSERT_EQ(Run("make " + file + " --size " + size + " --frames " + std::to_string(r.frames) + r.seedArgument, &out), 0);
    EXPECT_EQ(std::filesystem::file_size(file) % 2, 0u);
    ASSERT_EQ(Run("info " + file, &out), 0);
    std::string expected = "width=" + std::to_string(r.w) + " height=" + std::to_string(r.h) +
                           " frames=" + std::to_string(r.frames) + " depth=8\n";
    for (int k = 0; k < r.frames; ++k) expected += ExpectedLine(r.w, r.h, r.seed, uint32_t(k));
    EXPECT_EQ(out, expected);
  }
}

TEST_F(FlicTool, RefusalsAndUsage) {
  std::string out;
  EXPECT_EQ(Run("--help", &out), 0);
  EXPECT_EQ(out.rfind("usage: flictool", 0), 0u);
  const std::string m = dir_ + "/u.flc";
  const std::vector<std::string> usageErrors = {
       "", "info", "info a b", "make", "make " + m, "make " + m + " --size 0x5 --frames 1",
        "make " + m + " --size 1906x1 --frames 1", "make " + m + " --size 4x2049 --frames 1",
        "make " + m + " --size 4x4 --frames 0", "make " + m + " --size 4x4 --frames 65536",
        "make " + m + " --size 4 --frames 1", "make " + m + " --frames 2", "make " + m + " --size 4x4 --frames 1 --seed",
        "make " + m + " --size 4x4 --frames 1 --speed 3", "play " + m};
  for (const std::string& bad : usageErrors) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run(bad, &out), 2);
    EXPECT_EQ(out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(m));

  // Files that do not open as movies: one "error:" line, status 1.
  std::vector<uint8_t> header(128, 0);
  header[0] = 128;
  header[8] = 4;   // width 4
  header[10] = 0;  // height 0
  WriteBytes(dir_ + "/flat.flc", header);
  WriteBytes(dir_ + "/short.flc", std::vector<uint8_t>(40, 1));
  for (const std::string& file : {dir_ + "/missing.flc", dir_ + "/flat.flc", dir_ + "/short.flc"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Run("info " + file, &out), 1);
    EXPECT_EQ(out.rfind("error: ", 0), 0u);
    EXPECT_EQ(out.find('\n'), out.size() - 1);
  }
  EXPECT_EQ(Run("make " + dir_ + "/no/such/dir.flc --size 4x4 --frames 1", &out), 1);
  EXPECT_EQ(out.rfind("error: ", 0), 0u);

  // A movie that ends before its frame count: the frames it holds, then
  // one "error:" line naming the file and why, status 1; never a line for
  // a frame it does not hold.
  header[10] = 2;
  header[6] = 3;  // three frames, no chunks at all
  WriteBytes(dir_ + "/empty.flc", header);
  ASSERT_EQ(Run("make " + dir_ + "/whole.flc --size 64x48 --frames 6", &out), 0);
  std::vector<uint8_t> whole(std::filesystem::file_size(dir_ + "/whole.flc"));
  FILE* in = std::fopen((dir_ + "/whole.flc").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(std::fread(whole.data(), 1, whole.size(), in), whole.size());
  std::fclose(in);
  WriteBytes(dir_ + "/half.flc", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  for (const char* name : {"empty.flc", "half.flc"}) {
    SCOPED_TRACE(name);
    const std::string file = dir_ + "/" + name;
    EXPECT_EQ(Run("info " + file, &out), 1);
    const size_t error = out.find("error: ");
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_EQ(out.find('\n', error), out.size() - 1) << out;
    EXPECT_NE(out.find(file + " is cut short", error), std::string::npos) << out;
    EXPECT_EQ(out.find("frame=6 "), std::string::npos) << out;
  }
}

}  // namespace

// What the tools write replaces its file through one locked temporary
// file: where locks are record locks (NFS), a writer that opened and
// closed the temporary file by its name would drop the lock before the
// rename, and another process's cleaner could take the half-written file
// for a leftover. Each writer the tools use is run here in-process, under
// record locks, and its file must still be locked at its rename, hold
// what the engine's own writer by name makes, and leave nothing beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "media/wave_file.h"
#include "platform/files/file_replacement.h"
#include "tests/platform/record_locks.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

// A small image with something in every byte.
Image* MakeImage() {
  Image* image = ImageCreate(5, 3, 32);
  if (image == nullptr || ImageAllocatePixels(image) == nullptr) return image;
  for (int32_t i = 0; i < image->stride * image->height; ++i) image->pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  return image;
}

const WAVEFORMATEX kSound = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
const BYTE kSamples[] = {128, 160, 190, 160, 128, 96, 66, 96, 128};

// The sound written into an open file, as sndtool writes it.
bool WriteSound(const std::string& path) {
  platform::FileReplacement replacement(path);
  WaveFile wave;
  if (FAILED(wave.Create(replacement.file(), &kSound))) return false;
  UINT wrote = 0;
  const bool failed = FAILED(wave.Write(sizeof kSamples, kSamples, &wrote)) || FAILED(wave.Close());
  return replacement.Commit(failed);
}

bool WriteSoundByName(const std::string& path) {
  WaveFile wave;
  UINT wrote = 0;
  return SUCCEEDED(wave.Open(path.c_str(), &kSound, WaveFile::kWrite)) &&
         SUCCEEDED(wave.Write(sizeof kSamples, kSamples, &wrote)) && SUCCEEDED(wave.Close());
}

class ToolWrites : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(toolkit::StartHeadlessEngine()); }
  void TearDown() override { toolkit::StopHeadlessEngine(); }
  TempDirectory dir_;
};

TEST_F(ToolWrites, TheNewFileStaysLockedUntilItsRenameWhereLocksAreRecordLocks) {
  struct Row {
    const char* name;  // who writes this way
    const char* file;
    bool (*write)(Image* image, const std::string& path);
    // What the engine's writer by name makes of the same (to a file of
    // its own).
    bool (*reference)(Image* image, const std::string& path);
  };
  const Row rows[] = {
      {"imgconv, tdbtool: by the extension", "out.bmp",
       [](Image* image, const std::string& path) { return toolkit::WriteImageFile(image, path); },
       [](Image* image, const std::string& path) { return ImageWriteFile(image, path.c_str()) != nullptr; }},
      {"townview, texview: PNG whatever the name", "shot.bmp",
       [](Image* image, const std::string& path) { return toolkit::WriteImageFile(image, path, PNGImageStreamWrite); },
       [](Image* image, const std::string& path) { return PNGImageWrite(image, path.c_str()) != nullptr; }},
      {"imgpaint: into a replacement committed later", "frame.png",
       [](Image* image, const std::string& path) {
         platform::FileReplacement replacement(path);
         return toolkit::WriteImage(image, toolkit::ImageWriterFor(path), &replacement) && replacement.Commit();
       },
       [](Image* image, const std::string& path) { return ImageWriteFile(image, path.c_str()) != nullptr; }},
      {"sndtool: a sound", "tone.wav", [](Image*, const std::string& path) { return WriteSound(path); },
       [](Image*, const std::string& path) { return WriteSoundByName(path); }},
  };
  Image* image = MakeImage();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->pixels, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory out;
    ASSERT_TRUE(out.Write(row.file, "old"));
    ASSERT_TRUE(row.reference(image, dir_.PathOf(row.file)));
    {
      RecordLocks recordLocks;
      EXPECT_TRUE(row.write(image, out.PathOf(row.file)));
      EXPECT_EQ(seen::lockedAtRename, std::vector<bool>{true});
    }
    EXPECT_EQ(out.Read(row.file), dir_.Read(row.file));
    EXPECT_NE(out.Read(row.file), "old");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{row.file});
  }
  ImageDestroy(image);
}

}  // namespace

// tools/tdbtool: dictionaries written from image files in command-line
// order, listed as the engine reads them, extracted level by level so that
// the files read back, and every refusal with one "error:" line and no
// file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <string>

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "image_kit.h"
#include "test_device.h"
#include "tests/engine_core/program_run.h"

namespace {

// Drives the built tool as a separate command and judges it by exit status and standard output: 0
// for success, 1 for a file it refuses, 2 for a bad command line. The input images are made in
// this process with the engine's own image code and saved under the test's root, which the tool is
// then given as part of each path. Within a test the commands build on each other, since a
// dictionary written by one is listed, cut short or extracted by the next, so their order matters.
class TdbTool : public imagekit::ImageTest {
 protected:
  // Runs the tool; returns its exit status and its standard output.
  int Run(const std::string& arguments, std::string* out) {
    // Standard error is dropped, so an error line counts for these tests only when the tool prints
    // it on standard output.
    return testkit::RunCommand(std::string(TDBTOOL) + " " + arguments + " 2>/dev/null", out);
  }

  // The name is relative here, as the engine's image code gets it, while the tool gets the same
  // file through At().
  void Save(const std::string& name, int32_t w, int32_t h, int32_t depth, uint32_t seed) {
    Image* image = Make(w, h, depth, seed);
    // Alpha is the fourth byte of a pixel. The flat index relies on rows of exactly 4 * w bytes
    // with no padding.
    if (depth == 32)
      for (int32_t i = 0; i < w * h; ++i) image->pixels[4 * i + 3] = 255;
    // A palette has 1 << depth entries of four bytes, so at depth 8 this sets bytes 3, 7 and so on
    // up to 1023.
    if (image->palette != nullptr)
      for (int32_t i = 0; i < (1 << depth); ++i) image->palette[4 * i + 3] = 255;
    // A failed assertion in a helper ends the helper, not the test that called it.
    ASSERT_NE(ImageWriteFile(image, name.c_str()), nullptr);
    ImageDestroy(image);
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(root_ + name); }
  std::string At(const std::string& name) const { return root_ + name; }
};

TEST_F(TdbTool, TextureDictionaryToolWritesAndLists) {
  std::string out;
  EXPECT_EQ(Run("--help", &out), 0);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // output begins with the text.
  EXPECT_EQ(out.rfind("usage: tdbtool", 0), 0u);
  // Each row is wrong in the command line itself: no command, too few operands, an option value
  // out of range, two mip options that exclude each other, or an unknown command. None needs a
  // file to exist.
  for (const char* bad : {"", "write", "write x.tdb", "write x.tdb --filter 7 a.png", "write x.tdb --address 0 a.png",
                          "write x.tdb --mips --mip-files a.png", "list", "extract x.tdb", "frobnicate x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run(bad, &out), 2);
    EXPECT_EQ(out, "");
  }

  Save("wall.png", 8, 4, 32, 1);
  std::filesystem::create_directory(At("sub"));
  // Saved in a subfolder and in another format to show that the listed name is the bare "floor",
  // without folder or extension.
  Save("sub/floor.bmp", 4, 4, 8, 2);
  ASSERT_EQ(Run("write " + At("a.tdb") + " " + At("wall.png") + " " + At("sub/floor.bmp"), &out), 0) << out;
  EXPECT_EQ(Run("list " + At("a.tdb"), &out), 0);
  EXPECT_EQ(out,
            "textures=2 layout=1\n"
            "name=wall mask= width=8 height=4 depth=32 levels=1 filter=1 address=0x11\n"
            "name=floor mask= width=4 height=4 depth=8 levels=1 filter=1 address=0x11\n");

  // With --mips each image gets a full chain: 4 x 4 halves to 2 and 1, three levels, and 8 x 4
  // goes to 4 x 2, 2 x 1 and 1 x 1, four levels. The address 3 shows in both hex digits as 0x33.
  // The files come in the opposite order from before, and the listing follows.
  ASSERT_EQ(Run("write " + At("m.tdb") + " --mips --address 3 " + At("sub/floor.bmp") + " " + At("wall.png"), &out), 0)
      << out;
  EXPECT_EQ(Run("list " + At("m.tdb"), &out), 0);
  EXPECT_EQ(out,
            "textures=2 layout=1\n"
            "name=floor mask= width=4 height=4 depth=8 levels=3 filter=6 address=0x33\n"
            "name=wall mask= width=8 height=4 depth=32 levels=4 filter=6 address=0x33\n");

  ASSERT_EQ(Run("write " + At("f.tdb") + " --filter 2 " + At("wall.png"), &out), 0) << out;
  EXPECT_EQ(Run("list " + At("f.tdb"), &out), 0);
  EXPECT_EQ(out, "textures=1 layout=1\nname=wall mask= width=8 height=4 depth=32 levels=1 filter=2 address=0x11\n");

  // A damaged dictionary lists its head and no texture.
  {
    imagekit::Bytes good = ReadFile("m.tdb");
    // The cut falls at the end, in the last texture's data, so the head with the count is whole.
    // The first texture is not listed either.
    good.resize(good.size() - 40);
    WriteFile("cut.tdb", good);
  }
  EXPECT_EQ(Run("list " + At("cut.tdb"), &out), 1);
  EXPECT_EQ(out.rfind("textures=2 layout=1\nerror:", 0), 0u) << out;
}

TEST_F(TdbTool, TextureDictionaryToolRefuses) {
  std::string out;
  Save("wall.png", 4, 4, 32, 1);
  Save("Wall.bmp", 4, 4, 32, 2);
  // One character more than the 31 a name may have.
  const std::string longName(32, 'n');
  Save(longName + ".png", 4, 4, 32, 3);
  WriteFile("broken.png", imagekit::Bytes(40, 7));
  // A mip file is named after its image with m1, m2 and so on before the extension, so each mip
  // case needs a good base image of its own.
  ASSERT_EQ(std::system(("cp '" + At("wall.png") + "' '" + At("cut.png") + "'").c_str()), 0);
  WriteFile("cutm1.png", imagekit::Bytes(40, 7));
  // Mip files that are no file to read: a pipe, a folder, and one far past
  // a picture's limit (sparse, so it takes no room).
  for (const char* image : {"pipe.png", "folder.png", "huge.png"})
    ASSERT_EQ(std::system(("cp '" + At("wall.png") + "' '" + At(image) + "'").c_str()), 0);
  // Opening a pipe that nobody writes to would block, so the tool has to recognise it without
  // waiting for data.
  ASSERT_EQ(std::system(("mkfifo '" + At("pipem1.png") + "' && mkdir '" + At("folderm1.png") + "' && truncate -s 5G '" +
                         At("hugem1.png") + "'")
                            .c_str()),
            0);
  struct Row {
    const char* what;
    std::string arguments;
    std::string said;  // in the line
  } rows[] = {
      {"names equal but for case", At("wall.png") + " " + At("Wall.bmp"), "two textures named"},
      {"a 32-character name", At(longName + ".png"), "longer than 31"},
      {"a missing image", At("none.png"), At("none.png") + " is missing"},
      {"an unreadable image", At("broken.png"), At("broken.png") + " is damaged"},
      {"missing mip files", "--mip-files " + At("wall.png"),
       "the mip file " + At("wallm1") + " of " + At("wall.png") + " is missing"},
      {"a damaged mip file", "--mip-files " + At("cut.png"),
       "the mip file " + At("cutm1.png") + " of " + At("cut.png") + " is damaged, not the expected format"},
      {"a mip file that is a pipe", "--mip-files " + At("pipe.png"),
       "the mip file " + At("pipem1.png") + " of " + At("pipe.png") + " cannot be read (not a regular file)"},
      {"a mip file that is a folder", "--mip-files " + At("folder.png"),
       "the mip file " + At("folderm1.png") + " of " + At("folder.png") + " cannot be read (a folder)"},
      {"a mip file past a picture's limit", "--mip-files " + At("huge.png"),
       "the mip file " + At("hugem1.png") + " of " + At("huge.png") + " is larger than 64 MiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one output name. That works because each row checks that its own run left no
    // such file.
    EXPECT_EQ(Run("write " + At("out.tdb") + " " + row.arguments, &out), 1);
    EXPECT_EQ(out.rfind("error:", 0), 0u) << out;
    EXPECT_NE(out.find(row.said), std::string::npos) << out;
    // The first newline must also be the last character. Empty output would pass here, since both
    // sides wrap to npos, but the prefix check above rules it out.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
    EXPECT_FALSE(Exists("out.tdb"));
  }
  EXPECT_EQ(Run("list " + At("none.tdb"), &out), 1);
  EXPECT_EQ(out.rfind("error:", 0), 0u);
}

TEST_F(TdbTool, TextureDictionaryToolExtractsWhatItReadsBack) {
  std::string out;
  Save("wall.png", 8, 4, 32, 1);
  ASSERT_EQ(Run("write " + At("m.tdb") + " --mips " + At("wall.png"), &out), 0) << out;
  ASSERT_EQ(Run("extract " + At("m.tdb") + " " + At("x"), &out), 0) << out;
  // An 8 x 4 image has four levels: the base keeps the plain name and levels 1 to 3 take the
  // suffixes.
  for (const char* file : {"x/wall.png", "x/wallm1.png", "x/wallm2.png", "x/wallm3.png"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(Exists(file));
  }
  Image* level2 = ImageRead("x/wallm2.png", nullptr);
  ASSERT_NE(level2, nullptr);
  // Level 2 of 8 x 4 is each side halved twice: 2 x 1.
  EXPECT_EQ(level2->width, 2);
  EXPECT_EQ(level2->height, 1);
  ImageDestroy(level2);
  // The extracted levels are what --mip-files reads.
  ASSERT_EQ(Run("write " + At("again.tdb") + " --mip-files " + At("x/wall.png"), &out), 0) << out;
  std::string first, second;
  EXPECT_EQ(Run("list " + At("m.tdb"), &first), 0);
  EXPECT_EQ(Run("list " + At("again.tdb"), &second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(ReadFile("m.tdb").size(), ReadFile("again.tdb").size());

  // A name unfit for a file is refused before anything is written.
  for (const char* name : {"..", "a/b", "c:d", "tab\there", ""}) {
    SCOPED_TRACE(name);
    testkit::TestDevice::Install();
    // A good name stands beside the odd one, so a tool that wrote files as it went could leave the
    // good one behind.
    TextureDictionary* d = TextureDictionaryCreate();
    TextureSetName(TextureDictionaryAddTexture(d, TextureCreate(RasterCreate(2, 2, 32, kRasterTexture))), "fine");
    TextureSetName(TextureDictionaryAddTexture(d, TextureCreate(RasterCreate(2, 2, 32, kRasterTexture))), name);
    const imagekit::Bytes bytes =
        Capture([&](Stream* s) { return TextureDictionaryStreamWriteImages(d, s) != nullptr; });
    TextureDictionaryDestroy(d);
    WriteFile("odd.tdb", bytes);
    EXPECT_EQ(Run("extract " + At("odd.tdb") + " " + At("y"), &out), 1);
    EXPECT_EQ(out.rfind("error:", 0), 0u) << out;
    // Not even the target folder may be made, so the names have to be checked before it is
    // created.
    EXPECT_FALSE(Exists("y"));
  }
}

}  // namespace

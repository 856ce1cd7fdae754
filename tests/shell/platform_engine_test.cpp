// CPlatformEngine's files over the engine's file-system layer: the shared
// file-handle rules, the engine's open modes, the shell's "unc" file system
// with its 20 open files, and an XML data file read through it all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "platform/win32/win32.h"
#include "base/memory.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "base/xml_document.h"
#include "shell/create_platform.h"
#include "shell/file_systems.h"
#include "shell/platform_engine.h"
#include "tests/base/platform_file_rules.h"

namespace {

std::string CurrentDirectory() {
  std::string directory(GetCurrentDirectoryA(0, nullptr), '\0');
  directory.resize(GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data()));
  return directory;
}

// The engine initialised, with the shell's file systems installed in the
// current directory.
class EngineFiles {
 public:
  EngineFiles() {
    initialised = EngineInit(GetEngineMemoryFunctions(), 0, 0x100000) != 0;
    installed = initialised && InstallFileSystems();
  }
  ~EngineFiles() {
    UninstallFileSystems();
    if (initialised) EngineTerm();
  }
  bool initialised = false;
  bool installed = false;
};

// The engine platform's files; its graphics slots are not there yet.
using FilesOnlyEnginePlatform = TestScreenAndTextures<CPlatformEngine>;

// For the shared rules, which open 32 files at once: one file system of
// 40 files at the current directory, so that the platform's own table of
// 32 is what runs out.
class WideEnginePlatform : public FilesOnlyEnginePlatform {
 public:
  WideEnginePlatform() {
    EngineInit(GetEngineMemoryFunctions(), 0, 0x100000);
    FileSystemsOpen(-1);
    fs_ = Win32FileSystemCreate(40, (CurrentDirectory() + "\\").c_str(), "unc");
    FileSystemsRegister(fs_);
    FileSystemsSetDefault(fs_);
  }
  ~WideEnginePlatform() override {
    for (int handle = 1; handle <= kFileSlots; ++handle) CloseFile(handle);
    FileSystemsUnregister(fs_);
    EngineTerm();
  }

 private:
  FileSystem* fs_ = nullptr;
};

class EnginePlatform : public ::testing::Test {
 protected:
  TempDirectory dir;
  // Before the engine: the shell installs its file system at the current
  // folder, the game's data folder.
  CurrentFolder in{dir.Path()};
  EngineFiles engine;
  FilesOnlyEnginePlatform platform;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(EnginePlatform, PlatformFileRules, WideEnginePlatform);

TEST_F(EnginePlatform, InstallsOneDefaultFileSystemAtTheCurrentDirectory) {
  ASSERT_TRUE(engine.installed);
  FileSystem* fs = FileSystemsGetDefault();
  ASSERT_NE(fs, nullptr);
  EXPECT_STREQ(fs->name, "unc");
  EXPECT_EQ(std::string(fs->root), CurrentDirectory() + "\\");
  EXPECT_EQ(fs->slotCount, 20);
  EXPECT_EQ(platform.GetPlatformId(), -1);
  EXPECT_STREQ(platform.GetPlatformName(), "???");
}

TEST_F(EnginePlatform, TheFileSystemsTwentyFilesBindFirst) {
  ASSERT_TRUE(engine.installed);
  ASSERT_TRUE(dir.Write("Sound/Bell.wav", "RIFF"));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(platform.OpenFile("sound\\BELL.WAV", "rb"), i + 1);
  EXPECT_EQ(platform.OpenFile("sound\\bell.wav", "rb"), 0);
  EXPECT_EQ(platform.GetFileSizeByName("sound\\bell.wav"), 0);  // no file of the layer free
  platform.CloseFile(7);
  EXPECT_EQ(platform.GetFileSizeByName("sound\\bell.wav"), 4);
  EXPECT_EQ(platform.OpenFile("sound\\bell.wav", "rb"), 7);
  for (int handle = 1; handle <= 20; ++handle) platform.CloseFile(handle);
}

TEST_F(EnginePlatform, OpenModesOfTheEngineFiles) {
  ASSERT_TRUE(engine.installed);
  struct Row {
    const char* mode;
    const char* written;  // what writing "XY" leaves in the file "abc"
  } rows[] = {
      {"rb", "abc"}, {"r+b", "abcXY"},  // the engine's "r+" appends
      {"wb", "XY"},  {"ab", "abcXY"}, {"a+", "abcXY"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    ASSERT_TRUE(dir.Write("Data/File.bin", "abc"));
    const int handle = platform.OpenFile("DATA\\file.BIN", row.mode);
    EXPECT_NE(handle, 0);
    platform.WriteFile("XY", 2, 1, handle);
    platform.CloseFile(handle);
    EXPECT_EQ(dir.Read("Data/File.bin"), row.written);
  }
}

TEST_F(EnginePlatform, XmlDataFileThroughTheEngineFiles) {
  ASSERT_TRUE(engine.installed);
  ASSERT_TRUE(dir.Write("data/recipies.xml", "<Recipies>\r\n<Product Name=\"Syrup\"/>\r\n</Recipies>\r\n"));
  CXmlDocument doc("DATA\\Recipies.XML");
  ASSERT_TRUE(doc.LoadFile()) << doc.ErrorDesc();
  EXPECT_STREQ(doc.RootElement()->FirstChildElement("Product")->Attribute("Name"), "Syrup");
  ASSERT_TRUE(doc.SaveFile("data\\copy.xml"));
  CXmlDocument again("Data\\Copy.xml");
  EXPECT_TRUE(again.LoadFile());
  CXmlDocument missing("data\\missing.xml");
  EXPECT_FALSE(missing.LoadFile());
}

// A file's length as the script machine is told it: its 64 bits never cut
// to their low 32 (a file of 4 GiB + 100 bytes told as 100 would be read
// as that), -1 for any length past 31 bits. Sparse files; a data file that
// large is refused when opened for reading, so these are opened to be
// written, which leaves them as they are.
TEST_F(EnginePlatform, AFileLengthPast31BitsIsToldAsMinusOne) {
  ASSERT_TRUE(engine.installed);
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  const struct Row {
    uint64_t length;
    int32_t told;
  } rows[] = {{100, 100}, {2 * kGiB - 1, INT32_MAX}, {2 * kGiB, -1}, {4 * kGiB + 100, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    ASSERT_TRUE(dir.Write("data/sparse.bin", ""));
    ASSERT_EQ(truncate(dir.PathOf("data/sparse.bin").c_str(), static_cast<off_t>(row.length)), 0);
    const int handle = platform.OpenFile("DATA\\sparse.bin", "r+b");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(platform.GetFileSize(handle), row.told);
    platform.CloseFile(handle);
  }
  // Opened for reading it is refused before its length is asked.
  EXPECT_EQ(platform.OpenFile("data\\sparse.bin", "rb"), 0);
  EXPECT_EQ(platform.GetFileSizeByName("data\\sparse.bin"), 0);
}

TEST_F(EnginePlatform, DebugOutputGoesToStandardErrorUnchanged) {
  testing::internal::CaptureStderr();
  PlatformDebugPrintf(&platform, "SubSystem %d: %s\n", 0, "llvmpipe");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SubSystem 0: llvmpipe\n");
}

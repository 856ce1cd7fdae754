// The engine-backed platform opened on a test driver (the memory device,
// plus a table of video modes): the nine steps of opening and each
// callback failing, the video-mode choice, textures loaded from image
// files (found again, shared, masked, released), and texture dictionaries
// with their ".tdb" files.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/stroke_text.h"
#include "frontend/renderer_2d.h"
#include "engine/core/image.h"
#include "engine/core/memory_device.h"
#include "engine/core/raster.h"
#include "engine/core/engine_instance.h"
#include "engine/core/headless_driver.h"
#include "engine/core/texture.h"
#include "app_state/this_app_data.h"
#include "platform/win32/user32.h"
#include "base/data_report.h"
#include "base/memory.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "shell/file_systems.h"
#include "shell/main_window.h"
#include "media/pointer.h"
#include "shell/create_platform.h"
#include "shell/platform_engine.h"

namespace {

// ---- a driver: the memory device and a list of video modes ----

struct Mode {
  int32_t width, height, depth, flags;
};
std::vector<Mode> g_modes;
int32_t g_subSystems = 1;
int32_t g_usedMode = -1;

// The headless driver's answers, but for the adapters and video modes.
int32_t System(int32_t message, void* out, void* in, int32_t value) {
  switch (message) {
    case kDeviceGetNumSubSystems:
      *static_cast<int32_t*>(out) = g_subSystems;
      return 1;
    case kDeviceGetSubSystemInfo:
      std::strcpy(static_cast<DeviceSubSystemInfo*>(out)->name, "Test adapter");
      return 1;
    case kDeviceGetNumModes:
      *static_cast<int32_t*>(out) = static_cast<int32_t>(g_modes.size());
      return 1;
    case kDeviceGetModeInfo: {
      if (value < 0 || static_cast<size_t>(value) >= g_modes.size()) return 0;
      const Mode& m = g_modes[static_cast<size_t>(value)];
      auto* info = static_cast<int32_t*>(out);
      info[0] = m.width;
      info[1] = m.height;
      info[2] = m.depth;
      info[3] = m.flags;
      return 1;
    }
    case kDeviceUseMode:
      if (value < 0 || static_cast<size_t>(value) >= g_modes.size()) return 0;
      g_usedMode = value;
      return 1;
    default:
      return HeadlessDeviceSystem(message, out, in, value);
  }
}

void UseTestDriver() { EngineUseHeadlessDriver(System); }

DeviceOpenRecord g_record;
DeviceOpenRecord* Record() { return &g_record; }
DeviceOpenRecord* NoRecord() { return nullptr; }
bool Yes() { return true; }
bool No() { return false; }
bool ModeNo(DeviceOpenRecord*) { return false; }
bool ModeResize(DeviceOpenRecord* r) {
  r->width = 640;
  r->height = 480;
  return true;
}

void CloseEngine() {
  if (EngineGetState() == kEngineStateStarted) EngineStop();
  if (EngineGetState() == kEngineStateOpen) EngineClose();
  UninstallFileSystems();
  if (EngineGetState() != kEngineStateNone) EngineTerm();
}

// A 32-bit image file of one colour (r, g, b) with alpha 255.
void WriteImage(const char* name, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Image* image = ImageCreate(w, h, 32);
  ASSERT_NE(image, nullptr);
  ImageAllocatePixels(image);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = image->pixels + y * image->stride + 4 * x;
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  ASSERT_NE(ImageWriteFile(image, name), nullptr);
  ImageDestroy(image);
}

class PlatformTexture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_modes = {{1024, 768, 32, 1}};
    g_subSystems = 1;
    g_record = DeviceOpenRecord();
    g_record.width = 1024;
    g_record.height = 768;
    g_record.depth = 32;
    UseTestDriver();
    platform = new CPlatformEngine;
    ASSERT_TRUE(platform->OpenEngine(InstallFileSystems, Yes, GetEngineMemoryFunctions, Record, nullptr, "test"));
  }
  void TearDown() override {
    delete platform;
    CloseEngine();
  }
  Texture* EngineTextureOf(CPlatformTexture* t) { return static_cast<CEngineTexture*>(t)->GetEngineTexture(); }

  TempDirectory directory;
  // The engine's files are the game's names in its data folder.
  CurrentFolder in{directory.Path()};
  CPlatformEngine* platform = nullptr;
};

// ---- opening ----

TEST(OpenEngine, EachStepFailingFailsTheOpen) {
  TempDirectory directory;
  CurrentFolder in(directory.Path());  // the engine's files are installed at the data folder
  const struct {
    const char* what;
    CPlatformEngine::EngineStepCallback files, plugins;
    CPlatformEngine::DeviceRecordCallback record;
    CPlatformEngine::VideoModeCallback mode;
    bool opens;
    int32_t state;  // the engine as far as it got
  } rows[] = {
      {"file systems", No, Yes, Record, nullptr, false, kEngineStateInitialised},
      {"plug-ins", Yes, No, Record, nullptr, false, kEngineStateInitialised},
      {"no device record", Yes, Yes, NoRecord, nullptr, false, kEngineStateInitialised},
      {"video mode", Yes, Yes, Record, ModeNo, false, kEngineStateOpen},
      {"all well", Yes, Yes, Record, nullptr, true, kEngineStateStarted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    UseTestDriver();
    g_record = DeviceOpenRecord();
    g_record.width = 800;
    g_record.height = 600;
    auto* platform = new CPlatformEngine;
    EXPECT_EQ(platform->OpenEngine(row.files, row.plugins, GetEngineMemoryFunctions, row.record, row.mode, "name"),
              row.opens);
    EXPECT_EQ(EngineGetState(), row.state);
    delete platform;
    CloseEngine();
  }
}

TEST(OpenEngine, WhatAnOpenLeavesInPlace) {
  TempDirectory directory;
  CurrentFolder in(directory.Path());  // the engine's files are installed at the data folder
  UseTestDriver();
  g_record = DeviceOpenRecord();
  g_record.width = 800;
  g_record.height = 600;
  auto* platform = new CPlatformEngine;
  EXPECT_EQ(platform->GetEngineOpenParameter(), 0x100000u);
  ASSERT_TRUE(platform->OpenEngine(InstallFileSystems, Yes, GetEngineMemoryFunctions, Record, ModeResize, "pillwick"));
  // The size after the video mode's callback.
  EXPECT_EQ(platform->GetScreenWidth(), 640);
  EXPECT_EQ(platform->GetScreenHeight(), 480);
  EXPECT_STREQ(platform->GetOpenName(), "pillwick");
  EXPECT_EQ(TextureGetReadCallback(), &CPlatformEngine::PlatformTextureRead);
  // The fixed answers.
  EXPECT_EQ(platform->GetPlatformId(), -1);
  EXPECT_STREQ(platform->GetPlatformName(), "???");
  EXPECT_EQ(platform->GetTimeMs(), 0u);
  EXPECT_EQ(platform->GetTimerCount(), 0u);
  EXPECT_EQ(platform->GetTimerFrequency(), 1u);
  // The pointer's reset now sets the engine's image path.
  g_pointer.Reset();
  EXPECT_STREQ(ImageGetPath(), "textures\\");
  delete platform;
  CloseEngine();
}

TEST(OpenEngine, SelectVideoMode) {
  TempDirectory directory;
  CurrentFolder in(directory.Path());  // the engine's files are installed at the data folder
  const AppRecord saved = g_appRecord;
  const struct {
    const char* what;
    std::vector<Mode> modes;
    uint8_t windowed;
    bool ok;
    int32_t used;
    int32_t width, height;
  } rows[] = {
      {"the record's mode", {{640, 480, 32, 1}, {1024, 768, 16, 1}, {1024, 768, 32, 1}}, 0, true, 2, 1024, 768},
      {"else 16 bits of that size", {{1024, 768, 32, 0}, {1024, 768, 16, 1}}, 0, true, 1, 1024, 768},
      {"else mode 0, windowed", {{800, 600, 32, 0}, {640, 480, 32, 1}}, 0, true, 0, 1024, 768},
      {"else mode 0, exclusive: its size", {{640, 480, 32, 1}, {800, 600, 16, 1}}, 0, true, 0, 640, 480},
      {"windowed takes mode 0", {{800, 600, 32, 0}, {1024, 768, 32, 1}}, 1, true, 0, 1024, 768},
  };
  // The full-screen flag says what the main window is, whatever the mode:
  // an exclusive mode of the device does not make an ordinary window full
  // screen (the system cursor would be hidden over it for nothing).
  platform::WindowsReset();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "ModeTest";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  const HWND window =
      CreateWindowExA(0, "ModeTest", "modes", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(platform::WindowSdlHandle(window), nullptr);
  g_mainWindow = window;
  for (const bool fullScreenWindow : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      SCOPED_TRACE(fullScreenWindow ? "a full-screen window" : "an ordinary window");
      SDL_SetWindowFullscreen(static_cast<SDL_Window*>(platform::WindowSdlHandle(window)),
                              fullScreenWindow ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      g_appRecord.width = 1024;
      g_appRecord.height = 768;
      g_appRecord.depth = 32;
      g_windowed = row.windowed;
      g_fullScreen = 7;
      g_modes = row.modes;
      g_usedMode = -1;
      UseTestDriver();
      g_record = DeviceOpenRecord();
      g_record.width = 1024;
      g_record.height = 768;
      auto* platform = new CPlatformEngine;
      EXPECT_EQ(
          platform->OpenEngine(InstallFileSystems, Yes, GetEngineMemoryFunctions, Record, SelectVideoMode, nullptr),
          row.ok);
      EXPECT_EQ(g_usedMode, row.used);
      EXPECT_EQ(g_fullScreen, fullScreenWindow ? 1 : 0);
      EXPECT_EQ(platform->GetScreenWidth(), row.width);
      EXPECT_EQ(g_appRecord.height, row.height);
      delete platform;
      CloseEngine();
    }
  }
  g_mainWindow = nullptr;
  platform::WindowsReset();
  // The sub-systems are named to the debugger, one line each.
  {
    g_modes = {{1024, 768, 32, 1}};
    UseTestDriver();
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* capture = std::tmpfile();
    dup2(fileno(capture), 2);
    auto* platform = new CPlatformEngine;
    const bool opened =
        platform->OpenEngine(InstallFileSystems, Yes, GetEngineMemoryFunctions, Record, SelectVideoMode, nullptr);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string lines(256, '\0');
    std::rewind(capture);
    lines.resize(std::fread(&lines[0], 1, lines.size(), capture));
    std::fclose(capture);
    EXPECT_TRUE(opened);
    EXPECT_EQ(lines, "SubSystem 0: Test adapter\n");
    delete platform;
    CloseEngine();
  }
  // No sub-system: no mode at all.
  g_subSystems = 0;
  UseTestDriver();
  auto* platform = new CPlatformEngine;
  EXPECT_FALSE(platform->OpenEngine(InstallFileSystems, Yes, GetEngineMemoryFunctions, Record, SelectVideoMode, nullptr));
  delete platform;
  CloseEngine();
  g_subSystems = 1;
  g_windowed = 0;
  g_appRecord = saved;
}

// ---- rasters ----

std::vector<int32_t> g_showFlags;
int32_t RecordShow(void*, void*, int32_t flags) {
  g_showFlags.push_back(flags);
  return 1;
}

// The raster slots are the variants' to fill.
class PlatformWithRasters : public CPlatformEngine {
 public:
  void Fill() {
    rasters_[0] = RasterCreate(4, 4, 32, kRasterTexture);
    rasters_[1] = RasterCreate(8, 8, 32, kRasterTexture);
  }
  bool Empty() const { return rasters_[0] == nullptr && rasters_[1] == nullptr; }
};

TEST_F(PlatformTexture, ShowRasterAndCloseRasters) {
  const DeviceStandardFunction saved = g_engineInstance->standardFunctions.slots[kStdRasterShowRaster];
  g_engineInstance->standardFunctions.slots[kStdRasterShowRaster] = RecordShow;
  g_showFlags.clear();
  Camera camera;
  Raster frame;
  camera.frameBuffer = &frame;
  platform->ShowRaster(&camera, true);
  platform->ShowRaster(&camera, false);
  platform->ShowRaster(nullptr, true);
  g_engineInstance->standardFunctions.slots[kStdRasterShowRaster] = saved;
  EXPECT_EQ(g_showFlags, (std::vector<int32_t>{1, 0}));

  // Both slots destroyed and cleared; closing again does nothing.
  PlatformWithRasters variant;
  variant.Fill();
  EXPECT_FALSE(variant.Empty());
  variant.CloseRasters();
  EXPECT_TRUE(variant.Empty());
  variant.CloseRasters();
}

// ---- stroke text ----

std::vector<std::vector<Immediate2DVertex>> g_lines;
int32_t RecordLines(int32_t, void* vertices, int32_t count) {
  auto* v = static_cast<Immediate2DVertex*>(vertices);
  g_lines.emplace_back(v, v + count);
  return 1;
}

TEST_F(PlatformTexture, StrokeTextLandsWhereTheQuadsDo) {
  // Opening put the 2D renderer's mapping under stroke text: the shadow's
  // one screen pixel is scaled like everything else.
  g_renderer2D.ResetForTest();
  g_renderer2D.SetScreenScaleX(2);
  g_renderer2D.SetScreenScaleY(3);
  g_engineInstance->deviceBlock.immediate2DRenderPrimitive = RecordLines;
  g_lines.clear();
  ASSERT_EQ(StrokeFontInit(), 1);
  Camera camera;
  camera.nearPlane = 1.0f;
  const uint8_t colour[4] = {255, 255, 255, 255};
  const Vector2 size{8, 8}, at{10, 20};
  StrokeText* text = StrokeTextCreate(&camera, colour, &size, 1);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(StrokeTextAddString(text, &at, "A", 1.0f), nullptr);
  StrokeTextDestroy(text);
  StrokeFontClose();
  ASSERT_EQ(g_lines.size(), 2u);  // the shadow, then the text
  ASSERT_FALSE(g_lines[0].empty());
  ASSERT_EQ(g_lines[0].size(), g_lines[1].size());
  EXPECT_FLOAT_EQ(g_lines[0][0].x - g_lines[1][0].x, 2.0f);
  EXPECT_FLOAT_EQ(g_lines[0][0].y - g_lines[1][0].y, 3.0f);
  g_renderer2D.ResetForTest();
}

// ---- textures ----

TEST_F(PlatformTexture, LoadsFindsAndReleases) {
  WriteImage("red.png", 8, 4, 255, 0, 0);
  const int32_t common = platform->CreateTextureDictionary("common", -1);
  ASSERT_EQ(common, 0);
  // Read without its extension, under its bare name.
  CPlatformTexture* red = platform->LoadTexture(-1, "red.png", nullptr, false);
  ASSERT_NE(red, nullptr);
  EXPECT_STREQ(red->GetName(), "red");
  EXPECT_EQ(red->GetWidth(), 8);
  EXPECT_EQ(red->GetHeight(), 4);
  EXPECT_EQ(TextureGetReadCallback(), &CPlatformEngine::PlatformTextureRead);
  // Found again: the same wrapper, one more reference each time.
  EXPECT_EQ(platform->LoadTexture(-1, "RED", nullptr, false), red);
  EXPECT_EQ(platform->LoadTextureDefault(0, "red.bmp"), red);
  EXPECT_EQ(EngineTextureOf(red)->refCount, 3);
  EXPECT_EQ(platform->FindTexture("red", -2), red);
  EXPECT_EQ(platform->FindTexture("red", 5), red);  // outside the list: every dictionary
  EXPECT_EQ(platform->Textures().Size(), 1u);
  // Releases drop references; the last one deletes the wrapper.
  platform->ReleaseTexture(red);
  platform->ReleaseTexture(red);
  EXPECT_EQ(platform->Textures().Size(), 1u);
  EXPECT_EQ(EngineTextureOf(red)->refCount, 1);
  platform->ReleaseTexture(red);
  EXPECT_EQ(platform->Textures().Size(), 0u);
  EXPECT_EQ(platform->FindTexture("red", -1), nullptr);

  // The engine raster behind a wrapper; none behind any other texture.
  CPlatformTexture* again = platform->LoadTexture(-1, "red.png", nullptr, false);
  EXPECT_EQ(PlatformTextureRaster(again), EngineTextureOf(again)->raster);
  EXPECT_NE(PlatformTextureRaster(again), nullptr);
  struct Other : CPlatformTexture {
    const char* GetName() override { return "other"; }
    void Release() override {}
    int32_t GetWidth() override { return 1; }
    int32_t GetHeight() override { return 1; }
  } other;
  EXPECT_EQ(PlatformTextureRaster(&other), nullptr);
  EXPECT_EQ(PlatformTextureRaster(nullptr), nullptr);
  platform->ReleaseTexture(again);

  // A texture that cannot be read: none, and the callback is ours again.
  EXPECT_EQ(platform->LoadTexture(-1, "missing", nullptr, false), nullptr);
  EXPECT_EQ(TextureGetReadCallback(), &CPlatformEngine::PlatformTextureRead);
  EXPECT_EQ(platform->LoadTexture(-1, nullptr, nullptr, false), nullptr);
}

TEST_F(PlatformTexture, AlphaMask) {
  WriteImage("glyphs.png", 4, 2, 30, 60, 90);
  platform->CreateTextureDictionary("fonts", -1);
  CPlatformTexture* mask = platform->LoadTexture(-1, "glyphs", nullptr, true);
  ASSERT_NE(mask, nullptr);
  Raster* raster = EngineTextureOf(mask)->raster;
  ASSERT_NE(raster, nullptr);
  Image* image = ImageCreate(raster->width, raster->height, 32);
  ImageAllocatePixels(image);
  ASSERT_NE(ImageSetFromRaster(image, raster), nullptr);
  // White, with alpha (30 + 60 + 90) / 3 = 60.
  const uint8_t* p = image->pixels + image->stride + 4;
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 60);
  ImageDestroy(image);
  platform->ReleaseTexture(mask);
}

TEST_F(PlatformTexture, ReadByTheEngine) {
  WriteImage("wall.png", 2, 2, 1, 2, 3);
  WriteImage("roof.png", 2, 2, 4, 5, 6);
  platform->CreateTextureDictionary("town", -1);
  // Read for the engine (a material, say) and not held by the platform:
  // the bare texture, no wrapper left behind.
  Texture* wall = TextureRead("wall", nullptr);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(platform->Textures().Size(), 0u);
  EXPECT_STREQ(wall->name, "wall");
  // Held by the platform too: the wrapper stays.
  CPlatformTexture* roof = platform->LoadTexture(-1, "roof", nullptr, false);
  ASSERT_NE(roof, nullptr);
  Texture* again = TextureRead("roof", nullptr);
  EXPECT_EQ(again, EngineTextureOf(roof));
  EXPECT_EQ(platform->Textures().Size(), 1u);
  TextureDestroy(again);
  TextureDestroy(wall);
  platform->ReleaseTexture(roof);
}

TEST_F(PlatformTexture, SharingAndPath) {
  WriteImage("day.png", 4, 4, 200, 200, 200);
  WriteImage("night.png", 8, 8, 10, 10, 10);
  platform->CreateTextureDictionary("sky", -1);
  CPlatformTexture* day = platform->LoadTexture(-1, "day", nullptr, false);
  CPlatformTexture* night = platform->LoadTexture(-1, "night", nullptr, false);
  ASSERT_NE(day, nullptr);
  ASSERT_NE(night, nullptr);
  Raster* own = EngineTextureOf(day)->raster;
  platform->ReplaceTexture("day", "night", -1);
  EXPECT_EQ(EngineTextureOf(day)->raster, EngineTextureOf(night)->raster);
  EXPECT_EQ(day->GetWidth(), 8);
  EXPECT_STREQ(day->GetName(), "day");
  // The own raster comes back at release; nothing is destroyed twice.
  auto* wrapper = static_cast<CEngineTexture*>(day);
  wrapper->ShareEngineTexture(nullptr);
  EXPECT_EQ(EngineTextureOf(day)->raster, own);
  platform->ReplaceTexture("day", "night", 0);
  platform->ReleaseTexture(day);
  platform->ReleaseTexture(night);

  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"textures", "textures\\"}, {"models\\textures\\", "models\\textures\\"}, {"a", "a\\"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_STREQ(platform->SetTexturePath(row.in), row.out);
    EXPECT_STREQ(ImageGetPath(), row.out);
  }
  platform->SetTexturePath(nullptr);
  EXPECT_STREQ(ImageGetPath(), "");
}

// ---- dictionaries ----

class TextureDictionaryTest : public PlatformTexture {};

TEST_F(TextureDictionaryTest, Records) {
  const struct {
    const char* what;
    const char* name;
    int32_t wished;
    int32_t index;
  } rows[] = {
      {"the first", "common", -1, 0},
      {"wished and free: the next place", "fonts", 1, 1},
      {"wished but taken: appended", "town", 0, 2},
      {"wished beyond the list: appended", "shop", 9, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(platform->CreateTextureDictionary(row.name, row.wished), row.index);
    EXPECT_EQ(platform->GetCurrentTextureDictionary(), row.index);
  }
  EXPECT_EQ(platform->FindTextureDictionary("TOWN"), 2);
  EXPECT_EQ(platform->FindTextureDictionary("nowhere"), -1);
  platform->DestroyTextureDictionary(1);
  EXPECT_EQ(platform->FindTextureDictionary("fonts"), -1);
  EXPECT_EQ(platform->CreateTextureDictionary("menus", -1), 1);  // the free record
  platform->DestroyTextureDictionary(42);                        // outside: nothing
  platform->SetCurrentTextureDictionary(42);
  EXPECT_EQ(platform->GetCurrentTextureDictionary(), 1);
  platform->SetCurrentTextureDictionary(2);
  EXPECT_EQ(platform->GetCurrentTextureDictionary(), 2);
  EXPECT_EQ(TextureDictionaryGetCurrent(), platform->Dictionaries()[2].dictionary);
  platform->SelectTextureDictionaryByHandle(platform->Dictionaries()[0].dictionary);
  EXPECT_EQ(platform->GetCurrentTextureDictionary(), 0);
}

TEST_F(TextureDictionaryTest, FilesRoundTrip) {
  WriteImage("red.png", 8, 4, 255, 0, 0);
  WriteImage("green.png", 2, 2, 0, 255, 0);
  const int32_t pack = platform->CreateTextureDictionary("pack", -1);
  ASSERT_NE(platform->LoadTexture(pack, "red", nullptr, false), nullptr);
  ASSERT_NE(platform->LoadTexture(pack, "green", nullptr, false), nullptr);
  ASSERT_TRUE(platform->SaveTextureDictionary("pack", platform->Dictionaries()[pack].dictionary));
  platform->DestroyTextureDictionary(pack);
  EXPECT_EQ(platform->Textures().Size(), 0u);
  EXPECT_EQ(platform->FindTexture("red", -1), nullptr);

  const int32_t loaded = platform->LoadTextureDictionary("pack", 3);
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(platform->Dictionaries()[loaded].count, 2);
  EXPECT_EQ(platform->Textures().Size(), 2u);
  CPlatformTexture* red = platform->FindTexture("red", loaded);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->GetWidth(), 8);
  // Loading the same name again answers its index whatever is wished.
  EXPECT_EQ(platform->LoadTextureDictionary("PACK", 0), loaded);
  // The count changes, so a rebuild writes the file anew.
  WriteImage("blue.png", 2, 2, 0, 0, 255);
  ASSERT_NE(platform->LoadTexture(loaded, "blue", nullptr, false), nullptr);
  platform->RebuildTextureDictionary(-1);
  EXPECT_EQ(platform->Dictionaries()[loaded].count, 3);
}

// Each is an empty dictionary of its name, and its line says what the file
// is: a link to nothing is missing, like no file at all.
TEST_F(TextureDictionaryTest, MissingOrHostileFiles) {
  directory.Write("broken.tdb", std::string("\x23\x00\x00\x00\xff\xff\xff\x7f\x00\x00\x03\x18garbage", 20));
  directory.Write("other.tdb", std::string(64, '\x16'));
  directory.Write("cut.tdb", std::string("\x23\x00\x00\x00\x40\x00\x00\x00\x00\x00\x03\x18", 12));
  directory.Write("empty.tdb", "");
  ASSERT_EQ(symlink("nowhere.tdb", (directory.Path() + "/dangling.tdb").c_str()), 0);
  const std::string lost = "; its pictures are missing wherever they show\n";
  const struct {
    const char* name;
    std::string said;  // after "pillwick: NAME.tdb: "
  } rows[] = {
      {"absent", "missing" + lost},
      {"dangling", "missing" + lost},
      {"empty", "cut short (empty)" + lost},
      // A dictionary's chunk of bytes that are none.
      {"broken", "damaged, not the expected format (not a dictionary of images)" + lost},
      // A dictionary's chunk that breaks off in its first texture.
      {"cut", "cut short (the dictionary ends early)" + lost},
      // No chunk of the engine's at all.
      {"other", "damaged, not the expected format (not a dictionary of images)" + lost},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ForgetReportedDataProblems();
    testing::internal::CaptureStderr();
    const int32_t index = platform->LoadTextureDictionary(row.name, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("pillwick: ") + row.name + ".tdb: " + row.said);
    ASSERT_GE(index, 0);
    EXPECT_EQ(platform->FindTextureDictionary(row.name), index);
    EXPECT_NE(platform->Dictionaries()[index].dictionary, nullptr);
    EXPECT_EQ(platform->Dictionaries()[index].dictionary->textures, nullptr);
  }
}

TEST_F(TextureDictionaryTest, DestroyDropsOnlyThePlatformsReferences) {
  WriteImage("sign.png", 4, 4, 9, 9, 9);
  const int32_t town = platform->CreateTextureDictionary("town", -1);
  CPlatformTexture* sign = platform->LoadTexture(town, "sign", nullptr, false);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(platform->LoadTexture(town, "sign", nullptr, false), sign);  // a second platform hold
  Texture* texture = EngineTextureOf(sign);
  ++texture->refCount;  // a material takes it in
  platform->DestroyTextureDictionary(town);
  EXPECT_EQ(platform->Textures().Size(), 0u);
  // The material's reference is all that is left.
  EXPECT_EQ(texture->refCount, 1);
  EXPECT_EQ(texture->raster->width, 4);
  TextureDestroy(texture);
  // LoadTexture leaves the engine's current dictionary where it put it.
  const int32_t a = platform->CreateTextureDictionary("a", -1);
  const int32_t b = platform->CreateTextureDictionary("b", -1);
  platform->SetCurrentTextureDictionary(a);
  platform->LoadTexture(b, "sign", nullptr, false);
  EXPECT_EQ(TextureDictionaryGetCurrent(), platform->Dictionaries()[b].dictionary);
}

}  // namespace

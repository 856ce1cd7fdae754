// The desktop platform variant's millisecond clock (exact counter x 1000 /
// frequency at any counter and any frequency) and the display-mode list's
// sort, duplicates and texts, and the list filled from the driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/camera.h"
#include "engine/core/headless_driver.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "shell/display_mode_list.h"
#include "shell/file_systems.h"
#include "shell/platform_engine_win32.h"
#include "town/camera_manager.h"

namespace {

// Rows with counters of 2^63 and above pin the wide arithmetic: counter x 1000 no longer fits in
// 64 bits there, while the quotient still does. Fractions are cut, not rounded, so 999999 ticks at
// 10^9 give 0 and one tick more gives 1. A frequency of zero has to yield 0 instead of dividing.
TEST(PlatformVariantClock, MillisecondsAreExactForAnyCounter) {
  struct Row {
    uint64_t counter;
    uint64_t frequency;
    uint64_t milliseconds;
  };
  // Worked out by hand. The old way, counter / (frequency / 1000), gives
  // 100015 for the third row and divides by zero for the frequency 500.
  const Row rows[] = {
      {3579545, 3579545, 1000},
      {3579, 3579545, 0},
      {357954500, 3579545, 100000},
      {1500000000, 1000000000, 1500},
      {999999, 1000000000, 0},
      {1000000, 1000000000, 1},
      {9223372036854775808ull, 1000000000, 9223372036854ull},  // 2^63
      {18446744073709551615ull, 1000000000, 18446744073709ull},
      {18446744073709551615ull, 3579545, 5153376776576227ull},
      {1000, 500, 2000},
      {12345, 0, 0},
  };
  for (const Row& row : rows) {
    // Both inputs are traced because several rows share a counter or a frequency, so one value
    // alone would not tell which row failed.
    SCOPED_TRACE(row.counter);
    SCOPED_TRACE(row.frequency);
    EXPECT_EQ(CPlatformEngine_Win32::CounterToMilliseconds(row.counter, row.frequency), row.milliseconds);
  }
}

TEST(DisplayModes, SortedByWidthHeightDepthAndRateWithTheLastDuplicateKept) {
  // The fourth value is each record's place in this input and shows which duplicate survives. 640
  // x 480 x 16 at 60 comes in as 1, 5 and 7 and stays as 7; 1024 x 768 x 32 at 60 comes in as 0
  // and 4 and stays as 4. The 75 Hz record differs in rate and is no duplicate, so 8 records
  // become 5.
  DisplayModeRecord modes[] = {
      {1024, 768, 32, 0, 60}, {640, 480, 16, 1, 60}, {1024, 768, 16, 2, 60}, {800, 600, 32, 3, 60},
      {1024, 768, 32, 4, 60}, {640, 480, 16, 5, 60}, {1024, 768, 32, 6, 75}, {640, 480, 16, 7, 60},
  };
  const int32_t count = DisplayModeList::SortModes(modes, 8);
  const DisplayModeRecord expected[] = {
      {640, 480, 16, 7, 60}, {800, 600, 32, 3, 60}, {1024, 768, 16, 2, 60},
      {1024, 768, 32, 4, 60}, {1024, 768, 32, 6, 75},
  };
  // Fatal on purpose: the loop below uses this count to index the five expected records.
  ASSERT_EQ(count, 5);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    // The whole record is compared, mode index included, since two duplicates differ in nothing
    // else. Any padding added to the record would be compared too.
    EXPECT_EQ(memcmp(&modes[i], &expected[i], sizeof(DisplayModeRecord)), 0)
        << modes[i].width << "x" << modes[i].height << "x" << modes[i].depth << " #" << modes[i].modeIndex;
  }
  // An empty input gives 0, while a null array hands the given count back unchanged, here 3.
  EXPECT_EQ(DisplayModeList::SortModes(modes, 0), 0);
  EXPECT_EQ(DisplayModeList::SortModes(nullptr, 3), 3);
}

TEST(DisplayModes, TextsOfModesThatAreNotThereAreErrorAndAlwaysBounded) {
  DisplayModeList list;
  char text[32];
  EXPECT_STREQ(list.DescribeMode(0, 0, true, text, sizeof text), "error");
  EXPECT_STREQ(list.DescribeMode(-1, 0, false, text, sizeof text), "error");
  // The size counts the terminator, so 4 bytes leave room for three letters of "error".
  EXPECT_STREQ(list.DescribeMode(9, 3, false, text, 4), "err");
  EXPECT_EQ(list.GetSubSystemName(0), nullptr);
  EXPECT_EQ(list.GetMode(0, 0), nullptr);
}

}  // namespace

namespace {

// Filled from the Direct3D 8 driver's adapter: every sub-system named, its
// full-screen modes in order without duplicates, the windowed desktop mode
// kept aside.
TEST(PlatformVariantModes, AStandardModeOfTheWishedHeightAndDepthElseTheFirstPreferred) {
  using Mode = CPlatformEngine_Win32::ModeSummary;
  // Each entry is width, height, depth and whether it is full screen. The expected results further
  // down are positions in these tables, so reordering entries changes them.
  const Mode all[] = {{640, 480, 16, true},  {640, 480, 32, true},  {800, 600, 16, true},
                      {800, 600, 32, true},  {1024, 768, 16, true}, {1024, 768, 32, true}};
  const Mode small[] = {{640, 480, 16, true}, {800, 600, 16, true}};
  const Mode windowedOnly[] = {{1024, 768, 32, false}, {800, 600, 32, false}};
  // The first entry matches a wish for 1024 x 32 exactly but is not a standard size, so the pick
  // falls to 640 x 480 x 32 at position 1.
  const Mode odd[] = {{1280, 1024, 32, true}, {640, 480, 32, true}};
  struct Row {
    const char* name;
    const Mode* modes;
    // Passed apart from the table, which lets the last row offer zero modes with a valid pointer
    // and expect -1.
    int32_t count;
    int32_t height;
    int32_t depth;
    int32_t expected;
  };
  const Row rows[] = {
      {"the wished one", all, 6, 600, 16, 2},
      {"wished 768 x 32", all, 6, 768, 32, 5},
      {"wish not there: 1024 x 768 x 32 first", all, 6, 720, 24, 5},
      {"wish not there in the few: 800 x 600 x 16", small, 2, 768, 32, 1},
      {"windowed modes are never taken", windowedOnly, 2, 768, 32, -1},
      {"only standard sizes", odd, 2, 1024, 32, 1},
      {"nothing at all", all, 0, 768, 32, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CPlatformEngine_Win32::PickStandardMode(row.modes, row.count, row.height, row.depth), row.expected);
  }
}

TEST(PlatformVariantModes, ItsOwnStartKeepsTheWindowAndSizesTheRecordFromTheChosenMode) {
  // The final 0 keeps a video driver already set in the environment; offscreen is used only when
  // there is none.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  platform::WindowsReset();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "VariantStart";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "VariantStart", "start", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  // The Direct3D 8 driver has to be in place before the engine starts, because the modes and the
  // device record checked below come from it.
  D3D8DriverInstall();
  {
    // The inner block ends the variant's life before the windows are reset.
    CPlatformEngine_Win32 variant;
    ASSERT_TRUE(variant.StartEngine(window));
    const DeviceOpenRecord& record = variant.GetDeviceRecord();
    EXPECT_EQ(record.window, window);
    // The list holds only full-screen modes, so a mode taken from it is
    // full screen, at 60 Hz, and sizes the record.
    const DisplayModeRecord* listed =
        g_displayModes.GetMode(g_displayModes.GetSelectedSubSystem(), g_displayModes.GetSelectedMode());
    // Fatal, because the size and index checks below read through this pointer.
    ASSERT_NE(listed, nullptr);
    EXPECT_FALSE(variant.IsWindowed());
    EXPECT_EQ(variant.GetRefreshRate(), 60);
    EXPECT_EQ(record.width, listed->width);
    EXPECT_EQ(record.height, listed->height);
    // The engine is compared with the record's own mode index, not with its position in the list:
    // sorting and dropping duplicates make the two differ.
    EXPECT_EQ(EngineGetCurrentVideoMode(), listed->modeIndex);
    // The list is global and would carry its modes into later tests. The pointer taken from it
    // above is not used after this point. The calls that follow take down what StartEngine brought
    // up, as the test made no init, open or start call itself.
    g_displayModes.Clear();
    UninstallFileSystems();
    EngineStop();
    EngineClose();
    EngineTerm();
  }
  platform::WindowsReset();
}

TEST(DisplayModes, FilledFromTheDriver) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  platform::WindowsReset();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "ModesTest";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "ModesTest", "modes", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  D3D8DriverInstall();
  ASSERT_NE(EngineInit(nullptr, 0, 1 << 20), 0);
  ASSERT_EQ(EngineOpen(&window), 1);
  DisplayModeList list;
  // Filled after the engine is opened but without starting it, which is why the end of this test
  // has no EngineStop.
  const int subSystems = list.Fill();
  EXPECT_GE(subSystems, 1);
  EXPECT_LE(subSystems, DisplayModeList::kMaxSubSystems);
  EXPECT_NE(list.GetSubSystemName(0), nullptr);
  const int32_t modes = list.GetModeCount(0);
  // At least one mode is needed, since entries 0 and modes - 1 are dereferenced below.
  ASSERT_GE(modes, 1);
  for (int32_t i = 1; i < modes; ++i) {
    const DisplayModeRecord& a = *list.GetMode(0, i - 1);
    const DisplayModeRecord& b = *list.GetMode(0, i);
    SCOPED_TRACE(i);
    // Strictly less at the last key, so two equal neighbours fail as well. One check therefore
    // covers both the order and the absence of duplicates.
    const bool ordered = a.width < b.width || (a.width == b.width && (a.height < b.height ||
                         (a.height == b.height && (a.depth < b.depth || (a.depth == b.depth && a.refresh < b.refresh)))));
    EXPECT_TRUE(ordered) << a.width << "x" << a.height << "x" << a.depth << " before " << b.width << "x" << b.height
                         << "x" << b.depth;
  }
  // Width is the first sort key, so the widest mode is the last entry.
  EXPECT_EQ(list.GetLargestWidth(), list.GetMode(0, modes - 1)->width);
  EXPECT_GT(list.GetDesktopMode().width, 0);
  char text[32];
  const DisplayModeRecord& first = *list.GetMode(0, 0);
  // With true as third argument the text carries the depth as well, in the form 640x480x16.
  EXPECT_EQ(std::string(list.DescribeMode(0, 0, true, text, sizeof text)),
            std::to_string(first.width) + "x" + std::to_string(first.height) + "x" + std::to_string(first.depth));
  // The reference to the first mode must not be used once the list is cleared.
  list.Clear();
  EXPECT_EQ(list.GetSubSystemCount(), 0);
  EngineClose();
  EngineTerm();
  platform::WindowsReset();
}

}  // namespace

namespace {

// The variant's dictionary files, in a temporary folder over the memory
// device: ".TDI" before ".TDB", -1 when neither reads, saved as ".TDI".
class VariantDictionaries : public ::testing::Test {
 protected:
  // The headless driver is chosen before the engine initialises, and the file systems go in
  // between init and open. The temporary folder is already current by then, because the fixture's
  // members are built before SetUp runs.
  void SetUp() override {
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(nullptr, 0, 1 << 20), 0);
    ASSERT_TRUE(InstallFileSystems());
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    platform_ = new CPlatformEngine_Win32;
  }
  // Runs even when an ASSERT in SetUp has failed, and deleting the variant is then harmless
  // because its pointer starts out null. The variant goes first, while the engine is still up.
  void TearDown() override {
    delete platform_;
    UninstallFileSystems();
    EngineStop();
    EngineClose();
    EngineTerm();
  }
  // A dictionary of one 4 x 4 texture of that name.
  static TextureDictionary* OneTexture(const char* texture) {
    // The caller owns the returned dictionary and destroys it once it is saved.
    TextureDictionary* dictionary = TextureDictionaryCreate();
    Texture* t = TextureCreate(RasterCreate(4, 4, 0, kRasterTexture));
    TextureSetName(t, texture);
    TextureDictionaryAddTexture(dictionary, t);
    return dictionary;
  }
  bool Exists(const std::string& name) { return access((dir_.Path() + "/" + name).c_str(), F_OK) == 0; }

  // Must stay declared before the current-folder member, whose initialiser reads its path.
  // Destruction runs the other way round, so the process leaves the folder before the directory
  // object goes.
  TempDirectory dir_;
  // The shell installs its file system at the game's data folder.
  CurrentFolder in_{dir_.Path()};
  int window_ = 1;
  CPlatformEngine_Win32* platform_ = nullptr;
};

TEST_F(VariantDictionaries, TdiBeforeTdbAndNothingWhenNeitherReads) {
  EXPECT_EQ(platform_->GetScreenWidth(), 640);
  EXPECT_EQ(platform_->GetScreenHeight(), 512);
  EXPECT_EQ(platform_->LoadTextureDictionary("none", -1), -1);

  TextureDictionary* a = OneTexture("a");
  TextureDictionary* b = OneTexture("b");
  // "both" gets texture a in its .TDI and b in its .tdb, and "only" has just the .tdb with b. The
  // texture found after loading thus tells which file was read. The qualified calls bypass the
  // variant's own save to reach the base class's format.
  ASSERT_TRUE(platform_->SaveTextureDictionary("both", a));
  EXPECT_TRUE(Exists("both.TDI"));
  ASSERT_TRUE(platform_->CPlatformEngine::SaveTextureDictionary("both", b));  // both.tdb
  ASSERT_TRUE(platform_->CPlatformEngine::SaveTextureDictionary("only", b));
  TextureDictionaryDestroy(a);
  TextureDictionaryDestroy(b);

  struct Row {
    const char* name;
    const char* texture;  // the one the loaded dictionary holds
  };
  const Row rows[] = {{"both", "a"}, {"only", "b"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t index = platform_->LoadTextureDictionary(row.name, -1);
    ASSERT_GE(index, 0);
    EXPECT_EQ(platform_->FindTextureDictionary(row.name), index);
    EXPECT_NE(platform_->FindTexture(row.texture, index), nullptr);
  }
}

TEST_F(VariantDictionaries, TheStartupPictureDrawsIntoSlotZeroAndHoldsItsTexturesUntilReleased) {
  TextureDictionary* pair = OneTexture("left");
  Texture* right = TextureCreate(RasterCreate(4, 4, 0, kRasterTexture));
  TextureSetName(right, "right");
  TextureDictionaryAddTexture(pair, right);
  ASSERT_TRUE(platform_->SaveTextureDictionary("picture", pair));
  TextureDictionaryDestroy(pair);
  ASSERT_GE(platform_->LoadTextureDictionary("picture", -1), 0);

  // No slot 0 yet: nothing can be drawn.
  EXPECT_FALSE(platform_->ShowStartupPicture("left", "right"));
  Raster* screen = RasterCreate(640, 512, 0, kRasterCamera);
  // This camera fills slot 0, the condition that was missing for the failed attempt above.
  ASSERT_TRUE(g_cameraManager.CreateCamera(screen, nullptr, 0));

  struct Row {
    const char* left;
    const char* right;
    bool shown;
  };
  // The row that succeeds comes last, so the textures checked after the loop are those of the
  // shown picture. One missing name, left or right, is enough to refuse it.
  const Row rows[] = {{"left", "missing", false}, {"missing", "right", false}, {"left", "right", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.left) + " " + row.right);
    EXPECT_EQ(platform_->ShowStartupPicture(row.left, row.right), row.shown);
  }
  ASSERT_NE(platform_->GetStartupTexture(0), nullptr);
  ASSERT_NE(platform_->GetStartupTexture(1), nullptr);
  EXPECT_STREQ(platform_->GetStartupTexture(0)->GetName(), "left");
  EXPECT_STREQ(platform_->GetStartupTexture(1)->GetName(), "right");
  platform_->ReleaseStartupPicture();
  EXPECT_EQ(platform_->GetStartupTexture(0), nullptr);
  EXPECT_EQ(platform_->GetStartupTexture(1), nullptr);
  platform_->ReleaseStartupPicture();  // nothing left to release
  g_cameraManager.DestroyCamera(0, true);
}

namespace {
// Kept at namespace scope because the recorder is installed as a plain function pointer and cannot
// carry state of its own.
std::vector<int32_t> g_shownFlags;
int32_t RecordShown(void*, void*, int32_t flags) {
  g_shownFlags.push_back(flags);
  return 1;
}
}  // namespace

TEST_F(VariantDictionaries, ItNamesItselfReadsTheCounterAndSyncsOnlyInFullScreen) {
  EXPECT_EQ(platform_->GetPlatformId(), 1);
  EXPECT_STREQ(platform_->GetPlatformName(), "PC");
  // The counter counts nanoseconds. 5 * 10^9 ns is 5000 ms; its low word
  // is 5000000000 - 2^32 = 705032704.
  EXPECT_EQ(platform_->GetTimerFrequency(), 1000000000u);
  // A virtual clock stands still at the set reading, so both values can be compared exactly. It is
  // switched off again below because the setting outlives this test.
  platform::ClockSetVirtual(true);
  platform::ClockSetVirtualReading(5000000000ull);
  EXPECT_EQ(platform_->GetTimeMs(), 5000u);
  EXPECT_EQ(platform_->GetTimerCount(), 705032704u);
  platform::ClockSetVirtual(false);

  DeviceStandardFunction* slots = g_engineInstance->standardFunctions.slots;
  // The table belongs to the running engine, so the original entry is kept and put back before the
  // fixture shuts the engine down.
  const DeviceStandardFunction kept = slots[kStdRasterShowRaster];
  slots[kStdRasterShowRaster] = RecordShown;
  Raster* raster = RasterCreate(8, 8, 0, kRasterCamera);
  Camera* camera = CameraCreate();
  camera->frameBuffer = raster;
  struct Row {
    bool windowed;
    bool vsync;
    int32_t flags;
  };
  const Row rows[] = {{false, true, 1}, {true, true, 0}, {false, false, 0}, {true, false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.windowed) + " " + std::to_string(row.vsync));
    // Cleared for each row, so the comparison with a one-element vector also proves that the
    // raster was shown exactly once.
    g_shownFlags.clear();
    platform_->SetWindowed(row.windowed);
    platform_->ShowRaster(camera, row.vsync);
    EXPECT_EQ(g_shownFlags, std::vector<int32_t>{row.flags});
  }
  slots[kStdRasterShowRaster] = kept;
  // Detached first, so that the camera and the raster are each destroyed by their own call.
  camera->frameBuffer = nullptr;
  CameraDestroy(camera);
  RasterDestroy(raster);
}

TEST_F(VariantDictionaries, ItsOwnRastersComeAndGo) {
  EXPECT_TRUE(platform_->ReservedEngine());
  platform_->CloseRasters();
  platform_->CloseRasters();  // nothing left to destroy
}

}  // namespace

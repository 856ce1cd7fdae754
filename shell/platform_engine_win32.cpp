// The desktop platform variant's clock and debug output.
#include "shell/platform_engine_win32.h"

#include <string>

#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "frontend/renderer_2d.h"
#include "platform/win32/win32.h"
#include "app_state/this_app_data.h"
#include "base/memory.h"
#include "shell/create_platform.h"
#include "shell/display_mode_list.h"
#include "shell/file_systems.h"
#include "town/camera_manager.h"
#include "town/camera_slots.h"

// Gives the platform a performance-counter clock, its own texture dictionary files and screen
// rasters, and an engine start that chooses the video mode. StartEngine publishes the object
// through s_starting while OpenEngine runs, because the callbacks it passes are plain functions;
// SelectVideoModeFromList stores the windowed flag through that pointer, and ShowRaster reads it
// afterwards. ReservedEngine and CloseRasters form a pair that can be repeated. The start-up
// picture draws from the current texture dictionary, so that must be in place first, and it keeps
// its textures until they are released.
CPlatformEngine_Win32::CPlatformEngine_Win32() {
  SetScreenSize(640, 512, 0, 0, 0, 0);
  LARGE_INTEGER frequency;
  if (QueryPerformanceFrequency(&frequency)) frequency_ = static_cast<uint64_t>(frequency.QuadPart);
}

// The product is formed before the division, which rounds down: 3 ticks at a frequency of 2 give
// 3000 / 2 = 1500 ms.
uint64_t CPlatformEngine_Win32::CounterToMilliseconds(uint64_t counter, uint64_t frequency) {
  if (frequency == 0) return 0;
  // Dividing the frequency by 1000 first would lose every frequency below
  // 1000 (a division by zero) and the sub-kilohertz part of the others;
  // 128 bits keep counter x 1000 exact.
  const unsigned __int128 product = static_cast<unsigned __int128>(counter) * 1000u;
  return static_cast<uint64_t>(product / frequency);
}

// Also answers 0 when frequency_ stayed 0 at construction. The 32-bit result wraps after 2^32 ms,
// about 49.7 days, so compare two times by their unsigned difference.
uint32_t CPlatformEngine_Win32::GetTimeMs() {
  LARGE_INTEGER counter;
  if (!QueryPerformanceCounter(&counter)) return 0;
  return static_cast<uint32_t>(CounterToMilliseconds(static_cast<uint64_t>(counter.QuadPart), frequency_));
}

// Wraps each time the low word overflows; an unsigned difference of two readings stays right
// across one wrap.
uint32_t CPlatformEngine_Win32::GetTimerCount() {
  LARGE_INTEGER counter;
  if (!QueryPerformanceCounter(&counter)) return 0;
  return static_cast<uint32_t>(counter.u.LowPart);
}

void CPlatformEngine_Win32::DebugOutput(const char* text) {
  if (text != nullptr) OutputDebugStringA(text);
}

int32_t CPlatformEngine_Win32::LoadTextureDictionary(const char* name, int32_t wished) {
  NoteTextureChange();
  if (name == nullptr) return -1;
  // A dictionary already held under this name is answered as it is: no file is read and the wished
  // slot is not considered.
  const int32_t existing = FindTextureDictionary(name);
  if (existing >= 0) return existing;
  TextureDictionary* dictionary = ReadTextureDictionaryFile((std::string(name) + ".TDI").c_str());
  if (dictionary == nullptr) dictionary = ReadTextureDictionaryFile((std::string(name) + ".TDB").c_str());
  if (dictionary == nullptr) return -1;
  return AdoptTextureDictionary(name, dictionary, wished);
}

bool CPlatformEngine_Win32::SaveTextureDictionary(const char* name, TextureDictionary* dictionary) {
  if (name == nullptr || dictionary == nullptr) return false;
  const std::string file = std::string(name) + ".TDI";
  Stream* stream = StreamOpen(kStreamFileName, kStreamWrite, file.c_str());
  if (stream == nullptr) return false;
  const bool written = TextureDictionaryStreamWriteImages(dictionary, stream) != nullptr;
  // StreamClose stands first so that the stream is closed even after a failed write; with the
  // operands swapped, the short circuit would leave it open. A failed close also makes the save
  // fail.
  return StreamClose(stream, nullptr) != 0 && written;
}

void CPlatformEngine_Win32::ShowRaster(Camera* camera, bool verticalSync) {
  CPlatformEngine::ShowRaster(camera, verticalSync && !windowed_);
}

bool CPlatformEngine_Win32::ReservedEngine() {
  // Drops the rasters of an earlier call first, so their pointers are not overwritten while still
  // owned.
  CloseRasters();
  rasters_[0] = RasterCreate(GetScreenWidth(), GetScreenHeight(), 0, kRasterCamera);
  rasters_[1] = RasterCreate(GetScreenWidth(), GetScreenHeight(), 0, kRasterZBuffer);
  // The shells have no size and no pixel memory of their own, only a raster header.
  shells_[0] = RasterCreate(0, 0, 0, kRasterCamera | kRasterDontAllocate);
  shells_[1] = RasterCreate(0, 0, 0, kRasterZBuffer | kRasterDontAllocate);
  // On a partial failure the rasters that were made stay in their members until CloseRasters runs.
  return rasters_[0] != nullptr && rasters_[1] != nullptr && shells_[0] != nullptr && shells_[1] != nullptr;
}

void CPlatformEngine_Win32::CloseRasters() {
  CPlatformEngine::CloseRasters();
  // Iterates by reference so that each pointer is cleared in the member itself; a second call then
  // finds nothing to destroy.
  for (Raster*& raster : shells_) {
    if (raster != nullptr) RasterDestroy(raster);
    raster = nullptr;
  }
}

namespace {

// The variant being started: the engine-open callbacks take no object.
CPlatformEngine_Win32* s_starting = nullptr;

// Hands the engine the address of the object's own record_, so what the mode choice writes there
// remains readable through GetDeviceRecord. Null outside StartEngine.
DeviceOpenRecord* StartingRecord() {
  return s_starting != nullptr ? const_cast<DeviceOpenRecord*>(&s_starting->GetDeviceRecord()) : nullptr;
}

// The variant's start attaches no plug-ins of its own.
bool AttachNothing() { return true; }

// The device's description of a mode: width, height, depth, flags (bit 0
// exclusive), then words this does not read.
bool ReadMode(int32_t index, CPlatformEngine_Win32::ModeSummary* out) {
  uint32_t mode[16] = {};
  // On failure *out is left untouched, so the caller's initial value stands.
  if (EngineGetVideoModeInfo(mode, index) == nullptr) return false;
  *out = {static_cast<int32_t>(mode[0]), static_cast<int32_t>(mode[1]), static_cast<int32_t>(mode[2]),
          (mode[3] & 1) != 0};
  return true;
}

}  // namespace

bool CPlatformEngine_Win32::StartEngine(void* window) {
  record_ = DeviceOpenRecord{};
  record_.window = window;
  refreshRate_ = 0;
  // Must be set before OpenEngine, whose callbacks look the object up here, and is cleared after
  // it. One pointer serves all objects, so two starts must not overlap.
  s_starting = this;
  const bool opened = OpenEngine(InstallFileSystems, AttachNothing, GetEngineMemoryFunctions, StartingRecord,
                                 SelectVideoModeFromList, nullptr);
  s_starting = nullptr;
  return opened;
}

// The answer is an index into the modes array passed in, not a device mode number; the caller has
// to translate it.
int32_t CPlatformEngine_Win32::PickStandardMode(const ModeSummary* modes, int32_t count, int32_t height,
                                                int32_t depth) {
  static const ModeSummary kPreferred[] = {{1024, 768, 32, true}, {1024, 768, 16, true}, {800, 600, 32, true},
                                           {800, 600, 16, true},  {640, 480, 32, true},  {640, 480, 16, true}};
  auto find = [&](int32_t w, int32_t h, int32_t d) {
    for (int32_t i = 0; i < count; ++i) {
      if (modes[i].exclusive && modes[i].width == w && modes[i].height == h && modes[i].depth == d) return i;
    }
    return int32_t{-1};
  };
  // First pass: only an entry matching both height and depth counts. A wish of 600 and 16 looks
  // for 800 x 600 x 16 alone.
  for (const ModeSummary& standard : kPreferred) {
    if (standard.height == height && standard.depth == depth) {
      const int32_t found = find(standard.width, standard.height, standard.depth);
      if (found >= 0) return found;
    }
  }
  // Second pass: the wish could not be met, so the table's order decides.
  for (const ModeSummary& standard : kPreferred) {
    const int32_t found = find(standard.width, standard.height, standard.depth);
    if (found >= 0) return found;
  }
  return -1;
}

bool CPlatformEngine_Win32::SelectVideoModeFromList(DeviceOpenRecord* record) {
  if (record == nullptr) return false;
  g_displayModes.Fill();
  const int subSystem = g_displayModes.GetSelectedSubSystem();
  const DisplayModeRecord* listed = g_displayModes.GetMode(subSystem, g_displayModes.GetSelectedMode());
  const bool fromList = listed != nullptr;
  int32_t mode = -1;
  if (fromList) {
    // The subsystem is set before the mode because the listed mode index belongs to that
    // subsystem.
    if (EngineSetSubSystem(subSystem) == 0) return false;
    mode = listed->modeIndex;
  } else {
    const int32_t count = EngineGetNumVideoModes();
    ModeSummary modes[64];
    int32_t indices[64];
    int32_t kept = 0;
    // The limit of 64 counts kept modes, not examined ones, and keeps both arrays in bounds.
    for (int32_t i = 0; i < count && kept < 64; ++i) {
      ModeSummary summary;
      if (!ReadMode(i, &summary) || !summary.exclusive) continue;
      if ((summary.width == 640 && summary.height == 480) || (summary.width == 800 && summary.height == 600) ||
          (summary.width == 1024 && summary.height == 768)) {
        modes[kept] = summary;
        // Remembers the device's number beside the filtered entry: if device mode 7 is the first
        // one kept, indices[0] is 7, and a pick of 0 becomes mode 7 below.
        indices[kept++] = i;
      }
    }
    const int32_t picked = PickStandardMode(modes, kept, g_appRecord.height, g_appRecord.depth);
    mode = picked >= 0 ? indices[picked] : EngineGetCurrentVideoMode();
  }
  if (mode < 0 || EngineSetVideoMode(mode) == 0) return false;
  // Zeroed first, so a mode whose description cannot be read counts as windowed.
  ModeSummary chosen{};
  ReadMode(mode, &chosen);
  if (s_starting != nullptr) s_starting->windowed_ = !chosen.exclusive;
  if (chosen.exclusive) {
    record->width = chosen.width;
    record->height = chosen.height;
    record->depth = chosen.depth;
    if (fromList && s_starting != nullptr) s_starting->refreshRate_ = 60;
  } else {
    // The record's depth is left as it was for a windowed mode.
    record->width = 640;
    record->height = fromList ? 512 : 480;
  }
  return true;
}

bool CPlatformEngine_Win32::ShowStartupPicture(const char* left, const char* right) {
  // Frees the textures of an earlier picture before their pointers are replaced.
  ReleaseStartupPicture();
  const int32_t dictionary = GetCurrentTextureDictionary();
  picture_[0] = left != nullptr ? LoadTexture(dictionary, left, nullptr, false) : nullptr;
  picture_[1] = right != nullptr ? LoadTexture(dictionary, right, nullptr, false) : nullptr;
  if (picture_[0] == nullptr || picture_[1] == nullptr) return false;
  if (g_cameraManager.SelectCamera(kCameraSlotFrontEnd) < 0 || !g_cameraManager.BeginUpdate(false)) return false;
  // The halves meet at x = 512 and end at 512 + 128 = 640, covering the logical screen of 640 x
  // 512.
  const struct {
    float x, width;
  } kHalves[2] = {{0.0f, 512.0f}, {512.0f, 128.0f}};
  for (int i = 0; i < 2; ++i) {
    g_renderer2D.SetTexture(picture_[i]);
    g_renderer2D.SetRect(kHalves[i].x, 0.0f, kHalves[i].width, 512.0f);
    g_renderer2D.SetUV(0.0f, 0.0f, 1.0f, 1.0f);
    g_renderer2D.SetColour(255, 255, 255, 255);
    g_renderer2D.DrawQuadClipped();
  }
  // Flushed before EndUpdate so that quads the renderer still holds are drawn while the camera's
  // update is open.
  g_renderer2D.Flush();
  if (!g_cameraManager.EndUpdate()) return false;
  g_cameraManager.ShowRaster(true);
  return true;
}

void CPlatformEngine_Win32::ReleaseStartupPicture() {
  for (CPlatformTexture*& texture : picture_) {
    if (texture != nullptr) ReleaseTexture(texture);
    texture = nullptr;
  }
}

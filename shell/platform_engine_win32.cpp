// The desktop platform variant's clock and debug output.
#include "shell/platform_engine_win32.h"

#include <string>

#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "platform/win32/win32.h"

CPlatformEngine_Win32::CPlatformEngine_Win32() {
  SetScreenSize(640, 512, 0, 0, 0, 0);
  LARGE_INTEGER frequency;
  if (QueryPerformanceFrequency(&frequency)) frequency_ = static_cast<uint64_t>(frequency.QuadPart);
}

uint64_t CPlatformEngine_Win32::CounterToMilliseconds(uint64_t counter, uint64_t frequency) {
  if (frequency == 0) return 0;
  // Dividing the frequency by 1000 first would lose every frequency below
  // 1000 (a division by zero) and the sub-kilohertz part of the others;
  // 128 bits keep counter x 1000 exact.
  const unsigned __int128 product = static_cast<unsigned __int128>(counter) * 1000u;
  return static_cast<uint64_t>(product / frequency);
}

uint32_t CPlatformEngine_Win32::GetTimeMs() {
  LARGE_INTEGER counter;
  if (!QueryPerformanceCounter(&counter)) return 0;
  return static_cast<uint32_t>(CounterToMilliseconds(static_cast<uint64_t>(counter.QuadPart), frequency_));
}

uint32_t CPlatformEngine_Win32::GetTimerCount() {
  LARGE_INTEGER counter;
  if (!QueryPerformanceCounter(&counter)) return 0;
  return static_cast<uint32_t>(counter.u.LowPart);
}

void CPlatformEngine_Win32::DebugOutput(const char* text) {
  if (text != nullptr) OutputDebugStringA(text);
}

int32_t CPlatformEngine_Win32::LoadTextureDictionary(const char* name, int32_t wished) {
  if (name == nullptr) return -1;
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
  return StreamClose(stream, nullptr) != 0 && written;
}

void CPlatformEngine_Win32::ShowRaster(Camera* camera, bool verticalSync) {
  CPlatformEngine::ShowRaster(camera, verticalSync && !windowed_);
}

bool CPlatformEngine_Win32::ReservedEngine() {
  CloseRasters();
  rasters_[0] = RasterCreate(GetScreenWidth(), GetScreenHeight(), 0, kRasterCamera);
  rasters_[1] = RasterCreate(GetScreenWidth(), GetScreenHeight(), 0, kRasterZBuffer);
  shells_[0] = RasterCreate(0, 0, 0, kRasterCamera | kRasterDontAllocate);
  shells_[1] = RasterCreate(0, 0, 0, kRasterZBuffer | kRasterDontAllocate);
  return rasters_[0] != nullptr && rasters_[1] != nullptr && shells_[0] != nullptr && shells_[1] != nullptr;
}

void CPlatformEngine_Win32::CloseRasters() {
  CPlatformEngine::CloseRasters();
  for (Raster*& raster : shells_) {
    if (raster != nullptr) RasterDestroy(raster);
    raster = nullptr;
  }
}

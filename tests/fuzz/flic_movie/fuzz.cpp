// Any bytes as a movie file, opened by FlicMovie through the engine's file
// layer and its own read window: the first frame, every chunk step (up to
// a few hundred), the clock with looping, and the frame converted into a
// raster whose format and size come from the input's last three bytes;
// then the same bytes opened from memory, frame for frame against the file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/raster.h"
#include "frontend/flic_movie.h"
#include "tests/fuzz/engine_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineStarted();
  static FileSystem* fs = [] {
    FileSystemsOpen(0);
    FileSystem* made = fuzzkit::MemoryFiles::Create("mem:", "mem");
    FileSystemsRegister(made);
    FileSystemsSetDefault(made);
    return made;
  }();
  (void)fs;
  fuzzkit::MemoryFiles::Files()["mem:movie.flc"].assign(data, data + size);

  static const uint32_t kRows[] = {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0xA00};
  const uint8_t a = size >= 3 ? data[size - 3] : 0, b = size >= 2 ? data[size - 2] : 0, c = size >= 1 ? data[size - 1] : 0;
  const uint32_t format = kRows[a % 7];
  const int32_t depth = format == 0x400 ? 8 : format >= 0x500 && format <= 0x600 ? 32 : 16;
  Raster* raster = RasterCreate(1 + b % 64, 1 + c % 64, depth, kRasterTexture | format);
  fuzzkit::Check(raster != nullptr);

  {
    FlicMovie movie;
    if (movie.Open("movie.flc", FlicMovie::kDefaultPeriod)) {
      fuzzkit::Check(movie.GetWidth() >= 1 && movie.GetWidth() <= FlicMovie::kMaxWidth);
      fuzzkit::Check(movie.GetHeight() >= 1 && movie.GetHeight() <= FlicMovie::kMaxHeight);
      movie.ConvertInto(raster);
      const int steps = std::min<int>(movie.GetFrameCount(), 300) + 2;
      for (int i = 0; i < steps; ++i) movie.Step();
      movie.ConvertInto(raster);
      movie.Play(true);
      for (int i = 0; i < 4; ++i) movie.Advance(0.25f);
      fuzzkit::Check(movie.GetCurrentFrame() <= movie.GetFrameCount());
      movie.ConvertInto(raster);
      fuzzkit::Check(movie.Open("MOVIE.FLC", 0.0f));  // the same path: a rewind
      fuzzkit::Check(movie.GetCurrentFrame() == 0);
    }
  }
  {
    // The same bytes held in memory (an exact-sized copy, so a read past
    // the block is caught) decode to the same frames as the file.
    std::vector<uint8_t> block(data, data + size);
    FlicMovie fromFile, fromMemory;
    const bool fileOpened = fromFile.Open("movie.flc", FlicMovie::kDefaultPeriod);
    const bool memoryOpened = fromMemory.OpenFromMemory(block.data(), block.size(), FlicMovie::kDefaultPeriod);
    fuzzkit::Check(fileOpened == memoryOpened);
    if (memoryOpened) {
      const size_t bytes = size_t(fromMemory.GetWidth()) * fromMemory.GetHeight();
      const int steps = std::min<int>(fromMemory.GetFrameCount(), 300) + 2;
      for (int i = 0; i <= steps; ++i) {
        fuzzkit::Check(std::memcmp(fromFile.GetFrame(), fromMemory.GetFrame(), bytes) == 0);
        fuzzkit::Check(std::memcmp(fromFile.GetPalette(), fromMemory.GetPalette(), 256 * 4) == 0);
        fromFile.Step();
        fromMemory.Step();
      }
      fromMemory.ConvertInto(raster);
    }
  }
  RasterDestroy(raster);
  fuzzkit::ClearError();
  return 0;
}

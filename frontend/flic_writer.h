// FlicWriter: writes movies in the part of the FLIC format that FlicMovie
// reads, as a valid FLC file (magic 0xAF12, depth 8, the exact size in the
// header): the first frame a 256-colour palette (type 4) and a byte-run
// picture (type 15), every later frame a byte line delta (type 12) of the
// lines that changed, or an empty frame when none did; every chunk of an
// even size. Used by flictool and by the tests, which also take its
// procedural movies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class FlicWriter {
 public:
  static constexpr int32_t kMaxWidth = 1905;
  static constexpr int32_t kMaxHeight = 2048;
  static constexpr int32_t kMaxFrames = 65535;

  // palette: 256 entries of red, green and blue.
  FlicWriter(int32_t width, int32_t height, const uint8_t palette[768]);

  // Appends the frame chunk of the next frame (width x height colour
  // indexes) to out.
  void EncodeFrame(const uint8_t* pixels, std::vector<uint8_t>* out);
  // The 128-byte header of a movie of frames frame chunks and fileSize
  // bytes in all; the offsets of frames 1 and 2 follow from the first
  // frame's chunk size.
  void EncodeHeader(uint32_t frames, uint32_t fileSize, uint8_t header[128]) const;

 private:
  int32_t width_, height_;
  uint8_t palette_[768];
  std::vector<uint8_t> previous_;
  uint32_t firstChunkBytes_ = 0;
  uint32_t framesEncoded_ = 0;
};

// A whole movie in memory.
std::vector<uint8_t> FlicEncodeMovie(int32_t width, int32_t height, const uint8_t palette[768],
                                     const std::vector<std::vector<uint8_t>>& frames);

// The procedural movie of flictool make: a palette and frame k (from 0) of a
// seeded pattern with a moving box; frame k always differs from frame k - 1.
void FlicProceduralPalette(uint32_t seed, uint8_t palette[768]);
void FlicProceduralFrame(int32_t width, int32_t height, uint32_t seed, uint32_t k, uint8_t* pixels);

// Writes the procedural movie to a file, streaming frame by frame, and
// replaces the file only once the movie is whole. False (the old file as it
// was) when the sizes are out of range, the file cannot be written (a
// folder, a pipe) or the movie would pass 4 GiB.
bool FlicWriteProceduralFile(const char* path, int32_t width, int32_t height, int32_t frames, uint32_t seed);

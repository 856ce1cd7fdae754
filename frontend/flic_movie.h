// FlicMovie: the decoder of the front end's movies, 256-colour FLIC files
// read through the engine's file layer in a sliding window (2048 bytes for
// the player), never whole. It understands the part of the format the
// game's movies use: a first frame of a palette and a byte-run picture,
// then byte-oriented line deltas; every other chunk spends a step and
// changes nothing. Files are outside data: the header is checked at open,
// every read stays inside the window and its chunk, every write inside its
// row and the frame, and decoding always resumes at the next chunk's
// start, whatever the chunk before held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/data_report.h"

struct FileSystemFile;
struct Raster;

class FlicMovie {
 public:
  static constexpr uint32_t kHeaderBytes = 128;
  static constexpr uint32_t kPlayerWindowBytes = 2048;
  // The row bound of a 1905-pixel row is the largest that fits 2048 bytes.
  static constexpr int32_t kMaxWidth = 1905;
  static constexpr int32_t kMaxHeight = 2048;
  static constexpr float kDefaultPeriod = 1.0f / 30.0f;  // 0.033333335
  // Chunk types of the subset.
  static constexpr uint16_t kFrameChunk = 0xF1FA;
  static constexpr uint16_t kPaletteChunk = 4;
  static constexpr uint16_t kLineDeltaChunk = 12;
  static constexpr uint16_t kByteRunChunk = 15;

  explicit FlicMovie(uint32_t windowBytes = kPlayerWindowBytes);
  ~FlicMovie();
  FlicMovie(const FlicMovie&) = delete;
  FlicMovie& operator=(const FlicMovie&) = delete;

  // Opens the movie at path through the engine's file layer, decodes its
  // first frame and leaves it paused at frame 0. The same path (without
  // regard to case) while a file is open only rewinds. A missing file, a
  // short header, a width of 0 or above 1905, a height of 0 or above 2048
  // or a size field below 128 answers false and keeps the movie that was
  // open. A period of 0 or less becomes 1/30 s. A null path closes the
  // movie and frees its frame; it answers true.
  bool Open(const char* path, float period);
  // The same from a whole movie held in memory (its first 128 bytes are
  // the header), decoded through the same window and checks. The block is
  // not copied: it must outlive the movie or the next Open. A null block
  // or one shorter than a header answers false and keeps the open movie.
  bool OpenFromMemory(const uint8_t* data, size_t size, float period);
  // Back to the first chunk after the header; the current frame becomes 0.
  void Rewind();
  // One chunk of the movie: a frame chunk is decoded, any other known
  // chunk skipped, an invalid chunk header changes nothing. False when
  // there was no chunk to take: the data ended, or the chunk header was
  // invalid or ran past the end.
  bool Step();
  // The movie's clock: while playing, dt seconds are gathered and a chunk
  // is stepped per period; at the frame count the movie stops, or rewinds
  // when looping.
  void Advance(float dt);
  // Play from frame 0 (the data is not rewound), pause, resume, stop.
  void Play(bool loop);
  void Pause();
  void Resume();
  void Stop();
  // Writes the current frame through the palette into level 0 of raster,
  // by its pixel format (1555, 565, 4444, 8888 and 888; others are left
  // untouched), only where frame and raster overlap. The changed flag is
  // cleared in every case. True when pixels were written.
  bool ConvertInto(Raster* raster);

  // Why the last Open answered false.
  enum class OpenFailure : uint8_t {
    kNone,
    kNotOpened,  // the file layer did not open it
    kCutShort,   // shorter than its header
    kNotFormat,  // a header no movie has
    kUnreadable, // opened, but its size could not be learnt
    kNoMemory,
  };
  OpenFailure GetOpenFailure() const { return openFailure_; }
  // The same in the data report's words, for the file `path` the open
  // was given: the problem, and *detail (null when there is none).
  DataProblem OpenFailureProblem(const char* path, const char** detail) const;
  // True once a frame the header's count promises found no chunk: the
  // movie ends early (cut short, or damaged in the middle).
  bool EndedEarly() const { return (flags_ & kEndedEarly) != 0; }

  bool IsOpen() const { return file_ != nullptr || memory_ != nullptr; }
  uint16_t GetFrameCount() const { return HeaderU16(6); }
  uint16_t GetWidth() const { return frame_ != nullptr ? HeaderU16(8) : 0; }
  uint16_t GetHeight() const { return frame_ != nullptr ? HeaderU16(10) : 0; }
  uint16_t GetDepth() const { return HeaderU16(12); }
  uint16_t GetCurrentFrame() const { return currentFrame_; }
  float GetPeriod() const { return period_; }
  bool IsPaused() const { return (flags_ & kPaused) != 0; }
  bool IsLooping() const { return (flags_ & kLoop) != 0; }
  bool HasChanged() const { return (flags_ & kChanged) != 0; }
  // Width x height colour indexes, row after row (null when none).
  const uint8_t* GetFrame() const { return frame_; }
  // 256 entries of red, green, blue and alpha (always 255).
  const uint8_t* GetPalette() const { return palette_; }

 private:
  enum : uint8_t { kPaused = 1, kLoop = 2, kChanged = 4, kEndedEarly = 8 };

  uint16_t HeaderU16(size_t at) const { return uint16_t(header_[at] | header_[at + 1] << 8); }
  void CloseFile();
  static bool HeaderAcceptable(const uint8_t* header);
  bool Install(const uint8_t* header, uint64_t realSize, const char* path, float period, FileSystemFile* file,
               const uint8_t* memory);
  uint64_t Offset() const { return base_ + pos_; }
  void Fill();
  void Ensure(uint32_t bytes);
  void SeekTo(uint64_t offset);
  uint32_t Read(uint64_t limit, uint8_t* out, uint32_t bytes);
  bool ReadByte(uint64_t limit, uint8_t* out);
  bool ReadU16(uint64_t limit, uint16_t* out);
  uint32_t RowBound() const;
  void DecodeFrame(uint64_t end);
  void DecodeLineDelta(uint64_t end);
  bool DecodePalette(uint64_t end);
  void DecodeByteRun(uint64_t end);

  uint8_t header_[kHeaderBytes] = {};
  uint8_t palette_[256 * 4] = {};
  uint8_t* frame_ = nullptr;
  size_t frameBytes_ = 0;
  uint8_t* window_ = nullptr;
  uint32_t windowBytes_ = 0;
  uint32_t fill_ = 0;  // valid bytes in the window
  uint32_t pos_ = 0;   // read position in the window
  uint64_t base_ = 0;  // movie offset of the window's first byte
  uint64_t end_ = 0;   // the smaller of the header's size field and the file's size
  FileSystemFile* file_ = nullptr;
  const uint8_t* memory_ = nullptr;  // the movie's block when opened from memory
  char* name_ = nullptr;
  float timer_ = 0.0f;
  float period_ = kDefaultPeriod;
  uint8_t flags_ = 0;
  uint16_t currentFrame_ = 0;
  uint32_t chunksTaken_ = 0;  // since the last rewind
  OpenFailure openFailure_ = OpenFailure::kNone;
};

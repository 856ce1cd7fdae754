// The FLIC decoder: the read window over the engine's file layer, the
// chunk step, the three decoders of the subset (palette, byte run, line
// delta) and the conversion of a frame into an engine raster.
//
// The window is a byte range of the movie [base_, base_ + fill_) held in
// window_, read at pos_. Ensure and the refill on demand keep the file's
// position at base_ + fill_. Each decoder reads through Read/ReadByte with
// the end of its chunk as a limit, so no read leaves the window or the
// chunk; a read that cannot be satisfied ends the frame.
#include "frontend/flic_movie.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/file_system.h"
#include "engine/core/raster.h"
#include "base/memory.h"

namespace {

uint32_t LoadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The chunk types a FLIC file may hold; only frame chunks are decoded.
bool KnownChunkType(uint16_t type) {
  switch (type) {
    case 3: case 4: case 7: case 11: case 12: case 13: case 15: case 16: case 18:
    case 25: case 26: case 27: case 31: case 32: case 33: case 34: case 35: case 36:
    case 37: case 38: case 39: case 0xF100: case 0xF1FA: case 0xF1FB: case 0xF1FC:
      return true;
    default:
      return false;
  }
}

// Movie steps one update may take: far more than any frame time gives (8.5 s
// of a 30-frame movie), so that a tiny period or a huge time step cannot
// keep the update spinning.
constexpr int kMaxStepsPerUpdate = 256;

// Engine pixel-format rows (the low nibble of a raster's format byte).
enum : uint8_t { kRow1555 = 1, kRow565 = 2, kRow4444 = 3, kRow8888 = 5, kRow888 = 6 };

}  // namespace

FlicMovie::FlicMovie(uint32_t windowBytes) {
  windowBytes_ = windowBytes;
  window_ = static_cast<uint8_t*>(SafeMalloc(windowBytes));
  if (window_ == nullptr) windowBytes_ = 0;
  for (int i = 0; i < 256; ++i) palette_[4 * i + 3] = 255;
}

FlicMovie::~FlicMovie() {
  CloseFile();
  SafeFree(frame_);
  SafeFree(window_);
  SafeFree(name_);
}

void FlicMovie::CloseFile() {
  if (file_ != nullptr) FileClose(file_);
  file_ = nullptr;
  memory_ = nullptr;
  base_ = pos_ = fill_ = 0;
}

bool FlicMovie::Open(const char* path, float period) {
  if (path == nullptr) {
    CloseFile();
    SafeFree(frame_);
    frame_ = nullptr;
    frameBytes_ = 0;
    SafeFree(name_);
    name_ = nullptr;
    std::memset(header_, 0, sizeof header_);
    currentFrame_ = 0;
    return true;
  }
  if (file_ != nullptr && name_ != nullptr && strcasecmp(name_, path) == 0) {
    Rewind();
    return true;
  }
  openFailure_ = OpenFailure::kNoMemory;
  if (window_ == nullptr) return false;

  FileSystemFile* file = FileOpen(path, "rb");
  if (file == nullptr) {
    openFailure_ = OpenFailure::kNotOpened;
    return false;
  }
  uint8_t header[kHeaderBytes];
  const bool headerRead = FileRead(header, 1, kHeaderBytes, file) == kHeaderBytes;
  bool sized = false;
  uint64_t realSize = 0;
  if (!headerRead) {
    openFailure_ = OpenFailure::kCutShort;
  } else if (!HeaderAcceptable(header)) {
    openFailure_ = OpenFailure::kNotFormat;
  } else {
    sized = FileSeek(file, 0, 2) == 0;
    realSize = file->position;
    openFailure_ = sized ? OpenFailure::kNoMemory : OpenFailure::kUnreadable;
  }
  if (!sized || !Install(header, realSize, path, period, file, nullptr)) {
    FileClose(file);
    return false;
  }
  openFailure_ = OpenFailure::kNone;
  return true;
}

DataProblem FlicMovie::OpenFailureProblem(const char* path, const char** detail) const {
  *detail = nullptr;
  switch (openFailure_) {
    case OpenFailure::kNone:
      return DataProblem::kNone;
    case OpenFailure::kNotOpened:
      return OpenProblem(path);
    case OpenFailure::kCutShort:
      *detail = "shorter than its header";
      return DataProblem::kCutShort;
    case OpenFailure::kNotFormat:
      *detail = "not a FLIC movie";
      return DataProblem::kNotFormat;
    case OpenFailure::kNoMemory:
      *detail = "too large to decode";
      return DataProblem::kUnreadable;
    case OpenFailure::kUnreadable:
      break;
  }
  return DataProblem::kUnreadable;
}

bool FlicMovie::OpenFromMemory(const uint8_t* data, size_t size, float period) {
  if (window_ == nullptr || data == nullptr || size < kHeaderBytes || !HeaderAcceptable(data)) return false;
  return Install(data, size, nullptr, period, nullptr, data);
}

bool FlicMovie::HeaderAcceptable(const uint8_t* header) {
  const uint32_t sizeField = LoadU32(header);
  const int32_t width = header[8] | header[9] << 8;
  const int32_t height = header[10] | header[11] << 8;
  return width >= 1 && width <= kMaxWidth && height >= 1 && height <= kMaxHeight && sizeField >= kHeaderBytes;
}

// Everything that can fail is done before the movie that was open is
// touched, so a refused movie leaves the old one playing.
bool FlicMovie::Install(const uint8_t* header, uint64_t realSize, const char* path, float period,
                        FileSystemFile* file, const uint8_t* memory) {
  const int32_t width = header[8] | header[9] << 8;
  const int32_t height = header[10] | header[11] << 8;
  const size_t bytes = size_t(width) * size_t(height);
  uint8_t* frame = frame_;
  if (frame_ == nullptr || bytes != frameBytes_) {
    frame = static_cast<uint8_t*>(SafeCalloc(bytes, 1));
    if (frame == nullptr) return false;
  }
  char* name = nullptr;
  if (path != nullptr) {
    const size_t nameLength = std::strlen(path);
    name = static_cast<char*>(SafeMalloc(nameLength + 1));
    if (name == nullptr) {
      if (frame != frame_) SafeFree(frame);
      return false;
    }
    std::memcpy(name, path, nameLength + 1);
  }

  CloseFile();
  if (frame != frame_) SafeFree(frame_);
  frame_ = frame;
  frameBytes_ = bytes;
  SafeFree(name_);
  name_ = name;
  const uint32_t sizeField = LoadU32(header);
  std::memcpy(header_, header, kHeaderBytes);
  period_ = period > 0.0f ? period : kDefaultPeriod;
  flags_ = uint8_t((flags_ | kPaused) & ~kEndedEarly);
  file_ = file;
  memory_ = memory;
  end_ = std::min<uint64_t>(sizeField, realSize);
  Rewind();
  Step();
  flags_ |= kChanged;
  return true;
}

// --- the window ----------------------------------------------------------

// Reads from the file's position (base_ + fill_) into the free end of the
// window, never past the movie's end.
void FlicMovie::Fill() {
  const uint64_t at = base_ + fill_;
  if (!IsOpen() || at >= end_ || fill_ >= windowBytes_) return;
  const uint32_t wanted = uint32_t(std::min<uint64_t>(windowBytes_ - fill_, end_ - at));
  if (memory_ != nullptr) {
    // end_ never exceeds the block's size, so the copy stays inside it.
    std::memcpy(window_ + fill_, memory_ + at, wanted);
    fill_ += wanted;
    return;
  }
  const size_t got = FileRead(window_ + fill_, 1, wanted, file_);
  fill_ += uint32_t(got);
  // A file that gives less than it promised ends there.
  if (got < wanted) end_ = base_ + fill_;
}

void FlicMovie::Ensure(uint32_t bytes) {
  const uint32_t left = fill_ - pos_;
  if (left >= bytes || !IsOpen()) return;
  std::memmove(window_, window_ + pos_, left);
  base_ += pos_;
  pos_ = 0;
  fill_ = left;
  Fill();
}

void FlicMovie::SeekTo(uint64_t offset) {
  if (offset >= base_ && offset <= base_ + fill_) {
    pos_ = uint32_t(offset - base_);
    return;
  }
  if (!IsOpen()) return;
  base_ = offset;
  pos_ = fill_ = 0;
  if (offset >= end_) return;
  if (memory_ != nullptr) {
    Fill();
  } else if (FileSeek(file_, int64_t(offset), 0) == 0) {
    Fill();
  } else {
    end_ = offset;  // the file's position is lost: the movie ends here
  }
}

void FlicMovie::Rewind() {
  currentFrame_ = 0;
  chunksTaken_ = 0;
  if (IsOpen()) SeekTo(kHeaderBytes);
}

// Copies (or, with a null out, passes over) up to bytes bytes that lie
// before limit, refilling the window as it empties; answers how many.
uint32_t FlicMovie::Read(uint64_t limit, uint8_t* out, uint32_t bytes) {
  if (fill_ - pos_ >= bytes && limit >= Offset() + bytes) {
    if (out != nullptr) std::memcpy(out, window_ + pos_, bytes);
    pos_ += bytes;
    return bytes;
  }
  uint32_t done = 0;
  while (done < bytes) {
    if (pos_ == fill_) {
      Ensure(windowBytes_);
      if (pos_ == fill_) break;
    }
    const uint64_t here = Offset();
    if (here >= limit) break;
    const uint32_t n = uint32_t(std::min<uint64_t>({uint64_t(fill_ - pos_), limit - here, uint64_t(bytes - done)}));
    if (out != nullptr) std::memcpy(out + done, window_ + pos_, n);
    pos_ += n;
    done += n;
  }
  return done;
}

bool FlicMovie::ReadByte(uint64_t limit, uint8_t* out) {
  if (pos_ < fill_ && Offset() < limit) {
    *out = window_[pos_++];
    return true;
  }
  return Read(limit, out, 1) == 1;
}

bool FlicMovie::ReadU16(uint64_t limit, uint16_t* out) {
  uint8_t b[2];
  if (Read(limit, b, 2) != 2) return false;
  *out = uint16_t(b[0] | b[1] << 8);
  return true;
}

uint32_t FlicMovie::RowBound() const {
  const uint32_t width = HeaderU16(8);
  return ((width - 1) / 127 + 1) * 128 + width / 128 + 50;
}

// --- the chunk step ------------------------------------------------------

bool FlicMovie::Step() {
  if (!IsOpen()) return false;
  // Fewer chunks than the count promises frames, from the first on: the
  // movie ends early. (The ring frame after the last may be left out, and
  // a movie played again without a rewind has no more to give.)
  const auto missing = [this] {
    if (chunksTaken_ < GetFrameCount()) flags_ |= kEndedEarly;
    return false;
  };
  Ensure(6);
  if (fill_ - pos_ < 6) return missing();
  const uint64_t start = Offset();
  const uint32_t size = LoadU32(window_ + pos_);
  const uint16_t type = uint16_t(window_[pos_ + 4] | window_[pos_ + 5] << 8);
  const uint64_t left = end_ > start ? end_ - start : 0;
  if (size < 6 || size > left || !KnownChunkType(type)) return missing();
  if (chunksTaken_ < 0xFFFFFFFFu) ++chunksTaken_;
  const uint64_t end = start + size;
  if (type == kFrameChunk) {
    pos_ += 6;
    DecodeFrame(end);
  }
  SeekTo(end);
  return true;
}

// A frame chunk: 16 bytes of header (its sub-chunk count at offset 6), then
// its sub-chunks, told apart by their count: one is a line delta when its
// type says so, two are a palette and a byte-run picture whatever their
// types say.
void FlicMovie::DecodeFrame(uint64_t end) {
  Ensure(10);
  uint16_t count = 0;
  if (!ReadU16(end, &count) || Read(end, nullptr, 8) != 8) return;
  if (count == 1) {
    flags_ |= kChanged;
    uint8_t head[6];
    const uint64_t start = Offset();
    if (Read(end, head, 6) != 6) return;
    const uint32_t size = LoadU32(head);
    const uint16_t type = uint16_t(head[4] | head[5] << 8);
    if (size < 6 || type != kLineDeltaChunk) return;
    DecodeLineDelta(std::min(end, start + size));
  } else if (count == 2) {
    flags_ |= kChanged;
    Ensure(778);
    uint8_t head[6];
    const uint64_t paletteStart = Offset();
    if (Read(end, head, 6) != 6) return;
    const uint32_t paletteSize = LoadU32(head);
    if (paletteSize < 6 || paletteSize > end - paletteStart) return;
    if (!DecodePalette(paletteStart + paletteSize)) return;
    SeekTo(paletteStart + paletteSize);
    Ensure(6);
    const uint64_t pictureStart = Offset();
    if (Read(end, head, 6) != 6) return;
    const uint32_t pictureSize = LoadU32(head);
    if (pictureSize < 6) return;
    DecodeByteRun(std::min(end, pictureStart + pictureSize));
  }
}

// One packet of 256 colours: the packet count, skip and count bytes are
// passed over, then 768 bytes of red, green and blue.
bool FlicMovie::DecodePalette(uint64_t end) {
  if (Read(end, nullptr, 4) != 4) return false;
  uint8_t rgb[768];
  const uint32_t got = Read(end, rgb, sizeof rgb);
  for (uint32_t i = 0; i + 3 <= got; i += 3) std::memcpy(palette_ + 4 * (i / 3), rgb + i, 3);
  return got == sizeof rgb;
}

// Every row: a packet count (not used), then signed counts until the row is
// full: c < 0 copies -c literal bytes, c > 0 repeats the next byte c times.
void FlicMovie::DecodeByteRun(uint64_t end) {
  const uint32_t width = HeaderU16(8);
  const uint32_t height = HeaderU16(10);
  for (uint32_t y = 0; y < height; ++y) {
    Ensure(RowBound());
    uint8_t* row = frame_ + size_t(y) * width;
    uint8_t packets = 0;
    if (!ReadByte(end, &packets)) return;
    uint32_t x = 0;
    while (x < width) {
      uint8_t c = 0;
      if (!ReadByte(end, &c)) return;
      const int32_t count = int8_t(c);
      if (count < 0) {
        const uint32_t n = uint32_t(-count);
        const uint32_t inside = std::min(n, width - x);
        if (Read(end, row + x, inside) != inside || Read(end, nullptr, n - inside) != n - inside) return;
        x += inside;
      } else if (count > 0) {
        uint8_t value = 0;
        if (!ReadByte(end, &value)) return;
        const uint32_t inside = std::min(uint32_t(count), width - x);
        std::memset(row + x, value, inside);
        x += inside;
      }
    }
  }
}

// The first line and the line count, then per line a packet count and
// packets of a column skip and a signed size: size > 0 copies that many
// literal bytes, size < 0 repeats the next byte -size times.
void FlicMovie::DecodeLineDelta(uint64_t end) {
  const uint32_t width = HeaderU16(8);
  const uint32_t height = HeaderU16(10);
  uint16_t first = 0, lines = 0;
  if (!ReadU16(end, &first) || !ReadU16(end, &lines)) return;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint32_t y = uint32_t(first) + i;
    if (y >= height) return;
    Ensure(RowBound());
    uint8_t* row = frame_ + size_t(y) * width;
    uint8_t packets = 0;
    if (!ReadByte(end, &packets)) return;
    uint32_t x = 0;
    for (uint32_t p = 0; p < packets; ++p) {
      uint8_t skip = 0, size = 0;
      if (!ReadByte(end, &skip) || !ReadByte(end, &size)) return;
      x += skip;
      const int32_t count = int8_t(size);
      const uint32_t room = x < width ? width - x : 0;
      if (count > 0) {
        const uint32_t inside = std::min(uint32_t(count), room);
        if (inside != 0 && Read(end, row + x, inside) != inside) return;
        if (Read(end, nullptr, uint32_t(count) - inside) != uint32_t(count) - inside) return;
        x += uint32_t(count);
      } else if (count < 0) {
        uint8_t value = 0;
        if (!ReadByte(end, &value)) return;
        const uint32_t inside = std::min(uint32_t(-count), room);
        if (inside != 0) std::memset(row + x, value, inside);
        x += uint32_t(-count);
      }
    }
  }
}

// --- the movie's clock ---------------------------------------------------

void FlicMovie::Advance(float dt) {
  const uint16_t count = GetFrameCount();
  if ((flags_ & kPaused) == 0 && currentFrame_ != count && std::isfinite(dt)) timer_ += dt;
  // A step is due once the timer has reached the period, give or take the
  // rounding of float sums: three periods of 1/30 s make 0.1 s, and an
  // update of 0.1 s steps three chunks.
  const float due = period_ * (1.0f - 1e-5f);
  int steps = 0;
  while (timer_ >= due && currentFrame_ != count) {
    if (++steps > kMaxStepsPerUpdate) {
      timer_ = 0.0f;
      break;
    }
    Step();
    timer_ -= period_;
    ++currentFrame_;
    if (currentFrame_ == count) {
      if ((flags_ & kLoop) == 0) break;
      Rewind();
    }
  }
}

void FlicMovie::Play(bool loop) {
  flags_ = uint8_t((flags_ & ~(kPaused | kLoop)) | (loop ? kLoop : 0));
  currentFrame_ = 0;
  timer_ = 0.0f;
}

void FlicMovie::Pause() { flags_ |= kPaused; }

void FlicMovie::Resume() { flags_ &= uint8_t(~kPaused); }

void FlicMovie::Stop() {
  flags_ |= kPaused;
  currentFrame_ = 0;
}

// --- frame to raster -----------------------------------------------------

bool FlicMovie::ConvertInto(Raster* raster) {
  flags_ &= uint8_t(~kChanged);
  if (raster == nullptr || frame_ == nullptr) return false;
  const uint8_t row = raster->format & kRasterFormatRowMask;
  int32_t bytesPerPixel = 0;
  if (row == kRow1555 || row == kRow565 || row == kRow4444) bytesPerPixel = 2;
  if (row == kRow8888 || row == kRow888) bytesPerPixel = 4;
  if (bytesPerPixel == 0 || raster->depth != 8 * bytesPerPixel) return false;
  uint8_t* pixels = RasterLock(raster, 0, 5);
  if (pixels == nullptr) return false;

  // The palette as pixel bytes, packed once per conversion: 16-bit
  // pixels low byte first, 32-bit ones as blue, green, red, alpha.
  uint8_t packed[256][4];
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = palette_[4 * i], g = palette_[4 * i + 1], b = palette_[4 * i + 2], a = palette_[4 * i + 3];
    uint32_t p = 0;
    switch (row) {
      case kRow1555: p = (a > 128 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; break;
      case kRow565: p = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; break;
      case kRow4444: p = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4; break;
      default: p = a << 24 | r << 16 | g << 8 | b; break;
    }
    for (int k = 0; k < 4; ++k) packed[i][k] = uint8_t(p >> (8 * k));
  }
  const int32_t frameWidth = HeaderU16(8);
  const int32_t stride = raster->stride;
  int32_t width = std::min(frameWidth, raster->width);
  if (stride > 0) width = std::min(width, stride / bytesPerPixel);
  const int32_t height = stride > 0 ? std::min<int32_t>(HeaderU16(10), raster->height) : 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = frame_ + size_t(y) * size_t(frameWidth);
    uint8_t* out = pixels + int64_t(y) * stride;
    if (bytesPerPixel == 2) {
      for (int32_t x = 0; x < width; ++x) std::memcpy(out + 2 * x, packed[in[x]], 2);
    } else {
      int32_t x = 0;
      for (; x + 4 <= width; x += 4) {
        uint32_t four[4];
        std::memcpy(&four[0], packed[in[x]], 4);
        std::memcpy(&four[1], packed[in[x + 1]], 4);
        std::memcpy(&four[2], packed[in[x + 2]], 4);
        std::memcpy(&four[3], packed[in[x + 3]], 4);
        std::memcpy(out + 4 * x, four, 16);
      }
      for (; x < width; ++x) std::memcpy(out + 4 * x, packed[in[x]], 4);
    }
  }
  RasterUnlock(raster);
  return true;
}

// The FLIC subset writer: chunk layout, the byte-run and line-delta
// encoders, the header, and the procedural movie.
#include "frontend/flic_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files/file_replacement.h"

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

void SetU16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void SetU32(uint8_t* p, uint32_t v) {
  SetU16(p, v & 0xFFFF);
  SetU16(p + 2, v >> 16);
}

// Starts a chunk (size filled in by EndChunk); answers where it starts.
size_t BeginChunk(std::vector<uint8_t>& out, uint16_t type) {
  const size_t start = out.size();
  PutU32(out, 0);
  PutU16(out, type);
  return start;
}

// Pads the chunk to an even size and writes its size.
void EndChunk(std::vector<uint8_t>& out, size_t start) {
  if ((out.size() - start) & 1) out.push_back(0);
  SetU32(out.data() + start, uint32_t(out.size() - start));
}

// How many bytes from p on (at most limit) repeat p[0].
size_t RunLength(const uint8_t* p, size_t limit) {
  size_t n = 1;
  while (n < limit && p[n] == p[0]) ++n;
  return n;
}

// One row as byte-run packets: count > 0 repeats the next byte, count < 0
// copies -count literals.
void EncodeByteRunRow(const uint8_t* row, size_t width, std::vector<uint8_t>& out) {
  const size_t countAt = out.size();
  out.push_back(0);
  uint32_t packets = 0;
  size_t x = 0;
  while (x < width) {
    const size_t run = RunLength(row + x, std::min<size_t>(width - x, 127));
    if (run >= 3) {
      out.push_back(uint8_t(run));
      out.push_back(row[x]);
      x += run;
    } else {
      size_t n = 0;
      while (x + n < width && n < 128 && RunLength(row + x + n, std::min<size_t>(width - x - n, 3)) < 3) ++n;
      if (n == 0) n = std::min<size_t>(width - x, 128);
      out.push_back(uint8_t(-int32_t(n)));
      out.insert(out.end(), row + x, row + x + n);
      x += n;
    }
    ++packets;
  }
  out[countAt] = uint8_t(std::min<uint32_t>(packets, 255));
}

// The changed span [from, to) of one line as line-delta packets: a column
// skip, then size > 0 literals or size < 0 a repeated byte. Answers false
// when more than 255 packets would be needed.
bool EncodeLineDeltaRow(const uint8_t* row, size_t from, size_t to, bool repeats, std::vector<uint8_t>& out) {
  const size_t countAt = out.size();
  out.push_back(0);
  if (from >= to) return true;  // an unchanged line between changed ones
  uint32_t packets = 0;
  size_t x = 0;
  // Skips longer than a byte go as empty packets.
  while (from - x > 255) {
    out.push_back(255);
    out.push_back(0);
    x += 255;
    ++packets;
  }
  uint8_t skip = uint8_t(from - x);
  x = from;
  while (x < to) {
    const size_t run = repeats ? RunLength(row + x, std::min<size_t>(to - x, 128)) : 1;
    out.push_back(skip);
    skip = 0;
    if (run >= 3) {
      out.push_back(uint8_t(-int32_t(run)));
      out.push_back(row[x]);
      x += run;
    } else {
      size_t n = 0;
      while (x + n < to && n < 127 &&
             (!repeats || RunLength(row + x + n, std::min<size_t>(to - x - n, 3)) < 3))
        ++n;
      if (n == 0) n = std::min<size_t>(to - x, 127);
      out.push_back(uint8_t(n));
      out.insert(out.end(), row + x, row + x + n);
      x += n;
    }
    if (++packets > 255) return false;
  }
  out[countAt] = uint8_t(packets);
  return true;
}

uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

}  // namespace

FlicWriter::FlicWriter(int32_t width, int32_t height, const uint8_t palette[768]) : width_(width), height_(height) {
  std::memcpy(palette_, palette, sizeof palette_);
}

void FlicWriter::EncodeFrame(const uint8_t* pixels, std::vector<uint8_t>* out) {
  std::vector<uint8_t>& o = *out;
  const size_t w = size_t(width_), h = size_t(height_);
  const size_t frame = BeginChunk(o, 0xF1FA);
  const size_t subCountAt = o.size();
  PutU16(o, 0);
  for (int i = 0; i < 4; ++i) PutU16(o, 0);  // delay, reserved, width and height overrides
  uint32_t subChunks = 0;
  if (framesEncoded_ == 0) {
    const size_t palette = BeginChunk(o, 4);
    PutU16(o, 1);   // one packet
    o.push_back(0);  // skip no colours
    o.push_back(0);  // 0 means all 256
    o.insert(o.end(), palette_, palette_ + 768);
    EndChunk(o, palette);
    const size_t picture = BeginChunk(o, 15);
    for (size_t y = 0; y < h; ++y) EncodeByteRunRow(pixels + y * w, w, o);
    EndChunk(o, picture);
    subChunks = 2;
  } else {
    size_t first = h, last = 0;
    for (size_t y = 0; y < h; ++y) {
      if (std::memcmp(pixels + y * w, previous_.data() + y * w, w) != 0) {
        first = std::min(first, y);
        last = y;
      }
    }
    if (first < h) {
      const size_t delta = BeginChunk(o, 12);
      PutU16(o, uint32_t(first));
      PutU16(o, uint32_t(last - first + 1));
      for (size_t y = first; y <= last; ++y) {
        const uint8_t* row = pixels + y * w;
        const uint8_t* before = previous_.data() + y * w;
        size_t from = 0, to = w;
        while (from < w && row[from] == before[from]) ++from;
        while (to > from && row[to - 1] == before[to - 1]) --to;
        const size_t mark = o.size();
        if (!EncodeLineDeltaRow(row, from, to, true, o)) {
          o.resize(mark);
          EncodeLineDeltaRow(row, from, to, false, o);
        }
      }
      EndChunk(o, delta);
      subChunks = 1;
    }
  }
  SetU16(o.data() + subCountAt, subChunks);
  EndChunk(o, frame);
  if (framesEncoded_ == 0) firstChunkBytes_ = uint32_t(o.size() - frame);
  previous_.assign(pixels, pixels + w * h);
  ++framesEncoded_;
}

void FlicWriter::EncodeHeader(uint32_t frames, uint32_t fileSize, uint8_t header[128]) const {
  std::memset(header, 0, 128);
  SetU32(header, fileSize);
  SetU16(header + 4, 0xAF12);
  SetU16(header + 6, frames);
  SetU16(header + 8, uint32_t(width_));
  SetU16(header + 10, uint32_t(height_));
  SetU16(header + 12, 8);
  SetU16(header + 14, 3);    // flags: written completely
  SetU32(header + 16, 33);   // milliseconds per frame
  SetU16(header + 48, 1);    // square pixels
  SetU16(header + 50, 1);
  SetU32(header + 80, 128);  // frame 1
  SetU32(header + 84, 128 + firstChunkBytes_);
}

std::vector<uint8_t> FlicEncodeMovie(int32_t width, int32_t height, const uint8_t palette[768],
                                     const std::vector<std::vector<uint8_t>>& frames) {
  FlicWriter writer(width, height, palette);
  std::vector<uint8_t> out(128);
  for (const std::vector<uint8_t>& frame : frames) writer.EncodeFrame(frame.data(), &out);
  writer.EncodeHeader(uint32_t(frames.size()), uint32_t(out.size()), out.data());
  return out;
}

void FlicProceduralPalette(uint32_t seed, uint8_t palette[768]) {
  const uint32_t shift = Mix(seed);
  for (uint32_t i = 0; i < 256; ++i) {
    palette[3 * i] = uint8_t(i + (shift & 0xFF));
    palette[3 * i + 1] = uint8_t(i * 3 + (shift >> 8));
    palette[3 * i + 2] = uint8_t(255 - i + (shift >> 16));
  }
}

void FlicProceduralFrame(int32_t width, int32_t height, uint32_t seed, uint32_t k, uint8_t* pixels) {
  const uint32_t s = Mix(seed ^ 0x9E3779B9u);
  const int32_t boxW = std::max(1, width / 4), boxH = std::max(1, height / 4);
  const int32_t boxX = int32_t((k * 3 + (s & 0xFF)) % uint32_t(width - boxW + 1));
  const int32_t boxY = int32_t((k * 2 + ((s >> 8) & 0xFF)) % uint32_t(height - boxH + 1));
  const uint8_t boxColour = uint8_t(k * 37 + (s >> 16));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) row[x] = uint8_t(((x / 4) ^ (y / 4)) * 3 + (s >> 24));
    if (y >= boxY && y < boxY + boxH) std::memset(row + boxX, boxColour, size_t(boxW));
  }
  // A counter in the corner: each frame differs from the one before.
  pixels[0] = uint8_t(k + seed);
}

bool FlicWriteProceduralFile(const char* path, int32_t width, int32_t height, int32_t frames, uint32_t seed) {
  if (path == nullptr || width < 1 || width > FlicWriter::kMaxWidth || height < 1 ||
      height > FlicWriter::kMaxHeight || frames < 1 || frames > FlicWriter::kMaxFrames)
    return false;
  // Written whole or not at all: a pipe is refused at once, and a write
  // that fails half-way leaves the old file as it was.
  platform::FileReplacement replacement(path);
  FILE* file = replacement.file();
  if (file == nullptr) return false;
  uint8_t palette[768];
  FlicProceduralPalette(seed, palette);
  FlicWriter writer(width, height, palette);
  std::vector<uint8_t> pixels(size_t(width) * size_t(height));
  std::vector<uint8_t> chunk;
  uint8_t header[128] = {};
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  uint64_t size = sizeof header;
  for (int32_t k = 0; ok && k < frames; ++k) {
    FlicProceduralFrame(width, height, seed, uint32_t(k), pixels.data());
    chunk.clear();
    writer.EncodeFrame(pixels.data(), &chunk);
    size += chunk.size();
    ok = size <= 0xFFFFFFFFu && std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
  }
  if (ok) {
    writer.EncodeHeader(uint32_t(frames), uint32_t(size), header);
    ok = std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file) == sizeof header;
  }
  return replacement.Commit(!ok);
}

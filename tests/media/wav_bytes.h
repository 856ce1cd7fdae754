// Hand-made RIFF WAVE bytes for the sound tests: a builder of chunks so
// that every malformed case is one line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<uint8_t>;

inline void U16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void U32(Bytes& b, uint32_t v) {
  U16(b, v & 0xFFFF);
  U16(b, v >> 16);
}
inline void Tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}

// A chunk with its declared size (the real size unless given) and the
// pad byte of an odd size.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t declared = -1) {
  Bytes b;
  Tag(b, id);
  U32(b, declared < 0 ? uint32_t(body.size()) : uint32_t(declared));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

inline Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int blockAlign = -1,
                 int extraSize = -1, int extraBytes = 0) {
  Bytes b;
  const uint16_t align = blockAlign < 0 ? uint16_t(channels * bits / 8) : uint16_t(blockAlign);
  U16(b, tag);
  U16(b, channels);
  U32(b, rate);
  U32(b, rate * align);
  U16(b, align);
  U16(b, bits);
  if (extraSize >= 0) U16(b, uint16_t(extraSize));
  for (int i = 0; i < extraBytes; ++i) b.push_back(uint8_t(0xA0 + i));
  return b;
}

inline Bytes Riff(const std::vector<Bytes>& chunks, const char* form = "WAVE", int64_t declared = -1) {
  Bytes body;
  Tag(body, form);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("RIFF", body, declared);
}

// 16-bit samples as bytes.
inline Bytes Samples16(const std::vector<int16_t>& s) {
  Bytes b;
  for (int16_t v : s) U16(b, uint16_t(v));
  return b;
}

inline Bytes Pcm16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
  return Riff({Chunk("fmt ", Fmt(1, channels, rate, 16)), Chunk("data", Samples16(samples))});
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace wavtest

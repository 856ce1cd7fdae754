// Little-endian reading and writing of the program and strings files. The
// reader never passes the end of its bytes: every read reports whether the
// whole value was there. ReadWholeFile reads a file through the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteReader {
 public:
  ByteReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  bool Bytes(void* out, size_t n) {
    if (n > Remaining()) return false;
    if (n != 0) std::memcpy(out, bytes_ + position_, n);
    position_ += n;
    return true;
  }
  bool U32(uint32_t* out) { return Bytes(out, 4); }
  bool I32(int32_t* out) { return Bytes(out, 4); }
  bool Skip(size_t n) {
    if (n > Remaining()) return false;
    position_ += n;
    return true;
  }
  size_t Remaining() const { return size_ - position_; }
  size_t Position() const { return position_; }
  const uint8_t* Here() const { return bytes_ + position_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
};

struct ByteWriter {
  std::vector<uint8_t> bytes;
  void Bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void I32(int32_t v) { Bytes(&v, 4); }
  void U8(uint8_t v) { bytes.push_back(v); }
  void Text(const std::string& text) { Bytes(text.c_str(), text.size() + 1); }
};

// True when the size bytes hold exactly count NUL-terminated texts.
inline bool BlobHoldsNames(const uint8_t* blob, size_t size, uint32_t count) {
  uint32_t names = 0;
  for (size_t i = 0; i < size; ++i)
    if (blob[i] == 0) ++names;
  return names == count && (size == 0 || blob[size - 1] == 0);
}

// Reads a whole file through the platform's numbered file handles.
bool ReadWholeFile(const char* fileName, std::vector<uint8_t>* out);
// Reads the rest of an open file (from its current position).
bool ReadRestOfFile(int handle, std::vector<uint8_t>* out);

// CMenuStringTable: the interface texts of one language, from a strings
// file ("estrings.mee" and its siblings): u32 entry count n, u32 key-block
// size k, u32 text-block size s, then the k bytes of n NUL-terminated keys
// and the s bytes of n NUL-terminated texts; entry i pairs key i with text
// i. Texts are found by entry number or by key (case-insensitive, through a
// cache of the 20 keys most recently found by search).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CMenuStringTable {
 public:
  struct Entry {
    const char* key;
    const char* text;
  };
  static constexpr uint32_t kCacheSize = 20;

  CMenuStringTable() = default;
  ~CMenuStringTable() { Clear(); }
  CMenuStringTable(const CMenuStringTable&) = delete;
  CMenuStringTable& operator=(const CMenuStringTable&) = delete;

  // Replaces the table by the file's content, read through the platform.
  // False when the file does not open or is not a well-formed strings file;
  // the table is then empty.
  bool Load(const char* fileName);
  // The same from the file's bytes.
  bool LoadFromMemory(const uint8_t* bytes, size_t size);
  void Clear();
  void Release() { Clear(); }

  const char* GetText(uint32_t n) const { return n < count_ ? entries_[n].text : nullptr; }
  const char* GetKey(uint32_t n) const { return n < count_ ? entries_[n].key : nullptr; }
  const char* Find(const char* key);
  uint32_t GetCount() const { return count_; }
  // How many lookups by key since the last load went past the cache to a
  // search of the whole table (what the cache saves).
  uint32_t GetSearchCount() const { return searches_; }

 private:
  char* keys_ = nullptr;
  char* texts_ = nullptr;
  Entry* entries_ = nullptr;
  uint32_t count_ = 0;
  const Entry* cache_[kCacheSize] = {};
  uint32_t cursor_ = 0;
  uint32_t searches_ = 0;
};

// The bytes of a strings file holding these {key, text} pairs in order.
std::vector<uint8_t> WriteStringsFile(const std::vector<std::pair<std::string, std::string>>& entries);

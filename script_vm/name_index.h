// CMenuNameIndex: finds a loaded program's records by name. The index keeps
// the CRC-32 of each record's name, sorted ascending (records with equal
// hashes stay in table order), beside the record pointers, and answers by
// bisection. A query is upper-cased (a-z only) before hashing while stored
// names are hashed as they stand, so a stored name holding a lower-case
// letter is never found. Names are told apart only by their hashes.
#pragma once

#include <cstdint>

class CMenuNameIndex {
 public:
  using TextHash = uint32_t (*)(const char* name);
  using RecordHash = uint32_t (*)(const void* record);

  CMenuNameIndex() = default;
  ~CMenuNameIndex();
  CMenuNameIndex(const CMenuNameIndex&) = delete;
  CMenuNameIndex& operator=(const CMenuNameIndex&) = delete;

  // Replaces the content; false (and an empty index) when memory is short.
  bool Build(TextHash textHash, RecordHash recordHash, const void* const* records, uint32_t count);
  void Clear();
  const void* Find(const char* name) const;
  const void* FindByHash(uint32_t hash) const;
  uint32_t GetCount() const { return count_; }

  static uint32_t HashText(const char* name);

 private:
  const void** records_ = nullptr;
  uint32_t* hashes_ = nullptr;
  uint32_t count_ = 0;
  TextHash textHash_ = nullptr;
  RecordHash recordHash_ = nullptr;
};

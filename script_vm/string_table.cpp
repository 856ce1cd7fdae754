// CMenuStringTable: loading with every count checked against the file (a
// file whose counts or blocks disagree with its length is refused rather
// than walked past its end), lookups and the key cache.
#include "script_vm/string_table.h"

#include <cstring>

#include "script_vm/byte_reader.h"
#include "base/memory.h"
#include "base/strings.h"

void CMenuStringTable::Clear() {
  MemFree(keys_);
  MemFree(texts_);
  MemFree(entries_);
  keys_ = texts_ = nullptr;
  entries_ = nullptr;
  count_ = 0;
  for (const Entry*& slot : cache_) slot = nullptr;
  cursor_ = 0;
  searches_ = 0;
}

bool CMenuStringTable::Load(const char* fileName) {
  Clear();
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(fileName, &bytes)) return false;
  return LoadFromMemory(bytes.data(), bytes.size());
}

bool CMenuStringTable::LoadFromMemory(const uint8_t* bytes, size_t size) {
  Clear();
  ByteReader in(bytes, size);
  uint32_t n = 0, k = 0, s = 0;
  if (!in.U32(&n) || !in.U32(&k) || !in.U32(&s)) return false;
  if (k > in.Remaining() || s > in.Remaining() - k) return false;
  // Bytes after the texts are no part of any strings file: a file zeroed
  // or padded past its counts is damaged, not an empty table.
  if (k + s != in.Remaining()) return false;
  // Each entry needs at least its NUL in both blocks.
  if (n > k || n > s) return false;
  const uint8_t* keyBlock = in.Here();
  const uint8_t* textBlock = keyBlock + k;
  if (!BlobHoldsNames(keyBlock, k, n) || !BlobHoldsNames(textBlock, s, n)) return false;
  keys_ = static_cast<char*>(MemAlloc(k + 1));
  texts_ = static_cast<char*>(MemAlloc(s + 1));
  entries_ = static_cast<Entry*>(MemAlloc(sizeof(Entry) * (n + 1)));
  if (keys_ == nullptr || texts_ == nullptr || entries_ == nullptr) {
    Clear();
    return false;
  }
  if (k != 0) std::memcpy(keys_, keyBlock, k);
  if (s != 0) std::memcpy(texts_, textBlock, s);
  const char* key = keys_;
  const char* text = texts_;
  for (uint32_t i = 0; i < n; ++i) {
    entries_[i] = {key, text};
    key += std::strlen(key) + 1;
    text += std::strlen(text) + 1;
  }
  count_ = n;
  return true;
}

const char* CMenuStringTable::Find(const char* key) {
  if (key == nullptr) return nullptr;
  for (const Entry* slot : cache_)
    if (slot != nullptr && StrCompareI(slot->key, key) == 0) return slot->text;
  ++searches_;
  for (uint32_t i = 0; i < count_; ++i) {
    if (StrCompareI(entries_[i].key, key) == 0) {
      cache_[cursor_] = &entries_[i];
      cursor_ = (cursor_ + 1) % kCacheSize;
      return entries_[i].text;
    }
  }
  return nullptr;
}

std::vector<uint8_t> WriteStringsFile(const std::vector<std::pair<std::string, std::string>>& entries) {
  ByteWriter keys, texts, out;
  for (const auto& entry : entries) {
    keys.Text(entry.first);
    texts.Text(entry.second);
  }
  out.U32(static_cast<uint32_t>(entries.size()));
  out.U32(static_cast<uint32_t>(keys.bytes.size()));
  out.U32(static_cast<uint32_t>(texts.bytes.size()));
  out.Bytes(keys.bytes.data(), keys.bytes.size());
  out.Bytes(texts.bytes.data(), texts.bytes.size());
  return out.bytes;
}

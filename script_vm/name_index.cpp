// CMenuNameIndex: a stable sort by hash and the bisection of the lookups.
#include "script_vm/name_index.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/crc32.h"
#include "base/memory.h"

CMenuNameIndex::~CMenuNameIndex() { Clear(); }

void CMenuNameIndex::Clear() {
  MemFree(records_);
  MemFree(hashes_);
  records_ = nullptr;
  hashes_ = nullptr;
  count_ = 0;
}

uint32_t CMenuNameIndex::HashText(const char* name) { return Crc32(name, std::strlen(name)); }

bool CMenuNameIndex::Build(TextHash textHash, RecordHash recordHash, const void* const* records, uint32_t count) {
  Clear();
  textHash_ = textHash;
  recordHash_ = recordHash;
  if (count == 0) return true;
  records_ = static_cast<const void**>(MemAlloc(sizeof(void*) * count));
  hashes_ = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * count));
  uint32_t* order = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * count));
  uint32_t* hashes = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * count));
  if (records_ == nullptr || hashes_ == nullptr || order == nullptr || hashes == nullptr) {
    MemFree(order);
    MemFree(hashes);
    Clear();
    return false;
  }
  // The same order as inserting each record after every earlier one whose
  // hash is not greater: sorted by hash, equal hashes in table order.
  for (uint32_t i = 0; i < count; ++i) {
    order[i] = i;
    hashes[i] = recordHash(records[i]);
  }
  std::stable_sort(order, order + count, [hashes](uint32_t x, uint32_t y) { return hashes[x] < hashes[y]; });
  for (uint32_t i = 0; i < count; ++i) {
    records_[i] = records[order[i]];
    hashes_[i] = hashes[order[i]];
  }
  MemFree(order);
  MemFree(hashes);
  count_ = count;
  return true;
}

const void* CMenuNameIndex::Find(const char* name) const {
  if (count_ == 0 || name == nullptr) return nullptr;
  // Names are short: the upper-cased key is built on the stack (library
  // calls look their library up by name on every call).
  char buffer[128];
  std::string heap;
  const size_t length = std::strlen(name);
  char* key = buffer;
  if (length >= sizeof buffer) {
    heap.assign(name, length);
    key = &heap[0];
  } else {
    std::memcpy(buffer, name, length + 1);
  }
  for (char* c = key; *c != '\0'; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
  return FindByHash(textHash_ != nullptr ? textHash_(key) : HashText(key));
}

const void* CMenuNameIndex::FindByHash(uint32_t h) const {
  const uint32_t n = count_;
  if (n == 0) return nullptr;
  uint32_t hi = n - 1, mid = n / 2, lo = 0;
  for (;;) {
    uint32_t step;
    if (hashes_[mid] > h) {
      step = mid - lo;
      hi = mid;
      mid = lo + (hi - lo) / 2;
    } else if (hashes_[mid] == h) {
      return records_[mid];
    } else {
      step = hi - mid;
      lo = mid;
      mid = lo + (hi - lo) / 2;
    }
    if (step == 0) return nullptr;
    if (step == 1) break;
  }
  if (hashes_[hi] == h) return records_[hi];
  if (hashes_[lo] == h) return records_[lo];
  return nullptr;
}

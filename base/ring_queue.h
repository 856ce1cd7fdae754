// Brin::RingQueue<T, N>: a first-in first-out queue of N plain values in a
// fixed ring, with read and write indices that wrap around. PushSlot hands
// out the slot at the write index and advances it; a full queue refuses
// (null) rather than overwrite its oldest entry.
#pragma once

#include <cstdint>
#include <type_traits>

namespace Brin {

template <typename T, uint32_t N>
class RingQueue {
  static_assert(N > 0, "a ring queue holds at least one entry");
  static_assert(std::is_trivially_copyable<T>::value, "Brin::RingQueue holds plain values");

 public:
  static constexpr uint32_t kCapacity = N;

  // The slot to fill, or null when the queue is full.
  T* PushSlot() {
    if (count_ == N) return nullptr;
    T* slot = &entries_[write_];
    write_ = (write_ + 1) % N;
    ++count_;
    return slot;
  }
  // The oldest entry, or null when the queue is empty.
  T* Front() { return count_ == 0 ? nullptr : &entries_[read_]; }
  // Drops the oldest entry; nothing when empty.
  void AdvanceRead() {
    if (count_ == 0) return;
    read_ = (read_ + 1) % N;
    --count_;
  }
  uint32_t Count() const { return count_; }
  bool IsFull() const { return count_ == N; }
  void Clear() { read_ = write_ = count_ = 0; }

 private:
  T entries_[N] = {};
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  uint32_t count_ = 0;
};

}  // namespace Brin

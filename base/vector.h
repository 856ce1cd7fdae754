// Brin::Vector<T>: the system's growable array. Elements are stored by
// value and moved with memcpy, so T is a pointer or a small plain record;
// for pointer elements the vector never deletes what they point to. The
// block grows by 50 elements at a time. A growth that cannot be had (the
// heap refuses, or the size would pass 32 bits) leaves the vector as it was
// and is reported as false.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/memory.h"

namespace Brin {

template <typename T>
class Vector {
  static_assert(std::is_trivially_copyable<T>::value, "Brin::Vector holds plain values");

 public:
  static constexpr uint32_t kGrowth = 50;

  explicit Vector(uint32_t capacity = 0) {
    if (capacity != 0) Allocate(capacity);
  }
  virtual ~Vector() { MemFree(data_); }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;

  // New capacity = max(n, size); may shrink down to the size.
  bool Reserve(uint32_t n) {
    const uint32_t capacity = n > size_ ? n : size_;
    if (capacity == capacity_) return true;
    T* old = data_;
    const uint32_t oldCapacity = capacity_;
    data_ = nullptr;
    capacity_ = 0;
    if (capacity != 0 && !Allocate(capacity)) {
      data_ = old;
      capacity_ = oldCapacity;
      return false;
    }
    if (size_ != 0) std::memcpy(static_cast<void*>(data_), old, size_t(size_) * sizeof(T));
    MemFree(old);
    return true;
  }

  bool PushBack(const T& value) {
    if (size_ == capacity_) {
      if (capacity_ > UINT32_MAX - kGrowth || !Reserve(capacity_ + kGrowth)) return false;
    }
    data_[size_++] = value;
    return true;
  }

  // Removes the first element equal to value; the capacity is unchanged.
  void Remove(const T& value) {
    for (uint32_t i = 0; i < size_; ++i) {
      if (std::memcmp(&data_[i], &value, sizeof(T)) == 0) {
        std::memmove(static_cast<void*>(data_ + i), data_ + i + 1, size_t(size_ - i - 1) * sizeof(T));
        --size_;
        return;
      }
    }
  }

  // Index of the first element for which predicate(element, key) is true,
  // -1 when none.
  template <typename Predicate, typename Key>
  int32_t FindIf(Predicate predicate, const Key& key) const {
    for (uint32_t i = 0; i < size_; ++i)
      if (predicate(data_[i], key)) return static_cast<int32_t>(i);
    return -1;
  }

  T* At(uint32_t i) { return data_ + i; }
  const T* At(uint32_t i) const { return data_ + i; }
  T& operator[](uint32_t i) { return data_[i]; }
  const T& operator[](uint32_t i) const { return data_[i]; }

  void Clear() { size_ = 0; }
  uint32_t Size() const { return size_; }
  uint32_t Capacity() const { return capacity_; }
  T* Data() { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  bool Allocate(uint32_t capacity) {
    const uint64_t bytes = uint64_t(capacity) * sizeof(T);
    if (bytes > UINT32_MAX) return false;
    data_ = static_cast<T*>(MemAlloc(static_cast<size_t>(bytes)));
    if (data_ == nullptr) return false;
    capacity_ = capacity;
    return true;
  }

  T* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
};

}  // namespace Brin

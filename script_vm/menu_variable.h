// CMenuVariable: a named variable of the loaded program, a fixed-length
// array of elements of one type: 1 float, 2 text, 3 integer (the top byte
// of the type word). Float and integer cells hold the number; a text cell
// holds an owned copy of its text or nothing. Every operation checks its
// element index and its type: an index outside the array, or a text
// operation on a number variable, does nothing and reads as 0 or no text,
// so no script can reach memory outside the variable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script_vm/menu_item.h"

// Decimals with which float elements are formatted as text (the text
// library sets it from a script); clamped to 0..64 when used.
extern int32_t g_floatPrecision;

class CMenuVariable final : public CMenuItem {
 public:
  enum : uint8_t { kFloat = 1, kText = 2, kInteger = 3 };
  static constexpr uint32_t kBorrowedStorage = 1u << 1;

  CMenuVariable() = default;
  CMenuVariable(uint32_t type, uint32_t count);
  ~CMenuVariable() override;

  virtual void GetFirstChar(char* out, uint32_t index);
  virtual void GetFloat(float* out, uint32_t index);
  virtual float GetValue(uint32_t index) {
    const Cell* cell = CellAt(index);
    if (cell == nullptr) return 0.0f;
    const uint8_t tag = Tag();
    return tag == kFloat ? cell->f : tag == kInteger ? static_cast<float>(cell->i) : 0.0f;
  }
  virtual float GetNumber(uint32_t index);
  virtual uint32_t GetCount() { return count_; }
  virtual void SetFloat(float value, uint32_t index);
  virtual const char* GetText(uint32_t index);
  virtual void SetText(const char* text, uint32_t index);

  // Allocates and clears the cells for tags 1-3; false when the cells
  // could not be had (the variable then has no storage and no elements).
  bool SetType(uint32_t type, uint32_t count);
  bool IsText() const { return Tag() == kText; }
  uint8_t Tag() const { return static_cast<uint8_t>(typeWord_ >> 24); }
  bool HasElement(uint32_t index) const { return storage_ != nullptr && index < count_; }

  // The longest text an append builds, in characters: what would pass it
  // is cut there, so a script that appends a text to itself again and
  // again stops growing it instead of taking the whole heap, and every
  // append costs a few kilobytes at most. Four times the longest text the
  // front end draws or prints whole (through 1024-byte buffers).
  static constexpr size_t kLongestAppendedText = 4095;
  // Appends a copy of the text (cut at kLongestAppendedText).
  void AppendString(const char* text, uint32_t index);
  float AddToElement(float value, uint32_t index) {
    Cell* cell = CellAt(index);
    if (cell == nullptr) return 0.0f;
    if (Tag() == kFloat) return cell->f = cell->f + value;
    return AddToIntegerElement(value, cell);
  }
  float MultiplyElement(float value, uint32_t index);
  float DivideElement(float value, uint32_t index);
  float ModuloElement(float value, uint32_t index);
  void FormatElement(char* out, size_t size, uint32_t index);
  static void BuildFloatFormat(char* out, size_t size);
  void SetElementBit(uint32_t bit, uint32_t index);
  void ClearElementBit(uint32_t bit, uint32_t index);
  void SetTypeTag(uint8_t type);
  void AttachStorage(uint32_t ignored, uint32_t count, void* storage);
  void GetStorage(void** out) const { *out = storage_; }

 private:
  union Cell {
    float f;
    int32_t i;
    char* text;
  };
  Cell* CellAt(uint32_t index) const { return HasElement(index) ? &storage_[index] : nullptr; }
  float AddToIntegerElement(float value, Cell* cell);
  void Release();

  uint32_t count_ = 0;
  uint32_t typeWord_ = 0;
  Cell* storage_ = nullptr;
};

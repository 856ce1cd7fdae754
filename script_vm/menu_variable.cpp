// CMenuVariable: typed element arrays with guarded element arithmetic.
// Integer division and remainder by a divisor that truncates to 0 leave the
// element as it was (the x86 division would trap); INT32_MIN divided by -1
// does too, while INT32_MIN remainder -1 is 0, the true remainder.
#include "script_vm/menu_variable.h"

#include <cstdio>
#include <cstring>

#include "base/float_convert.h"
#include "base/memory.h"

// Keeps a variable's elements as an array of cells read as float, text or 32-bit integer according
// to one tag in the top byte of typeWord_. Element access goes through CellAt and then checks the
// tag; a null cell or an unsuitable type changes nothing and yields 0, null or an untouched
// output. Text cells point to heap buffers that the setters reuse or replace and Release frees,
// unless the array itself is borrowed.
int32_t g_floatPrecision = 4;

namespace {

// Adds the terminator itself, so text need not end at length. Null means the allocation failed,
// and SetText then keeps the old value.
char* CopyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(MemAlloc(length + 1));
  if (copy == nullptr) return nullptr;
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Remainder with the sign of the dividend; false when there is none to take.
bool IntegerRemainder(int32_t n, int32_t d, int32_t* out) {
  // Only a zero divisor is refused. The remainder is taken in 64 bits, so INT32_MIN by -1 cannot
  // overflow; -7 by 3 gives -1.
  if (d == 0) return false;
  *out = static_cast<int32_t>(static_cast<int64_t>(n) % d);
  return true;
}

}  // namespace

CMenuVariable::CMenuVariable(uint32_t type, uint32_t count) { SetType(type, count); }

CMenuVariable::~CMenuVariable() { Release(); }

void CMenuVariable::Release() {
  // Borrowed storage is only let go: neither its cells nor their texts are freed.
  if (storage_ != nullptr && (typeWord_ & kBorrowedStorage) == 0) {
    if (Tag() == kText)
      for (uint32_t i = count_; i-- > 0;) MemFree(storage_[i].text);
    // Must follow the loop, which reads the text pointers out of this array.
    MemFree(storage_);
  }
  storage_ = nullptr;
  count_ = 0;
}

bool CMenuVariable::SetType(uint32_t type, uint32_t count) {
  typeWord_ = (typeWord_ & 0x00FFFFFFu) | ((type & 0xFFu) << 24);
  count_ = count;
  if (count == 0) return true;
  const uint8_t tag = Tag();
  // Any other tag gets no cells but keeps its count, and still counts as success.
  if (tag < kFloat || tag > kInteger) return true;
  // Zero-filled cells are 0.0, no text and 0 alike.
  storage_ = static_cast<Cell*>(SafeCalloc(count, sizeof(Cell)));
  if (storage_ == nullptr) {
    count_ = 0;
    return false;
  }
  return true;
}

void CMenuVariable::GetFirstChar(char* out, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr || Tag() != kText) return;
  *out = cell->text != nullptr ? cell->text[0] : '\0';
}

// Text elements leave the output untouched, so the caller should preset it. Integers beyond 2^24
// may be rounded.
void CMenuVariable::GetFloat(float* out, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr) return;
  if (Tag() == kFloat) *out = cell->f;
  else if (Tag() == kInteger) *out = static_cast<float>(cell->i);
}

float CMenuVariable::GetNumber(uint32_t index) { return GetValue(index); }

void CMenuVariable::SetFloat(float value, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr) return;
  switch (Tag()) {
    case kFloat: cell->f = value; break;
    case kInteger: cell->i = TruncateToInt32(value); break;
    case kText: {
      char buffer[400];  // "%f" of the largest float needs 47 characters
      // Always six decimals, whatever g_floatPrecision says: 1.5 is stored as "1.500000".
      std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
      SetText(buffer, index);
      break;
    }
    default: break;
  }
}

const char* CMenuVariable::GetText(uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr || Tag() != kText) return nullptr;
  return cell->text;
}

void CMenuVariable::SetText(const char* text, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr || Tag() != kText) return;
  const size_t oldLength = cell->text != nullptr ? std::strlen(cell->text) : 0;
  const size_t newLength = text != nullptr ? std::strlen(text) : 0;
  // Capacity is judged by the current text, not by the buffer's real size: after "hello" is cut to
  // "hi", storing "hey" allocates again. Equal lengths allocate too.
  if (cell->text != nullptr && oldLength > newLength) {
    // The old buffer is longer: reuse it (memmove: the text may be its own tail).
    std::memmove(cell->text, text != nullptr ? text : "", newLength + 1);
    return;
  }
  // Null gets here only when the cell has no text or an empty one, as a longer text was emptied
  // above. A cell without a buffer stays without one.
  if (text == nullptr) {
    if (cell->text != nullptr) cell->text[0] = '\0';
    return;
  }
  char* copy = CopyText(text, newLength);
  if (copy == nullptr) return;
  // Freed only after copying, because text may be this very buffer when a variable is set to its
  // own text.
  MemFree(cell->text);
  cell->text = copy;
}

void CMenuVariable::AppendString(const char* text, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr || Tag() != kText) return;
  if (text == nullptr) text = "";
  const size_t oldLength = cell->text != nullptr ? std::strlen(cell->text) : 0;
  if (oldLength >= kLongestAppendedText) return;  // as long as an append makes it already
  // Whatever would pass kLongestAppendedText is cut off, so the joined length never exceeds it.
  const size_t addLength = strnlen(text, kLongestAppendedText - oldLength);
  char* joined = static_cast<char*>(MemAlloc(oldLength + addLength + 1));
  if (joined == nullptr) return;
  if (oldLength != 0) std::memcpy(joined, cell->text, oldLength);
  std::memcpy(joined + oldLength, text, addLength);
  joined[oldLength + addLength] = '\0';
  // Both parts are copied by now, so appending a text to itself works: "ab" becomes "abab".
  MemFree(cell->text);
  cell->text = joined;
}

// The cell must not be null. The value is truncated before adding, so 0.9 adds nothing, and the
// unsigned sum wraps: INT32_MAX plus 1 gives INT32_MIN.
float CMenuVariable::AddToIntegerElement(float value, Cell* cell) {
  if (Tag() == kInteger) {
    cell->i = static_cast<int32_t>(static_cast<uint32_t>(cell->i) + static_cast<uint32_t>(TruncateToInt32(value)));
    return static_cast<float>(cell->i);
  }
  return 0.0f;
}

float CMenuVariable::MultiplyElement(float value, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr) return 0.0f;
  if (Tag() == kFloat) return cell->f = cell->f * value;
  if (Tag() == kInteger) {
    // The 64-bit product cannot overflow, and its low 32 bits are kept: 65536 times 65536 stores
    // 0.
    cell->i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(cell->i) * TruncateToInt32(value)));
    return static_cast<float>(cell->i);
  }
  return 0.0f;
}

float CMenuVariable::DivideElement(float value, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr) return 0.0f;
  if (Tag() == kFloat) return cell->f = cell->f / value;
  if (Tag() == kInteger) {
    const int32_t d = TruncateToInt32(value);
    // The divisor has already lost its fraction: -7 divided by 2.9 is -7 / 2, which stores -3.
    if (d != 0 && !(d == -1 && cell->i == INT32_MIN)) cell->i /= d;
    return static_cast<float>(cell->i);
  }
  return 0.0f;
}

float CMenuVariable::ModuloElement(float value, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell == nullptr) return 0.0f;
  int32_t r = 0;
  if (Tag() == kFloat) {
    // Floats use whole parts only: 7.9 modulo 3.5 is 7 % 3, so 1.0 is stored. With no remainder to
    // take, the element keeps its fraction.
    if (IntegerRemainder(TruncateToInt32(cell->f), TruncateToInt32(value), &r)) cell->f = static_cast<float>(r);
    return cell->f;
  }
  if (Tag() == kInteger) {
    if (IntegerRemainder(cell->i, TruncateToInt32(value), &r)) cell->i = r;
    return static_cast<float>(cell->i);
  }
  return 0.0f;
}

void CMenuVariable::BuildFloatFormat(char* out, size_t size) {
  int32_t precision = g_floatPrecision;
  if (precision < 0) precision = 0;
  if (precision > 64) precision = 64;
  // A precision of 4 gives "%.4f". The clamp to 0-64 keeps the format within the caller's 16
  // bytes.
  std::snprintf(out, size, "%%.%df", static_cast<int>(precision));
}

void CMenuVariable::FormatElement(char* out, size_t size, uint32_t index) {
  Cell* cell = CellAt(index);
  // Size 0 must stop here, since size - 1 below would wrap around.
  if (cell == nullptr || size == 0) return;
  switch (Tag()) {
    case kFloat: {
      char format[16];
      BuildFloatFormat(format, sizeof format);
      std::snprintf(out, size, format, static_cast<double>(cell->f));
      break;
    }
    case kInteger: std::snprintf(out, size, "%d", static_cast<int>(cell->i)); break;
    case kText: {
      const char* text = cell->text != nullptr ? cell->text : "";
      size_t n = std::strlen(text);
      // Cuts the text to leave room for the terminator: "hello" into 4 bytes gives "hel".
      if (n >= size) n = size - 1;
      std::memcpy(out, text, n);
      out[n] = '\0';
      break;
    }
    default: break;
  }
}

void CMenuVariable::SetElementBit(uint32_t bit, uint32_t index) {
  Cell* cell = CellAt(index);
  // The mask keeps the shift below 32, where it is defined; bit 33 therefore sets bit 1.
  if (cell != nullptr && Tag() == kInteger) cell->i = static_cast<int32_t>(static_cast<uint32_t>(cell->i) | (1u << (bit & 31)));
}

void CMenuVariable::ClearElementBit(uint32_t bit, uint32_t index) {
  Cell* cell = CellAt(index);
  if (cell != nullptr && Tag() == kInteger) cell->i = static_cast<int32_t>(static_cast<uint32_t>(cell->i) & ~(1u << (bit & 31)));
}

void CMenuVariable::SetTypeTag(uint8_t type) {
  // Changing the tag of a variable with storage would reinterpret its
  // cells (numbers as text pointers); only an empty variable takes a new tag.
  if (storage_ == nullptr) typeWord_ = (typeWord_ & 0x00FFFFFFu) | (uint32_t(type) << 24);
}

void CMenuVariable::AttachStorage(uint32_t /*ignored*/, uint32_t count, void* storage) {
  // Must run before the borrowed flag is set, or an array this variable owns would not be freed.
  Release();
  // The tag survives and decides below whether the storage is taken, so the type has to be set
  // before attaching.
  typeWord_ = (typeWord_ & 0xFF000000u) | kBorrowedStorage;
  count_ = count;
  const uint8_t tag = Tag();
  if (tag >= kFloat && tag <= kInteger) storage_ = static_cast<Cell*>(storage);
  else count_ = 0;
}

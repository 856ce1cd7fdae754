// The registry of parameter sets and their tweak variables. Names and
// range cells come from the engine's memory functions; the sets and
// variables themselves are ordinary objects.
#include "base/tweak_variables.h"

#include <cstring>

#include "base/memory.h"

namespace {

// Keeps a global linked list of parameter sets, each owning a linked list of variables; both grow
// at the tail, so adding never moves an earlier entry. Registering a variable copies its name and
// range into engine memory but only points at the caller's value, which must outlive its use here.
// A handle is built from the two list positions, so an incoming message is resolved by walking the
// sets, then that set's variables, before its bytes overwrite the value and the callback runs.
constexpr uint32_t kMaxIndex = 0xFFFF;

ParameterSet* g_firstSet = nullptr;
uint32_t g_setCount = 0;

char* CopyName(const char* name) {
  const size_t length = std::strlen(name) + 1;
  char* copy = static_cast<char*>(SafeMalloc(length));
  if (copy != nullptr) std::memcpy(copy, name, length);
  return copy;
}

void* CopyCell(const void* value, size_t width) {
  void* cell = SafeMalloc(width);
  if (cell != nullptr) std::memcpy(cell, value, width);
  return cell;
}

// Half-built objects reach the destructors with null fields, so null is filtered out here.
void Free(void* block) {
  if (block != nullptr) SafeFree(block);
}

}  // namespace

TweakVariable::~TweakVariable() {
  Free(name_);
  Free(minimum_);
  Free(maximum_);
  // The rest of the list, one at a time so a long list needs no deep stack.
  TweakVariable* next = next_;
  while (next != nullptr) {
    TweakVariable* after = next->next_;
    // Detached first, because the destructor of next would otherwise delete the remaining nodes
    // itself, including the one held in after.
    next->next_ = nullptr;
    delete next;
    next = after;
  }
}

size_t TweakVariable::ValueWidth(uint32_t type) {
  switch (type) {
    case kBool: case kChar: case kByte: return 1;
    case kShort: case kWord: return 2;
    case kInt: case kUInt: case kFloat: return 4;
    case kDouble: return 8;
    case kVector: case kColour: return 12;
    default: return 0;
  }
}

// Range cells do not follow the value's width: one- and two-byte types keep 32-bit bounds, and the
// three-float types keep a single float for each bound.
size_t TweakVariable::CellWidth(uint32_t type) {
  if (type == kDouble) return 8;
  return ValueWidth(type) != 0 ? 4 : 0;
}

size_t TweakVariable::Encode(uint8_t* bytes, size_t capacity) const {
  const size_t nameLength = std::strlen(name_) + 1;
  const size_t width = ValueWidth(type_), cell = CellWidth(type_);
  // A kFloat variable named "speed" takes 4 + 1 + 1 + 6 + 4 + 2 * 4 = 24 bytes.
  const size_t total = 4 + 1 + 1 + nameLength + width + 2 * cell;
  // Tested before the first write, so a refusal leaves the buffer untouched. The length, NUL
  // included, has to fit the single header byte.
  if (bytes == nullptr || nameLength > 255 || total > capacity) return 0;
  uint8_t* out = bytes;
  // The handle is spelled out low byte first whatever the machine; the value and cells below are
  // copied in the machine's own byte order.
  const uint8_t header[6] = {uint8_t(handle_), uint8_t(handle_ >> 8), uint8_t(handle_ >> 16),
                             uint8_t(handle_ >> 24), uint8_t(type_), uint8_t(nameLength)};
  std::memcpy(out, header, sizeof header);
  out += sizeof header;
  std::memcpy(out, name_, nameLength);
  out += nameLength;
  std::memcpy(out, value_, width);
  out += width;
  std::memcpy(out, minimum_, cell);
  out += cell;
  std::memcpy(out, maximum_, cell);
  return total;
}

// The caller must supply at least ValueWidth bytes, as no length is passed; Apply checks this
// beforehand. The callback runs after the copy, so it sees the new value.
void TweakVariable::SetFromBytes(const uint8_t* bytes) {
  std::memcpy(value_, bytes, ValueWidth(type_));
  if (callback_ != nullptr) callback_(argument_);
}

bool TweakVariable::Apply(const uint8_t* message, size_t size) {
  if (message == nullptr || size < 4) return false;
  const uint32_t handle = uint32_t(message[0]) | uint32_t(message[1]) << 8 | uint32_t(message[2]) << 16 |
                          uint32_t(message[3]) << 24;
  TweakVariable* variable = ParameterSets::Find(handle);
  // The needed length is known only once the handle has given the type: a kShort message needs 4 +
  // 2 = 6 bytes. Bytes beyond that are ignored.
  if (variable == nullptr || size < 4 + ValueWidth(variable->type_)) return false;
  variable->SetFromBytes(message + 4);
  return true;
}

ParameterSet::~ParameterSet() {
  Free(name_);
  // Deleting the first variable is enough, since its destructor walks the rest of the list.
  delete first_;
}

TweakVariable* ParameterSet::Add(uint32_t type, const char* name, void* value, Callback callback, uint32_t argument,
                                 const void* min, const void* max) {
  if (name == nullptr || value == nullptr || count_ >= kMaxIndex) return nullptr;
  TweakVariable* variable = new TweakVariable;
  variable->type_ = type;
  variable->set_ = this;
  variable->value_ = value;
  variable->callback_ = callback;
  variable->argument_ = argument;
  variable->name_ = CopyName(name);
  variable->minimum_ = CopyCell(min, TweakVariable::CellWidth(type));
  variable->maximum_ = CopyCell(max, TweakVariable::CellWidth(type));
  // The variable is not linked in yet, so deleting it frees just the copies that were made and
  // leaves the set unchanged.
  if (variable->name_ == nullptr || variable->minimum_ == nullptr || variable->maximum_ == nullptr) {
    delete variable;
    return nullptr;
  }
  // Set number in the high half, variable number in the low half, both counted from 1 so that zero
  // is never valid: the third variable of the first set gets 0x00010003. The kMaxIndex limits keep
  // each number within its 16 bits.
  variable->handle_ = (index_ + 1) << 16 | (count_ + 1);
  // link points at the pointer to fill, so an empty list needs no special case.
  TweakVariable** link = &first_;
  while (*link != nullptr) link = &(*link)->next_;
  *link = variable;
  ++count_;
  return variable;
}

// Counts from 0; an i past the end gives null.
TweakVariable* ParameterSet::Nth(uint32_t i) const {
  TweakVariable* variable = first_;
  for (; variable != nullptr && i > 0; --i) variable = variable->next_;
  return variable;
}

// The bounds are int32_t to match the four-byte cells that Add copies. Passing the addresses of
// parameters works because the copying is done before Add returns.
TweakVariable* ParameterSet::AddBool(const char* name, uint8_t* value, Callback callback, uint32_t argument,
                                     int32_t min, int32_t max) {
  return Add(TweakVariable::kBool, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddChar(const char* name, int8_t* value, Callback callback, uint32_t argument,
                                     int32_t min, int32_t max) {
  return Add(TweakVariable::kChar, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddByte(const char* name, uint8_t* value, Callback callback, uint32_t argument,
                                     int32_t min, int32_t max) {
  return Add(TweakVariable::kByte, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddShort(const char* name, int16_t* value, Callback callback, uint32_t argument,
                                      int32_t min, int32_t max) {
  return Add(TweakVariable::kShort, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddWord(const char* name, uint16_t* value, Callback callback, uint32_t argument,
                                     int32_t min, int32_t max) {
  return Add(TweakVariable::kWord, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddInt(const char* name, int32_t* value, Callback callback, uint32_t argument,
                                    int32_t min, int32_t max) {
  return Add(TweakVariable::kInt, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddUInt(const char* name, uint32_t* value, Callback callback, uint32_t argument,
                                     uint32_t min, uint32_t max) {
  return Add(TweakVariable::kUInt, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddFloat(const char* name, float* value, Callback callback, uint32_t argument, float min,
                                      float max) {
  return Add(TweakVariable::kFloat, name, value, callback, argument, &min, &max);
}
// The bounds are doubles because CellWidth is 8 for this type; Add would read past a narrower one.
TweakVariable* ParameterSet::AddDouble(const char* name, double* value, Callback callback, uint32_t argument,
                                       double min, double max) {
  return Add(TweakVariable::kDouble, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddVector(const char* name, float* value, Callback callback, uint32_t argument, float min,
                                       float max) {
  return Add(TweakVariable::kVector, name, value, callback, argument, &min, &max);
}
TweakVariable* ParameterSet::AddColour(const char* name, float* value, Callback callback, uint32_t argument, float min,
                                       float max) {
  return Add(TweakVariable::kColour, name, value, callback, argument, &min, &max);
}

ParameterSet* ParameterSets::Add(const char* name) {
  if (name == nullptr || g_setCount >= kMaxIndex) return nullptr;
  ParameterSet* set = new ParameterSet;
  set->name_ = CopyName(name);
  if (set->name_ == nullptr) {
    delete set;
    return nullptr;
  }
  // Taken before the count goes up, so the first set gets 0, the same position Nth uses.
  set->index_ = g_setCount;
  ParameterSet** link = &g_firstSet;
  while (*link != nullptr) link = &(*link)->next_;
  *link = set;
  ++g_setCount;
  return set;
}

uint32_t ParameterSets::Count() { return g_setCount; }

ParameterSet* ParameterSets::Nth(uint32_t i) {
  ParameterSet* set = g_firstSet;
  for (; set != nullptr && i > 0; --i) set = set->next_;
  return set;
}

// Undoes the packing done in ParameterSet::Add: 0x00020001 leads to the second set's first
// variable. A zero half is refused first, since subtracting 1 would wrap round to a huge position.
TweakVariable* ParameterSets::Find(uint32_t handle) {
  const uint32_t setNumber = handle >> 16, variableNumber = handle & 0xFFFF;
  if (setNumber == 0 || variableNumber == 0) return nullptr;
  ParameterSet* set = Nth(setNumber - 1);
  return set != nullptr ? set->Nth(variableNumber - 1) : nullptr;
}

void ParameterSets::DeleteAll() {
  ParameterSet* set = g_firstSet;
  while (set != nullptr) {
    // Read before the delete, because a set's destructor frees its variables but does not follow
    // its own next_.
    ParameterSet* next = set->next_;
    delete set;
    set = next;
  }
  // Resetting both lets new sets start again from index 0, so handles from before may then name
  // new variables.
  g_firstSet = nullptr;
  g_setCount = 0;
}

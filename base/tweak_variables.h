// Tweak variables: named, typed run-time values grouped into named
// parameter sets, so that a remote editing tool can list a set, show each
// value with its range, and send a new value back. A variable points at
// the caller's own storage (never owned) and keeps its minimum and maximum
// in heap cells; a change through SetFromBytes or Apply calls the owner's
// callback.
//
// A variable travels as: handle u32, type u8, name length with its NUL
// u8, the name, the value, then the minimum and maximum cells (see
// Encode). The handle is the variable's place in the registry (set and
// position), not its address: an incoming message can only reach a
// variable that exists, and it fits 32 bits on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

// An empty base of the application object and the town scene.
class CBaseParameters {
 public:
  CBaseParameters() {}
  ~CBaseParameters() {}
};

class ParameterSet;

class TweakVariable {
 public:
  typedef void (*ChangeCallback)(uint32_t argument);

  // Types: 2, 3, 4 one byte; 5, 6 two bytes; 7, 8 four-byte integers (8
  // unsigned); 9 a float; 10 a double; 11, 12 three floats.
  enum Type : uint32_t {
    kBool = 2, kChar = 3, kByte = 4, kShort = 5, kWord = 6, kInt = 7, kUInt = 8,
    kFloat = 9, kDouble = 10, kVector = 11, kColour = 12,
  };

  ~TweakVariable();  // frees the name and cells, then the rest of the list
  TweakVariable(const TweakVariable&) = delete;
  TweakVariable& operator=(const TweakVariable&) = delete;

  // Bytes of the value (1, 2, 4, 8 or 12) and of each range cell (4 or 8);
  // 0 for an unknown type.
  static size_t ValueWidth(uint32_t type);
  static size_t CellWidth(uint32_t type);

  // Writes the encoding into bytes; answers its length, or 0 when it does
  // not fit in capacity (or the name is longer than 254 characters).
  size_t Encode(uint8_t* bytes, size_t capacity) const;
  // Copies the value's width from bytes and calls the change callback.
  void SetFromBytes(const uint8_t* bytes);
  // A message of the handle (u32) and the new value: false for an unknown
  // handle or a message shorter than 4 bytes plus the variable's width.
  static bool Apply(const uint8_t* message, size_t size);

  uint32_t GetType() const { return type_; }
  const char* GetName() const { return name_; }
  uint32_t GetHandle() const { return handle_; }
  ParameterSet* GetSet() const { return set_; }
  TweakVariable* Next() const { return next_; }

 private:
  friend class ParameterSet;
  TweakVariable() = default;

  uint32_t type_ = 0;
  ParameterSet* set_ = nullptr;
  char* name_ = nullptr;
  void* value_ = nullptr;
  void* minimum_ = nullptr;
  void* maximum_ = nullptr;
  ChangeCallback callback_ = nullptr;
  uint32_t argument_ = 0;
  TweakVariable* next_ = nullptr;
  uint32_t handle_ = 0;
};

class ParameterSet {
 public:
  ~ParameterSet();
  ParameterSet(const ParameterSet&) = delete;
  ParameterSet& operator=(const ParameterSet&) = delete;

  typedef TweakVariable::ChangeCallback Callback;
  // Each appends a variable of its type; none when the name is null, the
  // set is full (65535 variables) or memory runs out.
  TweakVariable* AddBool(const char* name, uint8_t* value, Callback callback, uint32_t argument, int32_t min, int32_t max);
  TweakVariable* AddChar(const char* name, int8_t* value, Callback callback, uint32_t argument, int32_t min, int32_t max);
  TweakVariable* AddByte(const char* name, uint8_t* value, Callback callback, uint32_t argument, int32_t min, int32_t max);
  TweakVariable* AddShort(const char* name, int16_t* value, Callback callback, uint32_t argument, int32_t min,
                          int32_t max);
  TweakVariable* AddWord(const char* name, uint16_t* value, Callback callback, uint32_t argument, int32_t min,
                         int32_t max);
  TweakVariable* AddInt(const char* name, int32_t* value, Callback callback, uint32_t argument, int32_t min, int32_t max);
  TweakVariable* AddUInt(const char* name, uint32_t* value, Callback callback, uint32_t argument, uint32_t min,
                         uint32_t max);
  TweakVariable* AddFloat(const char* name, float* value, Callback callback, uint32_t argument, float min, float max);
  TweakVariable* AddDouble(const char* name, double* value, Callback callback, uint32_t argument, double min,
                           double max);
  // value points at three floats.
  TweakVariable* AddVector(const char* name, float* value, Callback callback, uint32_t argument, float min, float max);
  TweakVariable* AddColour(const char* name, float* value, Callback callback, uint32_t argument, float min, float max);

  uint32_t Count() const { return count_; }
  TweakVariable* Nth(uint32_t i) const;
  const char* GetName() const { return name_; }
  uint32_t GetId() const { return id_; }
  ParameterSet* Next() const { return next_; }

 private:
  friend class ParameterSets;
  ParameterSet() = default;
  TweakVariable* Add(uint32_t type, const char* name, void* value, Callback callback, uint32_t argument,
                     const void* min, const void* max);

  char* name_ = nullptr;
  uint32_t id_ = 0;
  ParameterSet* next_ = nullptr;
  TweakVariable* first_ = nullptr;
  uint32_t count_ = 0;
  uint32_t index_ = 0;  // place in the global list, for handles
};

// The global list of parameter sets.
class ParameterSets {
 public:
  // A new set (id 0) at the end of the list; none for a null name, past
  // 65535 sets or when memory runs out.
  static ParameterSet* Add(const char* name);
  static uint32_t Count();
  static ParameterSet* Nth(uint32_t i);
  // The variable a handle names, or none.
  static TweakVariable* Find(uint32_t handle);
  // Deletes every set and variable (at exit).
  static void DeleteAll();
};

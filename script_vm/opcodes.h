// The instruction record of the compiled program and the opcode table that
// every reader of instructions shares (g_opcodeTable, expanded from
// opcode_list.h). A record is 20 bytes, little-endian, kept in memory as
// read: u32 opcode, then the four 16-bit words of operand A (offsets 4-10)
// and of operand B (12-18); the 32-bit values of some forms sit at fixed
// offsets over those words and are read with memcpy.
#pragma once

#include <cstdint>
#include <cstring>


enum class ScriptOperandKind : uint8_t {
  None, R, V, P, O, G, S, T, I8, I12, J, K, W, GroupFunction, Page, VLiteral
};

enum class ScriptOpcodeFamily : uint8_t {
  Control, Clear, Increment, Decrement, Compare, TextCompare, PropertyTextCompare, Bind, Move,
  TextAssign, PropertyAssign, LoadInteger, Add, Append, PropertyAddAppend, Subtract, Multiply,
  Divide, Modulo, Jump, And, Or, Xor, ShiftLeft, ShiftRight, Power, Not, Stack, Interrupt, Trace
};

enum Opcode : uint32_t {
#define SCRIPT_OPCODE(name, number, a, b, family) OP_##name = number,
#include "script_vm/opcode_list.h"
#undef SCRIPT_OPCODE
  kOpcodeCount = 0xEF,
  // Internal: a record the verifier refused, and the sentinel after the
  // last instruction. Never stored in a file.
  OP_FAULT = 0xEF,
};

struct ScriptOpcodeInfo {
  uint32_t opcode;
  const char* name;
  ScriptOperandKind a;
  ScriptOperandKind b;
  ScriptOpcodeFamily family;
};

// Row i describes opcode i; kOpcodeCount (239) rows.
extern const ScriptOpcodeInfo g_opcodeTable[kOpcodeCount];

// The row of an opcode name (case-sensitive, the names of the list), or null.
const ScriptOpcodeInfo* FindScriptOpcode(const char* name);

// True when the kind names an object property (the forms that come with
// the object model).
inline bool UsesProperty(const ScriptOpcodeInfo& info) {
  return info.a == ScriptOperandKind::P || info.b == ScriptOperandKind::P;
}

struct ScriptInstruction {
  uint32_t opcode;
  uint16_t a[4];
  uint16_t b[4];

  float ImmediateA() const { return ReadAt<float>(8); }
  float ImmediateB() const { return ReadAt<float>(12); }
  uint32_t Target() const { return ReadAt<uint32_t>(12); }
  int32_t Constant() const { return ReadAt<int32_t>(16); }
  uint32_t Word() const { return ReadAt<uint32_t>(16); }
  uint16_t Group() const { return a[2]; }
  uint16_t Function() const { return a[3]; }

  template <typename T>
  T ReadAt(size_t offset) const {
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(this) + offset, sizeof value);
    return value;
  }
  template <typename T>
  void WriteAt(size_t offset, T value) {
    std::memcpy(reinterpret_cast<uint8_t*>(this) + offset, &value, sizeof value);
  }
};
static_assert(sizeof(ScriptInstruction) == 20, "the instruction record is 20 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are read as stored: little-endian hosts only");

// Operand kind names as the text form writes them ("R", "V", ...).
const char* OperandKindName(ScriptOperandKind kind);


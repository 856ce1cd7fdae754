// g_opcodeTable: the expansion of opcode_list.h into one row per opcode.
#include <cstring>

#include "script_vm/opcodes.h"


// Expands the opcode list twice: once into the table's rows, and once into a compile-time check
// that lets an opcode number serve directly as a row index. Names are looked up in the same rows
// by a linear, case-sensitive scan, and operand kinds become text through a switch.
const ScriptOpcodeInfo g_opcodeTable[kOpcodeCount] = {
#define SCRIPT_OPCODE(name, number, a, b, family) \
  {number, #name, ScriptOperandKind::a, ScriptOperandKind::b, ScriptOpcodeFamily::family},
#include "script_vm/opcode_list.h"
#undef SCRIPT_OPCODE
};

static constexpr bool RowsInOrder() {
  uint32_t i = 0;
// Each row becomes a comparison with a running counter, so a gap, a duplicate or two swapped rows
// stops the build.
#define SCRIPT_OPCODE(name, number, a, b, family) \
  if (number != i++) return false;
#include "script_vm/opcode_list.h"
#undef SCRIPT_OPCODE
  // A list that ends early passes every comparison above, so the total is checked too.
  return i == kOpcodeCount;
}
static_assert(RowsInOrder(), "opcode_list.h holds opcodes 0x00-0xEE in order, one row each");

const ScriptOpcodeInfo* FindScriptOpcode(const char* name) {
  for (const ScriptOpcodeInfo& info : g_opcodeTable)
    if (std::strcmp(info.name, name) == 0) return &info;
  return nullptr;
}

const char* OperandKindName(ScriptOperandKind kind) {
  switch (kind) {
    case ScriptOperandKind::None: return "none";
    case ScriptOperandKind::R: return "R";
    case ScriptOperandKind::V: return "V";
    case ScriptOperandKind::P: return "P";
    case ScriptOperandKind::O: return "O";
    case ScriptOperandKind::G: return "G";
    case ScriptOperandKind::S: return "S";
    case ScriptOperandKind::T: return "T";
    case ScriptOperandKind::I8: return "I8";
    case ScriptOperandKind::I12: return "I12";
    case ScriptOperandKind::J: return "J";
    case ScriptOperandKind::K: return "K";
    case ScriptOperandKind::W: return "W";
    case ScriptOperandKind::GroupFunction: return "GF";
    case ScriptOperandKind::Page: return "PG";
    case ScriptOperandKind::VLiteral: return "VL";
  }
  return "?";
}


// The instructions with an object-property operand (P): property compares,
// moves, appends, the arithmetic, remainder, logic, shift and power forms,
// the property value stack and CLR_P / INC_P / DEC_P. They run out of the
// hot loop, which stores the instruction pointer before calling in: any
// property read or write is a virtual call into the front end, and a write
// may start a nested run (a sub-page widget opens pages from its property
// setter). So nothing here holds registers or flags across such a call:
// operands are read first, the machine is written after the last call.
//
// A P operand is read or written only when its mode word is 3, and only
// when its object-table entry holds an item: otherwise a number reads 0, a
// text reads as the empty text, and nothing is written. A form that sets
// the flags from what it stores leaves them alone when it stores nothing;
// MOV_P_R, MOV_P_V and LDI_P set them anyway, from the value they were given.
//
// The irregular rows are kept as compiled programs expect them: SUB_P_P and
// DIV_P_P compute B - A and B / A; the shift forms with a property or a
// variable destination shift B by A; APP_P_S and APP_P_T put the new text
// first; CLR_P, INC_P and DEC_P do not read the mode word.
#include <cstdio>
#include <cstring>
#include <string>

#include "script_vm/menu_interpreter.h"
#include "script_vm/script_numbers.h"
#include "shell/base/float_convert.h"

namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

float Arithmetic(ScriptOpcodeFamily family, float a, float b) {
  switch (family) {
    case ScriptOpcodeFamily::Subtract: return a - b;
    case ScriptOpcodeFamily::Multiply: return a * b;
    case ScriptOpcodeFamily::Divide: return a / b;
    default: return a + b;
  }
}

int32_t Logic(ScriptOpcodeFamily family, int32_t a, int32_t b) {
  switch (family) {
    case ScriptOpcodeFamily::And: return BitAnd(a, b);
    case ScriptOpcodeFamily::Or: return BitOr(a, b);
    case ScriptOpcodeFamily::Xor: return BitXor(a, b);
    case ScriptOpcodeFamily::ShiftLeft: return ShiftLeft(a, b);
    default: return ShiftRight(a, b);
  }
}

// Byte-wise, as unsigned bytes: Z when equal, N when A sorts below B.
struct TextOrder {
  bool equal;
  bool below;
};
TextOrder CompareTexts(const char* a, const char* b) {
  const int r = std::strcmp(a, b);
  return {r == 0, r < 0};
}

}  // namespace

// ---- operands ----

CMenuItem* CMenuInterpreter::PropertyOwner(const uint16_t* w) const {
  return w[2] == 3 ? objectTable_[w[1]] : nullptr;
}

float CMenuInterpreter::ValueOfP(const uint16_t* w) {
  CMenuItem* owner = PropertyOwner(w);
  return owner != nullptr ? owner->GetProperty(w[3]) : 0.0f;
}

std::string CMenuInterpreter::TextOfP(const uint16_t* w) {
  CMenuItem* owner = PropertyOwner(w);
  return owner != nullptr ? OrEmpty(owner->GetPropertyText(w[3])) : "";
}

bool CMenuInterpreter::StoreP(const uint16_t* w, float value) {
  CMenuItem* owner = PropertyOwner(w);
  if (owner == nullptr) return false;
  owner->SetProperty(w[3], value);
  return true;
}

bool CMenuInterpreter::StoreTextP(const uint16_t* w, const char* text) {
  CMenuItem* owner = PropertyOwner(w);
  if (owner == nullptr) return false;
  owner->SetPropertyText(w[3], OrEmpty(text));
  return true;
}

// Where an instruction chooses between the number and the text path, it
// asks about B's property number: of B's object, or, when B is not read,
// of A's (the answer depends on the number only). Neither: no path.
bool CMenuInterpreter::IsNumericSource(const ScriptInstruction* at, bool* numeric) const {
  CMenuItem* judge = PropertyOwner(at->b);
  if (judge == nullptr) judge = PropertyOwner(at->a);
  if (judge == nullptr) return false;
  *numeric = judge->IsNumericProperty(at->b[3]);
  return true;
}

float CMenuInterpreter::SourceValue(const ScriptInstruction* at) {
  switch (g_opcodeTable[at->opcode].b) {
    case ScriptOperandKind::R: return registers_[at->b[1]];
    case ScriptOperandKind::V: return ValueOfV(at->b);
    case ScriptOperandKind::I12: return at->ImmediateB();
    case ScriptOperandKind::P: return ValueOfP(at->b);
    default: return 0.0f;
  }
}

// ---- the forms ----

const char* CMenuInterpreter::DoProperty(const ScriptInstruction* at) {
  const uint16_t* a = at->a;
  const uint16_t* b = at->b;
  const ScriptOpcodeInfo& info = g_opcodeTable[at->opcode];
  uint32_t e = 0;
  switch (at->opcode) {
    // clear, increment, decrement: the mode word is not read
    case OP_CLR_P:
      if (CMenuItem* owner = objectTable_[a[1]]) {
        if (owner->IsNumericProperty(a[3])) owner->SetProperty(a[3], 0.0f);
        else owner->SetPropertyText(a[3], "");
      }
      return nullptr;
    case OP_INC_P:
    case OP_DEC_P:
      if (CMenuItem* owner = objectTable_[a[1]]) {
        const float value = owner->GetProperty(a[3]);
        owner->SetProperty(a[3], at->opcode == OP_INC_P ? value + 1.0f : value - 1.0f);
      }
      return nullptr;

    // numeric compares
    case OP_CMP_R_P: {
      const float bv = ValueOfP(b);
      Compare(registers_[a[1]], bv);
      return nullptr;
    }
    case OP_CMP_V_P: {
      const float bv = ValueOfP(b);
      Compare(ValueOfV(a), bv);
      return nullptr;
    }
    case OP_CMP_P_V: {
      const float av = ValueOfP(a);
      Compare(av, ValueOfV(b));
      return nullptr;
    }
    case OP_CMP_I_P: {
      const float bv = ValueOfP(b);
      Compare(at->ImmediateA(), bv);
      return nullptr;
    }
    case OP_CMP_P_I: {
      const float av = ValueOfP(a);
      Compare(av, at->ImmediateB());
      return nullptr;
    }

    // text compares (both flags)
    case OP_CMPS_V_P:
    case OP_CMPS_P_V:
    case OP_CMPS_S_P:
    case OP_CMPS_P_S:
    case OP_CMPS_T_P:
    case OP_CMPS_P_T: {
      // Each text is copied before the next property call may replace it.
      auto textOf = [this](ScriptOperandKind kind, const uint16_t* w) -> std::string {
        switch (kind) {
          case ScriptOperandKind::V: return OrEmpty(TextOfV(w));
          case ScriptOperandKind::S: return OrEmpty(PoolText(w[1]));
          case ScriptOperandKind::T: return OrEmpty(stringTable_.GetText(w[1]));
          default: return TextOfP(w);
        }
      };
      const std::string left = textOf(info.a, a);
      const std::string right = textOf(info.b, b);
      const TextOrder order = CompareTexts(left.c_str(), right.c_str());
      zero_ = order.equal;
      negative_ = order.below;
      return nullptr;
    }

    // moves of a property into a register or an element
    case OP_MOV_R_P: {
      const float value = ValueOfP(b);
      registers_[a[1]] = value;
      SetValueFlags(value);
      return nullptr;
    }
    case OP_MOV_V_P: {
      const float value = ValueOfP(b);
      StoreV(a, value);
      SetValueFlags(value);
      return nullptr;
    }
    case OP_SETS_V_P: {
      const std::string text = TextOfP(b);
      if (CMenuVariable* v = ResolveV(a, &e)) v->SetText(text.c_str(), e);
      zero_ = negative_ = 0;
      return nullptr;
    }

    // property assigns
    case OP_MOV_P_R: {
      const float value = registers_[b[1]];
      StoreP(a, value);
      SetValueFlags(value);
      return nullptr;
    }
    case OP_MOV_P_V: {
      // The source variable's type chooses the path, not the property.
      CMenuVariable* source = variableTable_[b[1]];
      if (source != nullptr && source->IsText()) {
        const std::string text = OrEmpty(TextOfV(b));
        StoreTextP(a, text.c_str());
      } else {
        const float value = ValueOfV(b);
        StoreP(a, value);
        SetValueFlags(value);
      }
      return nullptr;
    }
    case OP_MOV_P_I: StoreP(a, at->ImmediateB()); return nullptr;
    case OP_MOV_P_VTEXT: {
      const std::string text = OrEmpty(TextOfV(b));
      StoreTextP(a, text.c_str());
      return nullptr;
    }
    case OP_MOV_P_S: StoreTextP(a, PoolText(b[1])); return nullptr;
    case OP_MOV_P_T: StoreTextP(a, stringTable_.GetText(b[1])); return nullptr;
    case OP_MOV_P_P: {
      bool numeric = false;
      if (!IsNumericSource(at, &numeric)) return nullptr;
      if (numeric) {
        const float value = ValueOfP(b);
        if (StoreP(a, value)) SetValueFlags(value);
      } else {
        const std::string text = TextOfP(b);
        if (StoreTextP(a, text.c_str())) zero_ = negative_ = 0;
      }
      return nullptr;
    }
    case OP_LDI_P: {
      const float value = static_cast<float>(at->Constant());
      StoreP(a, value);
      SetValueFlags(value);
      return nullptr;
    }

    // appends
    case OP_APP_P_VTEXT:
    case OP_APP_P_S:
    case OP_APP_P_T: {
      std::string added;
      if (at->opcode == OP_APP_P_VTEXT) added = OrEmpty(TextOfV(b));
      else if (at->opcode == OP_APP_P_S) added = OrEmpty(PoolText(b[1]));
      else added = OrEmpty(stringTable_.GetText(b[1]));
      if (PropertyOwner(a) == nullptr) return nullptr;
      const std::string old = TextOfP(a);
      const std::string joined = at->opcode == OP_APP_P_VTEXT ? old + added : added + old;
      StoreTextP(a, joined.c_str());
      return nullptr;
    }
    case OP_APP_V_P: {
      CMenuItem* owner = PropertyOwner(b);
      if (owner == nullptr) return nullptr;  // nothing to append
      std::string text;
      if (owner->IsNumericProperty(b[3])) {
        char buffer[64];  // "%f" of the largest float needs 47 characters
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(owner->GetProperty(b[3])));
        text = buffer;
      } else {
        text = OrEmpty(owner->GetPropertyText(b[3]));
      }
      if (CMenuVariable* v = ResolveV(a, &e)) v->AppendString(text.c_str(), e);
      return nullptr;
    }
    case OP_ADD_P_P: {
      bool numeric = false;
      if (!IsNumericSource(at, &numeric)) return nullptr;
      if (!numeric) {
        const std::string added = TextOfP(b);
        if (PropertyOwner(a) == nullptr) return nullptr;
        const std::string joined = TextOfP(a) + added;
        StoreTextP(a, joined.c_str());
        return nullptr;
      }
      break;  // the numeric add below
    }

    // the value stack
    case OP_PUSH_P: {
      if (stackPointer_ >= kValueStackSize) return "push onto a full value stack";
      const float value = ValueOfP(b);
      // A nested run has put the stack back as it found it.
      valueStack_[stackPointer_++] = value;
      return nullptr;
    }
    case OP_POP_P: {
      const float value = stackPointer_ > 0 ? valueStack_[--stackPointer_] : 0.0f;
      StoreP(b, value);
      return nullptr;
    }

    case OP_EVAL_P:
      if (CMenuItem* owner = PropertyOwner(a))
        if (owner->IsNumericProperty(a[3])) owner->GetProperty(a[3]);
      return nullptr;
    default: break;
  }

  // The two-operand families, by the kinds of their operands.
  const ScriptOpcodeFamily family = info.family == ScriptOpcodeFamily::PropertyAddAppend ? ScriptOpcodeFamily::Add : info.family;
  const float bv = SourceValue(at);
  switch (family) {
    case ScriptOpcodeFamily::Add:
    case ScriptOpcodeFamily::Subtract:
    case ScriptOpcodeFamily::Multiply:
    case ScriptOpcodeFamily::Divide:
      if (info.a == ScriptOperandKind::R) {
        registers_[a[1]] = Arithmetic(family, registers_[a[1]], bv);
      } else if (info.a == ScriptOperandKind::V) {
        if (CMenuVariable* v = ResolveV(a, &e)) {
          if (family == ScriptOpcodeFamily::Add) v->AddToElement(bv, e);
          else if (family == ScriptOpcodeFamily::Subtract) v->AddToElement(-bv, e);
          else if (family == ScriptOpcodeFamily::Multiply) v->MultiplyElement(bv, e);
          else v->DivideElement(bv, e);
        }
      } else if (CMenuItem* owner = PropertyOwner(a)) {
        const float av = owner->GetProperty(a[3]);
        const bool reversed = info.b == ScriptOperandKind::P && family != ScriptOpcodeFamily::Add &&
                              family != ScriptOpcodeFamily::Multiply;
        const float r = reversed ? Arithmetic(family, bv, av) : Arithmetic(family, av, bv);
        StoreP(a, r);
        // Only ADD_P_R, ADD_P_V and ADD_P_I report what they stored.
        if (family == ScriptOpcodeFamily::Add && info.b != ScriptOperandKind::P) SetValueFlags(r);
      }
      return nullptr;

    case ScriptOpcodeFamily::Modulo:
      if (info.a == ScriptOperandKind::R) {
        registers_[a[1]] = FloatRemainder(registers_[a[1]], bv);
        SetValueFlags(registers_[a[1]]);
      } else if (info.a == ScriptOperandKind::V) {
        if (CMenuVariable* v = ResolveV(a, &e)) SetValueFlags(v->ModuloElement(bv, e));
      } else if (CMenuItem* owner = PropertyOwner(a)) {
        const float av = owner->GetProperty(a[3]);
        // A divisor that truncates to 0 leaves the property as it was,
        // without a write (a write may have effects of its own).
        const float r = FloatRemainder(av, bv);
        if (TruncateToInt32(bv) != 0) StoreP(a, r);
        SetValueFlags(r);
      }
      return nullptr;

    case ScriptOpcodeFamily::And:
    case ScriptOpcodeFamily::Or:
    case ScriptOpcodeFamily::Xor:
    case ScriptOpcodeFamily::ShiftLeft:
    case ScriptOpcodeFamily::ShiftRight: {
      const int32_t y = TruncateToInt32(bv);
      // With a variable or property destination, the shifts move B by A.
      const bool swapped = (family == ScriptOpcodeFamily::ShiftLeft || family == ScriptOpcodeFamily::ShiftRight) &&
                           info.a != ScriptOperandKind::R;
      auto apply = [&](int32_t x) { return swapped ? Logic(family, y, x) : Logic(family, x, y); };
      if (info.a == ScriptOperandKind::R) {
        const int32_t r = apply(TruncateToInt32(registers_[a[1]]));
        registers_[a[1]] = static_cast<float>(r);
        SetIntFlags(r);
      } else if (info.a == ScriptOperandKind::V) {
        const int32_t r = apply(TruncateToInt32(ValueOfV(a)));
        StoreV(a, static_cast<float>(r));
        SetIntFlags(r);
      } else if (CMenuItem* owner = PropertyOwner(a)) {
        const int32_t r = apply(TruncateToInt32(owner->GetProperty(a[3])));
        StoreP(a, static_cast<float>(r));
        SetIntFlags(r);
      }
      return nullptr;
    }

    case ScriptOpcodeFamily::Power:
      // POW_R_P raises A to B; the V and P destinations raise B to A.
      if (info.a == ScriptOperandKind::R) {
        const float r = Power(registers_[a[1]], bv);
        registers_[a[1]] = r;
        SetValueFlags(r);
      } else if (info.a == ScriptOperandKind::V) {
        if (CMenuVariable* v = ResolveV(a, &e)) {
          const float r = Power(bv, v->GetValue(e));
          v->SetFloat(r, e);
          SetValueFlags(r);
        }
      } else if (CMenuItem* owner = PropertyOwner(a)) {
        const float r = Power(bv, owner->GetProperty(a[3]));
        StoreP(a, r);
        SetValueFlags(r);
      }
      return nullptr;

    default: return nullptr;
  }
}

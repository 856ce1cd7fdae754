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
//
// The dispatch is one switch expanded from opcode_list.h: each row's family
// and operand kinds become template arguments, so every form compiles to
// its own straight-line handler.
#include <cstdio>
#include <cstring>
#include <string>

#include "script_vm/menu_interpreter.h"
#include "script_vm/script_numbers.h"
#include "base/float_convert.h"

using Kind = ScriptOperandKind;
using Family = ScriptOpcodeFamily;

struct PropertyForms {
  static const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

  // ---- operands ----

  // The object a P operand reads or writes: only with mode 3 (the verifier
  // checked the entry for that mode only), and null for an empty entry.
  static CMenuItem* Owner(const CMenuInterpreter& m, const uint16_t* w) {
    return w[2] == 3 ? m.objectTable_[w[1]] : nullptr;
  }
  static float ValueOfP(const CMenuInterpreter& m, const uint16_t* w) {
    CMenuItem* owner = Owner(m, w);
    return owner != nullptr ? owner->GetProperty(w[3]) : 0.0f;
  }
  // A copy: the item's own text may change at its next property call.
  static std::string TextOfP(const CMenuInterpreter& m, const uint16_t* w) {
    CMenuItem* owner = Owner(m, w);
    return owner != nullptr ? OrEmpty(owner->GetPropertyText(w[3])) : "";
  }
  static bool StoreP(const CMenuInterpreter& m, const uint16_t* w, float value) {
    CMenuItem* owner = Owner(m, w);
    if (owner == nullptr) return false;
    owner->SetProperty(w[3], value);
    return true;
  }
  static bool StoreTextP(const CMenuInterpreter& m, const uint16_t* w, const char* text) {
    CMenuItem* owner = Owner(m, w);
    if (owner == nullptr) return false;
    owner->SetPropertyText(w[3], OrEmpty(text));
    return true;
  }
  // Where an instruction chooses between the number and the text path, it
  // asks about B's property number: of B's object, or, when B is not read,
  // of A's (the answer depends on the number only). Neither: no path.
  static bool IsNumericSource(const CMenuInterpreter& m, const ScriptInstruction* at, bool* numeric) {
    CMenuItem* judge = Owner(m, at->b);
    if (judge == nullptr) judge = Owner(m, at->a);
    if (judge == nullptr) return false;
    *numeric = judge->IsNumericProperty(at->b[3]);
    return true;
  }
  template <Kind kKind>
  static float Value(CMenuInterpreter& m, const ScriptInstruction* at, const uint16_t* w) {
    if constexpr (kKind == Kind::R) return m.registers_[w[1]];
    else if constexpr (kKind == Kind::V) return m.ValueOfV(w);
    else if constexpr (kKind == Kind::I12) return at->ImmediateB();
    else if constexpr (kKind == Kind::I8) return at->ImmediateA();
    else return ValueOfP(m, w);
  }
  template <Kind kKind>
  static std::string Text(CMenuInterpreter& m, const uint16_t* w) {
    if constexpr (kKind == Kind::V) return OrEmpty(m.TextOfV(w));
    else if constexpr (kKind == Kind::S) return OrEmpty(m.PoolText(w[1]));
    else if constexpr (kKind == Kind::T) return OrEmpty(m.stringTable_.GetText(w[1]));
    else return TextOfP(m, w);
  }

  // ---- operations ----

  template <Family kFamily>
  static float Arithmetic(float a, float b) {
    if constexpr (kFamily == Family::Subtract) return a - b;
    else if constexpr (kFamily == Family::Multiply) return a * b;
    else if constexpr (kFamily == Family::Divide) return a / b;
    else return a + b;
  }
  template <Family kFamily>
  static int32_t Logic(int32_t a, int32_t b) {
    if constexpr (kFamily == Family::And) return BitAnd(a, b);
    else if constexpr (kFamily == Family::Or) return BitOr(a, b);
    else if constexpr (kFamily == Family::Xor) return BitXor(a, b);
    else if constexpr (kFamily == Family::ShiftLeft) return ShiftLeft(a, b);
    else return ShiftRight(a, b);
  }
  static constexpr bool IsArithmetic(Family f) {
    return f == Family::Add || f == Family::PropertyAddAppend || f == Family::Subtract || f == Family::Multiply ||
           f == Family::Divide;
  }
  static constexpr bool IsLogic(Family f) {
    return f == Family::And || f == Family::Or || f == Family::Xor || f == Family::ShiftLeft || f == Family::ShiftRight;
  }

  // ---- the forms ----

  // Add, subtract, multiply, divide (ADD_P_P only on its numeric path).
  template <Family kFamily, Kind kA, Kind kB>
  static void ArithmeticForm(CMenuInterpreter& m, const ScriptInstruction* at) {
    constexpr Family op = kFamily == Family::PropertyAddAppend ? Family::Add : kFamily;
    const float b = Value<kB>(m, at, at->b);
    if constexpr (kA == Kind::R) {
      float& a = m.registers_[at->a[1]];
      a = Arithmetic<op>(a, b);
    } else if constexpr (kA == Kind::V) {
      uint32_t e = 0;
      if (CMenuVariable* v = m.ResolveV(at->a, &e)) {
        if constexpr (op == Family::Add) v->AddToElement(b, e);
        else if constexpr (op == Family::Subtract) v->AddToElement(-b, e);
        else if constexpr (op == Family::Multiply) v->MultiplyElement(b, e);
        else v->DivideElement(b, e);
      }
    } else if (CMenuItem* owner = Owner(m, at->a)) {
      const float a = owner->GetProperty(at->a[3]);
      // SUB_P_P and DIV_P_P compute B - A and B / A.
      constexpr bool reversed = kB == Kind::P && (op == Family::Subtract || op == Family::Divide);
      const float r = reversed ? Arithmetic<op>(b, a) : Arithmetic<op>(a, b);
      owner->SetProperty(at->a[3], r);
      // Only ADD_P_R, ADD_P_V and ADD_P_I report what they stored.
      if constexpr (op == Family::Add && kB != Kind::P) m.SetValueFlags(r);
    }
  }

  template <Kind kA, Kind kB>
  static void ModuloForm(CMenuInterpreter& m, const ScriptInstruction* at) {
    const float b = Value<kB>(m, at, at->b);
    if constexpr (kA == Kind::R) {
      float& a = m.registers_[at->a[1]];
      a = FloatRemainder(a, b);
      m.SetValueFlags(a);
    } else if constexpr (kA == Kind::V) {
      uint32_t e = 0;
      if (CMenuVariable* v = m.ResolveV(at->a, &e)) m.SetValueFlags(v->ModuloElement(b, e));
    } else if (CMenuItem* owner = Owner(m, at->a)) {
      const float a = owner->GetProperty(at->a[3]);
      // A divisor that truncates to 0 leaves the property as it was,
      // without a write (a write may have effects of its own).
      const float r = FloatRemainder(a, b);
      if (TruncateToInt32(b) != 0) owner->SetProperty(at->a[3], r);
      m.SetValueFlags(r);
    }
  }

  template <Family kFamily, Kind kA, Kind kB>
  static void LogicForm(CMenuInterpreter& m, const ScriptInstruction* at) {
    const int32_t y = TruncateToInt32(Value<kB>(m, at, at->b));
    // With a variable or property destination, the shifts move B by A.
    constexpr bool swapped = (kFamily == Family::ShiftLeft || kFamily == Family::ShiftRight) && kA != Kind::R;
    auto apply = [y](int32_t x) { return swapped ? Logic<kFamily>(y, x) : Logic<kFamily>(x, y); };
    if constexpr (kA == Kind::R) {
      float& a = m.registers_[at->a[1]];
      const int32_t r = apply(TruncateToInt32(a));
      a = static_cast<float>(r);
      m.SetIntFlags(r);
    } else if constexpr (kA == Kind::V) {
      const int32_t r = apply(TruncateToInt32(m.ValueOfV(at->a)));
      m.StoreV(at->a, static_cast<float>(r));
      m.SetIntFlags(r);
    } else if (CMenuItem* owner = Owner(m, at->a)) {
      const int32_t r = apply(TruncateToInt32(owner->GetProperty(at->a[3])));
      owner->SetProperty(at->a[3], static_cast<float>(r));
      m.SetIntFlags(r);
    }
  }

  // POW_R_P raises A to B; the V and P destinations raise B to A.
  template <Kind kA, Kind kB>
  static void PowerForm(CMenuInterpreter& m, const ScriptInstruction* at) {
    const float b = Value<kB>(m, at, at->b);
    if constexpr (kA == Kind::R) {
      float& a = m.registers_[at->a[1]];
      a = Power(a, b);
      m.SetValueFlags(a);
    } else if constexpr (kA == Kind::V) {
      uint32_t e = 0;
      if (CMenuVariable* v = m.ResolveV(at->a, &e)) {
        const float r = Power(b, v->GetValue(e));
        v->SetFloat(r, e);
        m.SetValueFlags(r);
      }
    } else if (CMenuItem* owner = Owner(m, at->a)) {
      const float r = Power(b, owner->GetProperty(at->a[3]));
      owner->SetProperty(at->a[3], r);
      m.SetValueFlags(r);
    }
  }

  // Joins with a property destination: APP_P_VTEXT and ADD_P_P append,
  // APP_P_S and APP_P_T put the new text first. The join is cut at the
  // length a variable's append stops at, so a property joined to itself
  // again and again stops growing.
  template <Kind kB, bool kNewFirst>
  static void JoinForm(CMenuInterpreter& m, const ScriptInstruction* at) {
    const std::string added = Text<kB>(m, at->b);
    if (Owner(m, at->a) == nullptr) return;
    const std::string old = TextOfP(m, at->a);
    std::string joined = kNewFirst ? added + old : old + added;
    if (joined.size() > CMenuVariable::kLongestAppendedText) joined.resize(CMenuVariable::kLongestAppendedText);
    StoreTextP(m, at->a, joined.c_str());
  }

  template <uint32_t kOpcode, Family kFamily, Kind kA, Kind kB>
  static const char* Form(CMenuInterpreter& m, const ScriptInstruction* at) {
    const uint16_t* a = at->a;
    const uint16_t* b = at->b;
    if constexpr (kA != Kind::P && kB != Kind::P) {
      return nullptr;  // not a property form: never dispatched here
    } else if constexpr (kOpcode == OP_CLR_P) {
      // clear, increment, decrement: the mode word is not read
      if (CMenuItem* owner = m.objectTable_[a[1]]) {
        if (owner->IsNumericProperty(a[3])) owner->SetProperty(a[3], 0.0f);
        else owner->SetPropertyText(a[3], "");
      }
    } else if constexpr (kOpcode == OP_INC_P || kOpcode == OP_DEC_P) {
      if (CMenuItem* owner = m.objectTable_[a[1]]) {
        const float value = owner->GetProperty(a[3]);
        owner->SetProperty(a[3], kOpcode == OP_INC_P ? value + 1.0f : value - 1.0f);
      }
    } else if constexpr (kFamily == Family::Compare) {
      // B first: no register is held across a property call.
      const float bv = Value<kB>(m, at, b);
      const float av = Value<kA>(m, at, a);
      m.Compare(av, bv);
    } else if constexpr (kFamily == Family::PropertyTextCompare) {
      // Both flags: Z when equal, N when A sorts below B, byte-wise on
      // unsigned bytes.
      const std::string left = Text<kA>(m, a);
      const std::string right = Text<kB>(m, b);
      const int r = std::strcmp(left.c_str(), right.c_str());
      m.zero_ = r == 0;
      m.negative_ = r < 0;
    } else if constexpr (kOpcode == OP_MOV_R_P) {
      const float value = ValueOfP(m, b);
      m.registers_[a[1]] = value;
      m.SetValueFlags(value);
    } else if constexpr (kOpcode == OP_MOV_V_P) {
      const float value = ValueOfP(m, b);
      m.StoreV(a, value);
      m.SetValueFlags(value);
    } else if constexpr (kOpcode == OP_SETS_V_P) {
      const std::string text = TextOfP(m, b);
      uint32_t e = 0;
      if (CMenuVariable* v = m.ResolveV(a, &e)) v->SetText(text.c_str(), e);
      m.zero_ = m.negative_ = 0;
    } else if constexpr (kOpcode == OP_MOV_P_R) {
      const float value = m.registers_[b[1]];
      StoreP(m, a, value);
      m.SetValueFlags(value);
    } else if constexpr (kOpcode == OP_MOV_P_V) {
      // The source variable's type chooses the path, not the property.
      CMenuVariable* source = m.variableTable_[b[1]];
      if (source != nullptr && source->IsText()) {
        StoreTextP(m, a, Text<Kind::V>(m, b).c_str());
      } else {
        const float value = m.ValueOfV(b);
        StoreP(m, a, value);
        m.SetValueFlags(value);
      }
    } else if constexpr (kOpcode == OP_MOV_P_I) {
      StoreP(m, a, at->ImmediateB());
    } else if constexpr (kOpcode == OP_MOV_P_VTEXT || kOpcode == OP_MOV_P_S || kOpcode == OP_MOV_P_T) {
      StoreTextP(m, a, Text<kB>(m, b).c_str());
    } else if constexpr (kOpcode == OP_MOV_P_P) {
      bool numeric = false;
      if (!IsNumericSource(m, at, &numeric)) return nullptr;
      if (numeric) {
        const float value = ValueOfP(m, b);
        if (StoreP(m, a, value)) m.SetValueFlags(value);
      } else {
        const std::string text = TextOfP(m, b);
        if (StoreTextP(m, a, text.c_str())) m.zero_ = m.negative_ = 0;
      }
    } else if constexpr (kOpcode == OP_LDI_P) {
      const float value = static_cast<float>(at->Constant());
      StoreP(m, a, value);
      m.SetValueFlags(value);
    } else if constexpr (kOpcode == OP_APP_P_VTEXT) {
      JoinForm<Kind::V, false>(m, at);
    } else if constexpr (kOpcode == OP_APP_P_S || kOpcode == OP_APP_P_T) {
      JoinForm<kB, true>(m, at);
    } else if constexpr (kOpcode == OP_APP_V_P) {
      CMenuItem* owner = Owner(m, b);
      if (owner == nullptr) return nullptr;  // nothing to append
      std::string text;
      if (owner->IsNumericProperty(b[3])) {
        char buffer[64];  // "%f" of the largest float needs 47 characters
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(owner->GetProperty(b[3])));
        text = buffer;
      } else {
        text = OrEmpty(owner->GetPropertyText(b[3]));
      }
      uint32_t e = 0;
      if (CMenuVariable* v = m.ResolveV(a, &e)) v->AppendString(text.c_str(), e);
    } else if constexpr (kOpcode == OP_ADD_P_P) {
      bool numeric = false;
      if (!IsNumericSource(m, at, &numeric)) return nullptr;
      if (numeric) ArithmeticForm<Family::Add, Kind::P, Kind::P>(m, at);
      else JoinForm<Kind::P, false>(m, at);
    } else if constexpr (kOpcode == OP_PUSH_P) {
      if (m.stackPointer_ >= CMenuInterpreter::kValueStackSize) return "push onto a full value stack";
      const float value = ValueOfP(m, b);
      // A nested run has put the stack back as it found it.
      m.valueStack_[m.stackPointer_++] = value;
    } else if constexpr (kOpcode == OP_POP_P) {
      const float value = m.stackPointer_ > 0 ? m.valueStack_[--m.stackPointer_] : 0.0f;
      StoreP(m, b, value);
    } else if constexpr (kOpcode == OP_EVAL_P) {
      if (CMenuItem* owner = Owner(m, a))
        if (owner->IsNumericProperty(a[3])) owner->GetProperty(a[3]);
    } else if constexpr (IsArithmetic(kFamily)) {
      ArithmeticForm<kFamily, kA, kB>(m, at);
    } else if constexpr (kFamily == Family::Modulo) {
      ModuloForm<kA, kB>(m, at);
    } else if constexpr (IsLogic(kFamily)) {
      LogicForm<kFamily, kA, kB>(m, at);
    } else if constexpr (kFamily == Family::Power) {
      PowerForm<kA, kB>(m, at);
    } else {
      static_assert(kFamily == Family::Power, "every property form has a handler");
    }
    return nullptr;
  }
};

const char* CMenuInterpreter::DoProperty(const ScriptInstruction* at) {
  switch (at->opcode) {
#define SCRIPT_OPCODE(name, number, a, b, family) \
  case number: return PropertyForms::Form<number, Family::family, Kind::a, Kind::b>(*this, at);
#include "script_vm/opcode_list.h"
#undef SCRIPT_OPCODE
    default: return nullptr;
  }
}

// The run loop and the instruction handlers. One function holds the
// fetch-decode-execute loop: a switch over the opcode of the current
// 20-byte record, with the instruction pointer and the code base in locals
// and everything else in the machine. The machine stores its instruction
// pointer before every call out (interrupts, object properties), since the
// host may start a nested run there that shares the registers, flags and
// stacks. Text, interrupt, property and fault paths leave the loop through
// function calls.
//
// Numbers follow the machine's own rules rather than C++'s: compares form
// d = a - b in single precision (NaN and equal infinities come out "less"),
// float-to-integer conversion goes through TruncateToInt32, shifts work on
// the 32-bit pattern with a count of (b & 31), and integer remainder by 0
// leaves its destination unchanged.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script_vm/menu_interpreter.h"
#include "script_vm/script_numbers.h"
#include "base/float_convert.h"

// ---- operands ----

// The element an operand's mode (word 2) and argument (word 3) name:
// 0 the first, 1 a register, 2 a variable's first value, 3 the argument
// itself. A mode above 3 names no element.
inline bool CMenuInterpreter::ElementOf(const uint16_t* w, uint32_t* index) const {
  // Verify bounds w[3] for modes 1 and 2, so the register and variable lookups here carry no check
  // of their own. The resulting index is not bounded: a register holding -1 gives 4294967295, and
  // it is ResolveV that puts such a number to HasElement.
  switch (w[2]) {
    case 0: *index = 0; return true;
    case 1: *index = static_cast<uint32_t>(TruncateToInt32(registers_[w[3]])); return true;
    case 2: {
      // A table entry can be null even when its number is in range; the element then falls back to
      // 0.
      CMenuVariable* source = variableTable_[w[3]];
      *index = static_cast<uint32_t>(TruncateToInt32(source != nullptr ? source->GetValue(0) : 0.0f));
      return true;
    }
    case 3: *index = w[3]; return true;
    default: return false;
  }
}

// Turns an operand's words into a variable and an element, or null when the table entry is empty,
// the mode is above 3 or the variable lacks that element. *element is written only on success, so
// test the pointer before using it. The helpers below rest on this: a missing element reads as 0
// or as a null text, and a store to it is dropped.
CMenuVariable* CMenuInterpreter::ResolveV(const uint16_t* w, uint32_t* element) const {
  CMenuVariable* variable = variableTable_[w[1]];
  if (variable == nullptr) return nullptr;
  uint32_t index;
  if (!ElementOf(w, &index) || !variable->HasElement(index)) return nullptr;
  *element = index;
  return variable;
}

float CMenuInterpreter::ValueOfV(const uint16_t* w) const {
  uint32_t e;
  CMenuVariable* v = ResolveV(w, &e);
  return v != nullptr ? v->GetValue(e) : 0.0f;
}

const char* CMenuInterpreter::TextOfV(const uint16_t* w) const {
  uint32_t e;
  CMenuVariable* v = ResolveV(w, &e);
  return v != nullptr ? v->GetText(e) : nullptr;
}

void CMenuInterpreter::StoreV(const uint16_t* w, float value) {
  uint32_t e;
  if (CMenuVariable* v = ResolveV(w, &e)) v->SetFloat(value, e);
}

// ---- verifier ----

namespace {

// The function numbers, all in group 0, for which INT_R and INT_V hand the host a plain number.
// Verify and DoInterrupt both ask this one function, so the operand is checked in the same cases
// in which it is read; a separate list in either place could let the two drift apart.
bool ReadsIntRegister(uint16_t group, uint16_t function) {
  if (group != 0) return false;
  switch (function) {
    case 7: case 15: case 16: case 17: case 18: case 19: case 20: case 24: case 25: return true;
    default: return false;
  }
}

}  // namespace

// Checks every record's operands ahead of the run, so that the handlers can index registers and
// tables directly. A bad record does not reject the program: its opcode becomes OP_FAULT and the
// reason goes into faults_, so the code runs normally until it reaches that record. This has to
// happen before Execute, which dispatches on the opcode without a range test, and after the tables
// have their final sizes, since the limits are taken from them here.
void CMenuInterpreter::Verify() {
  const size_t variables = variableTable_.size();
  const size_t objects = objectTable_.size();
  const size_t pages = pages_.size();
  for (uint32_t i = 0; i < instructionCount_; ++i) {
    ScriptInstruction& record = code_[i];
    const char* reason = nullptr;
    char text[96];
    if (record.opcode >= kOpcodeCount) {
      std::snprintf(text, sizeof text, "unknown opcode 0x%X", record.opcode);
      reason = text;
    } else {
      const ScriptOpcodeInfo& info = g_opcodeTable[record.opcode];
      auto check = [&](ScriptOperandKind kind, const uint16_t* w, const char* side) -> const char* {
        switch (kind) {
          case ScriptOperandKind::R:
            if (w[1] > 63) return std::snprintf(text, sizeof text, "register %u in operand %s", w[1], side), text;
            break;
          // Checks the variable number and the register or variable that supplies the element, but
          // not the element itself. That can change while the script runs, so ResolveV tests it on
          // each use. With w[2] = 1 and w[3] = 64, for example, the record faults, because
          // registers run from 0 to 63.
          case ScriptOperandKind::V:
            if (w[1] >= variables) return std::snprintf(text, sizeof text, "variable %u in operand %s", w[1], side), text;
            if (w[2] == 1 && w[3] > 63)
              return std::snprintf(text, sizeof text, "element register %u in operand %s", w[3], side), text;
            if (w[2] == 2 && w[3] >= variables)
              return std::snprintf(text, sizeof text, "element variable %u in operand %s", w[3], side), text;
            break;
          case ScriptOperandKind::VLiteral:
            if (w[1] >= variables) return std::snprintf(text, sizeof text, "variable %u in operand %s", w[1], side), text;
            break;
          case ScriptOperandKind::P: {
            // For these three families the object number is checked whatever the mode word says;
            // for the others it is checked only in mode 3.
            const bool ignoresMode = info.family == ScriptOpcodeFamily::Clear || info.family == ScriptOpcodeFamily::Increment ||
                                     info.family == ScriptOpcodeFamily::Decrement;
            if ((w[2] == 3 || ignoresMode) && w[1] >= objects)
              return std::snprintf(text, sizeof text, "object %u in operand %s", w[1], side), text;
            break;
          }
          case ScriptOperandKind::O:
            if (w[1] >= objects) return std::snprintf(text, sizeof text, "object %u in operand %s", w[1], side), text;
            break;
          case ScriptOperandKind::G:
            if (w[1] > 7) return std::snprintf(text, sizeof text, "register slot %u in operand %s", w[1], side), text;
            break;
          case ScriptOperandKind::Page:
            if (w[1] >= pages) return std::snprintf(text, sizeof text, "page %u in operand %s", w[1], side), text;
            break;
          case ScriptOperandKind::J:
            // Targets count records, not bytes: in a program of 10 instructions 0 to 9 pass and 10
            // is refused.
            if (record.Target() >= instructionCount_)
              return std::snprintf(text, sizeof text, "jump target %u outside the code", record.Target()), text;
            break;
          default: break;
        }
        return nullptr;
      };
      ScriptOperandKind b = info.b;
      // The two filtered interrupts read operand B only for the numbers they pass on.
      if (record.opcode == OP_INT_R && !ReadsIntRegister(record.Group(), record.Function())) b = ScriptOperandKind::None;
      // INT_V has one more case that uses operand B: function 6 in group 0 or 1, where DoInterrupt
      // indexes variableTable_ with it. The condition here has to match the one there.
      if (record.opcode == OP_INT_V && !ReadsIntRegister(record.Group(), record.Function()) &&
          !(record.Function() == 6 && record.Group() <= 1))
        b = ScriptOperandKind::None;
      // B is looked at only when A passed, so a record yields at most one reason and the shared
      // text buffer is not overwritten by a second message.
      reason = check(info.a, record.a, "A");
      if (reason == nullptr) reason = check(b, record.b, "B");
    }
    if (reason != nullptr) {
      // The reason may point into the local buffer, so its text is stored now, before this pass of
      // the loop ends. The record keeps its place in the code, which leaves jump targets valid and
      // lets FaultReason find the text by index.
      faults_.emplace_back(i, reason);
      record.opcode = OP_FAULT;
    }
  }
}

// ---- cold paths ----

void CMenuInterpreter::DoInterrupt(const ScriptInstruction* at) {
  // Without a handler the interrupt does nothing and the script carries on with the next
  // instruction.
  MenuInterruptHandler* handler = interruptHandler_;
  if (handler == nullptr) return;
  const uint16_t group = at->Group();
  const uint16_t function = at->Function();
  const uint16_t* w = at->b;
  auto elementOf = [this](const uint16_t* words) {
    uint32_t index = 0;  // a mode above 3 passes element 0
    ElementOf(words, &index);
    return index;
  };
  switch (at->opcode) {
    case OP_INT_R:
      // Other pairs of group and function make no call. Verify leaves their operand unchecked, so
      // the register must not be read outside this test.
      if (ReadsIntRegister(group, function)) handler->InterruptWithNumber(registers_[w[1]], 0, function);
      break;
    case OP_INT_V:
      // Function 6 passes the variable itself rather than its value, and groups 0 and 1 both reach
      // the handler as group 1.
      if (ReadsIntRegister(group, function)) handler->InterruptWithNumber(ValueOfV(w), 0, function);
      else if (function == 6 && group <= 1) handler->InterruptWithVariable(variableTable_[w[1]], 1, 6, elementOf(w));
      break;
    // The variable goes over as the table holds it, together with an element number that has not
    // been through ResolveV's test.
    case OP_INT_VAR: handler->InterruptWithVariable(variableTable_[w[1]], group, function, elementOf(w)); break;
    case OP_INT_OBJ: handler->InterruptWithObject(objectTable_[w[1]], group, function); break;
    case OP_INT_TEXT: {
      // A null text from the pool is replaced by an empty one, so the handler is given a real
      // string here.
      const char* text = PoolText(w[1]);
      handler->InterruptWithText(text != nullptr ? text : "", group, function);
      break;
    }
    case OP_INT_I: handler->InterruptWithNumber(at->ImmediateB(), group, function); break;
    case OP_INT_PAGE: handler->InterruptWithPage(pages_[w[1]].get(), group, function); break;
    case OP_INT_WORD: handler->InterruptWithWord(at->Word(), group, function); break;
    case OP_INT_NOARG: handler->InterruptWithNoArgument(group, function); break;
    default: break;  // INT_NOP
  }
}

// Runs the text opcodes that have no object property operand. Destinations go through ResolveV, so
// a write to a missing element is dropped, though the flags are still cleared by the forms that
// clear them. The compares set zero_ only and leave negative_ from earlier code, so after one of
// them JZ and JNZ are the jumps that depend on the comparison alone.
void CMenuInterpreter::DoText(const ScriptInstruction* at) {
  const uint16_t* a = at->a;
  const uint16_t* b = at->b;
  // Shared by fixed4 and formatted, which both return a pointer to it, so only one formatted value
  // can be in use at a time.
  char buffer[256];
  auto orEmpty = [](const char* text) { return text != nullptr ? text : ""; };
  static_assert(sizeof buffer >= kFixed4Size, "room for a number");
  auto fixed4 = [&buffer](float value) { return FormatFixed4(value, buffer); };
  auto formatted = [&](const uint16_t* w) {
    // Emptied first, so that a missing element formats as an empty text and not as whatever the
    // buffer held.
    buffer[0] = '\0';
    uint32_t e;
    if (CMenuVariable* v = ResolveV(w, &e)) v->FormatElement(buffer, sizeof buffer, e);
    return buffer;
  };
  auto setText = [this](const uint16_t* w, const char* text) {
    uint32_t e;
    if (CMenuVariable* v = ResolveV(w, &e)) v->SetText(text, e);
  };
  // A null text is appended as an empty one, whereas setText above passes null through to SetText
  // unchanged.
  auto append = [this, &orEmpty](const uint16_t* w, const char* text) {
    uint32_t e;
    if (CMenuVariable* v = ResolveV(w, &e)) v->AppendString(orEmpty(text), e);
  };
  auto clearFlags = [this] { zero_ = negative_ = 0; };
  switch (at->opcode) {
    case OP_CMPS_V_V: zero_ = std::strcmp(orEmpty(TextOfV(a)), orEmpty(TextOfV(b))) == 0; break;
    case OP_CMPS_V_S: zero_ = std::strcmp(orEmpty(TextOfV(a)), orEmpty(PoolText(b[1]))) == 0; break;
    case OP_CMPS_S_V: zero_ = std::strcmp(orEmpty(PoolText(a[1])), orEmpty(TextOfV(b))) == 0; break;
    // This form leaves both flags as they were, unlike the other SETS and APP forms here, which
    // clear them.
    case OP_SETS_V_R: setText(a, fixed4(registers_[b[1]])); break;
    case OP_SETS_V_V: setText(a, formatted(b)); clearFlags(); break;
    case OP_SETS_V_I: setText(a, fixed4(at->ImmediateB())); clearFlags(); break;
    case OP_SETS_V_VTEXT: setText(a, TextOfV(b)); clearFlags(); break;
    case OP_SETS_V_S: setText(a, PoolText(b[1])); clearFlags(); break;
    case OP_SETS_V_T: setText(a, stringTable_.GetText(b[1])); clearFlags(); break;
    case OP_APP_V_R: append(a, fixed4(registers_[b[1]])); clearFlags(); break;
    case OP_APP_V_V: append(a, formatted(b)); clearFlags(); break;
    case OP_APP_V_I: append(a, fixed4(at->ImmediateB())); clearFlags(); break;
    case OP_APP_V_VTEXT: {
      // The source may be the destination itself: copy it first.
      const std::string text = orEmpty(TextOfV(b));
      append(a, text.c_str());
      clearFlags();
      break;
    }
    case OP_APP_V_S: append(a, PoolText(b[1])); clearFlags(); break;
    case OP_APP_V_T: append(a, stringTable_.GetText(b[1])); clearFlags(); break;
    // A missing source text is parsed as an empty string. The flags are not touched.
    case OP_MOV_V_NUMTEXT: StoreV(a, ParseDecimalPrefix(orEmpty(TextOfV(b)))); break;
    default: break;
  }
}

// Points one of the slots at a variable, an object, a pool text or a string table text. Variable
// and object slots are the first entries of variableTable_ and objectTable_, the same tables that
// ordinary operands index, so a rebound slot changes what later instructions naming that number
// reach. Both flags are cleared first; only a copy from an empty slot sets zero_ again.
void CMenuInterpreter::DoBind(const ScriptInstruction* at) {
  const uint32_t slot = at->a[1];
  const uint16_t* b = at->b;
  // A slot holds one kind of binding at a time, so all four are emptied before one is set. The
  // unused mark is -1 because 0 is a usable text index. The element index is not reset here; the
  // variable forms write it themselves.
  auto clear = [this](uint32_t i) {
    variableTable_[i] = nullptr;
    objectTable_[i] = nullptr;
    poolWords_[i] = tableWords_[i] = -1;
  };
  zero_ = negative_ = 0;
  switch (at->opcode) {
    case OP_BIND_V:
    case OP_BIND_V2: {
      // The element and the variable are both fetched before clear, because the operand may name
      // the slot being bound. Binding slot 2 to variable 2 would otherwise store the null that
      // clear had just written.
      int32_t element = elementIndexes_[slot];  // a mode above 3 keeps it
      uint32_t index;
      if (ElementOf(b, &index)) element = static_cast<int32_t>(index);
      CMenuVariable* variable = variableTable_[b[1]];
      clear(slot);
      variableTable_[slot] = variable;
      elementIndexes_[slot] = element;
      break;
    }
    case OP_BIND_O: {
      CMenuItem* object = objectTable_[b[1]];
      clear(slot);
      objectTable_[slot] = object;
      break;
    }
    case OP_BIND_S: clear(slot); poolWords_[slot] = b[1]; break;
    case OP_BIND_T: clear(slot); tableWords_[slot] = b[1]; break;
    case OP_BIND_COPY: {
      // Everything is copied out of the source slot before clear, since source and destination may
      // be the same slot.
      const uint32_t from = b[1];
      CMenuVariable* variable = variableTable_[from];
      CMenuItem* object = objectTable_[from];
      const int32_t pool = poolWords_[from], table = tableWords_[from], element = elementIndexes_[from];
      clear(slot);
      // The first binding found wins, in the order variable, object, pool text, table text. If the
      // source holds none of them, the destination stays empty and zero_ is set, so a following JZ
      // can branch on it.
      if (variable != nullptr) {
        variableTable_[slot] = variable;
        elementIndexes_[slot] = element;
      } else if (object != nullptr) {
        objectTable_[slot] = object;
      } else if (pool != -1) {
        poolWords_[slot] = pool;
      } else if (table != -1) {
        tableWords_[slot] = table;
      } else {
        zero_ = 1;
      }
      break;
    }
    default: break;
  }
}

// ---- the loop ----

// Every opcode with an object-property operand, listed for the dispatch;
// checked against the kinds of opcode_list.h below.
#define PROPERTY_FORM_LIST(OP) \
  OP(CLR_P) OP(INC_P) OP(DEC_P) OP(CMP_R_P) OP(CMP_V_P) OP(CMP_P_V) OP(CMPS_V_P) OP(CMPS_P_V) OP(CMPS_S_P) \
  OP(CMPS_P_S) OP(CMPS_T_P) OP(CMPS_P_T) OP(CMP_I_P) OP(CMP_P_I) OP(MOV_R_P) OP(MOV_V_P) OP(SETS_V_P) \
  OP(MOV_P_R) OP(MOV_P_V) OP(MOV_P_I) OP(MOV_P_VTEXT) OP(MOV_P_S) OP(MOV_P_T) OP(MOV_P_P) OP(LDI_P) \
  OP(ADD_P_R) OP(ADD_P_V) OP(ADD_P_I) OP(APP_P_VTEXT) OP(APP_P_S) OP(APP_P_T) OP(ADD_P_P) OP(ADD_R_P) \
  OP(ADD_V_P) OP(APP_V_P) OP(SUB_R_P) OP(SUB_V_P) OP(SUB_P_R) OP(SUB_P_V) OP(SUB_P_I) OP(SUB_P_P) OP(MUL_R_P) \
  OP(MUL_V_P) OP(MUL_P_R) OP(MUL_P_V) OP(MUL_P_I) OP(MUL_P_P) OP(DIV_R_P) OP(DIV_V_P) OP(DIV_P_R) OP(DIV_P_V) \
  OP(DIV_P_I) OP(DIV_P_P) OP(MOD_R_P) OP(MOD_V_P) OP(MOD_P_R) OP(MOD_P_V) OP(MOD_P_I) OP(MOD_P_P) OP(AND_R_P) \
  OP(AND_V_P) OP(AND_P_R) OP(AND_P_V) OP(AND_P_I) OP(AND_P_P) OP(OR_R_P) OP(OR_V_P) OP(OR_P_R) OP(OR_P_V) \
  OP(OR_P_I) OP(OR_P_P) OP(XOR_R_P) OP(XOR_V_P) OP(XOR_P_R) OP(XOR_P_V) OP(XOR_P_I) OP(XOR_P_P) OP(SHL_R_P) \
  OP(SHL_V_P) OP(SHL_P_R) OP(SHL_P_V) OP(SHL_P_I) OP(SHL_P_P) OP(SHR_R_P) OP(SHR_V_P) OP(SHR_P_R) OP(SHR_P_V) \
  OP(SHR_P_I) OP(SHR_P_P) OP(POW_R_P) OP(POW_V_P) OP(POW_P_R) OP(POW_P_V) OP(POW_P_I) OP(POW_P_P) OP(PUSH_P) \
  OP(POP_P) OP(EVAL_P)

namespace {

// Compares the hand-written list with the operand kinds at compile time, in both directions: a
// property opcode left out of the list fails, and so does a listed opcode without a P operand. The
// static_assert below then stops the build, where otherwise an opcode could lack its handler or
// get the wrong one.
constexpr bool PropertyFormsMatchTheOpcodeList() {
  bool listed[kOpcodeCount] = {};
#define LIST_ONE(name) listed[OP_##name] = true;
  PROPERTY_FORM_LIST(LIST_ONE)
#undef LIST_ONE
#define SCRIPT_OPCODE(name, number, a, b, family)                                                  \
  if (listed[number] != (ScriptOperandKind::a == ScriptOperandKind::P || ScriptOperandKind::b == ScriptOperandKind::P)) \
    return false;
#include "script_vm/opcode_list.h"
#undef SCRIPT_OPCODE
  return true;
}
static_assert(PropertyFormsMatchTheOpcodeList(), "the dispatch lists exactly the opcodes with a property operand");

}  // namespace

// Runs from ip_, which must not be null, with the stopping checks chosen at compile time by kMode;
// kRunToStop compiles none in. True asks the caller to go on in the other clock mode. False means
// the slice is used up, with ip_ on the next instruction, or the script has stopped or faulted,
// with ip_ null. A counted run must start with sliceLeft_ at 1 or more, because the count is
// lowered before it is tested.
template <int kMode>
bool CMenuInterpreter::Execute(uint32_t endTime) {
  // The instruction pointer lives in this local while the loop runs, so ip_ is stale until a
  // handler or a check stores it. Any new handler that calls out to the host has to store it
  // first.
  const ScriptInstruction* ip = ip_;
  const ScriptInstruction* const code = code_;
  float* const R = registers_;
  uint32_t e;
  const char* reason = nullptr;
  // A time slice reads the clock after every instruction while the clock
  // moves; a clock that has read the same for kSteadyReads reads in a row
  // is read again at every kJumpsPerRead-th jump only, and the first move
  // brings back the reads after every instruction (Execute returns true to
  // change between the two).
  uint32_t steadyReads = 0;
  uint32_t jumpsToRead = kJumpsPerRead;
  // A counted slice stops when its count of instructions is used up.
  uint64_t left = sliceLeft_;
  (void)endTime;
  (void)steadyReads;
  (void)jumpsToRead;
  (void)left;

// After every instruction of a slice whose clock moves, or of a counted one.
#define CLOCK_CHECK                                \
  if constexpr (kMode == kSliceEveryInstruction) { \
    const uint32_t now = ReadClock();              \
    if (now >= endTime) {                          \
      ip_ = ip;                                    \
      return false;                                \
    }                                              \
    if (now != sliceClock_) {                      \
      sliceClock_ = now;                           \
      steadyReads = 0;                             \
    } else if (++steadyReads == kSteadyReads) {    \
      ip_ = ip;                                    \
      return true;                                 \
    }                                              \
  }                                                \
  if constexpr (kMode == kSliceCounted) {          \
    if (--left == 0) {                             \
      ip_ = ip;                                    \
      sliceLeft_ = 0;                              \
      return false;                                \
    }                                              \
  }
// After every jump of a slice whose clock stands still.
#define JUMP_CHECK                        \
  if constexpr (kMode == kSliceAtJumps) { \
    if (--jumpsToRead == 0) {             \
      jumpsToRead = kJumpsPerRead;        \
      const uint32_t now = ReadClock();   \
      if (now != sliceClock_) {           \
        ip_ = ip;                         \
        sliceClock_ = now;                \
        return now < endTime;             \
      }                                   \
    }                                     \
  }
#if SCRIPT_VM_COMPUTED_GOTO
// Each handler ends with its own indirect jump to the next one.
#define OP(name) L_##name:
// By now ip is already on the next record, so a slice that ends in CLOCK_CHECK resumes there and
// repeats nothing.
#define END_OP                          \
  do {                                  \
    CLOCK_CHECK                         \
    goto* kLabels[ip->opcode];          \
  } while (false)
#else
#define OP(name) case OP_##name:
// In the switch build a handler ends by leaving the switch, which leads to the CLOCK_CHECK at the
// foot of the loop. NEXT and END_OP therefore must not be used inside a loop or switch nested in a
// handler.
#define END_OP break
#endif
#define PROPERTY_FORMS PROPERTY_FORM_LIST(OP)
// RA and RB read the register number from the current record each time they appear, so they must
// be used before NEXT moves ip on.
#define RA R[ip->a[1]]
#define RB R[ip->b[1]]
// Expands to two statements, so it cannot be the whole body of an if without braces.
#define NEXT \
  ++ip;      \
  END_OP
// The condition is evaluated before ip changes, and the target is a record index added to the code
// base. JUMP_CHECK follows the assignment, so a slice that ends on a jump resumes at the place the
// jump chose.
#define JUMP_IF(condition)                         \
  ip = (condition) ? code + ip->Target() : ip + 1; \
  JUMP_CHECK                                       \
  END_OP
// A compare followed by a conditional jump takes the jump in the same
// handler, from the flags it has just set (not in a slice that reads the
// clock after every instruction, nor in a counted one with only the
// compare left to run). kJumpTaken holds, for each of JZ..JLE, four bits
// indexed by zero * 2 + negative.
#define COMPARE(aExpr, bExpr)                                                           \
  {                                                                                     \
    const float d = (aExpr) - (bExpr);                                                  \
    const uint32_t z = d == 0.0f, n = !(d >= 0.0f);                                     \
    zero_ = static_cast<uint8_t>(z);                                                    \
    negative_ = static_cast<uint8_t>(n);                                                \
    ++ip;                                                                               \
    if constexpr (kMode != kSliceEveryInstruction) {                                    \
      const uint32_t jump = ip->opcode - OP_JZ;                                         \
      if (jump <= OP_JLE - OP_JZ && (kMode != kSliceCounted || left > 1)) {             \
        ip = (kJumpTaken >> (jump * 4 + z * 2 + n)) & 1 ? code + ip->Target() : ip + 1; \
        JUMP_CHECK                                                                      \
        if constexpr (kMode == kSliceCounted) --left;                                   \
      }                                                                                 \
    }                                                                                   \
    END_OP;                                                                             \
  }
// Integer operation with an R destination: flags from the 32-bit result.
#define INT_R_FORM(bExpr, op)                   \
  {                                             \
    const int32_t bv = TruncateToInt32(bExpr);  \
    const int32_t r = op(TruncateToInt32(RA), bv); \
    RA = static_cast<float>(r);                 \
    SetIntFlags(r);                             \
  }                                             \
  NEXT
// The same with a V destination (operand B read first).
#define INT_V_FORM(bExpr, op)                                                  \
  {                                                                            \
    const int32_t bv = TruncateToInt32(bExpr);                                 \
    CMenuVariable* v = ResolveV(ip->a, &e);                                    \
    const int32_t r = op(TruncateToInt32(v != nullptr ? v->GetNumber(e) : 0.0f), bv); \
    if (v != nullptr) v->SetFloat(static_cast<float>(r), e);                   \
    SetIntFlags(r);                                                            \
  }                                                                            \
  NEXT
// Operand B is evaluated into bv before the destination is resolved, and the call argument names
// bv and e, which exist only inside this expansion. A missing destination element skips the call
// and the script goes on.
#define ARITH_V_FORM(bExpr, call)              \
  {                                            \
    const float bv = (bExpr);                  \
    if (CMenuVariable* v = ResolveV(ip->a, &e)) v->call; \
  }                                            \
  NEXT
#define POW_FLAGS(value) SetValueFlags(value)

#if SCRIPT_VM_COMPUTED_GOTO
  // The labels stand in the order of opcode_list.h and are indexed by opcode number, so the list
  // has to be in number order without gaps. The assertion below checks the count only, not the
  // order. OP_FAULT takes the last place, after the listed opcodes.
  static const void* const kLabels[] = {
#define SCRIPT_OPCODE(name, number, a, b, family) &&L_##name,
#include "script_vm/opcode_list.h"
#undef SCRIPT_OPCODE
      &&L_FAULT};
  static_assert(sizeof kLabels / sizeof kLabels[0] == OP_FAULT + 1, "one label per opcode");
  goto* kLabels[ip->opcode];
  {
#else
  for (;;) {
    switch (ip->opcode) {
#endif
      // control
      OP(NOP) NEXT;
      OP(STOP) goto stopped;
      // The six conditional jumps read the flags that the last compare left. Comparing 2 with 5
      // gives d = -3, so zero_ is 0 and negative_ is 1: JNZ, JLT and JLE jump, while JZ, JGT and
      // JGE fall through to the next record.
      OP(JZ) JUMP_IF(zero_);
      OP(JNZ) JUMP_IF(!zero_);
      OP(JGT) JUMP_IF(!zero_ && !negative_);
      OP(JGE) JUMP_IF(zero_ || !negative_);
      OP(JLT) JUMP_IF(!zero_ && negative_);
      OP(JLE) JUMP_IF(zero_ || negative_);
      OP(JMP) ip = code + ip->Target(); JUMP_CHECK END_OP;
      OP(CALL)
        if (returnDepth_ >= kReturnStackSize) {
          // Call depth is known only at run time, so Verify cannot rule this out. The test comes
          // before the write, which keeps returnStack_ within its size, and a full stack ends the
          // run as a fault.
          reason = "CALL with the return stack full";
          goto fault;
        }
        returnStack_[returnDepth_++] = ip + 1;
        ip = code + ip->Target();
        JUMP_CHECK
        END_OP;
      // At or below baseDepth_ there is no call of this run left to return from, so RET ends the
      // run just as STOP does. Entries under that depth stay on the stack untouched.
      OP(RET)
        if (returnDepth_ <= baseDepth_) goto stopped;
        ip = returnStack_[--returnDepth_];
        JUMP_CHECK
        END_OP;

      // clear, increment, decrement
      OP(CLR_R) RA = 0.0f; NEXT;
      OP(INC_R) RA = RA + 1.0f; NEXT;
      OP(DEC_R) RA = RA - 1.0f; NEXT;
      OP(CLR_V) StoreV(ip->a, 0.0f); NEXT;
      OP(INC_V) ARITH_V_FORM(1.0f, AddToElement(bv, e));
      OP(DEC_V) ARITH_V_FORM(-1.0f, AddToElement(bv, e));

      // numeric compares
      OP(CMP_R_R) COMPARE(RA, RB)
      OP(CMP_R_V) COMPARE(RA, ValueOfV(ip->b))
      OP(CMP_R_I) COMPARE(RA, ip->ImmediateB())
      OP(CMP_V_R) COMPARE(ValueOfV(ip->a), RB)
      OP(CMP_V_V) COMPARE(ValueOfV(ip->a), ValueOfV(ip->b))
      OP(CMP_V_I) COMPARE(ValueOfV(ip->a), ip->ImmediateB())

      // moves
      OP(MOV_R_R) RA = RB; NEXT;
      OP(MOV_R_V) RA = ValueOfV(ip->b); NEXT;
      OP(MOV_R_I) RA = ip->ImmediateB(); NEXT;
      OP(MOV_V_R) StoreV(ip->a, RB); NEXT;
      OP(MOV_V_I) StoreV(ip->a, ip->ImmediateB()); NEXT;
      OP(MOV_V_V) {
        uint32_t eb;
        CMenuVariable* source = ResolveV(ip->b, &eb);
        // The kind of the source variable picks a text or a number move, even when the element is
        // missing. This is why the variable is looked up again here instead of relying on source,
        // which is null in that case: a text variable then passes on a null text, and any other
        // source gives 0.
        CMenuVariable* sourceTable = variableTable_[ip->b[1]];
        if (sourceTable != nullptr && sourceTable->IsText()) {
          const char* text = source != nullptr ? source->GetText(eb) : nullptr;
          if (CMenuVariable* v = ResolveV(ip->a, &e)) v->SetText(text, e);
        } else {
          const float value = source != nullptr ? source->GetValue(eb) : 0.0f;
          StoreV(ip->a, value);
        }
        NEXT;
      }

      // arithmetic, R destination
      OP(ADD_R_R) RA = RA + RB; NEXT;
      OP(ADD_R_V) RA = RA + ValueOfV(ip->b); NEXT;
      OP(ADD_R_I) RA = RA + ip->ImmediateB(); NEXT;
      OP(SUB_R_R) RA = RA - RB; NEXT;
      OP(SUB_R_V) RA = RA - ValueOfV(ip->b); NEXT;
      OP(SUB_R_I) RA = RA - ip->ImmediateB(); NEXT;
      OP(MUL_R_R) RA = RA * RB; NEXT;
      OP(MUL_R_V) RA = RA * ValueOfV(ip->b); NEXT;
      OP(MUL_R_I) RA = RA * ip->ImmediateB(); NEXT;
      // Plain float division: a zero divisor raises no machine fault, and with IEEE 754 floats the
      // register receives an infinity or a NaN.
      OP(DIV_R_R) RA = RA / RB; NEXT;
      OP(DIV_R_V) RA = RA / ValueOfV(ip->b); NEXT;
      OP(DIV_R_I) RA = RA / ip->ImmediateB(); NEXT;
      OP(MOD_R_R) RA = FloatRemainder(RA, RB); NEXT;
      OP(MOD_R_V) RA = FloatRemainder(RA, ValueOfV(ip->b)); NEXT;
      OP(MOD_R_I) RA = FloatRemainder(RA, ip->ImmediateB()); NEXT;

      // arithmetic, V destination (B read first)
      OP(ADD_V_R) ARITH_V_FORM(RB, AddToElement(bv, e));
      OP(ADD_V_V) ARITH_V_FORM(ValueOfV(ip->b), AddToElement(bv, e));
      OP(ADD_V_I) ARITH_V_FORM(ip->ImmediateB(), AddToElement(bv, e));
      OP(SUB_V_R) ARITH_V_FORM(RB, AddToElement(-bv, e));
      OP(SUB_V_V) ARITH_V_FORM(ValueOfV(ip->b), AddToElement(-bv, e));
      OP(SUB_V_I) ARITH_V_FORM(ip->ImmediateB(), AddToElement(-bv, e));
      OP(MUL_V_R) ARITH_V_FORM(RB, MultiplyElement(bv, e));
      OP(MUL_V_V) ARITH_V_FORM(ValueOfV(ip->b), MultiplyElement(bv, e));
      OP(MUL_V_I) ARITH_V_FORM(ip->ImmediateB(), MultiplyElement(bv, e));
      OP(DIV_V_R) ARITH_V_FORM(RB, DivideElement(bv, e));
      OP(DIV_V_V) ARITH_V_FORM(ValueOfV(ip->b), DivideElement(bv, e));
      OP(DIV_V_I) ARITH_V_FORM(ip->ImmediateB(), DivideElement(bv, e));
      OP(MOD_V_R) ARITH_V_FORM(RB, ModuloElement(bv, e));
      OP(MOD_V_V) ARITH_V_FORM(ValueOfV(ip->b), ModuloElement(bv, e));
      OP(MOD_V_I) ARITH_V_FORM(ip->ImmediateB(), ModuloElement(bv, e));

      // bitwise
      OP(AND_R_R) INT_R_FORM(RB, BitAnd);
      OP(AND_R_V) INT_R_FORM(ValueOfV(ip->b), BitAnd);
      OP(AND_R_I) INT_R_FORM(ip->ImmediateB(), BitAnd);
      // With a missing destination element the operation takes 0 as its left side, stores nothing
      // and still sets the flags from the result.
      OP(AND_V_R) INT_V_FORM(RB, BitAnd);
      OP(AND_V_V) INT_V_FORM(ValueOfV(ip->b), BitAnd);
      OP(AND_V_I) INT_V_FORM(ip->ImmediateB(), BitAnd);
      OP(OR_R_R) INT_R_FORM(RB, BitOr);
      OP(OR_R_V) INT_R_FORM(ValueOfV(ip->b), BitOr);
      OP(OR_R_I) INT_R_FORM(ip->ImmediateB(), BitOr);
      OP(OR_V_R) INT_V_FORM(RB, BitOr);
      OP(OR_V_V) INT_V_FORM(ValueOfV(ip->b), BitOr);
      OP(OR_V_I) INT_V_FORM(ip->ImmediateB(), BitOr);
      OP(XOR_R_R) INT_R_FORM(RB, BitXor);
      OP(XOR_R_V) INT_R_FORM(ValueOfV(ip->b), BitXor);
      OP(XOR_R_I) INT_R_FORM(ip->ImmediateB(), BitXor);
      OP(XOR_V_R) INT_V_FORM(RB, BitXor);
      OP(XOR_V_V) INT_V_FORM(ValueOfV(ip->b), BitXor);
      OP(XOR_V_I) INT_V_FORM(ip->ImmediateB(), BitXor);
      OP(SHL_R_R) INT_R_FORM(RB, ShiftLeft);
      OP(SHL_R_V) INT_R_FORM(ValueOfV(ip->b), ShiftLeft);
      OP(SHL_R_I) INT_R_FORM(ip->ImmediateB(), ShiftLeft);
      OP(SHL_V_R) INT_V_FORM(RB, ShiftLeft);
      OP(SHL_V_V) INT_V_FORM(ValueOfV(ip->b), ShiftLeft);
      OP(SHL_V_I) INT_V_FORM(ip->ImmediateB(), ShiftLeft);
      OP(SHR_R_R) INT_R_FORM(RB, ShiftRight);
      OP(SHR_R_V) INT_R_FORM(ValueOfV(ip->b), ShiftRight);
      OP(SHR_R_I) INT_R_FORM(ip->ImmediateB(), ShiftRight);
      OP(SHR_V_R) INT_V_FORM(RB, ShiftRight);
      OP(SHR_V_V) INT_V_FORM(ValueOfV(ip->b), ShiftRight);
      OP(SHR_V_I) INT_V_FORM(ip->ImmediateB(), ShiftRight);
      OP(NOT_R) {
        const int32_t r = ~TruncateToInt32(RA);
        RA = static_cast<float>(r);
        SetIntFlags(r);
        NEXT;
      }
      OP(NOT_V) {
        // Operand B; the element operand is the index itself for modes 1-3.
        CMenuVariable* v = variableTable_[ip->b[1]];
        const uint16_t mode = ip->b[2];
        const uint32_t index = mode == 0 ? 0u : ip->b[3];
        // When this is false, the complement of 0, which is -1, still sets the flags, but nothing
        // is stored.
        const bool has = v != nullptr && mode <= 3 && v->HasElement(index);
        const int32_t r = ~TruncateToInt32(has ? v->GetNumber(index) : 0.0f);
        if (has) v->SetFloat(static_cast<float>(r), index);
        SetIntFlags(r);
        NEXT;
      }

      // load integer, power
      OP(LDI_R) {
        const float value = static_cast<float>(ip->Constant());
        RA = value;
        SetValueFlags(value);
        NEXT;
      }
      OP(LDI_V) {
        // The flags follow the loaded constant itself, so they are set even when StoreV finds no
        // element to write to.
        const float value = static_cast<float>(ip->Constant());
        StoreV(ip->a, value);
        SetValueFlags(value);
        NEXT;
      }
      OP(POW_R_R) {
        // The roles of the operands differ between these forms. Here B is the base, A the
        // exponent, and the result replaces B. POW_R_V also raises B to the power A but stores
        // into A, and POW_R_I raises A to the immediate and stores into A.
        const float r = Power(RB, RA);
        RB = r;
        POW_FLAGS(r);
        NEXT;
      }
      OP(POW_R_V) {
        const float r = Power(ValueOfV(ip->b), RA);
        RA = r;
        POW_FLAGS(r);
        NEXT;
      }
      OP(POW_R_I) {
        const float r = Power(RA, ip->ImmediateB());
        RA = r;
        POW_FLAGS(r);
        NEXT;
      }
      OP(POW_V_R)
      OP(POW_V_V)
      OP(POW_V_I) {
        // One body serves three opcodes, and the opcode picks where the exponent comes from. It is
        // read before the destination is resolved. If the element is missing, neither a value nor
        // the flags are written, which differs from LDI_V above.
        const float exponent = ip->opcode == OP_POW_V_R ? RB : ip->opcode == OP_POW_V_V ? ValueOfV(ip->b) : ip->ImmediateB();
        if (CMenuVariable* v = ResolveV(ip->a, &e)) {
          const float r = Power(v->GetValue(e), exponent);
          v->SetFloat(r, e);
          POW_FLAGS(r);
        }
        NEXT;
      }

      // value stack
      OP(PUSH_R)
      OP(PUSH_V)
      OP(PUSH_I)
        if (stackPointer_ >= kValueStackSize) {
          // Stack depth depends on the path the script takes, so it is tested on each push, before
          // the write. A push at the limit ends the run as a fault.
          reason = "push onto a full value stack";
          goto fault;
        }
        valueStack_[stackPointer_++] =
            ip->opcode == OP_PUSH_R ? RA : ip->opcode == OP_PUSH_V ? ValueOfV(ip->a) : ip->ImmediateA();
        NEXT;
      // Popping an empty stack is not a fault: it gives 0 and leaves stackPointer_ at 0.
      OP(POP_R) RA = stackPointer_ > 0 ? valueStack_[--stackPointer_] : 0.0f; NEXT;
      OP(POP_V) {
        const float value = stackPointer_ > 0 ? valueStack_[--stackPointer_] : 0.0f;
        StoreV(ip->a, value);
        NEXT;
      }

      // interrupts: the host may run script code before it returns
      OP(INT_R) OP(INT_V) OP(INT_VAR) OP(INT_OBJ) OP(INT_TEXT)
      OP(INT_NOP) OP(INT_I) OP(INT_PAGE) OP(INT_WORD) OP(INT_NOARG)
        ip_ = ip;
        DoInterrupt(ip);
        NEXT;

      // texts
      OP(CMPS_V_V) OP(CMPS_V_S) OP(CMPS_S_V)
      OP(SETS_V_R) OP(SETS_V_V) OP(SETS_V_I) OP(SETS_V_VTEXT) OP(SETS_V_S) OP(SETS_V_T)
      OP(APP_V_R) OP(APP_V_V) OP(APP_V_I) OP(APP_V_VTEXT) OP(APP_V_S) OP(APP_V_T)
      OP(MOV_V_NUMTEXT)
        DoText(ip);
        NEXT;

      // register binding
      OP(BIND_V) OP(BIND_V2) OP(BIND_O) OP(BIND_S) OP(BIND_T) OP(BIND_COPY)
        DoBind(ip);
        NEXT;

      // trace, evaluate, no-ops (an element index is evaluated and dropped)
      OP(TRACE_R) OP(NOP_ED) OP(NOP_EE) NEXT;
      OP(TRACE_V) OP(EVAL_V) ResolveV(ip->a, &e); NEXT;

      OP(FAULT)
        ip_ = ip;
        // Verify keeps its reasons by record index, so the position of this record looks up the
        // text written for it.
        reason = FaultReason(Position(ip));
        goto fault;
      // object properties: virtual calls into the front end, and a write
      // may run script code before it returns
      PROPERTY_FORMS
        ip_ = ip;
        // A null result means the access went through. Anything else is a reason that ends the run
        // at this instruction.
        reason = DoProperty(ip);
        if (reason != nullptr) goto fault;
        NEXT;
#if SCRIPT_VM_COMPUTED_GOTO
  }
#else
      default: __builtin_unreachable();  // verified code holds opcodes up to OP_FAULT only
    }
    CLOCK_CHECK
  }
#endif

// Reached with reason set by the handler that failed. After reporting, it falls through to the
// common exit, so a fault also ends with ip_ null.
fault:
  Fault(ip, reason);
stopped:
  ip_ = nullptr;
  // STOP, a final RET and faults leave without passing CLOCK_CHECK, so they are not counted: with
  // 5 left, a NOP followed by STOP writes back 4.
  if constexpr (kMode == kSliceCounted) sliceLeft_ = left;
  return false;

#undef OP
#undef END_OP
#undef PROPERTY_FORMS
#undef RA
#undef RB
#undef NEXT
#undef JUMP_IF
#undef COMPARE
#undef CLOCK_CHECK
#undef JUMP_CHECK
#undef INT_R_FORM
#undef INT_V_FORM
#undef ARITH_V_FORM
#undef POW_FLAGS
}

// Searches the list Verify filled, which holds at most one entry for each record of a pass. The
// returned pointer belongs to the string inside faults_, so it is good only while that list is
// unchanged. The fallback text covers a position with no entry.
const char* CMenuInterpreter::FaultReason(uint32_t position) const {
  for (const auto& fault : faults_)
    if (fault.first == position) return fault.second.c_str();
  return "bad instruction";
}

// The body of Execute is defined in this file, so these lines create the four versions that other
// source files can link to. A new mode used from elsewhere needs its own line here.
template bool CMenuInterpreter::Execute<CMenuInterpreter::kRunToStop>(uint32_t);
template bool CMenuInterpreter::Execute<CMenuInterpreter::kSliceEveryInstruction>(uint32_t);
template bool CMenuInterpreter::Execute<CMenuInterpreter::kSliceAtJumps>(uint32_t);
template bool CMenuInterpreter::Execute<CMenuInterpreter::kSliceCounted>(uint32_t);

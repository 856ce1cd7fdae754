// The instructions with an object-property operand, on recording objects
// (a registered class that keeps numbers and texts per property number and
// logs every property call). Operands are asymmetric: property 45 of A
// holds 29 and property 46 of B holds 3, registers r1 = 29 and r2 = 3,
// variables FA = 29 and FB = 3, so a swapped operand or a reversed order
// gives a different answer. Every row runs twice, after compares that leave
// the flags (Z, N) = (0, 1) and (1, 0), so "flags kept" is told apart from
// "flags written".
#include <cmath>
#include <cstring>
#include <map>

#include "vm_kit.h"

namespace {

// ---- the recording object ----

class RecordingObject : public CMenuItem {
 public:
  static std::vector<std::string>* log;
  // A write of this property runs the script at reentryIndex (a widget
  // whose setter opens pages does the same).
  static constexpr uint32_t kReentryProperty = 50;
  static CMenuInterpreter* vm;
  static int32_t reentryIndex;
  static uint32_t positionAtReentry;

  std::map<uint32_t, float> numbers;
  std::map<uint32_t, std::string> texts;

  float GetProperty(uint32_t number) override {
    Note("get " + std::to_string(number));
    auto it = numbers.find(number);
    return it != numbers.end() ? it->second : 0.0f;
  }
  void SetProperty(uint32_t number, float value) override {
    char text[64];
    std::snprintf(text, sizeof text, "set %u %g", number, static_cast<double>(value));
    Note(text);
    numbers[number] = value;
    if (number == kReentryProperty && vm != nullptr && reentryIndex >= 0) {
      // The position the machine stored before the call: the saved state
      // keeps it (plus one) in its first word.
      std::vector<uint8_t> state(1024);
      if (vm->SaveState(state.data(), state.size())) std::memcpy(&positionAtReentry, state.data(), 4);
      vm->Run(static_cast<uint32_t>(reentryIndex));
    }
  }
  const char* GetPropertyText(uint32_t number) override {
    Note("gettext " + std::to_string(number));
    auto it = texts.find(number);
    return it != texts.end() ? it->second.c_str() : nullptr;
  }
  void SetPropertyText(uint32_t number, const char* text) override {
    Note("settext " + std::to_string(number) + " " + (text != nullptr ? text : "<null>"));
    texts[number] = text != nullptr ? text : "";
  }
  bool IsNumericProperty(uint32_t number) const override { return number != 31; }

 private:
  void Note(const std::string& what) {
    if (log != nullptr) log->push_back(std::string(GetName() != nullptr ? GetName() : "?") + " " + what);
  }
};
std::vector<std::string>* RecordingObject::log = nullptr;
CMenuInterpreter* RecordingObject::vm = nullptr;
int32_t RecordingObject::reentryIndex = -1;
uint32_t RecordingObject::positionAtReentry = 0;

// A and B are recording objects; GHOST is of a class nobody registered, so
// its table entry is null.
const char kFixture[] = R"(
.string 0 "RECORDER"
.string 1 "ab"
.string 2 "cd"
.string 3 "abc"
.string 4 "abd"
.string 5 "a"
.string 6 "b"
.string 7 "\351"
.string 8 "z"
.string 9 "NOSUCHCLASS"
.string 10 "ABC"
.string 11 "x"
.var "FA" float 2
.var "FB" float 2
.var "IA" int 2
.var "TA" text 2
.var "TB" text 2
.object "A" class="RECORDER"
.object "B" class="RECORDER"
.object "GHOST" class="NOSUCHCLASS"
.function "INNER" inner
s:
    CLR_R r60
    MOV_R_I r1, 29
    MOV_R_I r2, 3
    MOV_V_I FA, 29
    MOV_V_I FB, 3
    SETS_V_S TB, "cd"
)";

// Run by a write of property 50: changes r0 and the flags.
const char kInner[] = R"(
inner:
    MOV_R_I r0, 42
    CMP_R_I r0, 50
    RET
)";

constexpr int kKept = -1;

struct Row {
  const char* setup;        // lines before the flag preset
  const char* instruction;  // the instruction under test (may carry a label line "at:")
  const char* where;        // "r1", "FA", "IA", "TA", "A.45", "B.31", or "" for flags only
  float value;              // expected number
  int zero = kKept;         // expected flags, or kKept
  int negative = kKept;
  const char* text = nullptr;  // expected text instead of a number ("<none>": no text)
};

class PropertyFormTest : public VmTest {
 protected:
  PropertyFormTest() {
    vm.RegisterCustomClass("RECORDER", [] { return static_cast<CMenuItem*>(new RecordingObject); }, nullptr,
                           [](CMenuItem* item) { delete item; });
    RecordingObject::log = &calls;
    RecordingObject::vm = &vm;
    RecordingObject::reentryIndex = -1;
  }
  ~PropertyFormTest() override { RecordingObject::log = nullptr; }

  RecordingObject* Object(const std::string& name) {
    return static_cast<RecordingObject*>(vm.FindObject(name.c_str()));
  }

  // Loads the fixture with the row's lines, presets the objects, runs.
  void LoadAndRun(const std::string& setup, const std::string& instruction, int preset) {
    diagnostics.clear();
    const std::string program = std::string(kFixture) + setup + "\n" +
                                (preset == 0 ? "CMP_R_I r60, 1\n" : "CMP_R_I r60, 0\n") + instruction +
                                "\nSTOP\n" + kInner;
    ASSERT_EQ(kLoadOk, Load(program));
    const std::vector<uint8_t> strings = WriteStringsFile({{"K0", "cd"}, {"K1", "a"}, {"K2", "b"}});
    ASSERT_TRUE(vm.SetLanguageFromMemory("estrings.mee", strings.data(), strings.size()));
    RecordingObject* a = Object("A");
    RecordingObject* b = Object("B");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, vm.FindObject("GHOST"));
    a->numbers[45] = 29;
    a->texts[31] = "ab";
    b->numbers[46] = 3;
    b->numbers[1] = -4;
    b->texts[31] = "cd";
    RecordingObject::reentryIndex = vm.FindFunction("INNER");
    calls.clear();
    vm.Run(0);
    EXPECT_TRUE(diagnostics.empty()) << (diagnostics.empty() ? "" : diagnostics[0]);
  }

  void RunRow(const Row& row) {
    for (int preset = 0; preset < 2; ++preset) {
      SCOPED_TRACE(preset == 0 ? "preset Z=0 N=1" : "preset Z=1 N=0");
      LoadAndRun(row.setup, row.instruction, preset);
      const std::string where = row.where;
      if (row.text != nullptr) {
        EXPECT_EQ(row.text, ReadText(where));
      } else if (!where.empty()) {
        const float got = ReadNumber(where);
        if (std::isnan(row.value)) EXPECT_TRUE(std::isnan(got)) << got;
        else EXPECT_EQ(row.value, got);
      }
      const int zero = row.zero == kKept ? preset : row.zero;
      const int negative = row.negative == kKept ? 1 - preset : row.negative;
      EXPECT_EQ(zero != 0, vm.GetZeroFlag());
      EXPECT_EQ(negative != 0, vm.GetNegativeFlag());
    }
  }

  float ReadNumber(const std::string& where) {
    const size_t dot = where.find('.');
    if (dot != std::string::npos) {
      RecordingObject* object = Object(where.substr(0, dot));
      auto it = object->numbers.find(static_cast<uint32_t>(std::stoi(where.substr(dot + 1))));
      return it != object->numbers.end() ? it->second : -12345.0f;
    }
    if (where[0] == 'r') return R(static_cast<uint32_t>(std::stoi(where.substr(1))));
    return Value(where.c_str());
  }
  std::string ReadText(const std::string& where) {
    const size_t dot = where.find('.');
    if (dot == std::string::npos) return Text(where.c_str());
    RecordingObject* object = Object(where.substr(0, dot));
    auto it = object->texts.find(static_cast<uint32_t>(std::stoi(where.substr(dot + 1))));
    return it != object->texts.end() ? it->second : "<none>";
  }

  void RunRows(const Row* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(std::string(rows[i].setup) + " | " + rows[i].instruction);
      RunRow(rows[i]);
    }
  }

  std::vector<std::string> calls;
};

// ---- numeric families: A = 29, B = 3 in every form ----

TEST_F(PropertyFormTest, FamiliesInEveryPropertyForm) {
  const float kDiv = 29.0f / 3.0f;
  const float kInverse = 3.0f / 29.0f;
  const float k3pow29 = static_cast<float>(std::pow(3.0, 29.0));
  const float kShifted = 1610612736.0f;  // 3 << 29
  const Row rows[] = {
      {"", "ADD_R_P r1, B.46", "r1", 32}, {"", "ADD_V_P FA, B.46", "FA", 32},
      {"", "ADD_P_R A.45, r2", "A.45", 32, 0, 0}, {"", "ADD_P_V A.45, FB", "A.45", 32, 0, 0},
      {"", "ADD_P_I A.45, 3", "A.45", 32, 0, 0}, {"", "ADD_P_P A.45, B.46", "A.45", 32},

      {"", "SUB_R_P r1, B.46", "r1", 26}, {"", "SUB_V_P FA, B.46", "FA", 26},
      {"", "SUB_P_R A.45, r2", "A.45", 26}, {"", "SUB_P_V A.45, FB", "A.45", 26},
      {"", "SUB_P_I A.45, 3", "A.45", 26}, {"", "SUB_P_P A.45, B.46", "A.45", -26},

      {"", "MUL_R_P r1, B.46", "r1", 87}, {"", "MUL_V_P FA, B.46", "FA", 87},
      {"", "MUL_P_R A.45, r2", "A.45", 87}, {"", "MUL_P_V A.45, FB", "A.45", 87},
      {"", "MUL_P_I A.45, 3", "A.45", 87}, {"", "MUL_P_P A.45, B.46", "A.45", 87},

      {"", "DIV_R_P r1, B.46", "r1", kDiv}, {"", "DIV_V_P FA, B.46", "FA", kDiv},
      {"", "DIV_P_R A.45, r2", "A.45", kDiv}, {"", "DIV_P_V A.45, FB", "A.45", kDiv},
      {"", "DIV_P_I A.45, 3", "A.45", kDiv}, {"", "DIV_P_P A.45, B.46", "A.45", kInverse},

      {"", "MOD_R_P r1, B.46", "r1", 2, 0, 0}, {"", "MOD_V_P FA, B.46", "FA", 2, 0, 0},
      {"", "MOD_P_R A.45, r2", "A.45", 2, 0, 0}, {"", "MOD_P_V A.45, FB", "A.45", 2, 0, 0},
      {"", "MOD_P_I A.45, 3", "A.45", 2, 0, 0}, {"", "MOD_P_P A.45, B.46", "A.45", 2, 0, 0},

      {"", "AND_R_P r1, B.46", "r1", 1, 0, 0}, {"", "AND_V_P FA, B.46", "FA", 1, 0, 0},
      {"", "AND_P_R A.45, r2", "A.45", 1, 0, 0}, {"", "AND_P_V A.45, FB", "A.45", 1, 0, 0},
      {"", "AND_P_I A.45, 3", "A.45", 1, 0, 0}, {"", "AND_P_P A.45, B.46", "A.45", 1, 0, 0},

      {"", "OR_R_P r1, B.46", "r1", 31, 0, 0}, {"", "OR_V_P FA, B.46", "FA", 31, 0, 0},
      {"", "OR_P_R A.45, r2", "A.45", 31, 0, 0}, {"", "OR_P_V A.45, FB", "A.45", 31, 0, 0},
      {"", "OR_P_I A.45, 3", "A.45", 31, 0, 0}, {"", "OR_P_P A.45, B.46", "A.45", 31, 0, 0},

      {"", "XOR_R_P r1, B.46", "r1", 30, 0, 0}, {"", "XOR_V_P FA, B.46", "FA", 30, 0, 0},
      {"", "XOR_P_R A.45, r2", "A.45", 30, 0, 0}, {"", "XOR_P_V A.45, FB", "A.45", 30, 0, 0},
      {"", "XOR_P_I A.45, 3", "A.45", 30, 0, 0}, {"", "XOR_P_P A.45, B.46", "A.45", 30, 0, 0},

      // the register form shifts A by B; the others shift B by A
      {"", "SHL_R_P r1, B.46", "r1", 232, 0, 0}, {"", "SHL_V_P FA, B.46", "FA", kShifted, 0, 0},
      {"", "SHL_P_R A.45, r2", "A.45", kShifted, 0, 0}, {"", "SHL_P_V A.45, FB", "A.45", kShifted, 0, 0},
      {"", "SHL_P_I A.45, 3", "A.45", kShifted, 0, 0}, {"", "SHL_P_P A.45, B.46", "A.45", kShifted, 0, 0},

      {"", "SHR_R_P r1, B.46", "r1", 3, 0, 0}, {"", "SHR_V_P FA, B.46", "FA", 0, 1, 0},
      {"", "SHR_P_R A.45, r2", "A.45", 0, 1, 0}, {"", "SHR_P_V A.45, FB", "A.45", 0, 1, 0},
      {"", "SHR_P_I A.45, 3", "A.45", 0, 1, 0}, {"", "SHR_P_P A.45, B.46", "A.45", 0, 1, 0},

      // the register form raises A to B; the others raise B to A
      {"", "POW_R_P r1, B.46", "r1", 24389, 0, 0}, {"", "POW_V_P FA, B.46", "FA", k3pow29, 0, 0},
      {"", "POW_P_R A.45, r2", "A.45", k3pow29, 0, 0}, {"", "POW_P_V A.45, FB", "A.45", k3pow29, 0, 0},
      {"", "POW_P_I A.45, 3", "A.45", k3pow29, 0, 0}, {"", "POW_P_P A.45, B.46", "A.45", k3pow29, 0, 0},
  };
  RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PropertyFormTest, EdgesOfTheNumericForms) {
  const Row rows[] = {
      // A property operand whose mode is not 3 is neither read nor written;
      // a form that writes nothing leaves the flags
      {"", "ADD_P_I A.45{0}, 3", "A.45", 29}, {"", "XOR_P_I A.45{2}, 3", "A.45", 29},
      {"", "MOD_P_I A.45{0}, 5", "A.45", 29}, {"", "POW_P_R A.45{0}, r2", "A.45", 29},
      {"", "ADD_R_P r1, B.46{0}", "r1", 29}, {"", "POW_R_P r1, B.46{0}", "r1", 1, 0, 0},
      // an unbound object register or an object of an unregistered class
      {"", "ADD_P_I or3.45, 3", "A.45", 29}, {"", "ADD_P_I GHOST.45, 3", "A.45", 29},
      {"", "MOV_R_P r1, or3.45", "r1", 0, 1, 0}, {"", "INC_P GHOST.45", "A.45", 29},
      // division by zero is IEEE; remainder by zero leaves the value
      {"", "DIV_P_I A.45, 0", "A.45", INFINITY}, {"", "MOD_P_I A.45, 0", "A.45", 29, 0, 0},
      {"", "MOD_P_I A.45, 0.5", "A.45", 29, 0, 0}, {"", "MOD_R_P r1, B.46{0}", "r1", 29, 0, 0},
      {"MOV_P_I A.45, 7", "MOD_P_P A.45, B.46", "A.45", 1, 0, 0},
      {"MOV_P_I A.45, -7", "MOD_P_P A.45, B.46", "A.45", -1, 0, 1},
      {"MOV_P_I A.45, 7.9", "MOD_P_I A.45, 2.5", "A.45", 1, 0, 0},
      {"MOV_P_I A.45, -2147483648", "MOD_P_I A.45, -1", "A.45", 0, 1, 0},
      // clear, increment and decrement do not read the mode word
      {"", "INC_P A.45", "A.45", 30}, {"", "DEC_P A.45", "A.45", 28}, {"", "CLR_P A.45", "A.45", 0},
      {"", "INC_P A.45{0}", "A.45", 30}, {"", "CLR_P A.45{7}", "A.45", 0},
      {"", "INC_P A.47", "A.47", 1},  // a property with no value reads 0
      {"", "CLR_P A.31", "A.31", 0, kKept, kKept, ""},
      // worked cases of each form: the operand order of subtraction and division,
      // and shifts by a count of 32 or more
      {"MOV_V_I FA, 10\nMOV_P_I B.46, 4", "SUB_V_P FA, B.46", "FA", 6},
      {"MOV_V_I IA, 10\nMOV_P_I B.46, 2.5", "SUB_V_P IA, B.46", "IA", 8},
      {"MOV_P_I A.45, 10\nMOV_P_I B.46, 4", "SUB_P_P A.45, B.46", "A.45", -6},
      {"MOV_P_I A.45, 10\nMOV_P_I B.46, 4", "DIV_P_P A.45, B.46", "A.45", 0.4f},
      {"MOV_P_I A.45, 10", "SUB_P_I A.45, 4", "A.45", 6},
      {"MOV_P_I A.45, 3", "SHL_P_I A.45, 2", "A.45", 16, 0, 0},
      {"MOV_R_I r5, 3\nMOV_P_I B.46, 2", "SHL_R_P r5, B.46", "r5", 12, 0, 0},
      {"MOV_R_I r5, -8\nMOV_P_I B.46, 1", "SHR_R_P r5, B.46", "r5", -4, 0, 1},
      {"MOV_R_I r5, 1\nMOV_P_I B.46, 33", "SHL_R_P r5, B.46", "r5", 2, 0, 0},
      {"MOV_P_I A.45, 33", "SHL_P_I A.45, 1", "A.45", 2, 0, 0},
      {"MOV_P_I A.45, 6", "AND_P_I A.45, 3", "A.45", 2, 0, 0},
      {"MOV_P_I A.45, 6", "AND_P_I A.45, 1", "A.45", 0, 1, 0},
      {"MOV_P_I A.45, 3", "POW_P_I A.45, 2", "A.45", 8, 0, 0},
      {"MOV_V_I FA, 3\nMOV_P_I B.46, 2", "POW_V_P FA, B.46", "FA", 8, 0, 0},
      // a text element reads 0 and takes the number as text
      {"SETS_V_S TA, \"ab\"", "OR_V_P TA, B.46", "TA", 0, 0, 0, "3.000000"},
      {"MOV_V_I IA, 7", "MOD_V_P IA, B.46", "IA", 1, 0, 0},
  };
  RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PropertyFormTest, MovesAndLoads) {
  const Row rows[] = {
      {"", "MOV_R_P r1, A.45", "r1", 29, 0, 0},
      {"MOV_P_I A.45, -2", "MOV_V_P FA, A.45", "FA", -2, 0, 1},
      {"", "MOV_V_P FA{9:0}, A.45", "FA", 29, 0, 0},
      {"", "SETS_V_P TA, A.31", "TA", 0, 0, 0, "ab"},
      {"SETS_V_S TA, \"cd\"", "SETS_V_P TA, A.31{0}", "TA", 0, 0, 0, ""},
      {"", "MOV_P_R A.45, r2", "A.45", 3, 0, 0},
      // MOV_P_R, MOV_P_V and LDI_P set the flags even when nothing is stored
      {"MOV_R_I r5, -1", "MOV_P_R A.45{0}, r5", "A.45", 29, 0, 1},
      {"", "MOV_P_V A.45, FB", "A.45", 3, 0, 0},
      {"CLR_R r5\nMOV_V_R FB, r5", "MOV_P_V A.45{0}, FB", "A.45", 29, 1, 0},
      // a text variable goes to the text path, whatever the property
      {"SETS_V_S TB, \"ab\"", "MOV_P_V A.31, TB", "A.31", 0, kKept, kKept, "ab"},
      {"", "MOV_P_V A.1, TB", "A.1", 0, kKept, kKept, "cd"},
      {"", "MOV_P_I A.45, 5", "A.45", 5},
      {"", "MOV_P_VTEXT A.31, TB", "A.31", 0, kKept, kKept, "cd"},
      {"", "MOV_P_VTEXT A.31, TA", "A.31", 0, kKept, kKept, ""},  // never set: the empty text
      {"", "MOV_P_S A.31, \"abc\"", "A.31", 0, kKept, kKept, "abc"},
      {"", "MOV_P_S A.31{0}, \"abc\"", "A.31", 0, kKept, kKept, "ab"},
      {"", "MOV_P_T A.31, t#0", "A.31", 0, kKept, kKept, "cd"},
      {"", "MOV_P_T A.31, t#9", "A.31", 0, kKept, kKept, ""},
      {"", "LDI_P A.45, -3", "A.45", -3, 0, 1},
      {"", "LDI_P A.45{0}, 0", "A.45", 29, 1, 0},
      {"", "LDI_P A.45, 16777217", "A.45", 16777216, 0, 0},
      // property to property: the number or the text, by B's number
      {"", "MOV_P_P A.45, B.1", "A.45", -4, 0, 1},
      {"", "MOV_P_P A.31, B.31", "A.31", 0, 0, 0, "cd"},
      {"", "MOV_P_P A.45, B.46{0}", "A.45", 0, 1, 0},
      {"", "MOV_P_P A.31, B.31{0}", "A.31", 0, 0, 0, ""},
      {"", "MOV_P_P A.45{0}, B.46", "A.45", 29},
      {"", "MOV_P_P A.45, or3.46", "A.45", 0, 1, 0},
      // the value stack
      {"", "PUSH_P A.45\nPOP_P B.47", "B.47", 29},
      {"MOV_R_I r5, 8\nPUSH_R r5", "PUSH_P A.45{0}\nPOP_P B.47\nPOP_P B.48", "B.47", 0},
      {"MOV_R_I r5, 8\nPUSH_R r5", "PUSH_P A.45{0}\nPOP_P B.47\nPOP_P B.48", "B.48", 8},
      {"MOV_R_I r5, 8\nPUSH_R r5", "POP_P B.47{0}\nPOP_R r6", "r6", 0},  // the value is dropped
      {"", "POP_P B.47", "B.47", 0},  // an empty stack gives 0
  };
  RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PropertyFormTest, NumericCompares) {
  const Row rows[] = {
      {"MOV_P_I A.45, 5", "CMP_P_I A.45, 5", "", 0, 1, 0},
      {"MOV_P_I A.45, 4", "CMP_P_I A.45, 5", "", 0, 0, 1},
      {"", "CMP_P_I A.45, 28", "", 0, 0, 0},
      // the immediate of CMP_I_P is operand A's
      {"", "CMP_I_P 2.5, B.46", "", 0, 0, 1}, {"", "CMP_I_P 3, B.46", "", 0, 1, 0},
      {"", "CMP_I_P 4, B.46", "", 0, 0, 0},
      {"", "CMP_R_P r1, B.46", "", 0, 0, 0}, {"", "CMP_R_P r2, B.46", "", 0, 1, 0},
      {"", "CMP_R_P r2, A.45", "", 0, 0, 1},
      {"", "CMP_R_P r1, B.46{0}", "", 0, 0, 0}, {"CLR_R r5", "CMP_R_P r5, B.46{0}", "", 0, 1, 0},
      {"", "CMP_V_P FA, B.46", "", 0, 0, 0}, {"", "CMP_V_P FB, B.46", "", 0, 1, 0},
      {"SETS_V_S TA, \"abc\"", "CMP_V_P TA, B.46", "", 0, 0, 1},  // a text element reads 0
      {"", "CMP_P_V A.45, FB", "", 0, 0, 0}, {"", "CMP_P_V B.46, FA", "", 0, 0, 1},
      {"", "CMP_P_V A.45, TB", "", 0, 0, 0}, {"", "CMP_P_V A.45{0}, FB", "", 0, 0, 1},
      // equal infinities compare "less"
      {"MOV_P_I A.45, inf", "CMP_P_I A.45, inf", "", 0, 0, 1},
  };
  RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PropertyFormTest, TextCompares) {
  // A.31 holds "ab", B.31 "cd"; the strings table "cd", "a", "b".
  const Row rows[] = {
      {"MOV_P_S A.31, \"abc\"", "CMPS_P_S A.31, \"abc\"", "", 0, 1, 0},
      {"MOV_P_S A.31, \"abc\"", "CMPS_P_S A.31, \"abd\"", "", 0, 0, 1},
      {"MOV_P_S A.31, \"abd\"", "CMPS_P_S A.31, \"abc\"", "", 0, 0, 0},
      {"", "CMPS_P_S A.31, \"abc\"", "", 0, 0, 1},
      {"MOV_P_S A.31, \"ABC\"", "CMPS_P_S A.31, \"abc\"", "", 0, 0, 1},
      {"MOV_P_S A.31, \"\\351\"", "CMPS_P_S A.31, \"z\"", "", 0, 0, 0},  // bytes compare unsigned
      // missing texts are the empty text
      {"", "CMPS_V_P TA, A.44", "", 0, 1, 0},
      {"", "CMPS_T_P t#9, A.44", "", 0, 1, 0},
      {"", "CMPS_P_T A.31{0}, t#9", "", 0, 1, 0},
      // every form once with "a" against "b"
      {"SETS_V_S TA, \"a\"\nMOV_P_S B.31, \"b\"", "CMPS_V_P TA, B.31", "", 0, 0, 1},
      {"MOV_P_S A.31, \"a\"\nSETS_V_S TA, \"b\"", "CMPS_P_V A.31, TA", "", 0, 0, 1},
      {"MOV_P_S B.31, \"b\"", "CMPS_S_P \"a\", B.31", "", 0, 0, 1},
      {"MOV_P_S A.31, \"a\"", "CMPS_P_S A.31, \"b\"", "", 0, 0, 1},
      {"MOV_P_S B.31, \"b\"", "CMPS_T_P t#1, B.31", "", 0, 0, 1},
      {"MOV_P_S A.31, \"a\"", "CMPS_P_T A.31, t#2", "", 0, 0, 1},
      {"MOV_P_S A.31, \"b\"", "CMPS_P_T A.31, t#1", "", 0, 0, 0},
      {"", "CMPS_P_V A.31, TB", "", 0, 0, 1},
  };
  RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PropertyFormTest, JoinsAndAppends) {
  const Row rows[] = {
      {"", "APP_P_VTEXT A.31, TB", "A.31", 0, kKept, kKept, "abcd"},
      {"", "APP_P_S A.31, \"cd\"", "A.31", 0, kKept, kKept, "cdab"},  // the new text first
      {"", "APP_P_T A.31, t#0", "A.31", 0, kKept, kKept, "cdab"},
      {"", "ADD_P_P A.31, B.31", "A.31", 0, kKept, kKept, "abcd"},
      {"", "APP_P_S A.31{0}, \"cd\"", "A.31", 0, kKept, kKept, "ab"},
      {"", "APP_P_T A.31, t#9", "A.31", 0, kKept, kKept, "ab"},
      {"", "APP_P_VTEXT A.44, TB", "A.44", 0, kKept, kKept, "cd"},
      {"", "ADD_P_P A.31, B.31{0}", "A.31", 0, kKept, kKept, "ab"},
      {"MOV_P_I A.45, 2.5\nSETS_V_S TA, \"x\"", "APP_V_P TA, A.45", "TA", 0, kKept, kKept, "x2.500000"},
      {"SETS_V_S TA, \"x\"", "APP_V_P TA, B.31", "TA", 0, kKept, kKept, "xcd"},
      {"SETS_V_S TA, \"x\"", "APP_V_P TA, A.45{0}", "TA", 0, kKept, kKept, "x"},
      {"SETS_V_S TA, \"x\"", "APP_V_P TA, A.44", "TA", 0, kKept, kKept, "x0.000000"},  // a number with no value
  };
  RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PropertyFormTest, LongJoinsStayWhole) {
  const std::string left(1000, 'l'), right(1000, 'r');
  const std::string program = std::string(kFixture) + ".string 20 \"" + left + "\"\n.string 21 \"" + right +
                              "\"\nMOV_P_S A.31, \"" + left + "\"\nAPP_P_S A.31, \"" + right +
                              "\"\nMOV_P_S B.31, \"" + left + "\"\nAPP_P_VTEXT B.31, TB\nADD_P_P B.31, A.31\nSTOP\n" +
                              kInner;
  ASSERT_EQ(kLoadOk, Load(program));
  vm.Run(0);
  EXPECT_EQ(right + left, Object("A")->texts[31]);
  EXPECT_EQ(left + "cd" + right + left, Object("B")->texts[31]);
}

// A text joined to itself doubles: sixteen rounds would make 131,072
// characters of "ab". Property joins, with either text first, stop where a
// variable's append does, keeping their start.
TEST_F(PropertyFormTest, TextsJoinedToThemselvesStopGrowing) {
  const size_t longest = CMenuVariable::kLongestAppendedText;
  LoadAndRun("SETS_V_S TA, \"ab\"\nMOV_R_I r5, 16",
             "again:\nADD_P_P A.31, A.31\nAPP_V_VTEXT TA, TA\nAPP_P_VTEXT B.31, TA\nAPP_P_S B.31, \"x\"\n"
             "DEC_R r5\nCMP_R_I r5, 0\nJGT again",
             0);
  std::string doubled;
  while (doubled.size() < longest) doubled += "ab";
  doubled.resize(longest);
  EXPECT_EQ(doubled, ReadText("A.31"));
  EXPECT_EQ(doubled, ReadText("TA"));
  const std::string joined = ReadText("B.31");
  EXPECT_EQ(longest, joined.size());
  EXPECT_EQ("xxxxxxxxxxxxxxxxcd", joined.substr(0, 18));  // the new text first, sixteen times
}

TEST_F(PropertyFormTest, OnlyOperandsWithModeThreeReachTheObject) {
  const struct {
    const char* instruction;
    std::vector<std::string> calls;
  } rows[] = {
      {"ADD_P_I A.45{0}, 3", {}},
      {"ADD_P_I A.45, 3", {"A get 45", "A set 45 32"}},
      {"SUB_P_P A.45, B.46", {"B get 46", "A get 45", "A set 45 -26"}},
      {"APP_V_P TA, A.45{0}", {}},
      {"CMPS_P_S A.31{0}, \"ab\"", {}},
      {"PUSH_P A.45{0}\nPOP_P A.45{0}", {}},
      {"EVAL_P A.45", {"A get 45"}},
      {"EVAL_P A.31", {}},
      {"EVAL_P A.45{1}", {}},
      {"MOV_P_P A.31, B.31", {"B gettext 31", "A settext 31 cd"}},
      {"INC_P A.45{0}", {"A get 45", "A set 45 30"}},
      {"CLR_P A.31", {"A settext 31 "}},
      {"MOD_P_I A.45, 0", {"A get 45"}},  // nothing to store: no write
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.instruction);
    LoadAndRun("", row.instruction, 0);
    EXPECT_EQ(row.calls, calls);
  }
}

// ---- a property write that runs a script ----

TEST_F(PropertyFormTest, APropertyWriteMayRunScriptsAndTheRunGoesOnAfterIt) {
  const Row rows[] = {
      // the inner run sets r0 = 42 and the flags (0, 1); MOV_P_I keeps them
      {"MOV_R_I r0, 1", "MOV_P_I A.50, 1\nMOV_R_R r1, r0", "r1", 42, 0, 1},
      // ADD_P_I sets its own flags after the write (the value 1)
      {"MOV_R_I r0, 1", "ADD_P_I A.50, 1\nMOV_R_R r1, r0", "r1", 42, 0, 0},
      {"MOV_R_I r0, 1", "LDI_P A.50, 0\nMOV_R_R r1, r0", "r1", 42, 1, 0},
      {"MOV_R_I r0, 1\nMOV_R_I r7, 7\nPUSH_R r7", "POP_P A.50\nMOV_R_R r1, r0", "r1", 42, 0, 1},
  };
  RunRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PropertyFormTest, TheInstructionPositionIsStoredBeforeThePropertyCall) {
  LoadAndRun("", "NOP\nNOP\nMOV_P_I A.50, 1\nSTOP", 0);
  // instruction 6 of the fixture's code is the preset, then two NOPs
  const uint32_t preset = 6;
  EXPECT_EQ(preset + 3 + 1, RecordingObject::positionAtReentry);  // stored plus one
  EXPECT_EQ(42.0f, R(0));
  EXPECT_FALSE(vm.IsRunning());
}

// ---- register slots ----

TEST_F(PropertyFormTest, BindingKeepsOneKindPerSlot) {
  const struct {
    const char* code;
    const char* variable;  // "-" none
    int32_t element;       // checked with a variable only
    const char* object;
    int32_t pool;
    int32_t table;
    int zero;
  } rows[] = {
      {"BIND_V g0, TA[1]", "TA", 1, "-", -1, -1, 0},
      {"BIND_V2 g0, TA[1]", "TA", 1, "-", -1, -1, 0},
      {"BIND_V g0, TA[1]\nBIND_V g0, TB{7:0}", "TB", 1, "-", -1, -1, 0},
      {"BIND_S g0, \"ab\"\nBIND_O g0, A", "-", 0, "A", -1, -1, 0},
      {"BIND_O g0, A\nBIND_S g0, \"cd\"", "-", 0, "-", 2, -1, 0},
      {"BIND_V g0, TA\nBIND_T g0, t#2", "-", 0, "-", -1, 2, 0},
      {"BIND_V g1, TB[1]\nBIND_O g0, A\nBIND_COPY g0, g1", "TB", 1, "-", -1, -1, 0},
      {"BIND_O g1, B\nBIND_V g0, TA\nBIND_COPY g0, g1", "-", 0, "B", -1, -1, 0},
      {"BIND_S g1, \"cd\"\nBIND_COPY g0, g1", "-", 0, "-", 2, -1, 0},
      {"BIND_T g1, t#1\nBIND_COPY g0, g1", "-", 0, "-", -1, 1, 0},
      {"BIND_V g0, TA\nBIND_COPY g0, g7", "-", 0, "-", -1, -1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    LoadAndRun("", row.code, 0);
    CMenuVariable* variable = nullptr;
    int32_t element = -1;
    vm.GetVariableRegister(0, &variable, &element);
    EXPECT_EQ(std::string(row.variable) == "-" ? nullptr : vm.FindVariable(row.variable), variable);
    if (variable != nullptr) {
      EXPECT_EQ(row.element, element);
    }
    CMenuItem* object = nullptr;
    vm.GetObjectRegister(0, &object);
    EXPECT_EQ(std::string(row.object) == "-" ? nullptr : vm.FindObject(row.object), object);
    int32_t pool = 0, table = 0;
    vm.GetRegisterStringIndex(0, &pool);
    vm.GetRegisterTextId(0, &table);
    EXPECT_EQ(row.pool, pool);
    EXPECT_EQ(row.table, table);
    EXPECT_EQ(row.zero != 0, vm.GetZeroFlag());
    EXPECT_FALSE(vm.GetNegativeFlag());
  }
}

TEST_F(PropertyFormTest, BoundSlotsReachTheirVariablesObjectsAndTexts) {
  LoadAndRun("",
             "BIND_V g0, FA[1]\nMOV_V_I vr0[1], 7\n"
             "BIND_O g1, B\nMOV_P_I or1.47, 5\nADD_P_P or1.47, A.45\n"
             "BIND_V g2, TB",
             0);
  EXPECT_EQ(7.0f, Value("FA", 1));
  EXPECT_EQ(34.0f, Object("B")->numbers[47]);
  EXPECT_STREQ("cd", vm.GetOperandText(2));
}

// ---- plain records (as the meex tool loads them) ----

TEST_F(VmTest, PlainRecordsReadZeroAndTakeNoWrites) {
  ASSERT_EQ(kLoadOk, Load(R"(
.var "TA" text 1
.string 0 "x"
.object "PLAIN"
.header entry=s
s:
    MOV_R_I r1, 5
    MOV_P_I PLAIN.45, 7
    ADD_P_I PLAIN.45, 1
    MOV_R_P r1, PLAIN.45
    SETS_V_S TA, "x"
    APP_V_P TA, PLAIN.31
    MOV_P_S PLAIN.31, "x"
    CMPS_P_S PLAIN.31, "x"
    STOP
)"));
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(0.0f, R(1));
  EXPECT_EQ("x", Text("TA"));
  EXPECT_FALSE(vm.GetZeroFlag());  // no text against "x"
  EXPECT_TRUE(vm.GetNegativeFlag());
}

}  // namespace

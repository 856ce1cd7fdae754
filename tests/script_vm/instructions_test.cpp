// Instruction tables, one per family. Operands are asymmetric (A = 29,
// B = 3), so a swapped operand order gives a different answer; every row
// runs twice, after compares that leave the flags (Z, N) = (0, 1) and
// (1, 0), so "flags kept" is told apart from "flags written".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "script_vm/script_numbers.h"
#include "vm_kit.h"

namespace {

// Variables: FA and FB float, IA integer, TA and TB text (two elements each).
// r1 = 29, r2 = 3, FA[0] = 29, FB[0] = 3; TB[0] = "abc".
const char kFixture[] = R"(
.var "FA" float 2
.var "FB" float 2
.var "IA" int 2
.var "TA" text 2
.var "TB" text 2
.string 0 "HELLO"
.string 1 "abc"
.string 2 "ABC"
.object "OBJ"
.page "MAIN"
s:
    CLR_R r60
    MOV_R_I r1, 29
    MOV_R_I r2, 3
    MOV_V_I FA, 29
    MOV_V_I FB, 3
    SETS_V_S TB, "abc"
)";

// Outside the 0 and 1 a flag can take, so one int holds either an expected flag or the wish that
// it stay as preset.
constexpr int kKept = -1;

// When text is set, RunRow compares TA and ignores where and value; such rows fill them with ""
// and 0. The flags are checked in both cases.
struct Row {
  const char* code;     // setup lines and the instruction under test
  const char* where;    // "r1", "r2", "FA", "FA1", "IA", "TA": what to read back
  float value;          // expected number (NaN: expect NaN)
  int zero = kKept;     // expected flags, or kKept
  int negative = kKept;
  const char* text = nullptr;  // expected text of TA instead of a number
};

// Runs table rows through a common path: RunRow joins fixture, row code and flag preset, Reorder
// puts them in running order, and Read turns the row's where into a register or variable value
// after the run.
class InstructionTest : public VmTest {
 protected:
  void RunRow(const Row& row) {
    // r60 is cleared by the fixture, so comparing it with 1 leaves Z=0 N=1 and comparing it with 0
    // leaves Z=1 N=0. Z therefore equals preset, and N equals 1 - preset.
    for (int preset = 0; preset < 2; ++preset) {
      SCOPED_TRACE(preset == 0 ? "preset Z=0 N=1" : "preset Z=1 N=0");
      diagnostics.clear();
      const std::string program = std::string(kFixture) + row.code + "\n" +
                                  (preset == 0 ? "CMP_R_I r60, 1\n" : "CMP_R_I r60, 0\n") + "\n";
      // the flag preset has to come right before the instruction: move it
      const std::string text = Reorder(program);
      ASSERT_EQ(kLoadOk, Load(text));
      // Gives t#0 the text "table" and t#1 the text "12"; the rows using t#5 and t#9 ask for ids
      // beyond these two. The table has to be set before Run, when the instructions look their ids
      // up.
      const std::vector<uint8_t> strings = WriteStringsFile({{"K0", "table"}, {"K1", "12"}});
      ASSERT_TRUE(vm.SetLanguageFromMemory("estrings.mee", strings.data(), strings.size()));
      vm.Run(0);
      // A row with a missing element, string or text id must still run without a diagnostic; the
      // first one is printed if there is any.
      EXPECT_TRUE(diagnostics.empty()) << (diagnostics.empty() ? "" : diagnostics[0]);
      if (row.text != nullptr) {
        EXPECT_EQ(row.text, Text("TA"));
      } else {
        const float got = Read(row.where);
        // NaN compares unequal to itself, so EXPECT_EQ could not pass on an expected NaN. The
        // other values are compared exactly, without tolerance.
        if (std::isnan(row.value)) EXPECT_TRUE(std::isnan(got)) << got;
        else EXPECT_EQ(row.value, got);
      }
      // A kept flag is expected at its preset value. Since that value differs between the two
      // passes, an instruction that writes a constant flag fails one of them.
      const int zero = row.zero == kKept ? preset : row.zero;
      const int negative = row.negative == kKept ? 1 - preset : row.negative;
      EXPECT_EQ(zero != 0, vm.GetZeroFlag());
      EXPECT_EQ(negative != 0, vm.GetNegativeFlag());
    }
  }
  // Program text: fixture, setup lines, preset, the last line (the
  // instruction under test), STOP.
  static std::string Reorder(const std::string& program) {
    // The row's code is "setup...\ninstruction"; the preset goes before the
    // instruction so that setup lines may write flags freely.
    const size_t presetAt = program.rfind("CMP_R_I r60");
    // rfind takes the last occurrence, which is the preset RunRow appended, even if a row's own
    // code compares r60 too.
    const std::string preset = program.substr(presetAt);
    // Trailing newlines have to go first; otherwise the search for the last line would find an
    // empty one and put the preset after the instruction under test.
    std::string body = program.substr(0, presetAt);
    while (!body.empty() && body.back() == '\n') body.pop_back();
    const size_t lastLine = body.rfind('\n');
    // For "MOV_V_I IA, 5\nADD_V_I IA, 2.5" the order becomes fixture, MOV_V_I, CMP_R_I, ADD_V_I,
    // STOP, so between the preset and the flag checks the tested line is followed by nothing but
    // STOP.
    return body.substr(0, lastLine + 1) + preset + body.substr(lastLine + 1) + "\nSTOP\n";
  }
  float Read(const std::string& where) {
    if (where[0] == 'r') return R(static_cast<uint32_t>(std::stoi(where.substr(1))));
    // Variable names here have two letters, and a third character is a single-digit element: "FA1"
    // reads FA[1], "FA" reads FA[0].
    const uint32_t element = where.size() > 2 ? static_cast<uint32_t>(where[2] - '0') : 0;
    return Value(where.substr(0, 2).c_str(), element);
  }
};

// No row names a flag, so every one of these instructions must leave Z and N as the preset set
// them, even where the result is zero or negative.
TEST_F(InstructionTest, Arithmetic) {
  // Divided in float, as the result is compared exactly; a quotient worked out in double would not
  // equal it.
  const float kDiv = 29.0f / 3.0f;
  // IA = 5 times 2.5 gives 10, not 12, because the operand becomes 2 first. The remainder
  // truncates both sides even on floats: 7.9 and 2.5 give 7 mod 2 = 1, and the sign follows the
  // left side, so -7 mod 2 is -1. A divisor that truncates to zero leaves the target alone, as
  // with 0.5 on 29, while float division by zero yields infinity or NaN. The smallest int mod -1
  // must give 0, a case where C++'s own int remainder is undefined. FB{7:0} has no such element
  // and adds 0.
  const Row rows[] = {
      {"ADD_R_R r1, r2", "r1", 32}, {"ADD_R_V r1, FB", "r1", 32}, {"ADD_R_I r1, 3", "r1", 32},
      {"ADD_V_R FA, r2", "FA", 32}, {"ADD_V_V FA, FB", "FA", 32}, {"ADD_V_I FA, 3", "FA", 32},
      {"SUB_R_R r1, r2", "r1", 26}, {"SUB_R_V r1, FB", "r1", 26}, {"SUB_R_I r1, 3", "r1", 26},
      {"SUB_V_R FA, r2", "FA", 26}, {"SUB_V_V FA, FB", "FA", 26}, {"SUB_V_I FA, 3", "FA", 26},
      {"MUL_R_R r1, r2", "r1", 87}, {"MUL_R_V r1, FB", "r1", 87}, {"MUL_R_I r1, 3", "r1", 87},
      {"MUL_V_R FA, r2", "FA", 87}, {"MUL_V_V FA, FB", "FA", 87}, {"MUL_V_I FA, 3", "FA", 87},
      {"DIV_R_R r1, r2", "r1", kDiv}, {"DIV_R_V r1, FB", "r1", kDiv}, {"DIV_R_I r1, 3", "r1", kDiv},
      {"DIV_V_R FA, r2", "FA", kDiv}, {"DIV_V_V FA, FB", "FA", kDiv}, {"DIV_V_I FA, 3", "FA", kDiv},
      {"MOD_R_R r1, r2", "r1", 2}, {"MOD_R_V r1, FB", "r1", 2}, {"MOD_R_I r1, 3", "r1", 2},
      {"MOD_V_R FA, r2", "FA", 2}, {"MOD_V_V FA, FB", "FA", 2}, {"MOD_V_I FA, 3", "FA", 2},
      // integer elements take the truncated operand
      {"MOV_V_I IA, 5\nADD_V_I IA, 2.5", "IA", 7}, {"MOV_V_I IA, 5\nSUB_V_I IA, 2.5", "IA", 3},
      {"MOV_V_I IA, 5\nMUL_V_I IA, 2.5", "IA", 10}, {"MOV_V_I IA, 5\nDIV_V_I IA, 2.5", "IA", 2},
      {"MOV_V_I IA, 5\nMOD_V_I IA, 2.5", "IA", 1}, {"MOV_V_I IA, -7\nDIV_V_I IA, 2", "IA", -3},
      // remainders and division at the edges
      {"MOV_R_I r1, 7.9\nMOV_R_I r2, 2.5\nMOD_R_R r1, r2", "r1", 1}, {"MOV_R_I r1, -7\nMOD_R_I r1, 2", "r1", -1},
      {"MOV_V_I FA, 7.5\nMOD_V_I FA, 2", "FA", 1}, {"MOD_R_I r1, 0.5", "r1", 29},
      {"MOV_V_I IA, 5\nMOD_V_I IA, 0", "IA", 5}, {"MOV_R_I r1, -2147483648\nMOD_R_I r1, -1", "r1", 0},
      {"DIV_R_I r1, 0", "r1", INFINITY}, {"CLR_R r1\nDIV_R_I r1, 0", "r1", NAN},
      {"ADD_R_V r1, FB{7:0}", "r1", 29},
      // clear, increment, decrement
      {"CLR_R r1", "r1", 0}, {"INC_R r1", "r1", 30}, {"DEC_R r1", "r1", 28},
      {"CLR_V FA", "FA", 0}, {"INC_V FA", "FA", 30}, {"DEC_V FA", "FA", 28},
      {"MOV_V_I IA, 7\nINC_V IA", "IA", 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    RunRow(row);
  }
}

TEST_F(InstructionTest, MovesAndCompares) {
  // Moves and clears keep the flags; compares and LDI write them. Z means equal and N means less,
  // so 29 against 3 leaves both at 0. Infinity against itself and NaN against 1 come out as Z=0
  // N=1, the same as "less", while -0 equals 0. Storing 2.9 in IA truncates to 2. LDI_R with
  // 16777217 reads back 16777216, since a float has no room for the odd number at that size. CLR_V
  // on a text writes "0.000000", but INC_V leaves a text alone.
  const Row rows[] = {
      {"MOV_R_R r1, r2", "r1", 3}, {"MOV_R_V r1, FB", "r1", 3}, {"MOV_R_I r1, 3", "r1", 3},
      {"MOV_V_R FA, r2", "FA", 3}, {"MOV_V_I FA, 3", "FA", 3}, {"MOV_V_V FA, FB", "FA", 3},
      {"MOV_V_I FB, 2.9\nMOV_V_V IA, FB", "IA", 2},
      {"MOV_V_V FA, TB", "FA", 29},  // a text into a number: unchanged
      {"MOV_V_V FA, FB{7:0}", "FA", 0},
      {"MOV_V_I FB, 2.5\nMOV_V_V TA, FB", "", 0, kKept, kKept, "2.500000"},
      {"MOV_V_V TA, TB", "", 0, kKept, kKept, "abc"},
      {"SETS_V_S TA, \"HELLO\"\nMOV_V_V TA, TB[1]", "", 0, kKept, kKept, ""},
      {"CLR_V TA", "", 0, kKept, kKept, "0.000000"},
      {"SETS_V_S TA, \"HELLO\"\nINC_V TA", "", 0, kKept, kKept, "HELLO"},
      {"CMP_R_R r1, r2", "r1", 29, 0, 0}, {"CMP_R_R r2, r1", "r1", 29, 0, 1},
      {"CMP_R_V r1, FB", "r1", 29, 0, 0}, {"CMP_R_I r1, 29", "r1", 29, 1, 0},
      {"CMP_V_R FA, r2", "r1", 29, 0, 0}, {"CMP_V_V FB, FA", "r1", 29, 0, 1},
      {"CMP_V_I FA, 30", "r1", 29, 0, 1},
      {"MOV_R_I r3, inf\nCMP_R_R r3, r3", "r3", INFINITY, 0, 1},
      {"MOV_R_I r3, -0\nCMP_R_I r3, 0", "r3", -0.0f, 1, 0},
      {"MOV_R_I r3, f#7fc00000\nCMP_R_I r3, 1", "r3", NAN, 0, 1},
      {"LDI_R r1, -3", "r1", -3, 0, 1}, {"LDI_R r1, 0", "r1", 0, 1, 0},
      {"LDI_R r1, 16777217", "r1", 16777216, 0, 0}, {"LDI_V IA, 7", "IA", 7, 0, 0},
      {"LDI_V FA{9:0}, -2", "FA", 29, 0, 1},  // nothing stored, flags still set
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    RunRow(row);
  }
}

TEST_F(InstructionTest, BitwiseAndPower) {
  // POW_R_R and POW_R_V raise the second operand to the first, 3 to the 29th, and POW_R_R even
  // stores it in r2 and leaves r1 at 29. The other forms compute 29 cubed, 24389. The cast matches
  // the float that registers hold.
  const float p29 = static_cast<float>(std::pow(3.0, 29.0));
  // Operands become integers first, so 6.7 AND 3 is 6 AND 3 = 2. The flags follow the result: Z
  // for zero, N for negative, neither for the NaN from POW. Shift counts use their low five bits:
  // 33 shifts by 1, and -1 by 31, which moves a 1 into the sign bit. Right shifts keep the sign,
  // so -8 becomes -4. Results go back to float, which is why 16777216 OR 1 still reads 16777216.
  // NOT_V FA[r1] inverts element 1, turning 4 into -5.
  const Row rows[] = {
      {"AND_R_R r1, r2", "r1", 1, 0, 0}, {"AND_R_V r1, FB", "r1", 1, 0, 0}, {"AND_R_I r1, 3", "r1", 1, 0, 0},
      {"AND_V_R FA, r2", "FA", 1, 0, 0}, {"AND_V_V FA, FB", "FA", 1, 0, 0}, {"AND_V_I FA, 3", "FA", 1, 0, 0},
      {"OR_R_R r1, r2", "r1", 31, 0, 0}, {"OR_R_V r1, FB", "r1", 31, 0, 0}, {"OR_R_I r1, 3", "r1", 31, 0, 0},
      {"OR_V_R FA, r2", "FA", 31, 0, 0}, {"OR_V_V FA, FB", "FA", 31, 0, 0}, {"OR_V_I FA, 3", "FA", 31, 0, 0},
      {"XOR_R_R r1, r2", "r1", 30, 0, 0}, {"XOR_R_V r1, FB", "r1", 30, 0, 0}, {"XOR_R_I r1, 3", "r1", 30, 0, 0},
      {"XOR_V_R FA, r2", "FA", 30, 0, 0}, {"XOR_V_V FA, FB", "FA", 30, 0, 0}, {"XOR_V_I FA, 3", "FA", 30, 0, 0},
      {"SHL_R_R r1, r2", "r1", 232, 0, 0}, {"SHL_R_V r1, FB", "r1", 232, 0, 0}, {"SHL_R_I r1, 3", "r1", 232, 0, 0},
      {"SHL_V_R FA, r2", "FA", 232, 0, 0}, {"SHL_V_V FA, FB", "FA", 232, 0, 0}, {"SHL_V_I FA, 3", "FA", 232, 0, 0},
      {"SHR_R_R r1, r2", "r1", 3, 0, 0}, {"SHR_R_V r1, FB", "r1", 3, 0, 0}, {"SHR_R_I r1, 3", "r1", 3, 0, 0},
      {"SHR_V_R FA, r2", "FA", 3, 0, 0}, {"SHR_V_V FA, FB", "FA", 3, 0, 0}, {"SHR_V_I FA, 3", "FA", 3, 0, 0},
      {"MOV_R_I r1, 6.7\nAND_R_I r1, 3", "r1", 2, 0, 0}, {"XOR_R_R r1, r1", "r1", 0, 1, 0},
      {"MOV_R_I r1, 1\nSHL_R_I r1, 33", "r1", 2, 0, 0}, {"MOV_R_I r1, 1\nSHL_R_I r1, 31", "r1", -2147483648.0f, 0, 1},
      {"MOV_R_I r1, 1\nSHL_R_I r1, -1", "r1", -2147483648.0f, 0, 1},
      {"MOV_R_I r1, -8\nSHR_R_I r1, 1", "r1", -4, 0, 1}, {"MOV_R_I r1, -1\nSHR_R_I r1, 31", "r1", -1, 0, 1},
      {"CLR_R r7\nNOT_R r7", "r7", -1, 0, 1}, {"MOV_R_I r1, -1\nNOT_R r1", "r1", 0, 1, 0},
      {"MOV_R_I r1, 16777216\nOR_R_I r1, 1", "r1", 16777216, 0, 0},
      {"MOV_R_I r1, 3e9\nAND_R_I r1, 1", "r1", 0, 1, 0},
      {"MOV_V_I IA, 6\nOR_V_I IA, 1", "IA", 7, 0, 0},
      {"SETS_V_S TA, \"abc\"\nOR_V_I TA, 5", "", 0, 0, 0, "5.000000"},
      // NOT_V takes operand B, and its element operand literally for modes 1-3
      {"MOV_V_I FA[1], 4\nNOT_V FA[r1]", "FA1", -5, 0, 1},  // not element trunc(r1) = 29
      {"NOT_V FA[r0]", "FA", -30, 0, 1},
      {"MOV_V_I FA[1], 4\nNOT_V FA{1:1}", "FA1", -5, 0, 1},
      // powers: irregular operand orders
      {"POW_R_R r1, r2", "r2", p29, 0, 0}, {"POW_R_R r1, r2", "r1", 29, 0, 0},
      {"POW_R_V r1, FB", "r1", p29, 0, 0}, {"POW_R_I r1, 3", "r1", 24389, 0, 0},
      {"POW_V_R FA, r2", "FA", 24389, 0, 0}, {"POW_V_V FA, FB", "FA", 24389, 0, 0},
      {"POW_V_I FA, 3", "FA", 24389, 0, 0}, {"MOV_R_I r1, -8\nPOW_R_I r1, 0.5", "r1", NAN, 0, 0},
      {"MOV_R_I r1, 2\nPOW_R_I r1, 10", "r1", 1024, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    RunRow(row);
  }
}

TEST_F(InstructionTest, Texts) {
  // Numbers are written with four decimals, yet an integer variable appends as a plain whole
  // number: "HELLO0" beside "HELLO3.0000". SETS_V_R keeps the flags, whereas the other SETS and
  // APP forms clear both. CMPS sets Z on equality, tells "ABC" from "abc" and keeps N. Missing ids
  // such as t#9 and s#7 replace the old text with an empty one. "<null>" is what a text that was
  // not set reads as. Appending TA to itself must give "HELLOHELLO", so the source has to survive
  // the growth of the target.
  const Row rows[] = {
      {"MOV_R_I r1, 3.14159\nSETS_V_R TA, r1", "", 0, kKept, kKept, "3.1416"},
      {"MOV_R_I r1, -0.00001\nSETS_V_R TA, r1", "", 0, kKept, kKept, "-0.0000"},
      {"SETS_V_I TA, 1", "", 0, 0, 0, "1.0000"},
      {"SETS_V_V TA, FB", "", 0, 0, 0, "3.0000"},
      {"SETS_V_VTEXT TA, TB", "", 0, 0, 0, "abc"},
      {"SETS_V_S TA, \"HELLO\"", "", 0, 0, 0, "HELLO"},
      {"SETS_V_T TA, t#1", "", 0, 0, 0, "12"},
      {"SETS_V_S TA, \"HELLO\"\nSETS_V_T TA, t#9", "", 0, 0, 0, ""},
      {"SETS_V_S TA, \"HELLO\"\nSETS_V_S TA, s#7", "", 0, 0, 0, ""},
      {"SETS_V_S TA, \"HELLO\"\nAPP_V_I TA, 1", "", 0, 0, 0, "HELLO1.0000"},
      {"SETS_V_S TA, \"HELLO\"\nAPP_V_R TA, r2", "", 0, 0, 0, "HELLO3.0000"},
      {"SETS_V_S TA, \"HELLO\"\nAPP_V_V TA, IA", "", 0, 0, 0, "HELLO0"},
      {"SETS_V_S TA, \"HELLO\"\nAPP_V_VTEXT TA, TB", "", 0, 0, 0, "HELLOabc"},
      {"SETS_V_S TA, \"HELLO\"\nAPP_V_VTEXT TA, TA", "", 0, 0, 0, "HELLOHELLO"},
      {"SETS_V_S TA, \"HELLO\"\nAPP_V_S TA, \"abc\"", "", 0, 0, 0, "HELLOabc"},
      {"SETS_V_S TA, \"HELLO\"\nAPP_V_T TA, t#0", "", 0, 0, 0, "HELLOtable"},
      {"APP_V_T TA, t#5", "", 0, 0, 0, ""},  // nothing appended to nothing: the empty text
      {"SETS_V_S TA, \"ABC\"\nCMPS_V_V TA, TB", "", 0, 0, kKept, "ABC"},
      {"SETS_V_S TA, \"abc\"\nCMPS_V_V TA, TB", "", 0, 1, kKept, "abc"},
      {"SETS_V_S TA, \"HELLO\"\nCMPS_V_S TA, \"HELLO\"", "", 0, 1, kKept, "HELLO"},
      {"CMPS_S_V \"abc\", TB", "", 0, 1, kKept, "<null>"},
      {"CMPS_V_S TA, s#9", "", 0, 1, kKept, "<null>"},  // nothing equals nothing
      {"SETS_V_S TA, \"abc\"\nMOV_V_NUMTEXT FA, TA", "FA", 0},
      {"MOV_V_NUMTEXT FA, TA", "FA", 0},
      {"SETS_V_T TA, t#1\nMOV_V_NUMTEXT FA, TA", "FA", 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    RunRow(row);
  }
}

TEST(DecimalPrefix, ReadsOnlyTheDecimalGrammar) {
  // Unlike strtod, the parser takes no hex, inf or nan: "0x10" stops at the x and gives 0. An
  // exponent without digits is dropped, so "1e+" is 1. Values too large for a float become
  // infinity with their sign, values too small become 0, and a long run of leading zeros must not
  // use up the digits that count.
  const struct {
    const char* text;
    float value;
  } rows[] = {
      {" 12.5 kg", 12.5f}, {"abc", 0}, {"-3e2", -300}, {"+7", 7}, {".5", 0.5f}, {"5.", 5},
      {"1e", 1}, {"1e+", 1}, {"0x10", 0}, {"inf", 0}, {"nan", 0}, {"1,5", 1},
      {"\t\n 4", 4}, {"", 0}, {"1e39", INFINITY}, {"-1e400", -INFINITY}, {"1e-400", 0}, {"-.", 0},
      {"000000000000000000000000000000000000000000001.5", 1.5f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.value, ParseDecimalPrefix(row.text));
  }
}

// The text instructions' own "%.4f" against the C library's, on the cases
// where rounding can go wrong (exact ties, carries into the whole part,
// signs of values that round to zero, the end of the fast range) and on
// float bit patterns spread over the whole range.
TEST(Fixed4, WritesWhatPrintfWrites) {
  // 0.03125 lies exactly between 0.0312 and 0.0313, and 0.09375 between 0.0937 and 0.0938;
  // rounding ties to even goes down for the first and up for the second, so both are needed.
  // 999999936 is the largest float below 1e9.
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.5f, 0.03125f, 0.09375f, -0.03125f, 0.00005f, 0.00015f,
                               -0.00001f, 0.99995f, 9.99995f, 0.5f / 10000, 123456.789f, 16777216.0f,
                               999999936.0f, 1e9f, -1e9f, 3e38f, 1e-40f, -1e-45f, INFINITY, -INFINITY, NAN, -NAN};
  // A fixed seed, with the multiplication wrapping at 2^32, gives the same values in each run, so
  // a failure can be repeated.
  uint32_t bits = 12345;
  for (int i = 0; i < 20000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    float f;
    // Copies the bit pattern unchanged, so subnormals, infinities and NaNs can turn up among the
    // values.
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(f);
    // The shift leaves a signed 24-bit number, which a float holds exactly; divided by 1024 it
    // lies from -8192 to just under 8192. Odd multiples of 1/32 in this range are exact ties at
    // four decimals.
    values.push_back(static_cast<float>(static_cast<int32_t>(bits) >> 8) / 1024.0f);  // the everyday range
  }
  // The largest negative float needs 46 bytes: sign, 39 whole digits, point, four decimals and the
  // terminator. A smaller kFixed4Size would cut the text.
  char ours[kFixed4Size], theirs[kFixed4Size];
  for (float value : values) {
    std::snprintf(theirs, sizeof theirs, "%.4f", static_cast<double>(value));
    SCOPED_TRACE(theirs);
    // Compared as text, so the sign of a zero or NaN counts, which a comparison of numbers would
    // miss.
    EXPECT_STREQ(theirs, FormatFixed4(value, ours));
  }
}

uint32_t g_ticks = 0;
// Returns the count before raising it, so two reads in a row differ by one.
uint32_t Ticking(void*) { return g_ticks++; }

// Gives every slice a thousand instructions.
struct ThousandInstructions : CMenuInterpreter::SliceCounter {
  bool Begin(uint32_t, uint64_t* instructions) override {
    *instructions = 1000;
    return true;
  }
  // Nothing to settle afterwards, because the grant is the same for each slice and does not depend
  // on what the last one used.
  void End(uint64_t) override {}
};

// Each jump after each compare outcome, in a run and in time slices whose
// clock moves at every read or stands still (the NOPs take a slice past
// the reads that find the clock standing), or that count instructions.
TEST_F(InstructionTest, JumpMatrix) {
  // The order must match the columns of taken below, since index j picks both the jump and its
  // expected outcome.
  const char* jumps[] = {"JZ", "JNZ", "JGT", "JGE", "JLT", "JLE", "JMP"};
  // The columns follow from Z and N: JGT needs both clear, JGE needs N clear, JLT needs N set, JLE
  // needs either. NaN and infinity against infinity leave Z=0 N=1, so JLT and JLE jump and JGE
  // does not. 3e38 against -3e38 has a difference beyond the float range and must still count as
  // greater.
  const struct {
    const char* compare;
    bool taken[7];
  } rows[] = {
      {"MOV_R_I r1, 5\nCMP_R_I r1, 5", {true, false, false, true, false, true, true}},
      {"MOV_R_I r1, 4\nCMP_R_I r1, 5", {false, true, false, false, true, true, true}},
      {"MOV_R_I r1, 5\nCMP_R_I r1, 4", {false, true, true, true, false, false, true}},
      {"MOV_R_I r1, f#7fc00000\nCMP_R_I r1, 1", {false, true, false, false, true, true, true}},
      {"MOV_R_I r1, inf\nCMP_R_I r1, inf", {false, true, false, false, true, true, true}},
      {"MOV_R_I r1, -0\nCMP_R_I r1, 0", {true, false, false, true, false, true, true}},
      {"MOV_R_I r1, 3e38\nCMP_R_I r1, -3e38", {false, true, true, true, false, false, true}},
      {"MOV_R_I r1, 4\nMOV_R_I r2, 5\nCMP_R_R r1, r2", {false, true, false, false, true, true, true}},
      {"MOV_V_I FA, 5\nCMP_V_I FA, 5", {true, false, false, true, false, true, true}},
      {"MOV_V_I FA, 6\nMOV_R_I r2, 5\nCMP_V_R FA, r2", {false, true, true, true, false, false, true}},
  };
  std::string nops;
  for (uint32_t i = 0; i < 2 * CMenuInterpreter::kSteadyReads; ++i) nops += "NOP\n";
  alignas(8) uint8_t state[1024];
  ThousandInstructions counter;
  for (const auto& row : rows) {
    for (int j = 0; j < 7; ++j) {
      SCOPED_TRACE(std::string(row.compare) + " " + jumps[j]);
      // r9 ends as 2 when the jump is taken and 1 when it falls through. With entry=s the load
      // itself runs the program, so the next check needs no separate Run.
      ASSERT_EQ(kLoadOk, Load(std::string(".header entry=s\n.var \"FA\" float 1\ns:\n") + nops + row.compare + "\n" +
                              jumps[j] + " yes\nMOV_R_I r9, 1\nSTOP\nyes:\nMOV_R_I r9, 2\nSTOP\n"));
      EXPECT_EQ(row.taken[j] ? 2.0f : 1.0f, R(9));
      for (int slice = 0; slice < 3; ++slice) {
        SCOPED_TRACE(slice == 0 ? "slice, moving clock" : slice == 1 ? "slice, clock standing still" : "counted slice");
        vm.SetClock(slice == 0 ? Ticking : nullptr, nullptr);
        vm.SetSliceCounter(slice == 2 ? &counter : nullptr);
        g_ticks = 0;
        // The state buffer carries a run between slices; clearing it makes each RunSlice start at
        // the entry and not go on from the run before.
        ASSERT_TRUE(vm.ClearState(state, sizeof state));
        EXPECT_TRUE(vm.RunSlice(0, 1000, state, sizeof state));
        EXPECT_EQ(row.taken[j] ? 2.0f : 1.0f, R(9));
      }
      // The next Load runs its program on the same vm, so the clock must be off again; counter is
      // a local of this test, and the vm must not keep a pointer to it.
      vm.SetClock(nullptr, nullptr);
      vm.SetSliceCounter(nullptr);
    }
  }
}

TEST_F(InstructionTest, ValueStackOrderAndBounds) {
  // Values come off in reverse order: 1 then 2 pushed gives r0 = 2 and r1 = 1. r2 is set to 5
  // before the second pop from the empty stack, so its 0 proves that the pop writes. The raw
  // instruction holds two candidate values and tells by r3 that the one at offset 8 is pushed.
  ASSERT_EQ(kLoadOk, Load(R"(
.var "FA" float 2
.var "TA" text 1
.header entry=s
s:
    PUSH_I 1
    PUSH_I 2
    POP_R r0
    POP_R r1
    POP_R r2            ; empty: 0
    MOV_R_I r2, 5
    POP_R r2
    .raw da000000000000000000803f0000a04000000000   ; PUSH_I with 1.0 at offset 8, 5.0 at 12
    POP_R r3
    SETS_V_S TA, "x"
    PUSH_V TA
    POP_R r4
    PUSH_I 7
    POP_V FA{7:0}       ; no element: the value is still taken off
    POP_R r5
    MOV_V_I FA[1], 6
    PUSH_V FA[1]
    POP_V FA
    STOP
.string 0 "x"
)"));
  EXPECT_EQ(2.0f, R(0));
  EXPECT_EQ(1.0f, R(1));
  EXPECT_EQ(0.0f, R(2));
  EXPECT_EQ(1.0f, R(3));
  EXPECT_EQ(0.0f, R(4));
  // 0 and not 7: the pop into the missing element has already emptied the stack.
  EXPECT_EQ(0.0f, R(5));
  EXPECT_EQ(6.0f, Value("FA"));
  // Popping from an empty stack is no error and reports nothing.
  EXPECT_TRUE(diagnostics.empty());

  // the 65th push stops the run with one line
  ASSERT_EQ(kLoadOk, Load(".header entry=start\nstart:\nCLR_R r0\nCLR_R r1\ns:\nPUSH_I 1\nINC_R r0\nCMP_R_I r0, 100\nJLT s\nMOV_R_I r1, 1\nSTOP\n"));
  // INC_R runs after a push that succeeded, so r0 counts 64 of them; the failing push ends the run
  // before its own INC_R.
  EXPECT_EQ(64.0f, R(0));
  // The line after the loop was not reached, so the run stopped instead of dropping the push and
  // going on.
  EXPECT_EQ(0.0f, R(1));
  EXPECT_EQ(1u, diagnostics.size());
}

TEST_F(InstructionTest, InterruptsReachTheHostAsTheirTypedOperation) {
  ASSERT_EQ(kLoadOk, Load(R"(
.var "FA" float 4
.string 5 "HELLO"
.object "OBJ"
.page "MAIN"
.header entry=s
s:
    CLR_R r60
    MOV_R_I r1, 29
    MOV_R_I r2, 3
    MOV_V_I FA, 29
    INT_R 1, 7, r1
    INT_R 0, 8, r1
    INT_R 0, 7, r1
    INT_V 0, 15, FA
    INT_V 0, 6, FA[1]
    INT_V 1, 6, FA[r2]
    INT_V 2, 6, FA
    INT_VAR 3, 4, FA[r2]
    INT_OBJ 2, 5, OBJ
    INT_OBJ 2, 6, or3
    INT_TEXT 1, 10, "HELLO"
    INT_I 4, 5, 2.5
    INT_PAGE 1, 2, MAIN
    INT_WORD 1, 2, 0xdeadbeef
    INT_NOARG 7, 8
    INT_NOP 1, 1
    STOP
)"));
  // Twelve calls from sixteen interrupts. INT_R 1/7, INT_R 0/8, INT_V 2/6 and INT_NOP reach no
  // handler, and INT_V 0/6 arrives as 1/6. An index in a register is resolved before the call, so
  // FA[r2] with r2 = 3 shows as FA[3]. The object register or3 was not bound and shows as "-". The
  // word 0xdeadbeef comes through whole as 3735928559, which a float could not hold.
  const std::vector<std::string> expected = {
      "number 29 0/7",      "number 29 0/15",     "variable FA[1] 1/6", "variable FA[3] 1/6",
      "variable FA[3] 3/4", "object OBJ 2/5",     "object - 2/6",       "text HELLO 1/10",
      "number 2.5 4/5",     "page MAIN 1/2",      "word 3735928559 1/2", "noarg 7/8",
  };
  EXPECT_EQ(expected, handler.calls);
}

TEST_F(InstructionTest, BindingFillsOneKindPerSlot) {
  ASSERT_EQ(kLoadOk, Load(R"(
.var "TA" text 3
.string 5 "POOL"
.object "OBJ"
.header entry=s
s:
    SETS_V_S TA[2], "POOL"
    MOV_R_I r4, 2
    BIND_V g0, TA[r4]
    BIND_O g1, OBJ
    BIND_S g2, "POOL"
    BIND_T g3, t#0
    BIND_COPY g4, g0
    BIND_V2 g0, TA{9:0}   ; a mode above 3 keeps the element index
    BIND_COPY g5, g7      ; an empty slot: cleared, Z set
    STOP
)"));
  CMenuVariable* variable = nullptr;
  int32_t element = -1;
  // Slot 4 was copied from g0 and must hold both the variable and element 2, the value r4 had when
  // g0 was bound.
  vm.GetVariableRegister(4, &variable, &element);
  EXPECT_EQ(vm.FindVariable("TA"), variable);
  EXPECT_EQ(2, element);
  // "POOL" was stored in TA[2] alone, so reading it through g0 shows that the second binding did
  // not reset the element to 0.
  EXPECT_STREQ("POOL", vm.GetOperandText(0));
  EXPECT_STREQ("POOL", vm.GetOperandText(2));
  CMenuItem* object = nullptr;
  vm.GetObjectRegister(1, &object);
  EXPECT_EQ(vm.FindObject("OBJ"), object);
  EXPECT_EQ(nullptr, vm.GetOperandText(3));  // no strings table loaded
  int32_t id = 0;
  vm.GetRegisterTextId(3, &id);
  EXPECT_EQ(0, id);
  // g7 was not bound, so copying it leaves g5 without a text and sets Z, with N clear.
  EXPECT_EQ(nullptr, vm.GetOperandText(5));
  EXPECT_TRUE(vm.GetZeroFlag());
  EXPECT_FALSE(vm.GetNegativeFlag());
}

}  // namespace

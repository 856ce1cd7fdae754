// CMenuVariable: element arithmetic per type, texts, formats and the guards
// (indexes outside the array, text operations on numbers, integer division
// by zero).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "script_vm/menu_variable.h"

namespace {

// Drives CMenuVariable directly, with no interpreter around it: a test builds a variable from a
// type and an element count, writes through one call and reads back through others. The arithmetic
// rows carry a member-function pointer, so one loop covers add, multiply, divide and modulo. The
// tests share no variables, but g_floatPrecision is global, so the test that changes it has to put
// it back.
struct ArithmeticRow {
  const char* label;
  uint8_t type;
  float start;
  float (CMenuVariable::*op)(float, uint32_t);
  float operand;
  float expected;
};

TEST(MenuVariable, ElementArithmeticFollowsTheElementType) {
  // Integer rows show that the operand is truncated before the operation, not the result after it:
  // 7 + -2.9 becomes 7 + -2 = 5, where truncating 4.1 would give 4. In the same way 5 * 2.5 is 10,
  // and 0.5 becomes a zero divisor that leaves 5 alone. The lowest integer divided by -1 has no
  // 32-bit result, so the element keeps its value.
  const ArithmeticRow rows[] = {
      {"int 7 + 2.9", CMenuVariable::kInteger, 7, &CMenuVariable::AddToElement, 2.9f, 9},
      {"int 7 + -2.9", CMenuVariable::kInteger, 7, &CMenuVariable::AddToElement, -2.9f, 5},
      {"int -7 / 2", CMenuVariable::kInteger, -7, &CMenuVariable::DivideElement, 2.0f, -3},
      {"int -7 mod 3", CMenuVariable::kInteger, -7, &CMenuVariable::ModuloElement, 3.0f, -1},
      {"int 5 * 2.5", CMenuVariable::kInteger, 5, &CMenuVariable::MultiplyElement, 2.5f, 10},
      {"int 5 / 0.5 keeps", CMenuVariable::kInteger, 5, &CMenuVariable::DivideElement, 0.5f, 5},
      {"int 5 mod 0 keeps", CMenuVariable::kInteger, 5, &CMenuVariable::ModuloElement, 0.0f, 5},
      {"int min mod -1", CMenuVariable::kInteger, -2147483648.0f, &CMenuVariable::ModuloElement, -1.0f, 0},
      {"int min / -1 keeps", CMenuVariable::kInteger, -2147483648.0f, &CMenuVariable::DivideElement, -1.0f,
       -2147483648.0f},
      {"float 7.5 mod 2", CMenuVariable::kFloat, 7.5f, &CMenuVariable::ModuloElement, 2.0f, 1},
      {"float 7.5 mod 0 keeps", CMenuVariable::kFloat, 7.5f, &CMenuVariable::ModuloElement, 0.0f, 7.5f},
      {"float 1 / 0", CMenuVariable::kFloat, 1, &CMenuVariable::DivideElement, 0.0f, INFINITY},
      {"float 7.5 * 2", CMenuVariable::kFloat, 7.5f, &CMenuVariable::MultiplyElement, 2.0f, 15},
  };
  for (const ArithmeticRow& row : rows) {
    SCOPED_TRACE(row.label);
    CMenuVariable v(row.type, 2);
    v.SetFloat(row.start, 1);
    const float result = (v.*row.op)(row.operand, 1);
    EXPECT_EQ(row.expected, v.GetValue(1));
    EXPECT_EQ(row.expected, result);
    // The operation ran on element 1 of two, so a write to the wrong index would show here.
    EXPECT_EQ(0.0f, v.GetValue(0));
  }
}

TEST(MenuVariable, TextElementsAreCopiedAndBuffersReusedOnlyWhenLonger) {
  CMenuVariable v(CMenuVariable::kText, 3);
  EXPECT_EQ(nullptr, v.GetText(0));
  // The buffer starts non-empty, so the check proves that formatting a never-set element writes an
  // empty string.
  char out[8] = "x";
  v.FormatElement(out, sizeof out, 0);
  EXPECT_STREQ("", out);

  char source[] = "abcdef";
  v.SetText(source, 0);
  source[0] = 'Z';
  EXPECT_STREQ("abcdef", v.GetText(0));
  const char* buffer = v.GetText(0);
  v.SetText("xyz", 0);
  EXPECT_EQ(buffer, v.GetText(0));  // shorter text: same buffer
  EXPECT_STREQ("xyz", v.GetText(0));
  // Null empties an element that already has a buffer, but leaves a never-set one null; the append
  // to element 1 below relies on that.
  v.SetText(nullptr, 0);
  EXPECT_STREQ("", v.GetText(0));
  v.SetText(nullptr, 1);
  EXPECT_EQ(nullptr, v.GetText(1));

  v.SetText("ab", 2);
  v.AppendString("xyz", 2);
  EXPECT_STREQ("abxyz", v.GetText(2));
  v.AppendString("xyz", 1);
  EXPECT_STREQ("xyz", v.GetText(1));
  // The size counts the terminator, so 4 leaves room for three characters.
  v.FormatElement(out, 4, 2);
  EXPECT_STREQ("abx", out);

  // numbers into text, arithmetic on text does nothing
  v.SetFloat(2.5f, 0);
  EXPECT_STREQ("2.500000", v.GetText(0));
  EXPECT_EQ(0.0f, v.AddToElement(1.0f, 0));
  EXPECT_STREQ("2.500000", v.GetText(0));
  EXPECT_EQ(0.0f, v.GetValue(0));
  // On a text element GetFloat does not write its output, so a caller has to initialise it first.
  float untouched = 42.0f;
  v.GetFloat(&untouched, 0);
  EXPECT_EQ(42.0f, untouched);
}

// An append builds at most kLongestAppendedText characters, keeping the
// start; a text that already has them (or more, set whole) stays as it is.
TEST(MenuVariable, AppendsStopAtTheLongestAppendedText) {
  const size_t longest = CMenuVariable::kLongestAppendedText;
  const struct {
    const char* label;
    std::string start;  // "" with startSet false: a never-set element
    bool startSet;
    std::string added;
    std::string expected;
  } rows[] = {
      {"never set, a longer text", "", false, std::string(longest + 10, 'a'), std::string(longest, 'a')},
      {"crossing the limit", "ab", true, std::string(longest, 'c'), "ab" + std::string(longest - 2, 'c')},
      {"up to the limit", std::string(longest - 1, 'a'), true, "bc", std::string(longest - 1, 'a') + "b"},
      {"at the limit", std::string(longest, 'a'), true, "b", std::string(longest, 'a')},
      {"set past the limit", std::string(longest + 5, 'a'), true, "b", std::string(longest + 5, 'a')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    CMenuVariable v(CMenuVariable::kText, 1);
    // Skipping the call keeps a null element distinct from one set to an empty string.
    if (row.startSet) v.SetText(row.start.c_str(), 0);
    v.AppendString(row.added.c_str(), 0);
    EXPECT_EQ(row.expected, v.GetText(0));
  }

  // Appended to itself, a text doubles each time: sixteen rounds from
  // "HELLO" would make 327,680 characters.
  CMenuVariable v(CMenuVariable::kText, 1);
  v.SetText("HELLO", 0);
  // The argument points into the element's own buffer, so the append has to cope with its source
  // being the text it is extending.
  for (int round = 0; round < 16; ++round) v.AppendString(v.GetText(0), 0);
  std::string expected;
  while (expected.size() < longest) expected += "HELLO";
  expected.resize(longest);
  EXPECT_EQ(expected, v.GetText(0));
}

TEST(MenuVariable, FormatsAndPrecision) {
  CMenuVariable f(CMenuVariable::kFloat, 1);
  CMenuVariable i(CMenuVariable::kInteger, 1);
  f.SetFloat(2.5f, 0);
  i.SetFloat(-2.9f, 0);
  char out[256];
  f.FormatElement(out, sizeof out, 0);
  EXPECT_STREQ("2.5000", out);
  i.FormatElement(out, sizeof out, 0);
  EXPECT_STREQ("-2", out);
  // The expectations above depend on the precision in force at the start, four decimals.
  const int32_t saved = g_floatPrecision;
  g_floatPrecision = 2;
  f.FormatElement(out, sizeof out, 0);
  EXPECT_STREQ("2.50", out);
  // a precision no buffer holds is clamped, never overflowing
  g_floatPrecision = 100000;
  // 3e38 alone has 39 digits before the point, so the 256-byte buffer cannot hold it with the
  // requested decimals.
  f.SetFloat(3e38f, 0);
  f.FormatElement(out, sizeof out, 0);
  EXPECT_LT(std::strlen(out), sizeof out);
  g_floatPrecision = -5;
  f.SetFloat(2.5f, 0);
  f.FormatElement(out, sizeof out, 0);
  // A negative precision acts as zero decimals, and the exact tie 2.5 rounds to the even digit, 2.
  EXPECT_STREQ("2", out);
  g_floatPrecision = saved;
}

TEST(MenuVariable, OutOfRangeElementsAndTextOnNumbersDoNothing) {
  CMenuVariable f(CMenuVariable::kFloat, 2);
  // With two elements, 2 is the first index outside, and 0xFFFFFFFF is what -1 becomes as an
  // unsigned index.
  f.SetFloat(5.0f, 2);
  f.SetFloat(5.0f, 0xFFFFFFFFu);
  EXPECT_EQ(0.0f, f.GetValue(2));
  EXPECT_EQ(0.0f, f.AddToElement(1.0f, 7));
  f.SetText("text", 0);
  f.AppendString("text", 0);
  EXPECT_EQ(nullptr, f.GetText(0));
  EXPECT_EQ(0.0f, f.GetValue(0));

  // A variable of type 9 keeps its element count, yet a stored number reads back as 0.
  CMenuVariable untyped(9, 4);
  untyped.SetFloat(1.0f, 0);
  EXPECT_EQ(0.0f, untyped.GetValue(0));
  EXPECT_EQ(4u, untyped.GetCount());
  // integer truncation of NaN and huge values goes through the one helper
  CMenuVariable i(CMenuVariable::kInteger, 1);
  i.SetFloat(NAN, 0);
  EXPECT_EQ(-2147483648.0f, i.GetValue(0));
  // Too large a positive value also gives the lowest integer, not the highest.
  i.SetFloat(1e10f, 0);
  EXPECT_EQ(-2147483648.0f, i.GetValue(0));
}

}  // namespace

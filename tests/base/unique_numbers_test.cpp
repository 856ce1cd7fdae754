// The compile-time check the name lists stand under: a number is repeated
// only by a row of the same group, however the group's name is spelled out.
#include <gtest/gtest.h>

#include "base/unique_numbers.h"

namespace {

constexpr NumberedRow kMethods[] = {{"TABBAR", 1}, {"TELETYPE", 1}, {"TABBAR", 2}, {"TABBAR", 1}};
static_assert(RepeatedRow(kMethods) == 3, "checked while compiling, as the lists are");

TEST(UniqueNumbers, OnlyARowOfTheSameGroupAndNumberRepeats) {
  const NumberedRow distinct[] = {{"TAB", 1}, {"TABBAR", 1}, {"TABBAR", 2}, {"", 1}, {"", -1}};
  const NumberedRow sameNumber[] = {{"", 7}, {"", 8}, {"", 7}};
  const NumberedRow sameGroup[] = {{"MIXINGMACHINE", 7}, {"TABBAR", 7}, {"MIXINGMACHINE", 7}, {"TABBAR", 7}};
  const NumberedRow prefix[] = {{"INT_I", 15}, {"INT_IR", 15}, {"INT", 15}};
  const NumberedRow one[] = {{"", 0}};
  EXPECT_EQ(RepeatedRow(distinct), -1);
  EXPECT_EQ(RepeatedRow(sameNumber), 2);
  EXPECT_EQ(RepeatedRow(sameGroup), 2) << "the first repeat is named";
  EXPECT_EQ(RepeatedRow(prefix), -1) << "a group whose name starts another's is its own";
  EXPECT_EQ(RepeatedRow(one), -1);
}

}  // namespace

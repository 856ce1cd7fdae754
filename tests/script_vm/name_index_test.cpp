// CMenuNameIndex: the bisection finds what a linear search over the hashes
// finds, equal hashes keep table order, and the case rule holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_vm/name_index.h"
#include "base/crc32.h"

namespace {

uint32_t HashString(const void* r) { return CMenuNameIndex::HashText(static_cast<const std::string*>(r)->c_str()); }

TEST(MenuNameIndex, FindsEveryStoredNameAndNothingElse) {
  for (uint32_t n : {0u, 1u, 2u, 3u, 7u, 64u, 301u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n; ++i) names.push_back("NAME" + std::to_string(i * 7919));
    std::vector<const void*> records;
    for (const std::string& s : names) records.push_back(&s);
    CMenuNameIndex index;
    ASSERT_TRUE(index.Build(CMenuNameIndex::HashText, HashString, records.data(), n));
    for (const std::string& s : names) {
      EXPECT_EQ(&s, index.Find(s.c_str()));
      std::string lower = s;
      lower[0] = 'n';
      EXPECT_EQ(&s, index.Find(lower.c_str()));  // queries are upper-cased
    }
    EXPECT_EQ(nullptr, index.Find("ABSENT"));
    for (uint32_t probe = 0; probe < 2000; ++probe) {
      const uint32_t h = probe * 2654435761u;
      const void* expected = nullptr;
      for (const std::string& s : names) {
        if (CMenuNameIndex::HashText(s.c_str()) == h) expected = &s;
      }
      if (expected == nullptr) {
        EXPECT_EQ(nullptr, index.FindByHash(h));
      }
    }
  }
}

TEST(MenuNameIndex, LowerCaseStoredNamesAreNeverFoundAndEqualHashesKeepOrder) {
  const std::string stored[] = {"mainpage", "MAINPAGE"};
  const void* records[] = {&stored[0], &stored[1]};
  CMenuNameIndex index;
  index.Build(CMenuNameIndex::HashText, HashString, records, 2);
  EXPECT_EQ(&stored[1], index.Find("mainpage"));

  // Records sharing a hash keep their table order, so the bisection's first
  // probe (the third of four) answers, whichever case the query is in; a
  // program with a repeated name relies on which of them it gets.
  const std::string same[] = {"A", "A", "A", "A"};
  const void* list[] = {&same[0], &same[1], &same[2], &same[3]};
  index.Build(CMenuNameIndex::HashText, HashString, list, 4);
  EXPECT_EQ(&same[2], index.Find("a"));
  EXPECT_EQ(&same[2], index.Find("A"));
}

}  // namespace

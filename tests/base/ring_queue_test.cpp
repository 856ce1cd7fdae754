// Brin::RingQueue: first in, first out across the wrap of its indices, a
// full queue refusing rather than overwriting, and clearing.
#include <gtest/gtest.h>

#include "base/ring_queue.h"

namespace {

TEST(RingQueue, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
  Brin::RingQueue<int, 3> queue;
  EXPECT_EQ(queue.Front(), nullptr);
  queue.AdvanceRead();  // empty: nothing
  EXPECT_EQ(queue.Count(), 0u);
  // Push three, take two, push two more: the indices wrap.
  const struct {
    char op;
    int value;
    bool accepted;
    uint32_t countAfter;
    int frontAfter;  // -1: empty
  } steps[] = {
      {'+', 1, true, 1, 1}, {'+', 2, true, 2, 1}, {'+', 3, true, 3, 1}, {'+', 4, false, 3, 1},
      {'-', 0, true, 2, 2}, {'-', 0, true, 1, 3}, {'+', 5, true, 2, 3}, {'+', 6, true, 3, 3},
      {'+', 7, false, 3, 3}, {'-', 0, true, 2, 5}, {'-', 0, true, 1, 6}, {'-', 0, true, 0, -1},
  };
  int i = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(i++);
    if (step.op == '+') {
      int* slot = queue.PushSlot();
      EXPECT_EQ(slot != nullptr, step.accepted);
      if (slot != nullptr) *slot = step.value;
    } else {
      queue.AdvanceRead();
    }
    EXPECT_EQ(queue.Count(), step.countAfter);
    if (step.frontAfter < 0) {
      EXPECT_EQ(queue.Front(), nullptr);
    } else {
      ASSERT_NE(queue.Front(), nullptr);
      EXPECT_EQ(*queue.Front(), step.frontAfter);
    }
  }
  *queue.PushSlot() = 8;
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_EQ(queue.Front(), nullptr);
}

}  // namespace

/*
 * Runs the ring buffer against plain vectors that hold the expected contents, covering growth,
 * wrap-around and dropping at capacity from either end.
 */
#include "motion/common/ring_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace motion {
namespace common {
namespace {

std::vector<int> Contents(const RingBuffer<int>& ring) {
  std::vector<int> out;
  for (size_t i = 0; i < ring.size(); ++i) out.push_back(ring[i]);
  return out;
}

// Storage grows from 8 to 16 to 20, the last step cut off by the capacity. Both later growths
// happen with the head off slot 0, so records must be unwrapped in order.
TEST(RingBufferTest, KeepsOrderAcrossGrowthAndWrapAndDropsTheOldestWhenFull) {
  RingBuffer<int> ring(20);
  int next = 0;
  std::vector<int> expected;
  // Interleaved pushes and pops wrap the storage at every size it grows to.
  for (int round = 0; round < 40; ++round) {
    for (int k = 0; k < 3; ++k) {
      const bool had_room = ring.push_back(next);
      // The model has not been changed yet, so its size is the count before the push.
      EXPECT_EQ(had_room, expected.size() < 20);
      if (!had_room) expected.erase(expected.begin());
      expected.push_back(next++);
    }
    if (round % 2 == 0) {
      ring.pop_front();
      expected.erase(expected.begin());
    }
    ASSERT_EQ(Contents(ring), expected) << "round " << round;
    EXPECT_EQ(ring.front(), expected.front());
    EXPECT_EQ(ring.back(), expected.back());
  }
  EXPECT_TRUE(ring.full());
  ring.clear();
  EXPECT_TRUE(ring.empty());
  ring.push_back(7);
  EXPECT_EQ(Contents(ring), std::vector<int>({7}));
}

// Pushing 0 in front of 1, 2, 3 drops the 3. With capacity 1 the head wraps onto itself.
TEST(RingBufferTest, PushFrontDropsTheNewestWhenFull) {
  RingBuffer<int> ring(3);
  for (int v : {1, 2, 3}) ring.push_back(v);
  EXPECT_FALSE(ring.push_front(0));
  EXPECT_EQ(Contents(ring), std::vector<int>({0, 1, 2}));
  ring.pop_front();
  EXPECT_TRUE(ring.push_front(9));
  EXPECT_EQ(Contents(ring), std::vector<int>({9, 1, 2}));

  RingBuffer<int> single(1);
  EXPECT_TRUE(single.push_back(1));
  EXPECT_FALSE(single.push_back(2));
  EXPECT_EQ(Contents(single), std::vector<int>({2}));
}

}  // namespace
}  // namespace common
}  // namespace motion

#include "audio/corvalink/stream_buffer.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

using ::testing::ElementsAre;

// Copies and moved-to buffers view their own storage: changing or dropping
// the source afterwards leaves them as they were.
TEST(StreamBufferTest, CopiesAndMovesViewTheirOwnValues) {
  StreamBuffer source;
  source.Append(std::vector<float>{1, 2, 3, 4});
  source.Advance(1);
  StreamBuffer copy(source);
  // Assigned over a longer stream with dropped values of its own.
  StreamBuffer assigned;
  assigned.Append(std::vector<float>(50, 8.0f));
  assigned.Advance(10);
  assigned = source;
  source.mutable_values()[0] = 9;
  source.Advance(3);
  source.Append(std::vector<float>(100, 7.0f));
  for (const StreamBuffer* buffer : {&copy, &assigned}) {
    EXPECT_EQ(buffer->position(), 1);
    EXPECT_THAT(buffer->buffer(), ElementsAre(2, 3, 4));
  }
  StreamBuffer moved(std::move(copy));
  EXPECT_EQ(moved.position(), 1);
  EXPECT_THAT(moved.buffer(), ElementsAre(2, 3, 4));
  moved.Append(std::vector<float>{5});
  EXPECT_THAT(moved.buffer(), ElementsAre(2, 3, 4, 5));
}

TEST(StreamBufferTest, AdvanceDropsFromTheFrontAndCountsThePosition) {
  StreamBuffer buffer;
  const std::vector<float> values = {1, 2, 3, 4, 5};
  buffer.Append(values);
  buffer.Advance(2);
  EXPECT_EQ(buffer.position(), 2);
  EXPECT_THAT(buffer.buffer(), ElementsAre(3, 4, 5));
  EXPECT_THAT(buffer.View(1), ElementsAre(4, 5));
  EXPECT_TRUE(buffer.View(3).empty());
  EXPECT_TRUE(buffer.View(100).empty());
  buffer.Advance(0);
  buffer.Advance(3);
  EXPECT_EQ(buffer.position(), 5);
  EXPECT_EQ(buffer.size(), 0);
  buffer.Append(values);
  buffer.Restart();
  EXPECT_EQ(buffer.position(), 0);
  EXPECT_EQ(buffer.size(), 0);
}

TEST(StreamBufferTest, KeepsTheStreamsValuesThroughManyDrops) {
  // Against a plain copy of the retained values: appends and drops of
  // every size, the dropped values sometimes fewer and sometimes more than
  // the retained ones, and overwrites in place.
  std::mt19937 rng(7);
  StreamBuffer buffer;
  std::vector<float> expected;
  int64_t dropped = 0;
  float next = 0.0f;
  for (int step = 0; step < 400; ++step) {
    std::vector<float> block(std::uniform_int_distribution<int>(0, 50)(rng));
    for (float& v : block) v = next++;
    buffer.Append(block);
    expected.insert(expected.end(), block.begin(), block.end());
    const int drop = std::uniform_int_distribution<int>(0, static_cast<int>(expected.size()))(rng);
    buffer.Advance(drop);
    expected.erase(expected.begin(), expected.begin() + drop);
    dropped += drop;
    if (step % 97 == 0) {
      const absl::Span<float> values = buffer.mutable_values();
      std::fill(values.begin(), values.end(), -1.0f);
      std::fill(expected.begin(), expected.end(), -1.0f);
    }
    ASSERT_EQ(buffer.position(), dropped);
    ASSERT_EQ(buffer.size(), static_cast<int>(expected.size()));
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.buffer().begin()));
    if (!expected.empty()) {
      EXPECT_EQ(buffer.View(buffer.size() - 1)[0], expected.back());
    }
  }
}

TEST(StreamBufferTest, ThePositionCountsPastTheIntRange) {
  // 2^31 values and more go through the buffer, as in about 40 hours of
  // audio at the baseband rate.
  StreamBuffer buffer;
  const std::vector<float> block(1 << 24, 1.0f);
  const int64_t blocks = 129;
  for (int64_t i = 0; i < blocks; ++i) {
    buffer.Append(block);
    buffer.Advance(buffer.size());
  }
  EXPECT_EQ(buffer.position(), blocks << 24);
  EXPECT_GT(buffer.position(), int64_t{INT32_MAX});
}

TEST(StreamBufferDeathTest, BadCountsAreFatal) {
  StreamBuffer buffer;
  buffer.Append(std::vector<float>{1, 2});
  EXPECT_DEATH(buffer.Advance(3), "Check failed: num_samples <= static_cast<int>\\(buffer_.size\\(\\)\\) \\(3 vs. 2\\)");
  EXPECT_DEATH(buffer.Advance(-1), "Check failed: num_samples >= 0 \\(-1 vs. 0\\)");
  EXPECT_DEATH(buffer.View(-1), "Check failed: offset >= 0 \\(-1 vs. 0\\)");
}

}  // namespace
}  // namespace audio_corvalink

#include "audio/corvalink/stream_buffer.h"

#include <cstdint>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

using ::testing::ElementsAre;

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

/*
 * Tests MaxFilter against a direct search of each clipped window, then MaxFilterRange against
 * MaxFilter's output for each possible sub-range, so the second comparison leans on the first.
 * Inputs are small integers from fixed seeds, which makes ties frequent and failures repeatable.
 */
#include "audio/dsp/max_filter.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

TEST(MaxFilterTest, MatchesDirectWindowMaxima) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> dist(-5, 5);  // Small range: many ties.
  for (int n : {1, 2, 9, 64}) {
    std::vector<float> x(n);
    for (float& v : x) v = static_cast<float>(dist(rng));
    // 100 is longer than any signal here, so those windows are clipped at both ends or cover
    // everything.
    for (int window : {1, 2, 4, 7, 100}) {
      std::vector<float> y(n);
      MaxFilter(x.data(), n, window, y.data());
      const int half = (window - 1) / 2;
      for (int j = 0; j < n; ++j) {
        // For window 4, half is 1, so output 5 covers inputs 3 to 6.
        const int lo = std::max(0, j + half - window + 1);
        const int hi = std::min(n - 1, j + half);
        const float expected = *std::max_element(x.begin() + lo, x.begin() + hi + 1);
        EXPECT_EQ(y[j], expected) << "n " << n << " window " << window << " j " << j;
      }
    }
  }
}

TEST(MaxFilterTest, RangeGivesTheFullFilterOutputsThere) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> dist(-3, 3);  // Many ties.
  for (int n : {1, 2, 5, 40}) {
    std::vector<float> x(n);
    for (float& v : x) v = static_cast<float>(dist(rng));
    x[0] = 0.0f;
    if (n > 1) x[n - 1] = -0.0f;  // Equal to 0 but not the same bits.
    for (int window : {1, 2, 3, 8, 21, 81, 200}) {
      std::vector<float> full(n);
      MaxFilter(x.data(), n, window, full.data());
      for (int begin = 0; begin <= n; ++begin) {
        for (int end = begin; end <= n; ++end) {
          // The extra last element holds 99, which the inputs of -3 to 3 cannot produce, so a
          // write past the range shows.
          std::vector<float> part(static_cast<size_t>(end - begin) + 1, 99.0f);
          MaxFilterRange(x.data(), n, window, begin, end, part.data());
          for (int j = begin; j < end; ++j) {
            // 0.0f and -0.0f compare equal, so only the sign bit reveals which of two tied zeros
            // was chosen.
            ASSERT_EQ(std::signbit(part[j - begin]), std::signbit(full[j]));
            ASSERT_EQ(part[j - begin], full[j])
                << "n " << n << " window " << window << " [" << begin << ", " << end << ") j " << j;
          }
          ASSERT_EQ(part[end - begin], 99.0f);  // Nothing written past the range.
        }
      }
    }
  }
}

TEST(MaxFilterTest, WindowFourCoversTwoBeforeAndOneAfter) {
  const std::vector<float> x = {5, 1, 1, 1, 1, 9};
  std::vector<float> y(6);
  MaxFilter(x.data(), 6, 4, y.data());
  // Output 3 sees inputs 1 to 4 and misses both peaks, while output 4 already reaches the 9 at
  // index 5.
  EXPECT_EQ(y, (std::vector<float>{5, 5, 5, 1, 9, 9}));
  MaxFilter(nullptr, 0, 3, nullptr);  // Nothing to do, nothing read.
}

TEST(MaxFilterDeathTest, RejectsBadArguments) {
  float v = 0.0f;
  EXPECT_DEATH(MaxFilter(&v, 1, 0, &v), "max_filter.h:70 Check failed: window_size >= 1");
  EXPECT_DEATH(MaxFilter(&v, -1, 1, &v), "max_filter.h:69 Check failed: num_samples >= 0");
  EXPECT_DEATH(MaxFilter(nullptr, 1, 1, &v), "max_filter.h:74 Check failed: input ");
}

}  // namespace
}  // namespace audio_dsp

/*
 * Checks the moving-window statistics against a brute-force reference that keeps the window in a
 * deque and recomputes mean and variance in double. The comparison helper feeds both from one
 * seeded random stream and compares them after each Add, so a mismatch is reported at the sample
 * where it first appears. The remaining tests use hand-picked values for evicted ties, refused and
 * accepted resizes, and a bad constructor size.
 */
#include "motion/common/statistics/moving_buffer_statistics.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace common {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// Brute-force statistics of the latest `window` values, in double.
struct Reference {
  explicit Reference(int window) : window(window) {}
  void Add(float x) {
    values.push_back(x);
    if (static_cast<int>(values.size()) > window) values.pop_front();
  }
  double Mean() const {
    // The 0.0 start value makes accumulate sum in double; an int 0 would truncate at each step.
    return std::accumulate(values.begin(), values.end(), 0.0) / values.size();
  }
  double Variance() const {
    if (values.size() < 2) return 0.0;
    const double mean = Mean();
    double sum = 0.0;
    for (float v : values) sum += (v - mean) * (v - mean);
    return sum / (values.size() - 1);
  }
  int window;
  std::deque<float> values;
};

// Returns void because the ASSERT macros need it; a failed one leaves this helper, not the calling
// test.
template <int N>
void CompareWithReference(int window, float low, float high, int count, unsigned seed) {
  MovingBufferStatistics<N> stats(window);
  Reference reference(window);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(low, high);
  std::uniform_int_distribution<int> repeat(0, 9);
  float x = uniform(random);
  for (int i = 0; i < count; ++i) {
    if (repeat(random) != 0) x = uniform(random);  // repeated values exercise ties
    stats.Add(x);
    reference.Add(x);
    const auto [min, max] = std::minmax_element(reference.values.begin(), reference.values.end());
    // The extremes are stored samples, not computed values, so exact equality holds, and the range
    // is the same float subtraction on both sides.
    ASSERT_EQ(stats.minimum(), *min) << "sample " << i;
    ASSERT_EQ(stats.maximum(), *max) << "sample " << i;
    ASSERT_EQ(stats.range(), *max - *min) << "sample " << i;
    ASSERT_EQ(stats.count(), static_cast<int>(reference.values.size()));
    ASSERT_EQ(stats.full(), stats.count() == window);
    // Rounding error in the mean grows with the samples' magnitude and in the variance with its
    // square: for values in 1..2 the bounds are 2e-4 and 4e-3.
    const double scale = std::max(std::fabs(high), std::fabs(low));
    ASSERT_NEAR(stats.mean(), reference.Mean(), 1e-4 * scale) << "sample " << i;
    ASSERT_NEAR(stats.variance(), reference.Variance(), 1e-3 * scale * scale) << "sample " << i;
  }
}

TEST(MovingBufferStatisticsTest, MatchesBruteForceOverManyRandomValues) {
  CompareWithReference<51>(51, -1.0f, 1.0f, 100000, 1);
}

TEST(MovingBufferStatisticsTest, SmallerWindowThanCapacityIgnoresUnusedSlots) {
  // Positive values only: a rescan that looked past the window would find the
  // zeros of the unused slots.
  CompareWithReference<51>(7, 1.0f, 2.0f, 20000, 2);
  CompareWithReference<10>(10, 90.0f, 110.0f, 20000, 3);
}

TEST(MovingBufferStatisticsTest, EqualValuesThenALargerOneRescansTheMinimum) {
  MovingBufferStatistics<51> stats(51);
  for (int i = 0; i < 51; ++i) stats.Add(2.0f);
  EXPECT_EQ(stats.variance(), 0.0f);
  EXPECT_EQ(stats.range(), 0.0f);
  EXPECT_TRUE(stats.full());
  stats.Add(3.0f);  // evicts one 2.0, the minimum stays 2.0
  EXPECT_EQ(stats.minimum(), 2.0f);
  // With the 3.0 added above these make 51, so the last 2.0 leaves the window and the rescan finds
  // 3.0.
  for (int i = 0; i < 50; ++i) stats.Add(3.0f);
  EXPECT_EQ(stats.minimum(), 3.0f);
  EXPECT_EQ(stats.range(), 0.0f);
}

TEST(MovingBufferStatisticsTest, ResizeRefusesSizesOutsideTheCapacity) {
  ScopedLogCapture capture;
  MovingBufferStatistics<51> stats(51);
  stats.Add(1.0f);
  EXPECT_FALSE(stats.Resize(52));
  EXPECT_FALSE(stats.Resize(0));
  // A count of 1 shows that both refusals kept the stored sample, whereas the accepted Resize(3)
  // below drops it.
  EXPECT_EQ(stats.count(), 1);
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(
                  LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                           "Requested size: 52 cannot be greater than the max size: 51"},
                  LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                           "Requested size: 0 cannot be smaller than 1"}));
  EXPECT_TRUE(stats.Resize(3));
  EXPECT_EQ(stats.count(), 0);
  EXPECT_EQ(stats.window_size(), 3);
}

TEST(MovingBufferStatisticsTest, ConstructionWithABadSizeIsACheckFailure) {
  // The statement runs in a child process, since the failed check ends it; 11 is one more than the
  // capacity.
  EXPECT_DEATH(MovingBufferStatistics<10> stats(11), "Check failed: Resize\\(window_size\\)");
}

}  // namespace
}  // namespace common
}  // namespace motion

/*
 * Compares the running-sum filters with window sums computed afresh for every sample. ReferenceBox
 * supplies the expected values for random signals, while small integer signals have theirs written
 * out. The two-stage filter is checked by applying ReferenceBox twice, first to the whole signal
 * and then to each phase. In-place runs are held to exact equality with separate-buffer runs.
 */
#include "audio/dsp/box_filter.h"

#include <algorithm>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

// The fixed seed makes a failing signal reproducible.
std::vector<float> RandomSignal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = dist(rng);
  return x;
}

// Direct window sums: h = (width - 1) / 2 samples after i, the rest before.
std::vector<double> ReferenceBox(const std::vector<float>& x, int width) {
  const int n = static_cast<int>(x.size());
  const int after = (width - 1) / 2;
  // The window is before + 1 + after samples: width 4 gives after = 1 and before = 2.
  const int before = width - after - 1;
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = std::max(0, i - before); j <= std::min(n - 1, i + after); ++j) sum += x[j];
    y[i] = sum;
  }
  return y;
}

TEST(BoxFilterTest, MatchesDirectWindowSums) {
  for (int n : {1, 3, 10, 57}) {
    // Widths above n make the window overrun both ends; with n = 57 and width 80 the clipped sums
    // still have to match.
    for (int width : {1, 2, 4, 5, 16, 80}) {
      const std::vector<float> x = RandomSignal(n, n * 100 + width);
      const std::vector<double> expected = ReferenceBox(x, width);
      std::vector<float> y(n, 99.0f);
      BoxFilter(x.data(), n, 1, width, y.data());
      std::vector<float> in_place = x;
      BoxFilter(in_place.data(), n, 1, width, in_place.data());
      for (int i = 0; i < n; ++i) {
        // The reference stays in double while the filter rounds its output to float, hence a
        // tolerance. The in-place run performs the same additions in the same order, so it must
        // match exactly.
        EXPECT_NEAR(y[i], expected[i], 1e-5) << "n " << n << " width " << width << " i " << i;
        EXPECT_EQ(in_place[i], y[i]) << "n " << n << " width " << width << " i " << i;
      }
    }
  }
}

TEST(BoxFilterTest, WidthOneCopiesAndWidthFourSumsTwoBeforeOneAfter) {
  const std::vector<float> x = {1, 2, 4, 8, 16};
  std::vector<float> y(5);
  BoxFilter(x.data(), 5, 1, 1, y.data());
  EXPECT_EQ(y, x);
  BoxFilter(x.data(), 5, 1, 4, y.data());
  // Clipping shortens the ends: 1 + 2 = 3 at the first sample, 1 + 2 + 4 + 8 = 15 in the middle, 4
  // + 8 + 16 = 28 at the last.
  EXPECT_EQ(y, (std::vector<float>{3, 7, 15, 30, 28}));
}

TEST(BoxFilterTest, StridedFilteringTouchesOnlyItsGrid) {
  // Only 1, 2, 3 lie on the stride-2 grid; a -1 leaking into a sum, or a write between grid
  // points, would change the result.
  const std::vector<float> x = {1, -1, 2, -1, 3, -1};
  std::vector<float> y(6, 0.0f);
  BoxFilter(x.data(), 3, 2, 3, y.data());
  EXPECT_EQ(y, (std::vector<float>{3, 0, 6, 0, 5, 0}));
}

TEST(BoxFilterTest, DecimatingFilterSmoothsThenSumsEachPhase) {
  const int decimation = 3;
  const std::vector<float> x = RandomSignal(30, 7);
  std::vector<float> y;
  DecimatingBoxFilter(x, decimation, 4, 3, false, &y);
  ASSERT_EQ(y.size(), x.size());
  const std::vector<double> smoothed = ReferenceBox(x, 4);
  for (int phase = 0; phase < decimation; ++phase) {
    std::vector<float> grid;
    // Narrowing to float mirrors the filter, which also stores its first stage as float before
    // summing across frames.
    for (size_t i = phase; i < x.size(); i += decimation) grid.push_back(smoothed[i]);
    const std::vector<double> expected = ReferenceBox(grid, 3);
    for (size_t m = 0; m < grid.size(); ++m) {
      EXPECT_NEAR(y[phase + m * decimation], expected[m], 1e-5);
    }
  }
  std::vector<float> in_place = x;
  DecimatingBoxFilter(in_place, decimation, 4, 3, false, &in_place);
  EXPECT_EQ(in_place, y);

  // An empty input must clear what the output held.
  std::vector<float> empty_out = {1.0f};
  DecimatingBoxFilter({}, decimation, 4, 3, false, &empty_out);
  EXPECT_TRUE(empty_out.empty());
}

TEST(BoxFilterDeathTest, RemainderMustBeAllowed) {
  std::vector<float> y;
  EXPECT_DEATH(DecimatingBoxFilter({1, 2, 3, 4}, 3, 1, 1, false, &y),
               "box_filter.cc:191 input of size 4 is not divisible by 3");
  // 4 / 3 leaves one whole frame, so three outputs are filtered and the fourth exists only through
  // the resize.
  DecimatingBoxFilter({1, 2, 3, 4}, 3, 1, 1, true, &y);
  EXPECT_EQ(y.size(), 4u);
  EXPECT_EQ(y[0], 1.0f);
  EXPECT_DEATH(BoxFilter(nullptr, 3, 1, 1, y.data()), "box_filter.cc:27 Check failed: input ");
  EXPECT_DEATH(BoxFilter(y.data(), 3, 1, 0, y.data()), "box_width >= 1 \\(0 vs. 1\\)");
}

}  // namespace
}  // namespace audio_dsp

/*
 * Checks the signal helpers and CircularArray against small worked examples and, for the peak
 * search with a floor, against a plain reimplementation on random data. The phasor test chains
 * MakePhasorMatrix() and FindStrongestRow() as a tone detector. The filter test measures the
 * designed taps through Gain(), which evaluates their frequency response directly.
 */
#include "audio/corvalink/corvalink_util.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/corvalink/circular_array.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

using ::testing::ElementsAre;

TEST(MakeFrequencyGridTest, CoversTheSpanSymmetrically) {
  std::vector<float> grid;
  MakeFrequencyGrid(0.3f, 2.35f, &grid);
  ASSERT_EQ(grid.size(), 17u);
  EXPECT_FLOAT_EQ(grid.front(), -2.4f);
  EXPECT_FLOAT_EQ(grid.back(), 2.4f);
  EXPECT_FLOAT_EQ(grid[8], 0.0f);
  // 2.35 / 0.15 = 15.67 rounds to 16 steps on each side, 33 entries with the zero.
  MakeFrequencyGrid(0.15f, 2.35f, &grid);
  EXPECT_EQ(grid.size(), 33u);
  MakeFrequencyGrid(1.0f, 0.2f, &grid);
  EXPECT_THAT(grid, ElementsAre(0.0f));
}

TEST(MakeFrequencyGridDeathTest, RefusesNonPositiveStep) {
  std::vector<float> grid;
  EXPECT_DEATH(MakeFrequencyGrid(0.0f, 1.0f, &grid), "frequency_step > 0.0f");
}

TEST(RoundUpToMultipleTest, Table) {
  struct Case {
    int x, multiple, expected;
  };
  // Covers exact multiples, values just above and just below one, and negative values, which must
  // round towards zero.
  for (const Case& c : {Case{1207, 17, 1207}, Case{1208, 17, 1224},
                        Case{-5, 3, -3}, Case{-6, 3, -6}, Case{0, 635, 0},
                        Case{1, 635, 635}, Case{634, 635, 635}}) {
    EXPECT_EQ(RoundUpToMultiple(c.x, c.multiple), c.expected)
        << c.x << " to a multiple of " << c.multiple;
  }
}

TEST(FindPeaksTest, OnePeakPerPositiveRun) {
  // The run 2, 3, 3, 1 reports index 2, the first of the equal maxima; the 5 is a run of its own
  // that ends with the data.
  EXPECT_THAT(FindPeaks({0, 2, 3, 3, 1, 0, 5}), ElementsAre(2, 6));
  EXPECT_THAT(FindPeaks({4, -1, 1, 2}), ElementsAre(0, 3));
  EXPECT_THAT(FindPeaks({0, 0, -2}), ElementsAre());
  EXPECT_THAT(FindPeaks({}), ElementsAre());
}

TEST(FindPeaksTest, AFloorActsAsZeroingTheValuesBelowIt) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> uniform(-1.0f, 10.0f);
  for (int trial = 0; trial < 200; ++trial) {
    // Sparse runs of every length, as smoothed scores are.
    std::vector<float> values(static_cast<size_t>(random() % 200));
    // Sparseness 1 draws every value from the distribution, while values near 30 leave long
    // stretches of zeros, so both the single steps and the 16-value skips of FindPeaks() are
    // exercised.
    const unsigned sparseness = 1 + trial % 30;
    for (float& v : values) v = (random() % sparseness == 0) ? uniform(random) : 0.0f;
    const float floor = uniform(random);
    // The definition, one value at a time.
    std::vector<int> expected;
    int best = -1;
    // The extra pass at i == size supplies a 0 that closes a run reaching the end.
    for (int i = 0; i <= static_cast<int>(values.size()); ++i) {
      const float v = i < static_cast<int>(values.size()) && values[i] >= floor ? values[i] : 0.0f;
      if (v > 0.0f) {
        if (best < 0 || v > values[best]) best = i;
      } else if (best >= 0) {
        expected.push_back(best);
        best = -1;
      }
    }
    ASSERT_EQ(FindPeaks(values, floor), expected) << trial;
  }
}

TEST(AverageBlocksTest, MeansOfWholeBlocks) {
  // The fifth value has no partner for a block of two, so it must disappear.
  std::vector<std::complex<float>> signal = {{1, 0}, {3, 2}, {5, 4}, {7, 0}, {9, 9}};
  AverageBlocks(2, &signal);
  EXPECT_THAT(signal, ElementsAre(std::complex<float>(2, 1), std::complex<float>(6, 2)));
  AverageBlocks(1, &signal);
  EXPECT_EQ(signal.size(), 2u);
}

TEST(CyclicExtendTest, WrapsOnBothSides) {
  std::vector<float> padded;
  // The left extension of 4 is longer than the signal of 3, so the wrap has to go round more than
  // once.
  CyclicExtend({1, 2, 3}, 4, 2, &padded);
  EXPECT_THAT(padded, ElementsAre(3, 1, 2, 3, 1, 2, 3, 1, 2));
}

TEST(PhasorMatrixTest, StrongestRowFindsTheToneFrequency) {
  const std::vector<float> grid = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  const int n = 64;
  Eigen::MatrixXcf phasors;
  // With this scale a grid value counts cycles per block of n samples, and the negative sign makes
  // each row cancel a tone of its own frequency.
  MakePhasorMatrix(-2.0 * M_PI / n, grid, n, &phasors);
  ASSERT_EQ(phasors.rows(), 5);
  ASSERT_EQ(phasors.cols(), n);
  EXPECT_NEAR(std::arg(phasors(4, 1)), -2.0 * M_PI / n, 1e-6);
  // A tone of +0.5 cycles per block is matched by the row that removes it.
  std::vector<std::complex<float>> tone(n);
  for (int m = 0; m < n; ++m) tone[m] = std::polar(1.0f, float(2 * M_PI * 0.5 * m / n));
  const auto [row, value] = FindStrongestRow(phasors, tone);
  EXPECT_EQ(row, 3);
  // In the matching row all 64 products have phase 0 and magnitude 1, so they add up to n.
  EXPECT_NEAR(std::abs(value), n, 1e-3);
}

// Gain of the taps at a frequency in cycles per sample.
float Gain(const std::vector<std::complex<float>>& taps, double f) {
  std::complex<double> sum = 0;
  for (size_t k = 0; k < taps.size(); ++k) {
    sum += std::complex<double>(taps[k]) * std::polar(1.0, -2 * M_PI * f * k);
  }
  return static_cast<float>(std::abs(sum));
}

TEST(DesignBasebandFilterTest, KeepsTheUpperSidebandOnly) {
  std::vector<std::complex<float>> taps;
  DesignBasebandFilter(&taps, 11, 0.01f, 5.0f);
  ASSERT_EQ(taps.size(), 11u);
  // Passband above 0, the roll-off towards half the rate, little below 0.
  EXPECT_NEAR(Gain(taps, 0.1), 1.0f, 0.05f);
  EXPECT_GT(Gain(taps, 0.05), 0.85f);
  // 0.45 lies well inside the roll-off from 0.11 to 0.5, where the designed response is about 0.2.
  EXPECT_LT(Gain(taps, 0.45), 0.3f);
  for (double f : {-0.4, -0.3, -0.2, -0.15}) EXPECT_LT(Gain(taps, f), 0.03f) << f;
  // An even count fills three taps around the centre and leaves the fourth at 0.
  DesignBasebandFilter(&taps, 4, 0.01f, 5.0f);
  ASSERT_EQ(taps.size(), 4u);
  EXPECT_EQ(taps[3], std::complex<float>(0.0f, 0.0f));
  DesignBasebandFilter(&taps, 0, 0.01f, 5.0f);
  EXPECT_TRUE(taps.empty());
}

TEST(CircularArrayTest, PowerOfTwoSlotsAddressedModuloSize) {
  CircularArray<int> ring(3000);
  EXPECT_EQ(ring.size(), 4096);
  ring[5] = 7;
  EXPECT_EQ(ring[5 + 4096], 7);
  // Negative indices must wrap as well: 5 - 4096 names the same slot as 5.
  EXPECT_EQ(ring[5 - 4096], 7);
  ring[-1] = 9;
  EXPECT_EQ(ring[4095], 9);
  // 2^40 is a multiple of 4096 but does not fit in 32 bits, so the index must not be narrowed
  // before wrapping.
  EXPECT_EQ(ring[(int64_t{1} << 40) + 4095], 9);
  EXPECT_EQ(CircularArray<int>(1).size(), 1);
}

TEST(CircularArrayDeathTest, RefusesBadSizes) {
  EXPECT_DEATH(CircularArray<int>(0), "min_size > 0");
  EXPECT_DEATH(CircularArray<int>((1 << 30) + 1), "min_size <= 1 << 30");
}

}  // namespace
}  // namespace audio_corvalink

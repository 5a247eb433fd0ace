#include "social/tandemry/audio/bcast_scorer.h"

#include <vector>

#include "gtest/gtest.h"
#include "social/tandemry/audio/bcast_detector.h"
#include "social/tandemry/audio/flarewave_detector.h"

namespace {

bcast_config Config(int a, int b, int h) {
  bcast_config config = FlarewaveDetectorConfig(44100);
  config.history_frames = a;
  config.peaks_per_frame = b;
  config.peak_spread = h;
  return config;
}

std::vector<bcast_complex> Frame(std::initializer_list<std::pair<int, float>> lags) {
  std::vector<bcast_complex> r(256, bcast_complex{0.0f, 0.0f});
  for (const auto& [lag, amplitude] : lags) r[lag] = {amplitude, 0.0f};
  return r;
}

TEST(BcastScorerTest, PeakOverMeanPower) {
  const bcast_config config = Config(1, 1, 0);
  bcast_scorer* scorer = bcast_scorer_create(&config);
  ASSERT_NE(scorer, nullptr);
  EXPECT_EQ(bcast_scorer_update(scorer, Frame({}).data()), 0.0f);  // Silence.
  EXPECT_NEAR(bcast_scorer_update(scorer, Frame({{17, 3.0f}}).data()), 256.0f, 1e-3f);
  // Two equal lags: the first wins the single slot.
  EXPECT_NEAR(bcast_scorer_update(scorer, Frame({{9, 2.0f}, {200, 2.0f}}).data()), 128.0f, 1e-3f);
  EXPECT_EQ(scorer->peak_bins[0], 9);
  // Flat power scores 1.
  std::vector<bcast_complex> flat(256, bcast_complex{1.0f, 1.0f});
  EXPECT_NEAR(bcast_scorer_update(scorer, flat.data()), 1.0f, 1e-5f);
  bcast_scorer_destroy(scorer);
}

TEST(BcastScorerTest, HistoryPeaksAndSpread) {
  // Two frames of history: a peak at the same lag in both counts twice, then
  // leaves when it is replaced.
  const bcast_config history = Config(2, 1, 0);
  bcast_scorer* scorer = bcast_scorer_create(&history);
  EXPECT_NEAR(bcast_scorer_update(scorer, Frame({{5, 1.0f}}).data()), 128.0f, 1e-3f);
  EXPECT_NEAR(bcast_scorer_update(scorer, Frame({{5, 1.0f}}).data()), 256.0f, 1e-3f);
  EXPECT_NEAR(bcast_scorer_update(scorer, Frame({{80, 1.0f}}).data()), 128.0f, 1e-3f);
  EXPECT_NEAR(bcast_scorer_update(scorer, Frame({}).data()), 128.0f, 1e-3f);
  EXPECT_NEAR(bcast_scorer_update(scorer, Frame({}).data()), 0.0f, 1e-3f);
  bcast_scorer_destroy(scorer);

  // Neighbouring lags add up through the spread; three peaks are kept.
  const bcast_config spread = Config(1, 3, 1);
  scorer = bcast_scorer_create(&spread);
  // Powers 4, 4, 1 at lags 10, 12, 250 and 1 at lag 3 (dropped: the heap
  // keeps the first three strongest). Total 10, mean 10 / 256.
  const float score =
      bcast_scorer_update(scorer, Frame({{3, 1.0f}, {10, 2.0f}, {12, 2.0f}, {250, 1.0f}}).data());
  EXPECT_NEAR(score, 8.0f * 25.6f, 1e-2f);  // Lag 11 gets both spreads.
  bcast_scorer_destroy(scorer);
}

}  // namespace

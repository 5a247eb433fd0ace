/*
 * Exercises the metrics through FilterMetrics, with direct tests for ComputeGeneralizedVariance
 * and the max/median helper. Small builders make configuration entries with their presence flags
 * set, Config packs them into one MetricsConfiguration, and a test then feeds updates with
 * hand-picked timestamps and reads the results back through convergence_metric() or nis_metric().
 * A ScopedLogCapture has to be alive before the call whose messages are compared. The convergence
 * tests initialise the variance buffer before their first update, because that call sets the
 * starting time and value.
 */
#include "motion/estimator/filter_metrics/filter_metrics.h"

#include <cmath>
#include <random>

#include <Eigen/LU>
#include <gtest/gtest.h>

#include "motion/common/math_utilities.h"
#include "motion/testing/recording_debug_logger.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace estimator {
namespace {

// Keeps the entries in the order given, so a test decides which of two entries for one type comes
// first. Value initialisation starts both counts at zero, and each count then serves as the next
// free index. A caller must pass no more entries than the configuration's arrays have room for.
MetricsConfiguration Config(std::vector<ConvergenceMetricConfiguration> convergence,
                            std::vector<NisStatisticConfiguration> nis) {
  MetricsConfiguration config{};
  for (const auto& c : convergence) config.convergence_metrics[config.convergence_metrics_count++] = c;
  for (const auto& n : nis) config.nis_statistics[config.nis_statistics_count++] = n;
  return config;
}

// The has_ flags are set along with the values so that the entry reads as complete. The threshold
// is in percent: 1.0 means 1%, not a fraction.
ConvergenceMetricConfiguration Convergence(uint32_t type, int32_t window, double threshold) {
  ConvergenceMetricConfiguration c{};
  c.has_convergence_type = c.has_window_size = c.has_threshold_percent = true;
  c.convergence_type = type;
  c.window_size = window;
  c.threshold_percent = threshold;
  return c;
}

// The mean counts as present whatever its value, so passing -1 tests the refusal of the value
// itself; a test for a missing mean clears the flag afterwards.
NisStatisticConfiguration Nis(int32_t type, float mean, bool track) {
  NisStatisticConfiguration n{};
  n.has_measurement_type = n.has_nis_statistic_mean = n.has_track_invalid_durations = true;
  n.measurement_type = type;
  n.nis_statistic_mean = mean;
  n.track_invalid_durations = track;
  return n;
}

// Drops the priorities but keeps the capture order, so comparing the result also checks the number
// of messages and their sequence.
std::vector<std::string> Texts(const velmora_testing::ScopedLogCapture& capture) {
  std::vector<std::string> texts;
  for (const auto& e : capture.entries()) texts.push_back(e.text);
  return texts;
}

TEST(GeneralizedVarianceTest, EqualsDeterminantOfBlock) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1, 1);
  ErrorCovariance a;
  for (int i = 0; i < 16 * 16; ++i) a.data()[i] = u(rng);
  // The product is positive semidefinite and the identity lifts its eigenvalues to at least 1, so
  // the determinants are positive and can be divided by below.
  ErrorCovariance p = a * a.transpose() + ErrorCovariance::Identity();
  p.row(3) *= 1e-8;  // very different scales
  // Row and column are scaled together to keep p symmetric. The diagonal entry takes both factors,
  // 1e-16, and so does the full determinant. Of the blocks tested, only 0-15 contains index 3.
  p.col(3) *= 1e-8;
  struct Block {
    int start, end;
  };
  for (const Block& b : {Block{0, 15}, Block{6, 12}, Block{6, 8}, Block{9, 11}}) {
    double g = 0.0;
    ASSERT_TRUE(ComputeGeneralizedVariance(p, b.start, b.end, &g));
    // Both ends are inclusive: block 6-12 has 7 rows.
    const int k = b.end - b.start + 1;
    const double det = p.block(b.start, b.start, k, k).determinant();
    // Compared as a ratio, because an absolute tolerance of 1e-9 would say little about a
    // determinant scaled down by 1e-16.
    EXPECT_NEAR(g / det, 1.0, 1e-9) << b.start;
  }
}

TEST(FilterConvergenceMetricTest, EarliestConvergenceAtNinthUpdateWithWindowTen) {
  auto logger = std::make_shared<testing::RecordingDebugLogger>();
  FilterMetrics metrics(Config({Convergence(3, 10, 1.0)}, {}), logger);
  int calls = 0;
  EXPECT_TRUE(metrics.RegisterConvergenceCallback(3, [&] { ++calls; }));
  // Type 1 has no metric in this configuration, so the callback is refused and cannot add to the
  // count.
  EXPECT_FALSE(metrics.RegisterConvergenceCallback(1, [&] { ++calls; }));
  const ErrorCovariance p = ErrorCovariance::Identity() * 0.01;
  ASSERT_TRUE(metrics.InitializeGeneralizedVarianceBuffer(p, 1000));
  // The covariance is constant, so its relative change is zero and stays under the 1% threshold.
  // Only the filling of the window delays convergence: the initial value and nine updates make ten
  // samples.
  for (int update = 1; update <= 12; ++update) {
    ASSERT_TRUE(metrics.UpdateConvergenceMetric(p, 1000 + update * 10));
    EXPECT_EQ(metrics.convergence_metric(3)->converged(), update >= 9) << update;
  }
  // Updates 10 to 12 still meet the threshold, yet the callback must fire only on the transition.
  EXPECT_EQ(calls, 1);
  // The ninth update is at 1000 + 9 * 10 = 1090, which is 90 ns after initialisation.
  EXPECT_EQ(metrics.convergence_metric(3)->convergence_time_ns(), 1090);
  EXPECT_EQ(metrics.convergence_metric(3)->time_to_convergence_ns(), 90);
  ASSERT_NE(logger->Find("attitude_error_genvar"), nullptr);
  // The determinant of a 3x3 attitude block with 0.01 on its diagonal is 0.01^3 = 1e-6.
  EXPECT_NEAR(logger->Find("attitude_error_genvar")->data[0], 1e-6, 1e-18);
  ASSERT_NE(logger->Find("attitude_error_genvar_percent_diff_movavg"), nullptr);

  // A shrinking covariance (5% per update) never settles below 1%.
  FilterMetrics shrinking(Config({Convergence(1, 10, 1.0)}, {}), nullptr);
  ErrorCovariance q = ErrorCovariance::Identity();
  ASSERT_TRUE(shrinking.InitializeGeneralizedVarianceBuffer(q, 0));
  for (int update = 1; update <= 20; ++update) {
    // Scaling a 16x16 matrix by s multiplies its determinant by s^16, so the sixteenth root gives
    // exactly 0.95 per update.
    q *= std::pow(0.95, 1.0 / 16);
    ASSERT_TRUE(shrinking.UpdateConvergenceMetric(q, update));
  }
  EXPECT_FALSE(shrinking.convergence_metric(1)->converged());
  // Re-initialising starts over.
  ASSERT_TRUE(metrics.InitializeGeneralizedVarianceBuffer(p, 5000));
  // The same covariance had converged before, so a flag left over from the first run would show
  // here.
  EXPECT_FALSE(metrics.convergence_metric(3)->converged());
}

TEST(FilterMetricsTest, RepeatedAndOutOfRangeEntriesAreIgnored) {
  velmora_testing::ScopedLogCapture capture;
  FilterMetrics metrics(Config({Convergence(2, 10, 1.0), Convergence(2, 5, 2.0), Convergence(9, 5, 1.0)},
                               {Nis(5, 3.0f, false), Nis(3, 3.0f, false), Nis(3, 2.0f, false)}),
                        nullptr);
  // Convergence entries are handled before NIS entries. An index outside the range produces two
  // lines, the range error and then the repeated-entry warning, while a true repeat (type 2, type
  // 3) produces just the second.
  EXPECT_EQ(Texts(capture),
            (std::vector<std::string>{
                "The metrics_configuration proto has repeated the convergence metric type: 2. The "
                "repeated config entries will be ignored.",
                "convergence_metrics: array index out of range: 9. Min is 0, max is 8",
                "The metrics_configuration proto has repeated the convergence metric type: 9. The "
                "repeated config entries will be ignored.",
                "nis_metrics: array index out of range: 5. Min is 0, max is 4",
                "The metrics_configuration proto has repeated the NIS statistics config for sensor "
                "type: 5. The repeated config entries will be ignored.",
                "The metrics_configuration proto has repeated the NIS statistics config for sensor "
                "type: 3. The repeated config entries will be ignored."}));
  EXPECT_TRUE(metrics.HasConvergenceMetric());
  EXPECT_TRUE(metrics.HasNisStatistics());
  EXPECT_NE(metrics.convergence_metric(2), nullptr);
  EXPECT_EQ(metrics.convergence_metric(2)->name(), "attitude_states");

  // Zero entry counts leave the slots empty, which is what both Has methods report on.
  FilterMetrics empty(MetricsConfiguration{}, nullptr);
  EXPECT_FALSE(empty.HasConvergenceMetric());
  EXPECT_FALSE(empty.HasNisStatistics());
}

TEST(FilterMetricsTest, NisEntryWithoutMeanIsSkipped) {
  NisStatisticConfiguration no_mean = Nis(1, 0.0f, false);
  no_mean.has_nis_statistic_mean = false;
  velmora_testing::ScopedLogCapture capture;
  FilterMetrics metrics(Config({}, {no_mean, Nis(3, -1.0f, false)}), nullptr);
  EXPECT_FALSE(metrics.HasNisStatistics());
  // One message per rejected entry: the missing mean first, then the mean of -1.
  ASSERT_EQ(capture.entries().size(), 2u);
  EXPECT_EQ(capture.entries()[0].priority, VELMORA_LOG_WARN);
}

TEST(FilterMetricsTest, UnknownConvergenceTypeDefaultsToFullState) {
  velmora_testing::ScopedLogCapture capture;
  FilterMetrics metrics(Config({Convergence(7, 10, 1.0)}, {}), nullptr);
  // Type 7 is within 0-8, so it keeps its own slot and falls back to the full state instead of
  // being dropped.
  ASSERT_NE(metrics.convergence_metric(7), nullptr);
  EXPECT_EQ(metrics.convergence_metric(7)->name(), "");
  EXPECT_EQ(Texts(capture),
            (std::vector<std::string>{
                "Convergence metric type is not specified. The convergence metric will default to "
                "computing the full state covariance convergence as default."}));
}

TEST(NisStatisticsTest, RatiosAndLogging) {
  auto logger = std::make_shared<testing::RecordingDebugLogger>();
  FilterMetrics metrics(Config({}, {Nis(3, 3.0f, false)}), logger);
  const float values[] = {1, 4, 2, 5};
  const bool invalid[] = {false, true, false, false};
  // With a mean of 3, the values 4 and 5 are above it, giving 2/4. The 4 belongs to the invalid
  // update and still counts, so the two ratios are independent.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(metrics.UpdateNisStatistic(3, values[i], invalid[i], i));
  EXPECT_FLOAT_EQ(metrics.nis_metric(3)->above_mean_ratio(), 0.5f);
  EXPECT_FLOAT_EQ(metrics.nis_metric(3)->invalid_ratio(), 0.25f);
  // Durations are not tracked here, and -1 tells that apart from a tracked duration of 0.
  EXPECT_EQ(metrics.nis_metric(3)->max_invalid_duration_s(), -1.0f);
  // Four updates log five values each, so records 0 to 4 belong to the first update.
  ASSERT_EQ(logger->records.size(), 20u);
  EXPECT_EQ(logger->records[0].name, "mag_nis_above_mean_ratio");
  EXPECT_EQ(logger->records[4].name, "mag_nis_invalid_duration_median");

  velmora_testing::ScopedLogCapture capture;
  // A refused value must leave the count at 4, or later ratios would be weighted wrongly.
  EXPECT_FALSE(metrics.UpdateNisStatistic(3, -0.5f, false, 10));
  EXPECT_EQ(metrics.nis_metric(3)->update_count(), 4);
  EXPECT_FALSE(metrics.UpdateNisStatistic(1, 1.0f, false, 10));
  EXPECT_EQ(Texts(capture), (std::vector<std::string>{
                                "The NIS statistic input cannot be negative.",
                                "The requested measurement type 1 is not included in the NIS "
                                "statistic config proto."}));
}

TEST(NisStatisticsTest, InvalidRunDurations) {
  constexpr int64_t kS = 1'000'000'000;
  struct Step {
    int64_t t;
    bool invalid;
  };
  struct Case {
    std::vector<Step> steps;
    float max, median, cumulative;
  };
  // In the second case the last run opens at 2 s, the valid update before the rejection at 3 s,
  // and the valid update at 5 s closes it at 3 s long. Its durations are 1 and 3, so the median is
  // their mean, 2.
  const Case cases[] = {
      // Runs of 1, 3 and 2 s, each opened at the last valid update.
      {{{0, false}, {1 * kS, true}, {1 * kS, false}, {5 * kS, false}, {8 * kS, true},
        {8 * kS, false}, {10 * kS, false}, {12 * kS, true}},
       3.0f, 2.0f, 1.0f + 9.0f + 4.0f},
      {{{0, false}, {1 * kS, true}, {1 * kS, false}, {2 * kS, false}, {3 * kS, true}, {5 * kS, false}},
       3.0f, 2.0f, 1.0f + 9.0f},
      // A first-ever invalid update starts its run at its own time.
      {{{3 * kS, true}, {4 * kS, true}, {5 * kS, true}}, 2.0f, 2.0f, 4.0f},
  };
  for (const Case& c : cases) {
    FilterMetrics metrics(Config({}, {Nis(1, 3.0f, true)}), nullptr);
    // With tracking on, the durations start at 0 before any update.
    EXPECT_EQ(metrics.nis_metric(1)->max_invalid_duration_s(), 0.0f);
    for (const Step& s : c.steps) ASSERT_TRUE(metrics.UpdateNisStatistic(1, 1.0f, s.invalid, s.t));
    const NisStatisticsMetric* m = metrics.nis_metric(1);
    EXPECT_FLOAT_EQ(m->max_invalid_duration_s(), c.max);
    EXPECT_FLOAT_EQ(m->median_invalid_duration_s(), c.median);
    EXPECT_FLOAT_EQ(m->current_cumulative_invalid_tsquared(), c.cumulative);
  }
}

TEST(MathUtilitiesTest, MaxAndMedian) {
  float max = 0, median = 0;
  ASSERT_TRUE(common::CalculateVectorMaxAndMedian({1, 3, 2}, &max, &median));
  EXPECT_EQ(max, 3.0f);
  EXPECT_EQ(median, 2.0f);
  ASSERT_TRUE(common::CalculateVectorMaxAndMedian({1, 3}, &max, &median));
  // An even count has no middle element, so the two central values are averaged: (1 + 3) / 2 = 2.
  EXPECT_EQ(median, 2.0f);
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(common::CalculateVectorMaxAndMedian({}, &max, &median));
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].text, "The input data vector is empty.");
}

}  // namespace
}  // namespace estimator
}  // namespace motion

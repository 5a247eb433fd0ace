/*
 * Drives the calibrator with synthetic or constant readings and checks the recovered matrix and
 * bias, the decimation, the emptying of the buffer and the handling of unusable sample rates. The
 * last test calls the residual function directly and compares its analytic Jacobian with numerical
 * differences. Timestamps advance by a fixed period, so sample counts translate directly into
 * batch time.
 */
#include "motion/calibration/magnetometer/sphere_fit_cal.h"

#include <limits>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "motion/calibration/magnetometer/synthetic_field_test_util.h"

namespace {

using magnetometer_testing::SyntheticField;

constexpr int64_t kPeriodUs = 20000;  // 50 Hz

// The soft-iron matrix is set to identity because value initialisation leaves it all zero.
MagCalBatchParameters BatchParameters(uint32_t window_us) {
  MagCalBatchParameters a{};
  a.min_batch_window_us = window_us;
  a.soft_iron[0] = a.soft_iron[4] = a.soft_iron[8] = 1.0f;
  return a;
}

// The values the in-situ calibrator uses for its sphere-fit stage.
constexpr MagCalQualityParameters kQuality = {5.0f, 5.0f, 48.0f, 0.35f, 2.5f, 15, 1};

TEST(SphereFitCalTest, RecoversBiasAndSoftIronFromNoisyEllipsoidSamples) {
  const Eigen::Matrix3f l_true = magnetometer_testing::TestSoftIron();
  const Eigen::Vector3f bias_true(12.0f, -7.0f, 30.0f);
  SyntheticField field(l_true, bias_true, 45.0f, 0.05f, 11);
  SphereFitCal cal;
  sphere_fit_cal_init(&cal, BatchParameters(6000000), kQuality, 50.0f, 14);
  ASSERT_EQ(cal.decimation_period, 6u);

  int fits = 0;
  int64_t t = 0;
  // 400 samples span 8 s, enough to pass the 6 s window. The loop ends at the first fit, so the
  // result is inspected before any further sample.
  for (int i = 0; i < 400 && fits == 0; ++i, t += kPeriodUs) {
    const Eigen::Vector3f m = field.Next();
    if (sphere_fit_cal_update(&cal, t, m.x(), m.y(), m.z()) == 2) ++fits;
  }
  ASSERT_EQ(fits, 1);
  // The loop header advances t once more after the accepting sample, hence the subtraction.
  EXPECT_EQ(cal.result.time_us, t - kPeriodUs);
  const float* v = cal.result.values;
  Eigen::Matrix3f l_fit;
  // Unpacks the published order, diagonal first and then L10, L20, L21, into a lower triangle.
  l_fit << v[0], 0, 0, v[3], v[1], 0, v[4], v[5], v[2];
  // The fit maps onto the Kasa radius, so the matrix is known up to r / 45.
  const float scale = cal.mag_cal.radius / 45.0f;
  EXPECT_NEAR(scale, 1.0f, 0.02f);
  EXPECT_TRUE(l_fit.isApprox(l_true * scale, 5e-3f)) << l_fit << "\n" << l_true * scale;
  EXPECT_LT((Eigen::Vector3f(v[6], v[7], v[8]) - bias_true).norm(), 0.2f);
  // The Kasa bias alone is close too, but cannot see the soft iron.
  EXPECT_LT((Eigen::Map<const Eigen::Vector3f>(cal.mag_cal.bias) - bias_true).norm(), 1.0f);
  EXPECT_EQ(cal.buffered_count, 0u);
}

TEST(SphereFitCalTest, KeepsEverySixthSampleAndAtMostFifty) {
  SphereFitCal cal;
  // 10 s window at 30 Hz: period floor(10 * 30 * 0.02) = 6; no fit within 8 s.
  sphere_fit_cal_init(&cal, BatchParameters(10000000), kQuality, 30.0f, 14);
  ASSERT_EQ(cal.decimation_period, 6u);
  // Decimation counts samples and ignores timestamps, so stamps 20 ms apart work with the 30 Hz
  // rate given above. Sample 400 is at 8 s, still inside the 10 s window.
  for (int i = 1; i <= 400; ++i) {
    EXPECT_EQ(sphere_fit_cal_update(&cal, i * kPeriodUs, 40.0f, 0.0f, 0.0f), 0);
    if (i == 59) {
      // floor(59 / 6) = 9, the latest being sample 54.
      EXPECT_EQ(cal.buffered_count, 9u);
    }
  }
  // 400 / 6 would give 66 points, but the buffer fills at sample 300 and later ones are dropped.
  EXPECT_EQ(cal.buffered_count, 50u);
  EXPECT_EQ(cal.points[0][0], 40.0f);
}

TEST(SphereFitCalTest, FailedBatchEmptiesTheBuffer) {
  SphereFitCal cal;
  sphere_fit_cal_init(&cal, BatchParameters(6000000), kQuality, 50.0f, 3);
  EXPECT_EQ(cal.problem.min_points, 14u);
  // Constant readings: the batch closes after the window without a bias.
  for (int i = 0; i <= 301; ++i) sphere_fit_cal_update(&cal, i * kPeriodUs, 40.0f, 1.0f, 2.0f);
  EXPECT_FALSE(cal.mag_cal.started);
  // The 300th call would store the 50th point, so a zero count shows that the buffer was emptied
  // and not merely left unfilled.
  EXPECT_EQ(cal.buffered_count, 0u);
}

TEST(SphereFitCalTest, BadSampleRateKeepsNoSample) {
  SphereFitCal cal;
  sphere_fit_cal_init(&cal, BatchParameters(6000000), kQuality,
                      std::numeric_limits<float>::quiet_NaN(), 14);
  EXPECT_EQ(cal.decimation_period, 0u);
  sphere_fit_cal_init(&cal, BatchParameters(6000000), kQuality, -50.0f, 14);
  // The rate of -50 gives a period near -6, which fails the lower bound, while NaN above fails
  // both comparisons. Either way the period becomes 0.
  EXPECT_EQ(cal.decimation_period, 0u);
  // The counter is at least 1 when compared, so it does not match a period of 0 here.
  for (int i = 0; i < 20; ++i) sphere_fit_cal_update(&cal, i * kPeriodUs, 40.0f, 0.0f, 0.0f);
  EXPECT_EQ(cal.buffered_count, 0u);
}

TEST(SphereFitResidualTest, JacobianMatchesFiniteDifferences) {
  const float points[2][3] = {{30.0f, -10.0f, 5.0f}, {-12.0f, 25.0f, 33.0f}};
  const SphereFitData data = {points, 2, 40.0f};
  const float state[9] = {1.02f, 0.03f, 0.97f, -0.01f, 0.02f, 1.05f, 1.0f, -2.0f, 3.0f};
  float r[2];
  float j[18];
  sphere_fit_residuals(state, &data, r, j);
  for (int s = 0; s < 9; ++s) {
    float shifted[9];
    for (int k = 0; k < 9; ++k) shifted[k] = state[k];
    // Residuals come from norms of about 30 and 43, where float spacing is a few 1e-6. Dividing by
    // 2h = 0.02 keeps that rounding error near 1e-4, well inside the 2e-2 tolerance; a much
    // smaller step would amplify it.
    const float h = 1e-2f;
    shifted[s] = state[s] + h;
    float r_plus[2];
    // Passing a null Jacobian also exercises the residual-only path.
    sphere_fit_residuals(shifted, &data, r_plus, nullptr);
    shifted[s] = state[s] - h;
    float r_minus[2];
    sphere_fit_residuals(shifted, &data, r_minus, nullptr);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(j[i * 9 + s], (r_plus[i] - r_minus[i]) / (2 * h), 2e-2f) << s << " " << i;
    }
  }
}

}  // namespace

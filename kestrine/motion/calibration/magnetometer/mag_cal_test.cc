/*
 * Drives the batch sphere fit with synthetic and hand-picked samples and checks both the return
 * values and the state left in MagCal. MakeCal hands every test a newly initialised calibrator, so
 * nothing carries over between them. Samples go in with rising times, and the tests read
 * sample_count, point_count and started directly to see when a batch ends.
 */
#include "motion/calibration/magnetometer/mag_cal.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "motion/calibration/magnetometer/synthetic_field_test_util.h"

namespace {

using magnetometer_testing::SyntheticField;

constexpr int64_t kSecondUs = 1000000;

// The in-situ calibrator's first Kasa calibrator.
MagCal MakeCal() {
  MagCalBatchParameters a{};
  a.min_batch_window_us = 3000000;
  const MagCalQualityParameters b = {5.0f, 10.0f, 48.0f, 0.45f, 2.552f, 13, 1};
  MagCal cal;
  mag_cal_init(&cal, a, b);
  return cal;
}

TEST(MagCalTest, KasaFitRecoversTheBiasOfNoisyEllipsoidSamples) {
  const Eigen::Vector3f bias_true(-15.0f, 22.0f, 6.0f);
  SyntheticField field(magnetometer_testing::TestSoftIron(), bias_true, 45.0f, 0.3f, 4);
  MagCal cal = MakeCal();
  int accepted = 0;
  int64_t t = 0;
  // The increment runs once more after the accepting sample, so that sample's time is t - 20000 in
  // the check below.
  for (; t < 20 * kSecondUs && accepted == 0; t += 20000) {
    const Eigen::Vector3f m = field.Next();
    accepted += mag_cal_update(&cal, t, m.x(), m.y(), m.z());
  }
  ASSERT_EQ(accepted, 1);
  float x, y, z;
  mag_cal_get_bias(&cal, &x, &y, &z);
  EXPECT_LT((Eigen::Vector3f(x, y, z) - bias_true).norm(), 1.0f);
  EXPECT_NEAR(cal.radius, 45.0f, 1.5f);
  EXPECT_EQ(cal.last_update_us, t - 20000);
  EXPECT_EQ(cal.sample_count, 0u);  // a new batch starts
}

TEST(MagCalTest, NeedsTwentySixSamplesAndTheWindowThenRestartsWhateverTheOutcome) {
  SyntheticField field(Eigen::Matrix3f::Identity(), Eigen::Vector3f(5, 5, 5), 45.0f, 0.1f, 8);
  MagCal cal = MakeCal();
  for (int i = 0; i < 25; ++i) {
    const Eigen::Vector3f m = field.Next();
    // The last of these samples is at 24 * 0.4 s = 9.6 s, well past the 3 s window, so only the
    // sample count can hold the fit back.
    EXPECT_EQ(mag_cal_update(&cal, i * 400000, m.x(), m.y(), m.z()), 0);  // 25 samples, 9.6 s
  }
  EXPECT_EQ(cal.sample_count, 25u);
  EXPECT_TRUE(cal.started);
  const Eigen::Vector3f m = field.Next();
  // The result is ignored on purpose: the batch must restart whether the fit is accepted or not.
  mag_cal_update(&cal, 10 * kSecondUs, m.x(), m.y(), m.z());
  EXPECT_EQ(cal.sample_count, 0u);
  EXPECT_FALSE(cal.started);
  EXPECT_EQ(cal.point_count, 0u);
}

TEST(MagCalTest, FieldsOutsideTheRadiusLimitsNeverYieldABias) {
  for (float radius : {80.0f, 15.0f}) {
    SyntheticField field(Eigen::Matrix3f::Identity(), Eigen::Vector3f(3, -2, 1), radius, 0.1f, 2);
    MagCal cal = MakeCal();
    for (int64_t t = 0; t < 30 * kSecondUs; t += 20000) {
      const Eigen::Vector3f m = field.Next();
      ASSERT_EQ(mag_cal_update(&cal, t, m.x(), m.y(), m.z()), 0) << radius;
    }
    EXPECT_EQ(cal.bias[0], 0.0f);
  }
}

TEST(MagCalTest, SparseBatchOlderThanFifteenSecondsIsDropped) {
  MagCal cal = MakeCal();
  // Eight samples at 0, 2, ... 14 s stay below the 26 a fit needs; the ninth, at 16 s, finds the
  // batch too old.
  for (int i = 0; i < 8; ++i) mag_cal_update(&cal, i * 2 * kSecondUs, 40.0f, 1.0f * i, 0.0f);
  EXPECT_EQ(cal.sample_count, 8u);  // 14 s old
  mag_cal_update(&cal, 16 * kSecondUs, 40.0f, 9.0f, 0.0f);
  EXPECT_EQ(cal.sample_count, 0u);
  EXPECT_FALSE(cal.started);
  mag_cal_update(&cal, 17 * kSecondUs, 40.0f, 9.0f, 0.0f);
  EXPECT_EQ(cal.batch_start_us, 17 * kSecondUs);
}

TEST(MagCalTest, DiversityKeepsOnlyPointsApartAndCountsFarOnes) {
  MagCal cal = MakeCal();  // near 21.6 uT, far 122.5 uT
  // This point is stored first. The next three lie 10, 160 and 80 uT from it, and only 80 falls
  // between the two limits.
  mag_cal_update(&cal, 0, 40.0f, 0.0f, 0.0f);
  mag_cal_update(&cal, 1, 50.0f, 0.0f, 0.0f);   // too near
  mag_cal_update(&cal, 2, 200.0f, 0.0f, 0.0f);  // too far
  mag_cal_update(&cal, 3, -40.0f, 0.0f, 0.0f);
  EXPECT_EQ(cal.point_count, 2u);
  EXPECT_EQ(cal.far_hits, 1u);
  EXPECT_EQ(cal.sample_count, 4u);  // every sample enters the sums
}

}  // namespace

#include "motion/calibration/magnetometer/mag_gyro_cal.h"

#include <cmath>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace {

// The in-situ calibrator's gyroscope-assisted calibrator.
constexpr MagGyroCalParameters kParameters = {1500000000, 420000000000, 5e-5f, 0.0008f,
                                              0.5f,       15.0f,        2000.0f};

TEST(MagGyroCalTest, RotatingDeviceRevealsTheBias) {
  MagGyroCal cal;
  mag_gyro_cal_init(&cal, kParameters);
  const Eigen::Vector3d bias(5.0, -3.0, 8.0);
  Eigen::Vector3d field(20.0, 0.0, -40.0);  // body frame
  const double dt = 0.01;
  std::vector<int> results;
  Eigen::Vector3f medium_bias = Eigen::Vector3f::Zero();
  Eigen::Vector3f high_bias = Eigen::Vector3f::Zero();
  for (int k = 1; k <= 20000 && high_bias.isZero(); ++k) {
    const double t = k * dt;
    const Eigen::Vector3d w(2.0 * std::sin(0.7 * t), 1.8 * std::cos(0.5 * t),
                            1.5 * std::sin(0.9 * t + 1.0));
    // The field turns against the device: dF/dt = -w x F.
    field = Eigen::AngleAxisd(-w.norm() * dt, w.normalized()) * field;
    const Eigen::Vector3d m = field + bias;
    const int r = mag_gyro_cal_update(&cal, static_cast<int64_t>(k) * 10000000, m.x(), m.y(),
                                      m.z(), w.x(), w.y(), w.z());
    if (r != 0) results.push_back(r);
    const Eigen::Vector3f b(cal.bias[0], cal.bias[1], cal.bias[2]);
    if (r == kMagGyroCalMediumQuality) medium_bias = b;
    if (r == kMagGyroCalHighQuality) high_bias = b;
  }
  ASSERT_GE(results.size(), 2u);
  EXPECT_EQ(results.front(), kMagGyroCalMediumQuality);
  EXPECT_EQ(results.back(), kMagGyroCalHighQuality);
  EXPECT_LT((medium_bias - bias.cast<float>()).norm(), 1.5f) << medium_bias;
  EXPECT_LT((high_bias - bias.cast<float>()).norm(), 1.0f) << high_bias;
}

TEST(MagGyroCalTest, RepeatedTimeRestartsTheBatch) {
  MagGyroCal cal;
  mag_gyro_cal_init(&cal, kParameters);
  mag_gyro_cal_update(&cal, 1000, 10, 0, 0, 1, 0, 0);
  mag_gyro_cal_update(&cal, 2000, 10, 1, 0, 1, 0, 0);
  EXPECT_NE(cal.batch.a[4], 0.0f);
  EXPECT_EQ(mag_gyro_cal_update(&cal, 2000, 10, 2, 0, 1, 0, 0), kMagGyroCalNone);
  EXPECT_TRUE(cal.batch.first_sample);
  EXPECT_EQ(cal.batch.a[4], 0.0f);
  mag_gyro_cal_update(&cal, 5000, 10, 2, 0, 1, 0, 0);
  EXPECT_EQ(cal.batch.start_ns, 5000);
}

TEST(MagGyroCalTest, StillDeviceNeverGivesABiasAndKeepsNoTotals) {
  MagGyroCal cal;
  mag_gyro_cal_init(&cal, kParameters);
  cal.bias[0] = 3.0f;
  // No rotation: every batch leaves the normal matrix singular, fails and
  // starts over, so nothing piles up in the totals.
  for (int64_t t = 0; t <= 420000000000; t += 100000000) {
    ASSERT_EQ(mag_gyro_cal_update(&cal, t, 30, 0, -20, 0, 0, 0), kMagGyroCalNone) << t;
    for (float s : cal.s) ASSERT_EQ(s, 0.0f) << t;
  }
  EXPECT_EQ(cal.bias[0], 3.0f);
  // A batch whose next sample comes only after the longest batch time is
  // still over-long.
  mag_gyro_cal_reset(&cal);
  mag_gyro_cal_update(&cal, 500000000000, 30, 0, -20, 0, 0, 0);
  EXPECT_EQ(mag_gyro_cal_update(&cal, 500000000000 + 420000000000, 30, 0, -20, 0, 0, 0),
            kMagGyroCalBatchTooLong);
  EXPECT_TRUE(cal.batch.first_sample);
  EXPECT_EQ(cal.bias[0], 3.0f);  // the bias survives the reset
}

// Samples of a device turning with rate w(t) in a constant field, seen
// through a hard-iron bias, from time t0 on.
std::vector<int> Rotate(MagGyroCal* cal, int64_t t0_ns, int steps,
                        Eigen::Vector3d (*rate)(double)) {
  const Eigen::Vector3d bias(5.0, -3.0, 8.0);
  Eigen::Vector3d field(20.0, 0.0, -40.0);
  const double dt = 0.01;
  std::vector<int> results;
  for (int k = 1; k <= steps; ++k) {
    const Eigen::Vector3d w = rate(k * dt);
    field = Eigen::AngleAxisd(-w.norm() * dt, w.normalized()) * field;
    const Eigen::Vector3d m = field + bias;
    results.push_back(mag_gyro_cal_update(cal, t0_ns + static_cast<int64_t>(k) * 10000000, m.x(),
                                          m.y(), m.z(), w.x(), w.y(), w.z()));
  }
  return results;
}

Eigen::Vector3d AboutZ(double) { return Eigen::Vector3d(0.0, 0.0, 1.2); }
Eigen::Vector3d Tumbling(double t) {
  return Eigen::Vector3d(2.0 * std::sin(0.7 * t), 1.8 * std::cos(0.5 * t),
                         1.5 * std::sin(0.9 * t + 1.0));
}

TEST(MagGyroCalTest, ASingularBatchLeavesNoTraceInLaterEstimates) {
  // Turning about one axis only cannot reveal the bias along it: that batch
  // fails, and what follows must come out as if it had never been.
  MagGyroCal after_singular;
  mag_gyro_cal_init(&after_singular, kParameters);
  // Its 152nd sample ends the shortest batch (1.5 s after the first).
  const std::vector<int> singular = Rotate(&after_singular, 0, 152, AboutZ);
  EXPECT_EQ(singular, std::vector<int>(152, kMagGyroCalNone));
  const int64_t t0 = 152 * 10000000;
  MagGyroCal fresh;
  mag_gyro_cal_init(&fresh, kParameters);
  // Both start their next batch on the same sample.
  const std::vector<int> expected = Rotate(&fresh, t0, 3000, Tumbling);
  const std::vector<int> got = Rotate(&after_singular, t0, 3000, Tumbling);
  EXPECT_EQ(got, expected);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after_singular.bias[i], fresh.bias[i]);
}

}  // namespace

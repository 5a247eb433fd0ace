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

TEST(MagGyroCalTest, StillDeviceEndsInAnOverlongBatch) {
  MagGyroCal cal;
  mag_gyro_cal_init(&cal, kParameters);
  cal.bias[0] = 3.0f;
  int last = 0;
  int64_t t = 0;
  // No rotation: the normal matrix stays singular and nothing is accepted.
  for (; t <= 420000000000; t += 1000000000) {
    last = mag_gyro_cal_update(&cal, t, 30, 0, -20, 0, 0, 0);
    if (last != 0) break;
  }
  EXPECT_EQ(last, kMagGyroCalBatchTooLong);
  EXPECT_EQ(t, 420000000000);
  EXPECT_EQ(cal.bias[0], 3.0f);  // the bias survives the reset
  EXPECT_TRUE(cal.batch.first_sample);
}

}  // namespace

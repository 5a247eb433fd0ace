/*
 * Pins down the small contracts the estimator relies on when samples move between its stages:
 * sensor type names, record defaults, normalization, nanosecond to second conversion and
 * interpolation of IMU pairs. The interpolation tests share a fixture with two fixed pairs and
 * build their inputs through one helper. Copied results are compared exactly and computed ones
 * mostly with a tolerance, so a rounding change and a lost field show up differently.
 */
#include "motion/common/measurement_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/api/internal/three_axis_sensor_event.h"
#include "motion/common/sensor_types.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace common {
namespace {

using estimator::ImuMeasurement;
using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// The two samples get different input flags, so a flag that is lost or swapped between gyro and
// accel shows in a comparison. The sensor types keep their default 0.
ImuMeasurement Pair(int64_t t, const Eigen::Vector3f& gyro, const Eigen::Vector3f& accel) {
  ImuMeasurement m;
  m.timestamp_ns = t;
  m.gyro.value = gyro;
  m.gyro.input_flag = kInputFlagEstimatorCalibrated;
  m.accel.value = accel;
  m.accel.input_flag = kInputFlagUncalibrated;
  return m;
}

// Exact equality is intended: it serves the end cases, where the record is copied and no
// arithmetic may touch the values.
void ExpectSamePair(const ImuMeasurement& a, const ImuMeasurement& b) {
  EXPECT_EQ(a.timestamp_ns, b.timestamp_ns);
  EXPECT_EQ(a.gyro.value, b.gyro.value);
  EXPECT_EQ(a.accel.value, b.accel.value);
  EXPECT_EQ(a.gyro.input_flag, b.gyro.input_flag);
  EXPECT_EQ(a.accel.input_flag, b.accel.input_flag);
}

// Values 7 and 8 have no name, and -1 and 9 lie just outside the slots; all four must give an
// empty string, not a null pointer.
TEST(SensorTypesTest, NamesFillSevenOfNineSlots) {
  EXPECT_STREQ(SensorTypeName(0), "SENSOR_TYPE_UNSPECIFIED");
  EXPECT_STREQ(SensorTypeName(1), "SENSOR_TYPE_ACCELEROMETER_MPS2");
  EXPECT_STREQ(SensorTypeName(2), "SENSOR_TYPE_GYROSCOPE_RPS");
  EXPECT_STREQ(SensorTypeName(3), "SENSOR_TYPE_MAGNETOMETER_UT");
  EXPECT_STREQ(SensorTypeName(6), "SENSOR_TYPE_WIFI_M");
  EXPECT_STREQ(SensorTypeName(7), "");
  EXPECT_STREQ(SensorTypeName(8), "");
  EXPECT_STREQ(SensorTypeName(-1), "");
  EXPECT_STREQ(SensorTypeName(9), "");
}

TEST(ThreeAxisSensorEventTest, EventBuiltFromJavaSampleKeepsItsFields) {
  api::internal::ThreeAxisSensorEvent event;
  EXPECT_TRUE(event.without_bias);
  event.sensor_type = 2;
  event.value[2] = 0.5f;
  event.timestamp_ns = 1234567890123LL;
  const api::internal::ThreeAxisSensorEvent copy = event;
  EXPECT_EQ(copy.sensor_type, 2);
  EXPECT_EQ(copy.value[2], 0.5f);
  EXPECT_EQ(copy.bias[0], 0.0f);
  EXPECT_EQ(copy.timestamp_ns, 1234567890123LL);
}

// The literal 3, not kDefaultKind, makes a change of that constant fail here.
TEST(ThreeAxisMeasurementTest, StartsAsTheFilterCreatesIt) {
  ThreeAxisMeasurement m;
  EXPECT_EQ(m.kind, 3);
  EXPECT_EQ(m.timestamp_ns, 0);
  EXPECT_TRUE(m.value.isZero());
  EXPECT_TRUE(m.covariance.isZero());
}

// The value (3, 0, 4) has norm 5, so it becomes (0.6, 0, 0.8). Sigma 2 gives a variance of 4,
// which scales with the square of the norm to 4/25 = 0.16.
TEST(ThreeAxisMeasurementTest, NormalizeScalesValueAndCovariance) {
  ThreeAxisMeasurement m;
  m.value = Eigen::Vector3f(3.0f, 0.0f, 4.0f);
  m.SetDiagonalCovariance(2.0f);
  EXPECT_EQ(m.covariance, Eigen::Matrix3f::Identity() * 4.0f);
  m.Normalize();
  EXPECT_TRUE(m.value.isApprox(Eigen::Vector3f(0.6f, 0.0f, 0.8f)));
  EXPECT_TRUE(m.covariance.isApprox(Eigen::Matrix3f::Identity() * (4.0f / 25.0f)));
}

// Dividing by a zero norm would fill the record with NaN, so both value and covariance must come
// back bit for bit equal.
TEST(ThreeAxisMeasurementTest, NormalizeLeavesZeroValueAlone) {
  ThreeAxisMeasurement m;
  m.SetDiagonalCovariance(0.5f);
  const ThreeAxisMeasurement before = m;
  m.Normalize();
  EXPECT_EQ(m.value, before.value);
  EXPECT_EQ(m.covariance, before.covariance);
}

// The later time is the first argument; swapping the order gives a negative result, as in the
// second case.
TEST(TimeDeltaSecondsTest, ConvertsNanosecondDifference) {
  EXPECT_DOUBLE_EQ(TimeDeltaSeconds(3'500'000'000LL, 1'000'000'000LL), 2.5);
  EXPECT_DOUBLE_EQ(TimeDeltaSeconds(0, 10'000'000LL), -0.01);
}

// The pairs lie 1000 ns apart, so the interpolation weight is simply (t - 1000) / 1000.
class InterpolateImuMeasurementTest : public testing::Test {
 protected:
  const ImuMeasurement first_ = Pair(1000, {0.f, 1.f, 2.f}, {10.f, 0.f, -4.f});
  const ImuMeasurement second_ = Pair(2000, {1.f, 3.f, 2.f}, {20.f, 2.f, 4.f});
};

TEST_F(InterpolateImuMeasurementTest, EndsCopyTheEndRecord) {
  ImuMeasurement out;
  ASSERT_TRUE(InterpolateImuMeasurement(first_, second_, 1000, &out));
  ExpectSamePair(out, first_);
  ASSERT_TRUE(InterpolateImuMeasurement(first_, second_, 2000, &out));
  ExpectSamePair(out, second_);
}

// At 1250 the weight is 0.25: gyro x goes from 0 to 0.25 and accel x from 10 to 12.5. The 9 and
// the 1 set beforehand are markers that must survive, since inside the range only values and
// timestamp are written.
TEST_F(InterpolateImuMeasurementTest, InsideIsLinearAndKeepsOutputFlags) {
  ImuMeasurement out;
  out.gyro.input_flag = 9;
  out.accel.sensor_type = 1;
  ASSERT_TRUE(InterpolateImuMeasurement(first_, second_, 1250, &out));
  EXPECT_EQ(out.timestamp_ns, 1250);
  EXPECT_TRUE(out.gyro.value.isApprox(Eigen::Vector3f(0.25f, 1.5f, 2.0f)));
  EXPECT_TRUE(out.accel.value.isApprox(Eigen::Vector3f(12.5f, 0.5f, -2.0f)));
  EXPECT_EQ(out.gyro.input_flag, 9);
  EXPECT_EQ(out.accel.sensor_type, 1);
}

// The first refusal is matched in full, the second only by its ending, which shows that the
// requested time is filled in per call.
TEST_F(InterpolateImuMeasurementTest, OneNanosecondOutsideIsRefusedWithTheErrorLine) {
  ScopedLogCapture capture;
  ImuMeasurement out;
  EXPECT_FALSE(InterpolateImuMeasurement(first_, second_, 999, &out));
  EXPECT_FALSE(InterpolateImuMeasurement(first_, second_, 2001, &out));
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(
                  LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                           "Requested an interpolation time outside the time range of the given "
                           "measurements. Lower time: 1000, Upper time: 2000, Requested time: 999"},
                  testing::Field(&LogEntry::text, testing::EndsWith("Requested time: 2001"))));
}

// 1500 lies inside the range, so the null output is the only thing that can stop the call.
TEST_F(InterpolateImuMeasurementTest, NullOutputIsACheckFailure) {
  EXPECT_DEATH(InterpolateImuMeasurement(first_, second_, 1500, nullptr),
               "Check failed: interpolated_meas != nullptr");
}

}  // namespace
}  // namespace common
}  // namespace motion

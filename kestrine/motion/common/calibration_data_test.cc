/*
 * Exercises the calibration record from construction through message parsing, sample correction,
 * copying and moving. Most parsing tests start from one valid message and alter only the fields
 * under test. A log capture around the parse shows whether a fallback was taken, because each
 * fallback writes exactly one line. The remaining tests drive the setters directly and check the
 * name lookup at its limits.
 */
#include "motion/common/calibration_data.h"

#include <cmath>
#include <limits>

#include <Eigen/Geometry>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace common {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// These two texts are compared whole against the captured log, so any rewording in FromProto must
// be repeated here.
constexpr char kUnityScaleText[] =
    "No scale factor specified, or scale factor < 0.7 factor as defined in constants. "
    "Defaulting to unity scale factors.";
constexpr char kUnitQuaternionText[] =
    "Calibration proto buffer set with invalid quaternion. Defaulting to unit quaternion.";

// A message that parses without any fallback. The timestamps, bias components and matrix entries
// all differ from one another, so a mix-up between fields shows in the comparisons. The quaternion
// is deliberately not of unit length, and no temperature model is flagged as present.
estimator::CalibrationProto ValidProto() {
  estimator::CalibrationProto proto = location_saltmere_steadmark_CalibrationProto_init_zero;
  proto.calibration_source = 3;
  proto.sensor_type = 3;
  proto.bias_quality = 5.0f;
  proto.bias_timestamp_ns = 11;
  proto.scale_timestamp_ns = 12;
  proto.rotation_timestamp_ns = 13;
  proto.extra_value = 0.25f;
  proto.bias_x = 1.0f;
  proto.bias_y = -2.0f;
  proto.bias_z = 3.0f;
  proto.scale_x = 1.1f;
  proto.scale_y = 1.2f;
  proto.scale_z = 0.9f;
  proto.cross_axis_yx = 0.01f;
  proto.cross_axis_zx = 0.02f;
  proto.cross_axis_zy = 0.03f;
  proto.rotation_z = 2.0f;  // 180 degrees about z once normalised
  proto.temperature_c = 25.0f;
  return proto;
}

TEST(ThreeAxisCalibrationDataTest, FreshRecordHoldsUnsetValues) {
  ThreeAxisCalibrationData data(2);
  EXPECT_EQ(data.sensor_type(), 2);
  EXPECT_EQ(data.source(), 0);
  EXPECT_EQ(data.quality(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(data.bias_timestamp_ns(), -1);
  EXPECT_EQ(data.temperature_model_timestamp_ns(), -1);
  EXPECT_EQ(data.temperature_c(), -274.0f);
  EXPECT_TRUE(data.scale_matrix().isIdentity());
  EXPECT_EQ(data.rotation(), Eigen::Vector4f(0, 0, 0, 1));

  // Moves several fields away from their unset values, so the checks after Reset prove that it
  // restores them and leaves the sensor type at 2.
  data.SetBias(Eigen::Vector3f(1, 2, 3), 5, 7);
  data.SetQuality(1.0f);
  data.Reset();
  EXPECT_EQ(data.sensor_type(), 2);
  EXPECT_EQ(data.bias(), Eigen::Vector3f::Zero());
  EXPECT_EQ(data.quality(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(data.bias_timestamp_ns(), -1);
}

TEST(ThreeAxisCalibrationDataTest, FromProtoReadsEveryPart) {
  estimator::CalibrationProto proto = ValidProto();
  proto.has_temperature_model = true;
  proto.temperature_model.coefficient_1 = 0.5f;
  proto.temperature_model.coefficient_6 = 6.0f;
  proto.temperature_model.timestamp_ns = 99;
  proto.temperature_model.samples_count = 2;
  // Only the second sample is filled in; reading it back at index 1 shows that the points keep the
  // order of the message.
  proto.temperature_model.samples[1].value_y = 4.0f;
  proto.temperature_model.samples[1].temperature_c = 30.0f;
  proto.temperature_model.samples[1].timestamp_ns = 77;

  // Has to exist before the parse so that it sees any line written there; an empty capture means
  // neither fallback ran.
  ScopedLogCapture capture;
  const ThreeAxisCalibrationData data = ThreeAxisCalibrationData::FromProto(proto);
  EXPECT_TRUE(capture.entries().empty());
  EXPECT_EQ(data.source(), 3);
  EXPECT_EQ(data.sensor_type(), 3);
  EXPECT_EQ(data.quality(), 5.0f);
  EXPECT_EQ(data.bias_timestamp_ns(), 11);
  EXPECT_EQ(data.scale_timestamp_ns(), 12);
  EXPECT_EQ(data.rotation_timestamp_ns(), 13);
  EXPECT_EQ(data.extra_value(), 0.25f);
  EXPECT_EQ(data.temperature_c(), 25.0f);
  EXPECT_EQ(data.bias(), Eigen::Vector3f(1, -2, 3));
  Eigen::Matrix3f m;
  m << 1.1f, 0, 0, 0.01f, 1.2f, 0, 0.02f, 0.03f, 0.9f;
  EXPECT_EQ(data.scale_matrix(), m);
  // The inverse is computed in float, so the product is compared with a tolerance, while the
  // copied entries above are compared exactly.
  EXPECT_TRUE((data.scale_matrix() * data.inverse_scale_matrix()).isIdentity(1e-6f));
  // The message holds (0, 0, 2, 0) with norm 2, so normalizing divides to exactly (0, 0, 1, 0).
  EXPECT_EQ(data.rotation(), Eigen::Vector4f(0, 0, 1, 0));
  EXPECT_EQ(data.temperature_model()[0], 0.5f);
  EXPECT_EQ(data.temperature_model()[5], 6.0f);
  EXPECT_EQ(data.temperature_model_timestamp_ns(), 99);
  ASSERT_EQ(data.temperature_points().size(), 2u);
  EXPECT_EQ(data.temperature_points()[1].values, Eigen::Vector3f(0, 4, 0));
  EXPECT_EQ(data.temperature_points()[1].temperature_c, 30.0f);
  EXPECT_EQ(data.temperature_points()[1].timestamp_ns, 77);
}

// Each case spoils either the scale factors or the quaternion and checks that the other part is
// still taken from the message, with one log line for the spoiled part alone.
TEST(ThreeAxisCalibrationDataTest, FromProtoReplacesBadScaleFactorsAndQuaternions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float scale_y;
    float rotation_w;
    bool unity_scale;
    bool unit_quaternion;
  };
  const Case cases[] = {
      {0.5f, 1.0f, true, false},   // one factor below 0.7
      {nan, 1.0f, true, false},    // not a number
      {1.2f, 0.0f, false, true},   // all-zero quaternion
      {1.2f, 0.0009f, false, true},
      {1.2f, std::numeric_limits<float>::infinity(), false, true},
  };
  for (const Case& c : cases) {
    estimator::CalibrationProto proto = ValidProto();
    proto.scale_y = c.scale_y;
    // With z cleared, w alone decides the norm: 0.0009 falls below the 0.001 limit, while 1 passes
    // as it is.
    proto.rotation_z = 0.0f;
    proto.rotation_w = c.rotation_w;
    ScopedLogCapture capture;
    const ThreeAxisCalibrationData data = ThreeAxisCalibrationData::FromProto(proto);
    std::vector<LogEntry> expected;
    if (c.unity_scale) expected.push_back({VELMORA_LOG_DEFAULT, "stead-mark", kUnityScaleText});
    if (c.unit_quaternion) {
      expected.push_back({VELMORA_LOG_DEFAULT, "stead-mark", kUnitQuaternionText});
    }
    EXPECT_EQ(capture.entries(), expected) << c.scale_y << " " << c.rotation_w;
    const Eigen::Vector3f diagonal = data.scale_matrix().diagonal();
    // A single bad y factor also discards the valid 1.1 and 0.9.
    EXPECT_EQ(diagonal, c.unity_scale ? Eigen::Vector3f(1, 1, 1) : Eigen::Vector3f(1.1f, 1.2f, 0.9f));
    EXPECT_EQ(data.scale_matrix()(2, 1), 0.03f);  // cross-axis terms are kept
    // Holds for every case, because the accepted quaternion and the fallback are both (0, 0, 0,
    // 1).
    EXPECT_TRUE(data.rotation().isApprox(Eigen::Vector4f(0, 0, 0, 1)));
  }
}

TEST(ThreeAxisCalibrationDataTest, ApplyRemovesBiasScalesAndRotatesBack) {
  ThreeAxisCalibrationData data(1);
  data.SetBias(Eigen::Vector3f(1, 2, 3), 2, 0);
  // A sample equal to the bias becomes zero before matrix and rotation act, so the result does not
  // depend on either.
  EXPECT_TRUE(data.Apply(Eigen::Vector3f(1, 2, 3)).isZero());

  // The sensor frame is the body frame turned 90 degrees about z.
  const Eigen::Matrix3f body_to_sensor =
      Eigen::AngleAxisf(static_cast<float>(M_PI / 2), Eigen::Vector3f::UnitZ()).toRotationMatrix();
  // SetRotation expects the inverse rotation, hence the transpose, which is the inverse of a
  // rotation matrix.
  data.SetRotation(body_to_sensor.transpose(), 2, 5);
  data.SetScaleMatrix(Eigen::Vector3f(2, 2, 2).asDiagonal(), 2, 6);
  // The matrix doubles (1, 0, 0) to (2, 0, 0), and turning back by 90 degrees about z gives about
  // (0, -2, 0).
  const Eigen::Vector3f y = data.Apply(Eigen::Vector3f(2, 2, 3));  // (1, 0, 0) after bias
  EXPECT_TRUE(y.isApprox(body_to_sensor.transpose() * Eigen::Vector3f(2, 0, 0), 1e-6f)) << y;
  EXPECT_TRUE(data.GetRotationMatrix().isApprox(body_to_sensor.transpose(), 1e-6f));
  // Each setter stamps only its own part, so 5 and 6 must stay apart.
  EXPECT_EQ(data.rotation_timestamp_ns(), 5);
  EXPECT_EQ(data.scale_timestamp_ns(), 6);
  EXPECT_TRUE(data.inverse_scale_matrix().isApprox(Eigen::Matrix3f::Identity() * 0.5f));
}

// The record declares no copy or move operations of its own, so this pins down the implicit ones:
// a copy leaves the source usable, and a move hands over the point vector.
TEST(ThreeAxisCalibrationDataTest, MoveTakesTheTemperaturePoints) {
  estimator::CalibrationProto proto = ValidProto();
  proto.has_temperature_model = true;
  proto.temperature_model.samples_count = 3;
  ThreeAxisCalibrationData source = ThreeAxisCalibrationData::FromProto(proto);
  // Taken before the move, so it can serve as the reference for the bias once source has been
  // moved from.
  ThreeAxisCalibrationData copy;
  copy = source;
  EXPECT_EQ(copy.temperature_points().size(), 3u);
  ThreeAxisCalibrationData moved;
  moved = std::move(source);
  EXPECT_EQ(moved.temperature_points().size(), 3u);
  EXPECT_EQ(moved.bias(), copy.bias());
  EXPECT_TRUE(source.temperature_points().empty());  // NOLINT(bugprone-use-after-move)
}

TEST(CalibrationSourceNameTest, NamesKnownSourcesOnly) {
  EXPECT_STREQ(CalibrationSourceName(1), "CAL_SOURCE_SENSOR_HUB [deprecated]");
  // 6 is the last valid index; 7 and -1 lie just outside the table on either side.
  EXPECT_STREQ(CalibrationSourceName(6), "CAL_SOURCE_UNCAL_SENSOR");
  EXPECT_STREQ(CalibrationSourceName(7), "CAL_SOURCE_UNKNOWN");
  EXPECT_STREQ(CalibrationSourceName(-1), "CAL_SOURCE_UNKNOWN");
}

}  // namespace
}  // namespace common
}  // namespace motion

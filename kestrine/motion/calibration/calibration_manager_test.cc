/*
 * Exercises the merging, the magnetometer gate, the notifications and the refusals of
 * CalibrationManager. The fixture subscribes to all three sensor types and collects a copy of each
 * announced record, so a test can compare what was stored with what was announced. Every test
 * starts with a new manager, which matters because the first magnetometer record is treated
 * specially.
 */
#include "motion/calibration/calibration_manager.h"

#include <vector>

#include <Eigen/Geometry>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace calibration {
namespace {

using common::ThreeAxisCalibrationData;
using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// Sets nothing but the bias, so the other parts keep the defaults of a new record.
ThreeAxisCalibrationData Record(int32_t type, int32_t source, const Eigen::Vector3f& bias,
                                int64_t t = 100) {
  ThreeAxisCalibrationData data(type);
  data.SetBias(bias, source, t);
  return data;
}

// The callbacks capture this and append to one shared list, so seen_ shows the order of
// announcements across sensor types. push_back copies the record, which keeps earlier entries
// unaffected by later merges.
class CalibrationManagerTest : public testing::Test {
 protected:
  CalibrationManagerTest() {
    for (int32_t type : {1, 2, 3}) {
      EXPECT_TRUE(manager_.RegisterCalibrationNotificationSubscriber(
          type, [this](const ThreeAxisCalibrationData& d) { seen_.push_back(d); }));
    }
  }
  CalibrationManager manager_;
  std::vector<ThreeAxisCalibrationData> seen_;
};

TEST_F(CalibrationManagerTest, BiasOnlyUpdateKeepsTheOtherParts) {
  ThreeAxisCalibrationData first(2);
  Eigen::Matrix3f m;
  // The comma initialiser fills row by row, so this matrix is lower triangular with 0.1 at (1, 0).
  m << 1.1f, 0, 0, 0.1f, 1.2f, 0, 0.2f, 0.3f, 1.3f;
  first.SetScaleMatrix(m, 2, 10);
  first.SetRotation(Eigen::AngleAxisf(0.5f, Eigen::Vector3f::UnitX()).toRotationMatrix(), 2, 11);
  first.SetQuality(3.0f);
  // Source 2 and the timestamps 10 and 11 differ from those of the bias update below, so a part
  // overwritten by mistake would show.
  manager_.SetCalibration(first, kCalibrationTypeAll);

  manager_.SetCalibration(Record(2, 5, Eigen::Vector3f(0.1f, 0.2f, 0.3f), 500),
                          kCalibrationTypeBias);
  const ThreeAxisCalibrationData stored = manager_.GetCalibration(2);
  EXPECT_EQ(stored.bias(), Eigen::Vector3f(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(stored.bias_timestamp_ns(), 500);
  // The source belongs to the record as a whole: a bias-only update changes it to 5 although the
  // matrix and rotation came from source 2, while each part keeps its own timestamp.
  EXPECT_EQ(stored.source(), 5);
  EXPECT_EQ(stored.scale_matrix(), m);
  EXPECT_EQ(stored.scale_timestamp_ns(), 10);
  EXPECT_TRUE(stored.GetRotationMatrix().isApprox(first.GetRotationMatrix()));
  // Quality is never merged.
  EXPECT_EQ(stored.quality(), std::numeric_limits<float>::infinity());
  // One announcement per SetCalibration call, even though the first call carried several parts.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].bias(), stored.bias());
}

TEST_F(CalibrationManagerTest, ScaleAndCrossAxisFlagsMergeTheirHalvesOfTheMatrix) {
  Eigen::Matrix3f stored_m;
  stored_m << 1.0f, 0, 0, 0.1f, 1.0f, 0, 0.2f, 0.3f, 1.0f;
  ThreeAxisCalibrationData initial(1);
  initial.SetScaleMatrix(stored_m, 2, 1);
  Eigen::Matrix3f incoming_m;
  incoming_m << 1.1f, 0, 0, 0.4f, 1.2f, 0, 0.5f, 0.6f, 1.3f;
  ThreeAxisCalibrationData incoming(1);
  incoming.SetScaleMatrix(incoming_m, 3, 20);

  // The element yx, at (1, 0), stands for the off-diagonal half: 0.1 means the stored half was
  // kept and 0.4 that the incoming one was taken.
  struct Case {
    CalibrationTypeFlags flags;
    Eigen::Vector3f diagonal;
    float yx;
  };
  const Case cases[] = {{kCalibrationTypeScaleFactors, {1.1f, 1.2f, 1.3f}, 0.1f},
                        {kCalibrationTypeCrossAxis, {1.0f, 1.0f, 1.0f}, 0.4f},
                        {kCalibrationTypeScaleFactors | kCalibrationTypeCrossAxis,
                         {1.1f, 1.2f, 1.3f}, 0.4f}};
  for (const Case& c : cases) {
    // A fresh manager for each case keeps the merge of one case from becoming the starting point
    // of the next.
    CalibrationManager manager;
    manager.SetCalibration(initial, kCalibrationTypeAll);
    manager.SetCalibration(incoming, c.flags);
    const ThreeAxisCalibrationData stored = manager.GetCalibration(1);
    EXPECT_EQ(Eigen::Vector3f(stored.scale_matrix().diagonal()), c.diagonal) << c.flags;
    EXPECT_EQ(stored.scale_matrix()(1, 0), c.yx) << c.flags;
    // The matrix has a single timestamp, so merging either half moves it from 1 to 20.
    EXPECT_EQ(stored.scale_timestamp_ns(), 20);
    // The inverse must follow the merged matrix, not the incoming one; a stale inverse would fail
    // here.
    EXPECT_TRUE((stored.scale_matrix() * stored.inverse_scale_matrix()).isIdentity(1e-6f));
  }
}

TEST_F(CalibrationManagerTest, RestrictedMagnetometerTakesFirstAndInternalCalibrationsOnly) {
  manager_.SetMagnetometerRestriction(true);
  // Taken although its source is not internal, because no magnetometer record has come before it.
  manager_.SetCalibration(Record(3, common::kCalSourceUncalSensor, {1, 0, 0}),
                          kCalibrationTypeBias);
  // Refused: the first record has used up the exception. The bias stays at 1 and seen_ does not
  // grow.
  manager_.SetCalibration(Record(3, common::kCalSourceUncalSensor, {2, 0, 0}),
                          kCalibrationTypeBias);
  EXPECT_EQ(manager_.GetCalibration(3).bias(), Eigen::Vector3f(1, 0, 0));
  EXPECT_EQ(seen_.size(), 1u);
  // The internal source passes the gate at any time, so the bias becomes 3 and a second
  // announcement follows.
  manager_.SetCalibration(Record(3, common::kCalSourceInternal, {3, 0, 0}), kCalibrationTypeBias);
  EXPECT_EQ(manager_.GetCalibration(3).bias(), Eigen::Vector3f(3, 0, 0));
  EXPECT_EQ(seen_.size(), 2u);
  // Other sensors are not restricted.
  manager_.SetCalibration(Record(1, common::kCalSourceUncalSensor, {4, 0, 0}),
                          kCalibrationTypeBias);
  manager_.SetCalibration(Record(1, common::kCalSourceUncalSensor, {5, 0, 0}),
                          kCalibrationTypeBias);
  EXPECT_EQ(manager_.GetCalibration(1).bias(), Eigen::Vector3f(5, 0, 0));
}

TEST_F(CalibrationManagerTest, SubscribersHearOnlyTheirSensorInRegistrationOrder) {
  std::vector<int> order;
  // The callbacks refer to a local that dies before the fixture's manager, so no calibration may
  // be set after the test body ends.
  manager_.RegisterCalibrationNotificationSubscriber(
      2, [&order](const ThreeAxisCalibrationData&) { order.push_back(1); });
  manager_.RegisterCalibrationNotificationSubscriber(
      2, [&order](const ThreeAxisCalibrationData&) { order.push_back(2); });
  manager_.SetCalibration(Record(1, 2, {1, 1, 1}), kCalibrationTypeBias);
  EXPECT_TRUE(order.empty());
  manager_.SetCalibration(Record(2, 2, {1, 1, 1}), kCalibrationTypeBias);
  EXPECT_THAT(order, testing::ElementsAre(1, 2));
  // The fixture's own subscribers also heard both updates, one for each sensor type, in the order
  // of the calls.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].sensor_type(), 1);
  EXPECT_EQ(seen_[1].sensor_type(), 2);
}

TEST_F(CalibrationManagerTest, InvalidInputIsRefusedWithItsMessage) {
  ScopedLogCapture capture;
  // The type is valid here, so the refusal can only come from the empty callback.
  EXPECT_FALSE(manager_.RegisterCalibrationNotificationSubscriber(1, CalibrationCallback()));
  EXPECT_FALSE(manager_.RegisterCalibrationNotificationSubscriber(
      4, [](const ThreeAxisCalibrationData&) {}));
  EXPECT_FALSE(manager_.SetCalibration(Record(6, 2, {1, 1, 1}), kCalibrationTypeAll));
  const ThreeAxisCalibrationData fresh = manager_.GetCalibration(0);
  // The record handed out for an unknown type carries type 0 and not a calibrated one.
  EXPECT_EQ(fresh.sensor_type(), 0);
  EXPECT_TRUE(seen_.empty());
  // The four refusals above log at error level under the same tag, so only the text varies.
  auto error = [](const char* text) { return LogEntry{VELMORA_LOG_ERROR, "stead-mark", text}; };
  EXPECT_THAT(
      capture.entries(),
      testing::ElementsAre(
          error("[CalibrationManager]: Tried to register an empty callback with the "
                "calibration manager."),
          error("[CalibrationManager]: Tried to register a callback for an invalid sensor "
                "type."),
          error("[CalibrationManager]: Unknown sensor_type used in SetCalibration."),
          error("[CalibrationManager]: Sensor Type specified or not found. Returning default "
                "calibration data structure.")));
  common::Sensor3Axis sample;
  // Tests both edges of the accepted range, with 0 and 4 just outside it.
  for (int32_t type : {0, 1, 2, 3, 4}) {
    sample.sensor_type = type;
    EXPECT_EQ(IsValidSensorType(sample), type >= 1 && type <= 3);
  }
}

}  // namespace
}  // namespace calibration
}  // namespace motion

/*
 * Checks the conversion of a snapshot into a calibration record and then the choice between
 * platform and internal bias. The helpers build records and a configured state; the tests feed in
 * updates and read the result through GetCurrentCalibration.
 */
#include "motion/api/internal/platform_calibration_state.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "motion/api/internal/calibration_snapshot.h"
#include "motion/common/calibration_data.h"

namespace motion {
namespace api {
namespace internal {
namespace {

// The components differ for any nonzero x, so mixed-up axes are noticed: 1.5 gives 1.5, -1.5 and
// 3.
common::ThreeAxisCalibrationData Bias(int32_t type, float x, int64_t t) {
  CalibrationSnapshot snapshot;
  snapshot.bias[0] = x;
  snapshot.bias[1] = -x;
  snapshot.bias[2] = 2 * x;
  snapshot.timestamp_ns = t;
  snapshot.sensor_type = type;
  return MakeCalibrationData(snapshot);
}

// The selection's presence flag must be set, otherwise Configure ignores the mode and uses 0.
PlatformCalibrationState WithMode(uint32_t mode) {
  estimator::PlatformCalibrationConfiguration section = {};
  section.has_calibration_selection = true;
  section.calibration_selection.has_calibration_selection_mode = true;
  section.calibration_selection.calibration_selection_mode = mode;
  PlatformCalibrationState state;
  state.Configure(section);
  return state;
}

TEST(MakeCalibrationDataTest, BiasOnlyRecordFromAnUncalibratedSensor) {
  const common::ThreeAxisCalibrationData record = Bias(3, 1.5f, 77);
  EXPECT_EQ(record.source(), common::kCalSourceUncalSensor);
  EXPECT_EQ(record.sensor_type(), 3);
  EXPECT_EQ(record.bias_timestamp_ns(), 77);
  EXPECT_EQ(record.bias(), Eigen::Vector3f(1.5f, -1.5f, 3.0f));
  EXPECT_EQ(record.quality(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(record.scale_matrix(), Eigen::Matrix3f::Identity());
}

TEST(PlatformCalibrationStateTest, SelectionByMode) {
  struct Case {
    uint32_t mode;
    int64_t internal_time;
    float expected_bias;
  };
  // Platform bias 1 at t=100, internal bias 2.
  const Case cases[] = {
      {1, 101, 1.0f}, {2, 100, 1.0f}, {2, 101, 2.0f}, {2, 99, 1.0f}, {0, 50, 2.0f}, {7, 50, 2.0f},
  };
  // Mode 2 takes the internal bias at 101 but not at 100 or 99, so a tie goes to the platform.
  // Modes 0 and 7 take the internal bias even at 50, as time plays no part there.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " internal t " << c.internal_time);
    PlatformCalibrationState state = WithMode(c.mode);
    state.OnPlatformCalibrationUpdate(Bias(3, 1.0f, 100));
    EXPECT_EQ(state.GetCurrentCalibration().bias[0], 1.0f);  // no internal bias yet
    state.OnInternalCalibrationUpdate(Bias(3, 2.0f, c.internal_time));
    EXPECT_EQ(state.GetCurrentCalibration().bias[0], c.expected_bias);
    EXPECT_EQ(state.GetCurrentCalibration().sensor_type, 3);
  }
}

TEST(PlatformCalibrationStateTest, OnlyMagnetometerRecordsAndOnlyChangedBiases) {
  PlatformCalibrationState state;
  EXPECT_EQ(state.selection_mode(), 0u);
  state.OnPlatformCalibrationUpdate(Bias(2, 1.0f, 10));
  state.OnInternalCalibrationUpdate(Bias(2, 1.0f, 10));
  // Type 0 shows that both updates were dropped. Had either been stored, the snapshot returned
  // would have carried type 2.
  EXPECT_EQ(state.GetCurrentCalibration().sensor_type, 0);

  state.OnPlatformCalibrationUpdate(Bias(3, 1.0f, 10));
  // Bit-identical bias at a newer time changes nothing.
  state.OnPlatformCalibrationUpdate(Bias(3, 1.0f, 20));
  EXPECT_EQ(state.GetCurrentCalibration().timestamp_ns, 10);
  // The next float above 1 is the smallest possible change, and it must already count as a new
  // bias and bring its timestamp with it.
  state.OnPlatformCalibrationUpdate(Bias(3, std::nextafter(1.0f, 2.0f), 30));
  EXPECT_EQ(state.GetCurrentCalibration().timestamp_ns, 30);
}

}  // namespace
}  // namespace internal
}  // namespace api
}  // namespace motion

/*
 * Holds the latest magnetometer bias from each of two sources and chooses between them on every
 * read. Updates replace a whole snapshot and the choice itself is not stored, so a new mode from
 * Configure applies to biases already received.
 */
#include "motion/api/internal/platform_calibration_state.h"

#include "motion/common/logging.h"

namespace motion {
namespace api {
namespace internal {
namespace {

constexpr int32_t kMagnetometer = 3;

CalibrationSnapshot SnapshotOf(const common::ThreeAxisCalibrationData& calibration) {
  CalibrationSnapshot snapshot;
  for (int k = 0; k < 3; ++k) snapshot.bias[k] = calibration.bias()[k];
  snapshot.timestamp_ns = calibration.bias_timestamp_ns();
  snapshot.sensor_type = calibration.sensor_type();
  return snapshot;
}

}  // namespace

void PlatformCalibrationState::Configure(
    const estimator::PlatformCalibrationConfiguration& section) {
  selection_mode_ = section.has_calibration_selection
                        ? section.calibration_selection.calibration_selection_mode
                        : 0;
}

void PlatformCalibrationState::OnPlatformCalibrationUpdate(
    const common::ThreeAxisCalibrationData& calibration) {
  if (calibration.sensor_type() != kMagnetometer) return;
  SM_LOG(INFO) << "OnPlatformCalibrationUpdate for sensor: " << calibration.sensor_type()
               << " at t=" << calibration.bias_timestamp_ns();
  const Eigen::Vector3f& bias = calibration.bias();
  // The comparison is exact, with no tolerance. A repeated bias keeps its old timestamp: after
  // t=10, the same values at t=20 leave 10 in place, so repetition alone cannot make the platform
  // look newer than the internal bias. A NaN component never compares equal and is stored each
  // time.
  if (bias[0] == platform_.bias[0] && bias[1] == platform_.bias[1] &&
      bias[2] == platform_.bias[2]) {
    SM_LOG(INFO) << "bias identical, not updating platform calibration";
    return;
  }
  platform_ = SnapshotOf(calibration);
  SM_LOG(INFO) << "bias not identical";
}

void PlatformCalibrationState::OnInternalCalibrationUpdate(
    const common::ThreeAxisCalibrationData& calibration) {
  if (calibration.sensor_type() != kMagnetometer) return;
  SM_LOG(INFO) << "OnInternalCalibrationUpdate for sensor: " << calibration.sensor_type()
               << " at t=" << calibration.bias_timestamp_ns();
  // Unlike the platform path, an unchanged bias is stored too, so its timestamp moves forward.
  internal_ = SnapshotOf(calibration);
  internal_valid_ = true;
}

CalibrationSnapshot PlatformCalibrationState::GetCurrentCalibration() const {
  if (!internal_valid_) return platform_;
  switch (selection_mode_) {
    case kSelectPlatform:
      return platform_;
    case kSelectNewer:
      return internal_.timestamp_ns > platform_.timestamp_ns ? internal_ : platform_;
    default:
      return internal_;
  }
}

}  // namespace internal
}  // namespace api
}  // namespace motion

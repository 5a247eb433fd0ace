// Which magnetometer bias the estimator is told about when the platform
// reports one: the platform's own, or the one the estimator computed itself,
// by the configured selection mode. Lives in the platform session, so it
// survives the replacement of the session core.
#ifndef MOTION_API_INTERNAL_PLATFORM_CALIBRATION_STATE_H_
#define MOTION_API_INTERNAL_PLATFORM_CALIBRATION_STATE_H_

#include <cstdint>

#include "motion/api/internal/calibration_snapshot.h"
#include "motion/common/calibration_data.h"
#include "motion/estimator/configuration.h"

namespace motion {
namespace api {
namespace internal {

class PlatformCalibrationState {
 public:
  // Values of the selection mode; any other value selects the internal bias.
  static constexpr uint32_t kSelectPlatform = 1;
  static constexpr uint32_t kSelectNewer = 2;

  // Takes the selection mode of the platform calibration section (0 when absent).
  void Configure(const estimator::PlatformCalibrationConfiguration& section);

  // Magnetometer records only; a bit-identical bias leaves the state alone.
  void OnPlatformCalibrationUpdate(const common::ThreeAxisCalibrationData& calibration);
  // Magnetometer records only; the estimator's own bias.
  void OnInternalCalibrationUpdate(const common::ThreeAxisCalibrationData& calibration);

  // The platform snapshot until the estimator published a bias; then by mode:
  // 1 platform, 2 the newer (platform on equal times), otherwise internal.
  CalibrationSnapshot GetCurrentCalibration() const;

  uint32_t selection_mode() const { return selection_mode_; }

 private:
  CalibrationSnapshot platform_;
  CalibrationSnapshot internal_;
  uint32_t selection_mode_ = 0;
  bool internal_valid_ = false;
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_PLATFORM_CALIBRATION_STATE_H_

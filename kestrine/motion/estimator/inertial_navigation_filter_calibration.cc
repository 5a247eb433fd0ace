// How the filter reacts to a new sensor calibration: the gyroscope bias it
// may start from, the magnetometer model quality and the re-initialisation
// after a significant change.
#include <cmath>
#include <limits>

#include "motion/calibration/calibration_change_manager/calibration_change_manager.h"
#include "motion/common/calibration_data.h"
#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"
#include "motion/estimator/inertial_navigation_filter.h"

namespace motion {
namespace estimator {
namespace {

// An internal calibration at least this good (residual deviation, uT) lets
// the filter go back to the nominal magnetometer model.
constexpr float kNominalModelQualityUt = 5.0f;

}  // namespace

void InertialNavigationFilter::OnCalibrationUpdate(
    const common::ThreeAxisCalibrationData& calibration) {
  if (calibration.sensor_type() == common::kSensorTypeGyroscope) {
    latest_gyro_cal_bias_ = calibration.bias();
  }
  if (calibration_change_manager_ == nullptr) return;
  int32_t significant = calibration_change_manager_->OnCalibration(calibration) ? 1 : 0;
  if (health_logger_ != nullptr) health_logger_->OnCalibrationUpdate(calibration, significant);
  if (calibration.sensor_type() != common::kSensorTypeMagnetometer) return;

  bool switch_to_nominal = false;
  if (calibration.source() == common::kCalSourceInternal) {
    // A NaN quality would stick in every later comparison: it counts as no
    // quality at all.
    const float quality = std::isnan(calibration.quality())
                              ? std::numeric_limits<float>::infinity()
                              : calibration.quality();
    if (quality <= kNominalModelQualityUt && quality < best_mag_cal_deviation_ut_ &&
        !mag_meta_model_->IsNominalModelActive()) {
      SM_LOG(INFO) << "Seting up switch to nominal model";
      switch_to_nominal = true;
      significant = 1;
    }
    if (quality > best_mag_cal_deviation_ut_ && mag_meta_model_->SwitchToLowQualityModel()) {
      BuildProcessNoise();
      SM_LOG(INFO) << "Switched to low quality magnetometer model.";
      if (significant != 0) SM_LOG(ERROR) << "Quality degrade should never be signficant.";
      best_mag_cal_deviation_ut_ = quality;
      return;
    }
    best_mag_cal_deviation_ut_ = quality;
    heading_uncertainty_->KeepSmallerDeviation(quality);
    heading_uncertainty_->Apply(&state_);
  }
  if (significant == 0) return;

  const AttitudeEstimateInitializationParameters& init =
      filter_parameters_.attitude_estimate_initialization_parameters;
  if (filter_parameters_.has_attitude_estimate_initialization_parameters &&
      calibration.source() == common::kCalSourceInternal &&
      init.mag_sigma_after_calibration_ut > 0.0f) {
    initial_mag_sigma_ut_ = init.mag_sigma_after_calibration_ut;
  }
  SM_LOG(WARNING) << "Reinitializing due to significant calibration change";
  TriggerReinitialization();
  if (switch_to_nominal) reinit_flags_ |= kSwitchToNominalMag;
}

}  // namespace estimator
}  // namespace motion

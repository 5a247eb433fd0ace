#ifndef MOTION_ESTIMATOR_ERROR_STATE_KALMAN_FILTER_H_
#define MOTION_ESTIMATOR_ERROR_STATE_KALMAN_FILTER_H_

#include <memory>

#include "motion/common/measurement_data.h"
#include "motion/common/sensor_pose_state.h"
#include "motion/debug/debug_matrix_logger_interface.h"
#include "motion/estimator/model_verifier.h"
#include "motion/measurements/gain_modifier.h"
#include "motion/measurements/three_axis_sensor_pose_measurement_model_interface.h"

namespace motion {
namespace estimator {

// One measurement update of the error-state filter on a pose whose
// covariance is held as a square-root factor: gain, NIS, optional gating and
// gain reshaping, square-root Joseph update, and injection of the correction
// into the nominal state.
class ErrorStateKalmanFilter {
 public:
  // Inclination is kept within +-85 degrees.
  static constexpr double kMaxInclinationRad = 1.4835298642;
  // Reset-matrix elements below this magnitude are left out.
  static constexpr float kResetSparsityThreshold = 1.1920929e-06f;

  // False, with the state and factor unchanged, when the state is null or the
  // innovation covariance or the innovation is not finite or not positive
  // definite. verifier, gain_modifier and debug_logger may be null.
  static bool Update(const common::ThreeAxisMeasurement& measurement,
                     const measurements::ThreeAxisSensorPoseMeasurementModelInterface& model,
                     const measurements::gain_modifiers::GainModifier* gain_modifier,
                     ModelVerifier* verifier, common::PoseState* state,
                     debug::DebugMatrixLoggerInterface* debug_logger);

  // Adds the error-state block of the state to its nominal part (quaternion
  // by right multiplication, inclination clamped), resets the covariance
  // factor to the corrected attitude frame and zeroes the error state.
  static void InjectErrorState(common::PoseState* state);
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_ERROR_STATE_KALMAN_FILTER_H_

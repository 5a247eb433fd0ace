// Reads an error-state parameter record as one standard deviation per
// error-state element, in error-state order.
#ifndef MOTION_ESTIMATOR_ERROR_STATE_PARAMETERS_UTIL_H_
#define MOTION_ESTIMATOR_ERROR_STATE_PARAMETERS_UTIL_H_

#include <array>

#include "motion/estimator/configuration.h"

namespace motion {
namespace estimator {

// Unset fields read as 0 (the records are zero-initialised).
inline std::array<double, 16> ErrorStateSigmas(const ErrorStateParameters& p) {
  return {p.position_x,  p.position_y,  p.position_z,  p.velocity_x,  p.velocity_y,  p.velocity_z,
          p.attitude_x,  p.attitude_y,  p.attitude_z,  p.gyro_bias_x, p.gyro_bias_y, p.gyro_bias_z,
          p.inclination, p.accel_bias_x, p.accel_bias_y, p.accel_bias_z};
}

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_ERROR_STATE_PARAMETERS_UTIL_H_

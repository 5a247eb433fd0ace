/*
 * Clears rows of a magnetometer update's Kalman gain, so that the matching error states receive no
 * correction from it.
 */
#include "motion/measurements/gain_modifier.h"

#include "motion/common/sensor_pose_state.h"

namespace motion {
namespace measurements {
namespace gain_modifiers {

namespace ei = common::error_index;

void MagnetometerGainModifier::ModifyGain(bool valid, KalmanGain* gain) const {
  if (valid) {
    gain->middleRows<3>(ei::kGyroBias).setZero();
    return;
  }
  // The explicit matrix type copies the row; an Eigen expression held by auto would refer to gain
  // and read zeros after setZero.
  const Eigen::Matrix<float, 1, 3> inclination_row = gain->row(ei::kInclination);
  gain->setZero();
  gain->row(ei::kInclination) = inclination_row;
}

}  // namespace gain_modifiers
}  // namespace measurements
}  // namespace motion

#ifndef MOTION_ESTIMATOR_INITIAL_ATTITUDE_ESTIMATION_H_
#define MOTION_ESTIMATOR_INITIAL_ATTITUDE_ESTIMATION_H_

#include <vector>

#include <Eigen/Core>

#include "motion/measurements/magnetometer_meta_model.h"

namespace motion {
namespace estimator {

// True when the initial magnetometer samples look disturbed: a norm too far
// above or below the expected strength (by more than max_deviation_percent
// of it), or a spread of norms wider than max_norm_range_ut. A non-positive
// limit switches the test off with a warning.
bool DetectAnomalousInitialMag(const std::vector<Eigen::Vector3f>& mag_samples,
                               float max_deviation_percent, float max_norm_range_ut,
                               float expected_field_strength_ut);

// Initial attitude B_R_G and its 3 x 3 covariance from the samples buffered
// before (re)initialisation. Samples whose norm is below 0.001 (or NaN) are
// dropped; with no accelerometer sample left, or magnetometer samples given
// but none left, it fails. Also sets the meta model's inclination to the
// measured one. The covariance is written only for two or more accelerometer
// samples; a non-finite covariance is a failure.
bool EstimateInitialAttitude(const std::vector<Eigen::Vector3f>& accel_samples,
                             const std::vector<Eigen::Vector3f>& mag_samples,
                             float normalized_mag_deviation,
                             measurements::MagnetometerMetaModel* mag_meas_model,
                             Eigen::Matrix3f* B_R_G, Eigen::Matrix3f* P_attitude_covar);

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_INITIAL_ATTITUDE_ESTIMATION_H_

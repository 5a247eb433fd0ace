/*
 * Scales three-axis measurements together with their covariance, and interpolates linearly between
 * two IMU measurements.
 */
#include "motion/common/measurement_data.h"

#include "motion/common/logging.h"

namespace motion {
namespace common {

// sigma is a standard deviation, so its square goes on the diagonal.
void ThreeAxisMeasurement::SetDiagonalCovariance(float sigma) {
  covariance = Eigen::Matrix3f::Identity() * (sigma * sigma);
}

void ThreeAxisMeasurement::Normalize() {
  const float norm = value.norm();
  if (norm == 0.0f) return;
  value /= norm;
  // Dividing a vector by its norm divides its covariance by the norm squared: norm 2 leaves a
  // quarter.
  covariance *= 1.0f / (norm * norm);
}

bool InterpolateImuMeasurement(const estimator::ImuMeasurement& first,
                               const estimator::ImuMeasurement& second, int64_t t_ns,
                               estimator::ImuMeasurement* interpolated_meas) {
  SM_CHECK(interpolated_meas != nullptr);
  if (t_ns < first.timestamp_ns || t_ns > second.timestamp_ns) {
    SM_LOG(ERROR) << "Requested an interpolation time outside the time range "
                  << "of the given measurements. Lower time: " << first.timestamp_ns
                  << ", Upper time: " << second.timestamp_ns << ", Requested time: " << t_ns;
    return false;
  }
  // Handling the end points first also keeps equal timestamps from causing a division by zero
  // below.
  if (t_ns == first.timestamp_ns) {
    *interpolated_meas = first;
    return true;
  }
  if (t_ns == second.timestamp_ns) {
    *interpolated_meas = second;
    return true;
  }
  // Subtracting as integers first preserves nanoseconds that a float could not hold. Times 100,
  // 200 and 125 give 0.25.
  const float s = static_cast<float>(t_ns - first.timestamp_ns) /
                  static_cast<float>(second.timestamp_ns - first.timestamp_ns);
  interpolated_meas->gyro.value = (1.0f - s) * first.gyro.value + s * second.gyro.value;
  interpolated_meas->accel.value = (1.0f - s) * first.accel.value + s * second.accel.value;
  interpolated_meas->timestamp_ns = t_ns;
  return true;
}

}  // namespace common
}  // namespace motion

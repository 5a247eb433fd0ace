// The plain records the estimator passes between its stages: one three-axis
// sample, the synchronized accelerometer-gyroscope pair that drives one filter
// step, and the three-axis measurement that one measurement update consumes.
#ifndef MOTION_COMMON_MEASUREMENT_DATA_H_
#define MOTION_COMMON_MEASUREMENT_DATA_H_

#include <cstdint>

#include <Eigen/Core>

namespace motion {
namespace common {

// Values of Sensor3Axis::input_flag.
inline constexpr int32_t kInputFlagUncalibrated = 1;          // from the platform or Java
inline constexpr int32_t kInputFlagEstimatorCalibrated = 2;   // corrected by the estimator

// One estimator sample.
struct Sensor3Axis {
  int32_t sensor_type = 0;                        // SensorType value
  Eigen::Vector3f value = Eigen::Vector3f::Zero();  // body frame, unit by type
  int64_t timestamp_ns = 0;
  int32_t input_flag = 0;                         // kInputFlag* or the calibration mode applied
};

// Seconds from earlier to later: (later - earlier) as double, times 1e-9.
inline double TimeDeltaSeconds(int64_t later_ns, int64_t earlier_ns) {
  return static_cast<double>(later_ns - earlier_ns) * 1e-9;
}

// Input of one measurement update.
struct ThreeAxisMeasurement {
  // Kind of every record the filter creates.
  static constexpr int32_t kDefaultKind = 3;

  Eigen::Vector3f value = Eigen::Vector3f::Zero();
  Eigen::Matrix3f covariance = Eigen::Matrix3f::Zero();
  int64_t timestamp_ns = 0;
  int32_t kind = kDefaultKind;

  // covariance = diag(sigma^2, sigma^2, sigma^2).
  void SetDiagonalCovariance(float sigma);
  // Divides the value by its norm n and the covariance by n^2; a zero value
  // is left as it is.
  void Normalize();
};

}  // namespace common

namespace estimator {

// One synchronized IMU pair, the unit of propagation. The embedded samples
// carry value and input flag only; their type and timestamp stay 0.
struct ImuMeasurement {
  common::Sensor3Axis gyro;
  common::Sensor3Axis accel;
  int64_t timestamp_ns = 0;  // the accelerometer sample's time
};

}  // namespace estimator

namespace common {

// Linear interpolation of two IMU pairs at t_ns (first.timestamp_ns <= t_ns
// <= second.timestamp_ns). At either end the end's record is copied; inside,
// only the values and timestamp of interpolated_meas are written. False, with
// an ERROR line, when t_ns lies outside the range. interpolated_meas must not
// be null (checked).
bool InterpolateImuMeasurement(const estimator::ImuMeasurement& first,
                               const estimator::ImuMeasurement& second, int64_t t_ns,
                               estimator::ImuMeasurement* interpolated_meas);

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_MEASUREMENT_DATA_H_

// Synthetic sensor readings for filter tests and benchmarks: a device with a
// known attitude history, its ideal accelerometer, gyroscope and
// magnetometer samples, and configuration helpers.
#ifndef MOTION_ESTIMATOR_INERTIAL_NAVIGATION_FILTER_TEST_UTIL_H_
#define MOTION_ESTIMATOR_INERTIAL_NAVIGATION_FILTER_TEST_UTIL_H_

#include <cmath>
#include <cstdint>
#include <memory>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "motion/common/measurement_data.h"
#include "motion/common/sensor_types.h"
#include "motion/estimator/configuration.h"
#include "motion/estimator/default_config.h"
#include "motion/measurements/magnetometer_measurement_models.h"

namespace motion {
namespace estimator {
namespace testing {

inline constexpr double kGravity = 9.81;
inline constexpr int64_t kImuPeriodNs = 10000000;  // 100 Hz

// A device rotating at a constant body-frame rate from a start attitude
// (body to navigation frame), standing still in position.
class RotatingDevice {
 public:
  RotatingDevice(const Eigen::Quaterniond& start, const Eigen::Vector3d& body_rate_rps)
      : start_(start.normalized()), body_rate_(body_rate_rps) {}

  Eigen::Quaterniond Attitude(int64_t t_ns) const {
    const double t = static_cast<double>(t_ns) * 1e-9;
    const double angle = body_rate_.norm() * t;
    if (angle == 0.0) return start_;
    return (start_ * Eigen::Quaterniond(Eigen::AngleAxisd(angle, body_rate_.normalized())))
        .normalized();
  }

  ImuMeasurement Imu(int64_t t_ns) const {
    ImuMeasurement imu;
    imu.timestamp_ns = t_ns;
    imu.gyro.value = body_rate_.cast<float>();
    imu.accel.value =
        (Attitude(t_ns).conjugate() * Eigen::Vector3d(0.0, 0.0, kGravity)).cast<float>();
    return imu;
  }

  common::Sensor3Axis Mag(int64_t t_ns) const {
    common::Sensor3Axis mag;
    mag.sensor_type = common::kSensorTypeMagnetometer;
    mag.timestamp_ns = t_ns;
    mag.value = (Attitude(t_ns).conjugate() * ReferenceField()).cast<float>();
    return mag;
  }

  // The filter's default reference field, navigation frame, uT.
  static Eigen::Vector3d ReferenceField() {
    return measurements::MagnetometerMeasurementModel().ReferenceVector();
  }

 private:
  Eigen::Quaterniond start_;
  Eigen::Vector3d body_rate_;
};

// Angle between two attitudes, rad.
inline double AttitudeError(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  return a.angularDistance(b);
}

// Angle between the vertical axes two attitudes see in the body frame, rad.
inline double TiltError(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  const Eigen::Vector3d up_a = a.conjugate() * Eigen::Vector3d::UnitZ();
  const Eigen::Vector3d up_b = b.conjugate() * Eigen::Vector3d::UnitZ();
  return std::atan2(up_a.cross(up_b).norm(), up_a.dot(up_b));
}

// Heading (rotation about the vertical) of the device's y axis, rad.
inline double Heading(const Eigen::Quaterniond& body_to_nav) {
  const Eigen::Vector3d y = body_to_nav * Eigen::Vector3d::UnitY();
  return std::atan2(y.x(), y.y());
}

inline double WrapAngle(double a) { return std::atan2(std::sin(a), std::cos(a)); }

// The built-in configuration with corrections on and the given dynamics.
inline std::unique_ptr<InertialNavigationFilterConfiguration> CorrectingConfig(
    uint32_t dynamics_model_type) {
  auto config = std::make_unique<InertialNavigationFilterConfiguration>(kDefaultConfigProto());
  config->attitude_correction_mode = 2;
  config->dynamics_model_type = dynamics_model_type;
  return config;
}

inline common::Sensor3Axis Fix(int32_t type, const Eigen::Vector3f& value, int64_t t_ns) {
  common::Sensor3Axis sample;
  sample.sensor_type = type;
  sample.value = value;
  sample.timestamp_ns = t_ns;
  return sample;
}

}  // namespace testing
}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_INERTIAL_NAVIGATION_FILTER_TEST_UTIL_H_

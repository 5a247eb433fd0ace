// A simulated device turning in a constant magnetic field, for the in-situ
// calibration tests: raw magnetometer readings through a soft-iron matrix
// and a hard-iron bias, and the gyroscope readings of the same motion.
#ifndef MOTION_CALIBRATION_ROTATING_DEVICE_TEST_UTIL_H_
#define MOTION_CALIBRATION_ROTATING_DEVICE_TEST_UTIL_H_

#include <cmath>
#include <cstdint>
#include <random>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/LU>

#include "motion/common/measurement_data.h"

namespace insitu_testing {

class RotatingDevice {
 public:
  // soft_iron L maps a reading back onto the field: L (reading - bias) = field.
  RotatingDevice(const Eigen::Matrix3d& soft_iron, const Eigen::Vector3d& bias, double noise_ut,
                 unsigned seed)
      : soft_iron_inverse_(soft_iron.inverse()), bias_(bias), noise_(0.0, noise_ut), rng_(seed) {}

  // Angular rate scale: 0 holds the device still, 1 tumbles it at about 3 rad/s.
  void set_rate_scale(double scale) { rate_scale_ = scale; }

  // Advances the motion by dt seconds.
  void Step(double dt) {
    const Eigen::Vector3d w = Rate();
    if (w.norm() > 0.0) {
      orientation_ = (orientation_ * Eigen::Quaterniond(Eigen::AngleAxisd(w.norm() * dt,
                                                                          w.normalized())))
                         .normalized();
    }
    t_s_ += dt;
  }

  int64_t time_ns() const { return static_cast<int64_t>(std::llround(t_s_ * 1e9)); }

  // The body-frame rate at the current time, rad/s.
  Eigen::Vector3d Rate() const {
    return rate_scale_ * Eigen::Vector3d(2.5 * std::sin(0.9 * t_s_), 2.2 * std::cos(0.6 * t_s_),
                                         1.8 * std::sin(1.1 * t_s_ + 1.0));
  }

  Eigen::Vector3d BodyField() const { return orientation_.conjugate() * world_field_; }

  motion::common::Sensor3Axis Magnetometer() {
    const Eigen::Vector3d noise(noise_(rng_), noise_(rng_), noise_(rng_));
    return Sample(3, soft_iron_inverse_ * BodyField() + bias_ + noise);
  }

  motion::common::Sensor3Axis Gyroscope() const { return Sample(2, Rate()); }

  static motion::common::Sensor3Axis Sample(int32_t type, const Eigen::Vector3d& value,
                                            int64_t t_ns) {
    motion::common::Sensor3Axis s;
    s.sensor_type = type;
    s.value = value.cast<float>();
    s.timestamp_ns = t_ns;
    s.input_flag = motion::common::kInputFlagUncalibrated;
    return s;
  }

 private:
  motion::common::Sensor3Axis Sample(int32_t type, const Eigen::Vector3d& value) const {
    return Sample(type, value, time_ns());
  }

  Eigen::Matrix3d soft_iron_inverse_;
  Eigen::Vector3d bias_;
  Eigen::Vector3d world_field_{0.0, 22.0, -42.7};  // about 48 uT
  Eigen::Quaterniond orientation_ = Eigen::Quaterniond::Identity();
  double t_s_ = 0.0;
  double rate_scale_ = 1.0;
  std::normal_distribution<double> noise_;
  std::mt19937 rng_;
};

// A lower-triangular soft-iron matrix of a few percent.
inline Eigen::Matrix3d TestSoftIron() {
  Eigen::Matrix3d l;
  l << 1.03, 0.0, 0.0,  //
      0.02, 0.98, 0.0,  //
      -0.015, 0.025, 1.01;
  return l;
}

}  // namespace insitu_testing

#endif  // MOTION_CALIBRATION_ROTATING_DEVICE_TEST_UTIL_H_
